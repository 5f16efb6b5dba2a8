// Regular beat grids fitted to measured beat times, and the grid of a clip from the source
// beats. Pure; times are seconds.
import type { FlachTeil } from "../model/typen";
import { folgeDauer } from "../model/folge";
import { schlaegeImClip } from "../model/fang";
import { zahl } from "./format";

export interface Raster {
  bpm: number;
  period_sec: number;
  anchor_sec: number;
  residual_ms: number;
  used_beats: number;
  coverage: number;
  start_sec: number;
  end_sec: number;
}

export interface ClipRaster {
  bpm: number;
  period_sec: number;
  anchor_sec: number;
  residual_ms: number;
  window_residual_ms: number;
  window: { start_sec: number; end_sec: number };
  used_beats: number;
  coverage: number;
  n_beats: number;
  measured_range: { start_sec: number; end_sec: number };
  stable: boolean;
}

export const BPM_MIN = 40;
export const BPM_MAX = 200;
export const MIN_SCHLAEGE_FIT = 8;
export const MIN_ABDECKUNG = 0.45;
export const MIN_SCHLAEGE = 10;
const FENSTER_S = 20;
const FENSTER_SCHRITT_S = 2.5;
const FENSTER_ABWEICHUNG = 0.03;
const STABIL_MS = 25;
const MIN_DICHTE = 0.8;
export const MESS_RAND_S = 3;

export const runden = (x: number, n: number): number => {
  const f = 10 ** n;
  return Math.round(x * f) / f;
};

function median(werte: readonly number[]): number {
  const s = [...werte].sort((a, b) => a - b);
  const h = s.length >> 1;
  return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
}

interface Gerade {
  steigung: number;
  achse: number;
}

function gerade(k: readonly number[], t: readonly number[]): Gerade {
  const n = k.length;
  let mk = 0;
  let mt = 0;
  for (let i = 0; i < n; i++) {
    mk += k[i];
    mt += t[i];
  }
  mk /= n;
  mt /= n;
  let skk = 0;
  let skt = 0;
  for (let i = 0; i < n; i++) {
    skk += (k[i] - mk) ** 2;
    skt += (k[i] - mk) * (t[i] - mt);
  }
  const steigung = skk > 0 ? skt / skk : 0;
  return { steigung, achse: mt - steigung * mk };
}

interface Roh {
  k: number[];
  t: number[];
  g: Gerade;
}

function einmalAnpassen(zeiten: readonly number[], p: number): Roh | null {
  if (!(p > 0) || zeiten.length === 0) return null;
  const t0 = zeiten[0];
  const k: number[] = [];
  const t: number[] = [];
  let letztes = -Infinity;
  for (const x of zeiten) {
    const i = Math.round((x - t0) / p);
    if (i <= letztes) continue;
    letztes = i;
    k.push(i);
    t.push(x);
  }
  if (k.length < MIN_SCHLAEGE_FIT) return null;
  const g = gerade(k, t);
  if (!(g.steigung > 0)) return null;
  return { k, t, g };
}

/** The grid of one period over sorted times, or null. */
export function rasterAnpassen(zeiten: readonly number[], p: number): Raster | null {
  const erst = einmalAnpassen(zeiten, p);
  if (!erst) return null;
  const r = einmalAnpassen(zeiten, erst.g.steigung) ?? erst;
  const { k, t, g } = r;
  const bpm = 60 / g.steigung;
  if (!Number.isFinite(bpm) || bpm < BPM_MIN || bpm > BPM_MAX) return null;
  let q = 0;
  for (let i = 0; i < k.length; i++) q += (t[i] - (g.steigung * k[i] + g.achse)) ** 2;
  const residual = Math.sqrt(q / k.length) * 1000;
  return {
    bpm: runden(bpm, 3),
    period_sec: runden(g.steigung, 6),
    anchor_sec: runden(g.achse, 6),
    residual_ms: runden(residual, 1),
    used_beats: k.length,
    coverage: runden(k.length / (k[k.length - 1] - k[0] + 1), 3),
    start_sec: runden(t[0], 3),
    end_sec: runden(t[t.length - 1], 3),
  };
}

/** Whether fit `neu` beats `alt`: residual smaller by more than 0.5 ms, or as good and more beats. */
export function besserAls(neu: { residual_ms: number; used_beats: number }, alt: { residual_ms: number; used_beats: number } | null): boolean {
  if (!alt) return true;
  if (neu.residual_ms < alt.residual_ms - 0.5) return true;
  return Math.abs(neu.residual_ms - alt.residual_ms) <= 0.5 + 1e-9 && neu.used_beats > alt.used_beats;
}

