// Music titles against the clip: their beat descriptions (from a platform row or a local
// measurement), the tempo match, the tempo method and the placement plan. Pure.
import type { TaktMethode } from "../model/typen";
import { type ClipRaster, MIN_SCHLAEGE, rasterAnpassen, runden } from "./raster";
import { zahl } from "./format";

/** Beat description of a title. */
export interface TitelTakt {
  media_id: string;
  name: string;
  url: string;
  bpm: number;
  duration_sec: number | null;
  beats_per_bar: number;
  beats: number[];
  downbeats: number[];
  best_window: { start_sec: number; end_sec: number } | null;
}

/** An entry of the title list. */
export interface TitelEintrag {
  id: string;
  name: string;
  public_url: string;
  track: TitelTakt | null;
  lokal?: boolean;
}

export interface TitelVergleich {
  media_id: string;
  name: string;
  bpm: number;
  tempo_multiple: number;
  effective_bpm: number;
  speed: number;
  stretch_pct: number;
  method: TaktMethode | null;
  suitable: boolean;
}

export interface TaktPlanVoll {
  clip: ClipRaster;
  track: {
    media_id: string;
    name: string;
    url: string;
    bpm: number;
    tempo_multiple: number;
    effective_bpm: number;
    duration_sec: number | null;
    grid: { period_sec: number; anchor_sec: number; residual_ms: number; used_beats: number };
    downbeat_sec: number;
  };
  speed: number;
  stretch_pct: number;
  method: TaktMethode;
  start_sec: number;
  offset_beats: number;
  aligned_beat_sec: number;
  loop: boolean;
  warnings: string[];
}

export const GROESSTE_ZIEHUNG = 0.1;
export const ASETRATE_GRENZE = 0.03;
export const ASETRATE_RATE = 48000;
/** Beat arrays of a row are outside input: longer ones are cut (4 h at 200 BPM fit). */
export const HOECHSTE_SCHLAEGE = 50_000;
// Comparisons against the stated limits allow for the binary error of e.g. 1.03 − 1.
const TOLERANZ = 1e-9;

/** Finite numbers of an outside array, ascending, at most HOECHSTE_SCHLAEGE of them. */
export function zeitenAus(v: unknown): number[] {
  if (!Array.isArray(v)) return [];
  const raus: number[] = [];
  for (const x of v) {
    if (raus.length >= HOECHSTE_SCHLAEGE) break;
    if (typeof x === "number" && Number.isFinite(x)) raus.push(x);
  }
  for (let i = 1; i < raus.length; i++) if (raus[i] < raus[i - 1]) return Array.from(Float64Array.from(raus).sort());
  return raus;
}

const endlicheZahl = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const objekt = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** The beat description of a platform row ({id, name, public_url, metadata.beat}), or null. */
export function titelAusZeile(zeile: unknown): TitelTakt | null {
  const z = objekt(zeile);
  if (!z) return null;
  const beat = objekt(objekt(z.metadata)?.beat);
  if (!beat || typeof z.public_url !== "string" || z.public_url === "") return null;
  const beats = zeitenAus(beat.beats);
  const bpm = endlicheZahl(beat.bpm);
  if (bpm === null || !(bpm > 0) || beats.length < MIN_SCHLAEGE) return null;
  const takt = endlicheZahl(beat.meter_beats_per_bar);
  const dauer = endlicheZahl(beat.duration_sec);
  const fenster = objekt(beat.best_window);
  const fStart = endlicheZahl(fenster?.start_sec);
  const fEnde = endlicheZahl(fenster?.end_sec);
  const name = typeof z.name === "string" && z.name.trim() !== "" ? z.name.trim() : "Titel";
  return {
    media_id: String(z.id),
    name,
    url: z.public_url,
    bpm,
    duration_sec: dauer,
    beats_per_bar: takt !== null && takt > 1 ? takt : 4,
    beats,
    downbeats: zeitenAus(beat.downbeats),
    best_window: fStart !== null ? { start_sec: fStart, end_sec: fEnde ?? fStart } : null,
  };
}

function median(w: readonly number[]): number {
  const s = [...w].sort((a, b) => a - b);
  const h = s.length >> 1;
  return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
}

export interface Messung {
  beats: number[];
  downbeats: number[];
  measured_range?: { start_sec: number; end_sec: number };
}

