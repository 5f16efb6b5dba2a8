// Build settings of the page: where the platform and the hosted backend live. They are fixed when
// the page is built (VITE_VESK_* variables at `vite build`); the browser-test entry replaces them
// through `einstellungenSetzen` before the root is mounted, the production entry never does.
export interface Einstellungen {
  plattformUrsprung: string;
  backendUrl: string;
  backendSchluessel: string;
}

export const CLIENT_VERSION = "plenvik/0.14.2";

// Time-out of one platform call in milliseconds (a stalled request must not hang a screen).
export const PLATTFORM_ZEITLIMIT_MS = 30_000;

const umgebung = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

function ursprungOhneSchraegstrich(text: string): string {
  return text.replace(/\/+$/, "");
}

let aktuell: Einstellungen = {
  plattformUrsprung: ursprungOhneSchraegstrich(umgebung.VITE_VESK_PLATTFORM ?? "https://tarvelo.de"),
  backendUrl: umgebung.VITE_VESK_BACKEND_URL ?? "https://plenvik.supabase.co",
  backendSchluessel: umgebung.VITE_VESK_BACKEND_SCHLUESSEL ?? "",
};

export function einstellungen(): Einstellungen {
  return aktuell;
}

export function einstellungenSetzen(neu: Partial<Einstellungen>): void {
  aktuell = { ...aktuell, ...neu };
  aktuell.plattformUrsprung = ursprungOhneSchraegstrich(aktuell.plattformUrsprung);
}
