// Time formats and short texts shared by the editor; reading a typed time (`zeitLesen`).
// Frame counts use the source frame rate, 30 when unknown.
import type { MaskeStufe } from "./typen";
import { maskeSchaetzung } from "./effekte";

const komma = (s: string) => s.replace(".", ",");

export function bildBei(t: number, fps = 30): number {
  return Math.max(0, Math.floor(t * fps + 1e-6));
}

export function bildMitte(bild: number, fps = 30): number {
  return (bild + 0.5) / fps;
}

export function bildZuSekunden(bild: number, fps = 30): number {
  return Math.round((bild / fps) * 1000) / 1000;
}

const zwei = (n: number) => String(n).padStart(2, "0");

/** 62.5 s at 30 fps → "1:02.15" */
export function zeitCode(t: number, fps = 30): string {
  const n = bildBei(t, fps);
  const s = Math.floor(n / fps);
  const f = Math.round(n - s * fps);
  return `${Math.floor(s / 60)}:${zwei(s % 60)}.${zwei(f)}`;
}

/** 62.9 s → "1:02" */
export function minSek(t: number): string {
  const s = Math.floor(Math.max(0, t));
  return `${Math.floor(s / 60)}:${zwei(s % 60)}`;
}

/** 62.46 s → "1:02,5" (rounded to a tenth before minutes and seconds are split: 59.96 → "1:00,0") */
export function zehntelText(t: number): string {
  const e = Math.round(Math.max(0, t) * 10);
  const s = Math.floor(e / 10);
  return `${Math.floor(s / 60)}:${zwei(s % 60)},${e % 10}`;
}

/** The same text under its older name. */
export const minSekZehntel = zehntelText;

/** 2.5 → "2,5 s" */
export function sekundenText(t: number): string {
  return `${komma(t.toFixed(1))} s`;
}

export function deutscheZahl(v: number, stellen = 1): string {
  return v.toLocaleString("de-DE", { minimumFractionDigits: stellen, maximumFractionDigits: stellen });
}

/** 1.25 → "1,25", 1.5 → "1,5", 2 → "2" */
export function staerkeText(v: number): string {
  return komma(String(Math.round(v * 100) / 100));
}

export function schaetzungText(t: number): string {
  return t < 90 ? `etwa ${Math.max(10, Math.round(t / 10) * 10)} s` : `etwa ${Math.round(t / 60)} min`;
}

export function maskeText(stufe: MaskeStufe, clipSek?: number | null): string {
  const art =
    stufe === "schnell"
      ? "Maske je Bild. Kleine abstehende Teile (Dutt, Finger) können flackern"
      : "Maske mit Gedächtnis, vorwärts und zurück durch das Stück. Ruhig wie bei Apple";
  const dauer =
    clipSek !== undefined && clipSek !== null
      ? `${schaetzungText(maskeSchaetzung(clipSek, stufe))} für dieses Stück`
      : `${schaetzungText(maskeSchaetzung(10, stufe))} je 10 s Clip`;
  return `${art} – ${dauer}.`;
}

export function zweifelText(bereiche: readonly { von: number; bis: number }[]): string | null {
  if (bereiche.length === 0) return null;
  const sortiert = [...bereiche].sort((a, b) => a.von - b.von);
  const z = (v: number) => komma(v.toFixed(1));
  let liste = sortiert
    .slice(0, 3)
    .map((b) => `${z(b.von)}–${z(b.bis)} s`)
    .join(", ");
  if (sortiert.length > 3) liste += ` und ${sortiert.length - 3} weitere`;
  const stellen = sortiert.length === 1 ? "an einer Stelle" : `an ${sortiert.length} Stellen`;
  return `Die Maske war ${stellen} unsicher (Quelle ${liste}): dort kann das Paar teils weich sein. Hintergrund weich lässt sich für das Stück abschalten.`;
}

export function tempoAenderungText(p: number): string {
  if (Math.abs(p) < 0.05) return "unverändert";
  return `${deutscheZahl(Math.abs(p), 1)} % ${p < 0 ? "langsamer" : "schneller"}`;
}

/** Reads a typed time in seconds; null when the text is not a time. */
export function zeitLesen(text: string, fps = 30): number | null {
  let s = text.replace(/\s+/gu, "");
  if (/s$/i.test(s)) s = s.slice(0, -1);
  if (s === "") return null;
  if (!s.includes(":")) return /^\d+([.,]\d+)?$/.test(s) ? Number(s.replace(",", ".")) : null;
  const teile = s.split(":");
  if (teile.length > 3) return null;
  const vorne = teile.slice(0, -1);
  if (!vorne.every((x) => /^\d+$/.test(x))) return null;
  let h = 0;
  let m = 0;
  if (vorne.length === 2) {
    h = Number(vorne[0]);
    m = Number(vorne[1]);
    if (m >= 60) return null;
  } else m = Number(vorne[0]);
  const letzt = teile[teile.length - 1];
  const bild = /^(\d+)\.(\d+)$/.exec(letzt);
  if (bild) {
    const S = Number(bild[1]);
    const F = Number(bild[2]);
    if (S >= 60 || !(fps > 0) || F >= Math.ceil(fps)) return null;
    return bildMitte(Math.round((h * 3600 + m * 60 + S) * fps + F), fps);
  }
  if (!/^\d+(,\d+)?$/.test(letzt)) return null;
  const sek = Number(letzt.replace(",", "."));
  if (sek >= 60) return null;
  return h * 3600 + m * 60 + sek;
}