/** The beat description of a local title from its measurement, or null. */
export function titelAusMessung(id: string, name: string, pfad: string, m: Messung, dauer: number | null): TitelTakt | null {
  const beats = zeitenAus(m?.beats);
  if (beats.length < MIN_SCHLAEGE) return null;
  const abst: number[] = [];
  for (let i = 1; i < beats.length; i++) if (beats[i] - beats[i - 1] > 0) abst.push(beats[i] - beats[i - 1]);
  if (abst.length === 0) return null;
  const downbeats = zeitenAus(m.downbeats);
  let beatsPerBar = 4;
  if (downbeats.length >= 3) {
    const zahlen: number[] = [];
    for (let i = 0; i + 1 < downbeats.length; i++) {
      const a = downbeats[i] - 0.01;
      const e = downbeats[i + 1] - 0.01;
      zahlen.push(beats.filter((b) => b >= a && b < e).length);
    }
    const mz = median(zahlen);
    if (mz >= 2 && mz <= 7) beatsPerBar = mz;
  }
  const ende = endlicheZahl(m.measured_range?.end_sec);
  return {
    media_id: id,
    name,
    url: pfad,
    bpm: runden(60 / median(abst), 1),
    duration_sec: dauer !== null && dauer > 0 ? dauer : ende,
    beats_per_bar: beatsPerBar,
    beats,
    downbeats,
    best_window: null,
  };
}

/** The tempo method for a speed: none (practically 1), asetrate (up to 3 %), else rubberband when there. */
export function ziehVerfahren(speed: number, rubberband: boolean): TaktMethode {
  const d = Math.abs(speed - 1);
  if (d < 1e-4) return "none";
  if (d <= ASETRATE_GRENZE + TOLERANZ) return "asetrate";
  return rubberband ? "rubberband" : "asetrate";
}

/** The speed a method actually plays: 1, a whole number of 1/48,000 steps, or the speed itself. */
export function gespielteSpeed(method: TaktMethode, speed: number): number {
  if (method === "none") return 1;
  if (method === "asetrate") return Math.round(ASETRATE_RATE * speed) / ASETRATE_RATE;
  return speed;
}

const stretchAus = (speed: number) => Math.round((speed - 1) * 10_000) / 100;
export const passend = (speed: number) => Math.abs(speed - 1) <= GROESSTE_ZIEHUNG + TOLERANZ;

/** Tempo matches of the titles against the clip's BPM, best first. */
export function titelVergleichen(clipBpm: number, titel: readonly TitelTakt[], rubberband: boolean): TitelVergleich[] {
  const raus = titel.map((t) => {
    let vielfach = 1;
    for (const m of [2, 0.5]) if (Math.abs(Math.log(clipBpm / (t.bpm * m))) < Math.abs(Math.log(clipBpm / (t.bpm * vielfach)))) vielfach = m;
    const speed = clipBpm / (t.bpm * vielfach);
    const suitable = passend(speed);
    return {
      media_id: t.media_id,
      name: t.name,
      bpm: t.bpm,
      tempo_multiple: vielfach,
      effective_bpm: runden(t.bpm * vielfach, 3),
      speed,
      stretch_pct: stretchAus(speed),
      method: suitable ? ziehVerfahren(speed, rubberband) : null,
      suitable,
    };
  });
  return raus.sort((a, b) => Math.abs(a.speed - 1) - Math.abs(b.speed - 1));
}

export interface PlanEingabe {
  clip: ClipRaster;
  start: number;
  ende: number;
  track: TitelTakt;
  match: TitelVergleich;
  rubberband: boolean;
}

function downbeatIndex(t: TitelTakt, anker: number, periode: number, g: number, d: number): { index: number; gemessen: boolean } {
  if (t.downbeats.length === 0) return { index: Math.ceil((g - anker) / periode - 1e-9), gemessen: false };
  let db = t.downbeats.find((x) => x >= g - 1e-9 && x <= g + d);
  if (db === undefined) {
    db = t.downbeats[0];
    for (const x of t.downbeats) if (Math.abs(x - g) < Math.abs(db - g)) db = x;
  }
  return { index: Math.round((db - anker) / periode), gemessen: true };
}

