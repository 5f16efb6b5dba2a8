// The source strip's geometry and texts as pure functions: the axis of source seconds, snapping
// of selection edges, the thumbnails and envelope columns, time labels, downbeats, and the texts
// of the music list. Times are source seconds.
import { aufNaechstenSchlag } from "../model/fang";
import { begrenzen } from "../model/spuren";
import { deutscheZahl, sekundenText, tempoAenderungText } from "../model/texte";
import type { TitelZeile } from "../musik/titel";

export const KLICK_PX = 4;
export const BLENDE_KLICK_PX = 3;
export const KUERZESTE_AUSWAHL_S = 0.2;
export const FILM_BILDER = 40;
export const HUELLE_SPALTEN = 700;

/** Percentage of the strip's width for a source time (0 without a length). */
export function quellProzent(t: number, dauer: number): number {
  return dauer > 0 ? (begrenzen(t, 0, dauer) / dauer) * 100 : 0;
}

/** Source time under a pointer at x over a strip starting at `links` of width `breite`. */
export function quellZeit(x: number, links: number, breite: number, dauer: number): number {
  if (!(breite > 0) || !(dauer > 0)) return 0;
  return begrenzen(((x - links) / breite) * dauer, 0, dauer);
}

/** A selection edge from the pointer: the nearest beat, or with `frei` / without beats the nearest frame boundary. */
export function auswahlRand(t: number, beats: readonly number[] | null, fps: number, frei: boolean): number {
  if (frei || !beats || beats.length === 0) {
    const f = fps > 0 ? fps : 30;
    return Math.round(t * f) / f;
  }
  return aufNaechstenSchlag(t, beats);
}

/** The selection between two snapped times, or null while shorter than 0.2 s. */
export function auswahlSpanne(a: number, b: number): { von: number; bis: number } | null {
  const von = Math.min(a, b);
  const bis = Math.max(a, b);
  return bis - von >= KUERZESTE_AUSWAHL_S - 1e-9 ? { von, bis } : null;
}

/** A handle drag: the other edge stays, the moved one keeps 0.2 s away; both inside [0, dauer]. */
export function griffZiehen(
  auswahl: { von: number; bis: number }, seite: "links" | "rechts", t: number, dauer: number,
): { von: number; bis: number } {
  if (seite === "links") {
    const bis = begrenzen(auswahl.bis, 0, dauer);
    return { von: begrenzen(Math.min(t, bis - KUERZESTE_AUSWAHL_S), 0, dauer), bis };
  }
  const von = begrenzen(auswahl.von, 0, dauer);
  return { von, bis: begrenzen(Math.max(t, von + KUERZESTE_AUSWAHL_S), 0, dauer) };
}

/** Indices of the thumbnails of the film row (at most 40, spread over the list). */
export function filmBilder(anzahl: number): number[] {
  const n = Math.min(anzahl, FILM_BILDER);
  const raus: number[] = [];
  for (let i = 0; i < n; i++) raus.push(Math.min(Math.floor(((i + 0.5) / n) * anzahl), anzahl - 1));
  return raus;
}

/** Envelope columns (at most 700, each the largest value of its share) and the width they cover. */
export function huelleSpalten(spitzen: ArrayLike<number>, proSek: number, dauer: number): { spalten: number[]; anteil: number } {
  const n = spitzen.length;
  if (n === 0) return { spalten: [], anteil: 0 };
  const c = Math.min(HUELLE_SPALTEN, n);
  const k = n / c;
  const spalten: number[] = [];
  for (let j = 0; j < c; j++) {
    let m = 0;
    const a = Math.floor(j * k);
    const b = Math.max(a + 1, Math.floor((j + 1) * k));
    for (let i = a; i < b && i < n; i++) if (spitzen[i] > m) m = spitzen[i];
    spalten.push(m);
  }
  const anteil = proSek > 0 && dauer > 0 ? Math.min(1, n / proSek / dauer) : 0;
  return { spalten, anteil };
}

/** Step of the time labels for a source of this length. */
export function zeitSchritt(dauer: number): number {
  if (dauer > 600) return 60;
  if (dauer > 240) return 30;
  if (dauer > 90) return 10;
  if (dauer > 30) return 5;
  return 2;
}

export function zeitMarken(dauer: number): number[] {
  if (!(dauer > 0)) return [];
  const s = zeitSchritt(dauer);
  const raus: number[] = [];
  for (let k = 0; k * s <= dauer + 1e-9; k++) raus.push(k * s);
  return raus;
}

/** How far a time label sits left of its time, as a share of its own width: 0 at the start, ½ in
 *  the middle, 1 at the end, so the first and last labels stay inside the strip. */
export const markenAnteil = (t: number, dauer: number): number => (dauer > 0 ? Math.min(1, Math.max(0, t / dauer)) : 0);

/** Beats with a flag for the ones that are also downbeats (equal when rounded to milliseconds). */
export function schlagArten(beats: readonly number[], taktanfaenge: readonly number[]): { t: number; eins: boolean }[] {
  const ms = new Set(taktanfaenge.map((t) => Math.round(t * 1000)));
  return beats.map((t) => ({ t, eins: ms.has(Math.round(t * 1000)) }));
}

/** A row of the music list (`titelListe` of the music module). */
export type { TitelZeile };

export const bpmText = (z: TitelZeile) => (z.bpm !== null && Number.isFinite(z.bpm) ? `${deutscheZahl(z.bpm, 1)} BPM` : "—");

export function titelStatus(z: TitelZeile): string {
  if (z.grund) return z.grund;
  if (z.taktgenau) return z.ziehung !== null ? tempoAenderungText(z.ziehung) : "im Takt";
  return "frei (Quelle ohne Takt)";
}

export function titelTooltip(z: TitelZeile): string {
  if (z.grund) return z.grund;
  if (z.taktgenau) return `In die Musik-Spur ziehen — ${z.ziehung !== null ? tempoAenderungText(z.ziehung) : "im Takt"}, danach fest im Takt`;
  return "In die Musik-Spur ziehen — die Quelle hat keinen Takt, der Titel läuft frei";
}

/**
 * A text shortened at a word to what `passt` accepts, with " …" at the end; the whole text when it
 * fits. Trailing words without a letter or digit ("=", "·", "(") go with the cut; at least the
 * first word stays.
 */
export function wortweiseKuerzen(text: string, passt: (s: string) => boolean): string {
  if (passt(text)) return text;
  const woerter = text.split(" ");
  let n = woerter.length - 1;
  for (; n > 1; n--) {
    while (n > 1 && !/[\p{L}\p{N}]/u.test(woerter[n - 1])) n--;
    const kurz = `${woerter.slice(0, n).join(" ")} …`;
    if (passt(kurz)) return kurz;
  }
  return `${woerter[0]} …`;
}

export function auswahlText(a: { von: number; bis: number } | null, clipOffen: boolean): string {
  if (!a) return "Über den Film ziehen = Auswahl (rastet auf die Schläge, Strg = frei) · Klick = Quelle im Player";
  const text = `Auswahl ${sekundenText(a.von)} – ${sekundenText(a.bis)} (${sekundenText(a.bis - a.von)})`;
  return clipOffen ? `${text} — anfassen und in eine Spur ziehen` : text;
}