/** The best grid over the times (any order), trying the usual beat periods and their halves and doubles. */
export function rasterSuchen(zeiten: readonly number[]): Raster | null {
  if (zeiten.length < MIN_SCHLAEGE_FIT) return null;
  const s = [...zeiten].sort((a, b) => a - b);
  const abstaende: number[] = [];
  for (let i = 1; i < s.length; i++) if (s[i] - s[i - 1] > 0.05) abstaende.push(s[i] - s[i - 1]);
  if (abstaende.length < 7) return null;
  const m = median(abstaende);
  const nahe = abstaende.filter((a) => a <= 1.1 * m);
  const o = nahe.length >= 3 ? median(nahe) : m;
  const kandidaten: number[] = [];
  for (const c of [m, o, m / 2, o / 2, 2 * m, 2 * o]) {
    const r = runden(c, 6);
    if (r >= 60 / BPM_MAX && r <= 60 / BPM_MIN && !kandidaten.includes(r)) kandidaten.push(r);
  }
  let best: Raster | null = null;
  for (const p of kandidaten) {
    const f = rasterAnpassen(s, p);
    if (!f || f.coverage < MIN_ABDECKUNG) continue;
    if (besserAls(f, best)) best = f;
  }
  return best;
}

/** Tries two and four times the period: a fit that keeps 75 % of the times and covers clearly more wins. */
export function rasterVerfeinern(zeiten: readonly number[], raster: Raster): Raster {
  const s = [...zeiten].sort((a, b) => a - b);
  let aktuell = raster;
  for (const faktor of [2, 4]) {
    const f = rasterAnpassen(s, raster.period_sec * faktor);
    if (f && f.used_beats >= 0.75 * s.length && f.coverage > aktuell.coverage + 0.15) aktuell = f;
  }
  return aktuell;
}

const bestesRaster = (zeiten: readonly number[]): Raster | null => {
  const r = rasterSuchen(zeiten);
  return r ? rasterVerfeinern(zeiten, r) : null;
};

/** Starts of the 20 s analysis windows of a clip of length L (none when the measured range is 22.5 s or less). */
export function fensterAnfaenge(L: number): number[] {
  const anfang = -MESS_RAND_S;
  const ende = L + MESS_RAND_S;
  const raus: number[] = [];
  if (!(ende - anfang > 22.5)) return raus;
  for (let a = anfang; a + FENSTER_S <= ende + 1e-9; a += FENSTER_SCHRITT_S) raus.push(a);
  return raus;
}

export const TAKT_SCHWANZ =
  " Ohne „Taktgenau\" läuft die Musik einfach ab dem Anfang des Titels unter dem Clip — Schalter aus und erzeugen.";

/** The beat grid of the clip from the source beats; throws with a German text. */
export function clipRaster(quellSchlaege: readonly number[], folge: readonly FlachTeil[]): { grid: ClipRaster; warnings: string[] } {
  if (folge.length === 0) throw new Error("Die Clip-Folge ist leer — es gibt nichts zu vertonen.");
  const L = folgeDauer(folge);
  const b = schlaegeImClip(quellSchlaege, folge, MESS_RAND_S);
  if (b.length < MIN_SCHLAEGE)
    throw new Error(
      `In diesem Bereich sind nur ${b.length} Schläge zu hören — zu wenig für eine Taktmessung. Taktgenaue Vertonung braucht durchgehende Musik.` +
        TAKT_SCHWANZ,
    );
  const W = bestesRaster(b);
  if (!W)
    throw new Error("Im Bereich läuft kein gleichmäßiger Puls — es gibt nichts, worauf sich ein Titel ausrichten ließe." + TAKT_SCHWANZ);
  let fenster: Raster | null = null;
  for (const a of fensterAnfaenge(L)) {
    const f = bestesRaster(b.filter((x) => x >= a && x <= a + FENSTER_S));
    if (!f || f.used_beats < MIN_SCHLAEGE || Math.abs(f.bpm / W.bpm - 1) > FENSTER_ABWEICHUNG) continue;
    if (besserAls(f, fenster)) fenster = f;
  }
  const D = fenster ?? W;
  const M = rasterAnpassen(b, D.period_sec);
  const F = M && M.residual_ms <= Math.max(2 * D.residual_ms, D.residual_ms + 15) ? M : D;
  const x = M ? M.residual_ms : D.residual_ms;
  const n = b.filter((t) => t >= -0.05 && t <= L + 0.05).length;
  const stable = x <= STABIL_MS && F.used_beats >= MIN_SCHLAEGE;
  const warnings: string[] = [];
  if (!stable)
    warnings.push(
      `Der Takt sitzt im Bereich nicht durchgehend (Streuung ${zahl(x, 1)} ms gegen ${zahl(D.residual_ms, 1)} ms in der saubersten Stelle) — der Titel richtet sich nach dieser sauberen Stelle, an den Rändern kann er auseinanderlaufen. Clip anhören.`,
    );
  if (n / Math.max(1, L) < MIN_DICHTE)
    warnings.push(
      `Im Bereich sind nur ${n} Schläge auf ${Math.round(Math.max(1, L))} s — hier läuft vermutlich keine durchgehende Musik. Ein Titel richtet sich dann an etwas aus, das gar nicht da ist.`,
    );
  return {
    grid: {
      bpm: runden(60 / F.period_sec, 3),
      period_sec: F.period_sec,
      anchor_sec: F.anchor_sec,
      residual_ms: x,
      window_residual_ms: D.residual_ms,
      window: { start_sec: D.start_sec, end_sec: D.end_sec },
      used_beats: F.used_beats,
      coverage: F.coverage,
      n_beats: n,
      measured_range: { start_sec: -MESS_RAND_S, end_sec: runden(L + MESS_RAND_S, 3) },
      stable,
    },
    warnings,
  };
}