/** Moves the start by whole bars (else beats) into [0, J]; unchanged when neither fits. */
function einpassen(start: number, J: number, schritte: readonly number[]): number {
  const drin = (x: number) => x >= -1e-9 && x <= J + 1e-9;
  if (drin(start)) return start;
  for (const s of schritte) {
    if (!(s > 0)) continue;
    let x = start;
    if (x < 0) x += Math.ceil(-x / s) * s;
    if (x > J) x -= Math.ceil((x - J) / s) * s;
    if (drin(x)) return x;
  }
  return start;
}

/** Places a title on the clip span so that one of its downbeats sounds on a clip beat; throws with a German text. */
export function titelPlanen(e: PlanEingabe): TaktPlanVoll {
  const { clip, track: t, match: m } = e;
  const name = t.name;
  if (!m.suitable)
    throw new Error(
      `„${name}" müsste um ${zahl(Math.abs(m.stretch_pct), 1)} % gezogen werden — darüber klingt jedes Verfahren falsch (Grenze 10 %).`,
    );
  const c = 60 / (t.bpm * m.tempo_multiple);
  const o = e.ende - e.start;
  const d = o * m.speed;
  const T = t.duration_sec ?? t.beats[t.beats.length - 1] ?? 0;
  const g = Math.min(Math.max(t.best_window?.start_sec ?? 0, 0), Math.max(0, T - d));
  const fit =
    rasterAnpassen(t.beats.filter((x) => x >= g - 2 && x <= g + d + 2), c) ?? rasterAnpassen(t.beats, c);
  if (!fit) throw new Error(`„${name}" hat kein brauchbares Schlagraster — in Tarvelo neu vermessen lassen.`);
  const { index, gemessen } = downbeatIndex(t, fit.anchor_sec, fit.period_sec, g, d);
  const downbeat = fit.anchor_sec + index * fit.period_sec;

  const v = fit.period_sec / clip.period_sec;
  if (Math.abs(v - 1) > GROESSTE_ZIEHUNG + TOLERANZ)
    throw new Error(
      `„${name}" liegt im benutzten Abschnitt bei ${zahl(60 / fit.period_sec, 2)} BPM — das wären ${zahl(Math.abs(v - 1) * 100, 1)} % Ziehung, zu viel.`,
    );
  const method = ziehVerfahren(v, e.rubberband);
  const N = gespielteSpeed(method, v);
  const C = o * N;
  const kP = Math.ceil((e.start + 0.3 - clip.anchor_sec) / clip.period_sec - 1e-9);
  const P = clip.anchor_sec + kP * clip.period_sec;
  let start = downbeat - N * (P - e.start);
  const J = T - C;
  start = einpassen(start, J, [N * clip.period_sec * t.beats_per_bar, N * clip.period_sec]);
  const warnings: string[] = [];
  const loop = start < 0 || start + C > T + 0.01;
  start = Math.max(0, start);
  if (loop) warnings.push(`„${name}" ist kürzer als der Clip — der Titel läuft von vorn weiter, an der Nahtstelle kann der Takt springen.`);
  if (!gemessen)
    warnings.push(`Für „${name}" sind keine Taktanfänge vermessen — der Schlag sitzt, welcher davon die „Eins" ist, ist geraten.`);
  return {
    clip,
    track: {
      media_id: t.media_id,
      name,
      url: t.url,
      bpm: t.bpm,
      tempo_multiple: m.tempo_multiple,
      effective_bpm: runden(60 / fit.period_sec, 3),
      duration_sec: t.duration_sec,
      grid: { period_sec: fit.period_sec, anchor_sec: fit.anchor_sec, residual_ms: fit.residual_ms, used_beats: fit.used_beats },
      downbeat_sec: runden(downbeat, 4),
    },
    speed: N,
    stretch_pct: stretchAus(N),
    method,
    start_sec: runden(start, 4),
    offset_beats: 0,
    aligned_beat_sec: runden(P, 4),
    loop,
    warnings,
  };
}

