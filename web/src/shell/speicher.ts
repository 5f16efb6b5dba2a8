// The page's local storage: an unavailable storage reads as no value, a failed write is ignored.
export const MANDANT_SCHLUESSEL = "plenvik.mandant";

export function lesen(schluessel: string): string | null {
  try {
    return window.localStorage.getItem(schluessel);
  } catch {
    return null;
  }
}

export function schreiben(schluessel: string, wert: string): void {
  try {
    window.localStorage.setItem(schluessel, wert);
  } catch {
    // storage full or blocked
  }
}

export function entfernen(schluessel: string): void {
  try {
    window.localStorage.removeItem(schluessel);
  } catch {
    // storage blocked
  }
}