/** The plan of a list title over a clip span, or the reason why there is none. */
export function planFuerTitel(
  clip: ClipRaster, eintrag: TitelEintrag, liste: readonly TitelEintrag[], start: number, ende: number, rubberband: boolean,
): { plan: TaktPlanVoll | null; fehler: string | null } {
  const t = eintrag.track;
  if (!t)
    return {
      plan: null,
      fehler: eintrag.lokal
        ? `„${eintrag.name}" ist noch nicht vermessen — Vesk misst den Takt gerade (oder erkennt keinen).`
        : `„${eintrag.name}" ist noch nicht vermessen — in Tarvelo Takt messen (Mediathek → Titel → Takt messen), dann Vesk neu laden.`,
    };
  const mitTakt = liste.filter((x) => x.track).map((x) => x.track as TitelTakt);
  if (!mitTakt.includes(t)) mitTakt.push(t);
  const match = titelVergleichen(clip.bpm, mitTakt, rubberband).find((x) => x.media_id === t.media_id);
  if (!match) return { plan: null, fehler: `„${eintrag.name}" passt nicht zum Paar.` };
  try {
    return { plan: titelPlanen({ clip, start, ende: Math.max(ende, start + 0.001), track: t, match, rubberband }), fehler: null };
  } catch (err) {
    return { plan: null, fehler: err instanceof Error ? err.message : String(err) };
  }
}

export interface TitelZeile {
  id: string;
  name: string;
  bpm: number | null;
  dauer: number | null;
  ziehung: number | null;
  ablegbar: boolean;
  taktgenau: boolean;
  grund: string | null;
}

/** Rows of the music tab, the droppable ones first by their stretch. */
export function titelListe(clip: ClipRaster | null, liste: readonly TitelEintrag[], rubberband: boolean): TitelZeile[] {
  if (!clip)
    return liste.map((e) => ({
      id: e.id,
      name: e.name,
      bpm: e.track?.bpm ?? null,
      dauer: e.track?.duration_sec ?? null,
      ziehung: null,
      ablegbar: true,
      taktgenau: false,
      grund: null,
    }));
  const mitTakt = liste.filter((x) => x.track).map((x) => x.track as TitelTakt);
  const matches = new Map(titelVergleichen(clip.bpm, mitTakt, rubberband).map((m) => [m.media_id, m]));
  const zeilen = liste.map((e): TitelZeile & { schluessel: number } => {
    const m = e.track ? matches.get(e.track.media_id) : undefined;
    if (!e.track || !m)
      return {
        id: e.id, name: e.name, bpm: null, dauer: null, ziehung: null, ablegbar: false, taktgenau: false,
        grund: e.lokal ? "vom Rechner — Takt wird gemessen …" : "nicht vermessen — in Tarvelo Takt messen",
        schluessel: 2000,
      };
    return {
      id: e.id,
      name: e.name,
      bpm: m.effective_bpm,
      dauer: e.track.duration_sec,
      ziehung: m.stretch_pct,
      ablegbar: m.suitable,
      taktgenau: m.suitable,
      grund: m.suitable ? null : "passt nicht zum Paar — so weit klingt kein Ziehen mehr gut",
      schluessel: (m.suitable ? 0 : 1000) + Math.abs(m.stretch_pct),
    };
  });
  return zeilen.sort((a, b) => a.schluessel - b.schluessel).map(({ schluessel: _, ...z }) => z);
}

/** The nearest source beat within 0.12 s, else the time itself. */
export function schlagFangen(t: number, messung: { beats: readonly number[] } | null | undefined): { t: number; aufSchlag: boolean } {
  let best: number | null = null;
  for (const b of messung?.beats ?? []) if (Number.isFinite(b) && (best === null || Math.abs(b - t) < Math.abs(best - t))) best = b;
  return best !== null && Math.abs(best - t) <= 0.12 ? { t: best, aufSchlag: true } : { t, aufSchlag: false };
}

/**
 * Title beats on clip time for the timeline's music row: with a plan the beats from its start over
 * the span at its speed, else those from `liedAb` on.
 */
export function musikSchlaege(
  track: TitelTakt | null, bereich: { ab: number; bis: number }, plan: { start_sec: number; speed: number } | null, liedAb: number,
): { schlaege: number[]; liedanfang: boolean } {
  if (!track) return { schlaege: [], liedanfang: !plan && liedAb <= 0.01 };
  const span = bereich.bis - bereich.ab;
  if (plan) {
    const bis = plan.start_sec + span * plan.speed;
    return {
      schlaege: track.beats.filter((b) => b >= plan.start_sec && b <= bis).map((b) => bereich.ab + (b - plan.start_sec) / plan.speed),
      liedanfang: false,
    };
  }
  return {
    schlaege: track.beats.filter((b) => b >= liedAb && b <= liedAb + span).map((b) => bereich.ab + (b - liedAb)),
    liedanfang: liedAb <= 0.01,
  };
}
