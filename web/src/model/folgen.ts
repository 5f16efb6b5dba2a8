// The camera-follow planner: turns the per-frame person boxes and faces that the native side
// computes for a source into zoom key points for a piece whose camera follows the pair or the
// faces, plans moves into and out of a face close-up and zoom transitions between pieces, and
// freezes following cameras into key points before a render. Pure and memoised per file object.
// Times are seconds of source time (key `t` from the piece's `von`); boxes and centres are
// fractions of the frame; "frames" are frames of the files' 15 fps grid.
import type { Ansicht, EinsStueck, FlachTeil, Kamera, ObenStueck, Spuren, Stuetzpunkt } from "./typen";
import { flachMachen } from "./folge";
import type { Aufruf, Bereich } from "./auftrag";
import { hoechsterZoom, kameraBei } from "./kamera";
import { begrenzen } from "./spuren";

export type Kasten4 = [number, number, number, number];
export type Gesicht5 = [number, number, number, number, number];

export interface RahmenDatei {
  fps: number;
  block_bilder: number;
  bloecke_fertig: boolean[];
  rahmen: (Kasten4 | null)[];
  bilder?: number;
  media_id?: string;
  quelle_pfad?: string;
}

export interface GesichterDatei {
  fps: number;
  block_bilder: number;
  bloecke_fertig: boolean[];
  gesichter: Gesicht5[][];
  quelle_breite: number;
  quelle_hoehe: number;
  bilder?: number;
  media_id?: string;
  quelle_pfad?: string;
}

/** What the planner needs of a piece. */
export interface FolgeStueck {
  von: number;
  bis: number;
  tempo: number;
  kamera: Kamera;
}

export interface Nachbarn {
  vor?: FolgeStueck | null;
  nach?: FolgeStueck | null;
}

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

const PAAR_HOECHSTENS = 2;
const GESICHT_HOECHSTENS = 12;
const PAAR_RAND = 0.12;
const GESICHT_RAND = { links: 0.25, rechts: 0.25, oben: 0.35, unten: 0.15 };
const GESICHT_HEBEN = 0.05;
const PUNKT_SCHRITT_S = 0.2;
const FAHRT_SCHRITT_S = 1 / 30;
const MIN_GROESSE = 1e-6;
const EASE_COS = (u: number) => (1 - Math.cos(Math.PI * u)) / 2;

// ---------------------------------------------------------------------------------------------
// Per-frame tools
// ---------------------------------------------------------------------------------------------

export const runden4 = (v: number): number => Math.round(v * 1e4) / 1e4;

/** Gaussian smoothing with standard deviation s frames (ends clamped); s ≤ 0 leaves the list. */
export function gauss(werte: readonly number[], s: number): number[] {
  if (!(s > 0) || werte.length === 0) return werte.slice();
  const r = Math.ceil(3 * s);
  const gewichte: number[] = [];
  let summe = 0;
  for (let i = -r; i <= r; i++) {
    const g = Math.exp(-0.5 * (i / s) ** 2);
    gewichte.push(g);
    summe += g;
  }
  const n = werte.length;
  const aus = new Array<number>(n);
  for (let k = 0; k < n; k++) {
    let v = 0;
    for (let i = -r; i <= r; i++) v += gewichte[i + r] * werte[Math.min(n - 1, Math.max(0, k + i))];
    aus[k] = v / summe;
  }
  return aus;
}

function gleitend(werte: readonly number[], r: number, waehle: (a: number, b: number) => number): number[] {
  const n = werte.length;
  const aus = new Array<number>(n);
  for (let k = 0; k < n; k++) {
    let v = werte[k];
    for (let i = Math.max(0, k - r); i <= Math.min(n - 1, k + r); i++) v = waehle(v, werte[i]);
    aus[k] = v;
  }
  return aus;
}

export const gleitMin = (w: readonly number[], r: number): number[] => gleitend(w, r, Math.min);
export const gleitMax = (w: readonly number[], r: number): number[] => gleitend(w, r, Math.max);

/** Sliding quantile q over ±r frames: the sorted window's element at round(q · (count − 1)). */
export function gleitQuantil(werte: readonly number[], r: number, q: number): number[] {
  const n = werte.length;
  const aus = new Array<number>(n);
  const fenster: number[] = [];
  const stelle = (v: number) => {
    let lo = 0;
    let hi = fenster.length;
    while (lo < hi) {
      const mitte = (lo + hi) >> 1;
      if (fenster[mitte] < v) lo = mitte + 1;
      else hi = mitte;
    }
    return lo;
  };
  for (let i = 0; i < Math.min(n, r); i++) fenster.splice(stelle(werte[i]), 0, werte[i]);
  for (let k = 0; k < n; k++) {
    if (k + r < n) fenster.splice(stelle(werte[k + r]), 0, werte[k + r]);
    if (k - r - 1 >= 0) fenster.splice(stelle(werte[k - r - 1]), 1);
    aus[k] = fenster[Math.round(q * (fenster.length - 1))];
  }
  return aus;
}

/** Centre for a view of zoom z that keeps [lo, hi] in view where it can, inside the frame. */
export function mitteKlemmen(c: number, lo: number, hi: number, z: number): number {
  const a = 0.5 / z;
  const m = Math.min(Math.max(c, hi - a), lo + a);
  return Math.min(Math.max(m, a), 1 - a);
}

/** Smooth minimum of u and v (never above the smaller one). */
export function weichMin(u: number, v: number): number {
  const m = Math.min(u, v);
  return m - 0.04 * Math.log(Math.exp((m - u) / 0.04) + Math.exp((m - v) / 0.04));
}

/** Linear interpolation of a per-frame list at a fractional index (ends held). */
function zwischen(werte: readonly number[], p: number): number {
  const n = werte.length;
  if (p <= 0) return werte[0];
  if (p >= n - 1) return werte[n - 1];
  const i = Math.floor(p);
  const u = p - i;
  return werte[i] + (werte[i + 1] - werte[i]) * u;
}

/** A key point with 4-decimal values and its centre clamped inwards into the frame. */
export function punkt(t: number, faktor: number, x: number, y: number): Stuetzpunkt {
  const z = Math.max(1, runden4(faktor));
  const lo = Math.ceil((0.5 / z) * 1e4) / 1e4;
  const hi = Math.floor((1 - 0.5 / z) * 1e4) / 1e4;
  return { t, faktor: z, x: begrenzen(runden4(x), lo, hi), y: begrenzen(runden4(y), lo, hi) };
}

/** Frames [k0, k1] a piece needs of a file with f fps and n frames (with margins), or null. */
export function bildBereich(s: FolgeStueck, f: number, n: number): [number, number] | null {
  if (!(f > 0) || !(s.bis > s.von) || !((s.bis - s.von) / s.tempo > 0)) return null;
  const o = Math.max(Math.round(0.7 * f) + Math.ceil(2.4 * f), Math.ceil(6.5 * f));
  const k0 = Math.max(0, Math.floor(s.von * f) - o);
  const k1 = Math.min(n - 1, Math.ceil(s.bis * f) + o);
  return k1 >= k0 ? [k0, k1] : null;
}

const eigeneBilder = (s: FolgeStueck, f: number): [number, number] => [Math.floor(s.von * f), Math.ceil(s.bis * f)];

function weiten(k: readonly number[], l: number, r: number, o: number, u: number): Kasten4 {
  const w = k[2] - k[0];
  const h = k[3] - k[1];
  return [
    begrenzen(k[0] - l * w, 0, 1),
    begrenzen(k[1] - o * h, 0, 1),
    begrenzen(k[2] + r * w, 0, 1),
    begrenzen(k[3] + u * h, 0, 1),
  ];
}

const gesichtWeiten = (k: readonly number[]): Kasten4 =>
  weiten(k, GESICHT_RAND.links, GESICHT_RAND.rechts, GESICHT_RAND.oben, GESICHT_RAND.unten);

// ---------------------------------------------------------------------------------------------
// The shared planner
// ---------------------------------------------------------------------------------------------

interface Plan {
  f: number;
  k0: number;
  boxen: Kasten4[]; // per frame of the range: the box to keep in view
  zoom: number[];
  mx: number[];
  my: number[];
}

function planen(
  s: FolgeStueck,
  f: number,
  k0: number,
  boxen: Kasten4[],
  wunschX: number[],
  wunschY: number[],
  wunsch: number[],
  halt_s: number,
  glatt_s: number,
): Stuetzpunkt[] {
  const r = Math.round(halt_s * f);
  const lo = [gleitMin(boxen.map((b) => b[0]), r), gleitMin(boxen.map((b) => b[1]), r)];
  const hi = [gleitMax(boxen.map((b) => b[2]), r), gleitMax(boxen.map((b) => b[3]), r)];
  const passt = boxen.map((_, i) =>
    Math.max(1, Math.min(1 / Math.max(hi[0][i] - lo[0][i], MIN_GROESSE), 1 / Math.max(hi[1][i] - lo[1][i], MIN_GROESSE))),
  );
  const grenze = gauss(gleitMin(passt, Math.ceil(3 * 0.6 * f)), 0.6 * f).map((g, i) => Math.min(g, passt[i]));
  const zoom = wunsch.map((w, i) => Math.max(1, weichMin(w, grenze[i])));
  const rf = Math.round(f);
  const zMin = gleitMin(zoom, rf);
  const achse = (wunschC: number[], a: 0 | 1): number[] => {
    const uLo = gleitMin(lo[a], rf);
    const uHi = gleitMax(hi[a], rf);
    const eigen = (c: number[]) => c.map((v, i) => mitteKlemmen(v, boxen[i][a], boxen[i][a + 2], zoom[i]));
    let c = wunschC.map((v, i) => mitteKlemmen(v, uLo[i], uHi[i], zMin[i]));
    c = eigen(gauss(c, glatt_s * f));
    for (let k = 0; k < 8; k++) c = eigen(gauss(c, 0.3 * f));
    return c;
  };
  const plan: Plan = { f, k0, boxen, zoom, mx: achse(wunschX, 0), my: achse(wunschY, 1) };
  return eindaemmen(s, plan, schluessel(s, plan));
}

/** The key at a fractional frame index p of the plan. */
function planPunkt(plan: Plan, t: number, p: number): Stuetzpunkt {
  const z = runden4(zwischen(plan.zoom, p));
  const b = plan.boxen[Math.min(plan.boxen.length - 1, Math.max(0, Math.round(p)))];
  const x = mitteKlemmen(zwischen(plan.mx, p), b[0], b[2], z);
  const y = mitteKlemmen(zwischen(plan.my, p), b[1], b[3], z);
  return punkt(t, z, x, y);
}

function schluessel(s: FolgeStueck, plan: Plan): Stuetzpunkt[] {
  const laenge = s.bis - s.von;
  const n = Math.max(1, Math.round(laenge / s.tempo / PUNKT_SCHRITT_S));
  const raus: Stuetzpunkt[] = [];
  for (let i = 0; i <= n; i++) {
    const h = i === n ? laenge : Math.min(i * PUNKT_SCHRITT_S * s.tempo, laenge);
    if (raus.length && h <= raus[raus.length - 1].t + 1e-9) continue;
    raus.push(planPunkt(plan, h, (s.von + h) * plan.f - plan.k0));
  }
  return raus;
}

const enthaelt = (v: Ansicht, b: Kasten4, tol = 1e-4): boolean => {
  const a = 0.5 / v.faktor;
  return v.x - a <= b[0] + tol && v.y - a <= b[1] + tol && v.x + a >= b[2] - tol && v.y + a >= b[3] - tol;
};

/** First index whose key lies at or after t in a list sorted by time. */
function abIndex(punkte: readonly Stuetzpunkt[], t: number): number {
  let lo = 0;
  let hi = punkte.length;
  while (lo < hi) {
    const mitte = (lo + hi) >> 1;
    if (punkte[mitte].t < t) lo = mitte + 1;
    else hi = mitte;
  }
  return lo;
}

/** `kameraBei` for a list sorted by time, by bisection. */
function ansichtBei(punkte: readonly Stuetzpunkt[], t: number): Ansicht {
  const i = abIndex(punkte, t);
  let vor = i - 1;
  while (vor + 1 < punkte.length && punkte[vor + 1].t <= t) vor++;
  if (vor >= 0 && i < punkte.length && punkte[i].t > punkte[vor].t) {
    const a = punkte[vor];
    const b = punkte[i];
    const u = (t - a.t) / (b.t - a.t);
    return { faktor: a.faktor + (b.faktor - a.faktor) * u, x: a.x + (b.x - a.x) * u, y: a.y + (b.y - a.y) * u };
  }
  const p = vor >= 0 ? punkte[vor] : punkte[i];
  return p ? { faktor: p.faktor, x: p.x, y: p.y } : { faktor: 1, x: 0.5, y: 0.5 };
}

/** Inserts keys at the frames whose box the interpolated view cuts off (repeated until none). */
function eindaemmen(s: FolgeStueck, plan: Plan, punkte: Stuetzpunkt[]): Stuetzpunkt[] {
  const { f, k0 } = plan;
  const erstes = Math.max(Math.ceil(s.von * f - 1e-9), k0);
  const letztes = Math.min(Math.floor(s.bis * f + 1e-9), k0 + plan.boxen.length - 1);
  for (let runde = 0; runde < 20; runde++) {
    let neu = false;
    for (let k = erstes; k <= letztes; k++) {
      const t = k / f - s.von;
      if (enthaelt(ansichtBei(punkte, t), plan.boxen[k - k0])) continue;
      const i = abIndex(punkte, t - 1e-9);
      if (i < punkte.length && Math.abs(punkte[i].t - t) <= 1e-9) continue;
      punkte.splice(i, 0, planPunkt(plan, t, k - k0));
      neu = true;
    }
    if (!neu) break;
  }
  return punkte;
}

// ---------------------------------------------------------------------------------------------
// Pair following
// ---------------------------------------------------------------------------------------------

export const paarAnteil = (k: Kamera): number => begrenzen(k.paar ?? 0.7, 0.4, 0.85);
export const gesichtAnteil = (k: Kamera): number => begrenzen(k.gesicht ?? 0.4, 0.2, 0.6);
export const fahrtSekunden = (k: Kamera): number => begrenzen(k.fahrtSek ?? 2, 0.5, 5);

export function paarFolgen(s: FolgeStueck, datei: RahmenDatei): Stuetzpunkt[] {
  const f = datei.fps;
  const bereich = bildBereich(s, f, datei.rahmen.length);
  if (!bereich) return [];
  const [k0, k1] = bereich;
  const [p, q] = eigeneBilder(s, f);
  let da = false;
  for (let k = Math.max(k0, p); k <= Math.min(k1, q) && !da; k++) da = !!datei.rahmen[k];
  if (!da) return [];
  let erstes: Kasten4 | null = null;
  for (let k = k0; k <= k1 && !erstes; k++) erstes = datei.rahmen[k] ?? null;
  if (!erstes) return [];
  const roh: Kasten4[] = [];
  let zuletzt: Kasten4 = erstes;
  for (let k = k0; k <= k1; k++) {
    zuletzt = datei.rahmen[k] ?? zuletzt;
    roh.push(zuletzt);
  }
  const boxen = roh.map((b) => weiten(b, PAAR_RAND, PAAR_RAND, PAAR_RAND, PAAR_RAND));
  const hoehen = gauss(gleitQuantil(roh.map((b) => b[3] - b[1]), Math.round(2 * f), 0.75), 1.5 * f);
  const anteil = paarAnteil(s.kamera);
  const wunsch = hoehen.map((h) => begrenzen(anteil / Math.max(h, MIN_GROESSE), 1, PAAR_HOECHSTENS));
  return planen(
    s,
    f,
    k0,
    boxen,
    roh.map((b) => (b[0] + b[2]) / 2),
    roh.map((b) => (b[1] + b[3]) / 2),
    wunsch,
    0.7,
    0.8,
  );
}

// ---------------------------------------------------------------------------------------------
// Face tracks and face following
// ---------------------------------------------------------------------------------------------

export type Wer = "links" | "rechts" | "beide" | undefined;
type Spur = (Gesicht5 | null)[]; // per frame of [a, b]

const mitteX = (g: readonly number[]) => (g[0] + g[2]) / 2;
const mitteY = (g: readonly number[]) => (g[1] + g[3]) / 2;
const abstand = (g: readonly number[], x: number, y: number) => Math.hypot(mitteX(g) - x, mitteY(g) - y);

function laufen(datei: GesichterDatei, a: number, b: number, start: number, kandidat: Gesicht5): Spur {
  const spur: Spur = new Array(b - a + 1).fill(null);
  spur[start - a] = kandidat;
  for (const richtung of [1, -1]) {
    let jetzt: Gesicht5 = kandidat;
    let verpasst = 0;
    for (let k = start + richtung; k >= a && k <= b; k += richtung) {
      const x = mitteX(jetzt);
      const y = mitteY(jetzt);
      let best: Gesicht5 | null = null;
      for (const g of datei.gesichter[k] ?? []) if (!best || abstand(g, x, y) < abstand(best, x, y)) best = g;
      if (best && abstand(best, x, y) <= (jetzt[3] - jetzt[1]) * (0.8 + 0.25 * verpasst)) {
        spur[k - a] = best;
        jetzt = best;
        verpasst = 0;
      } else verpasst++;
    }
  }
  return spur;
}

function fuellen(spur: Spur): Gesicht5[] {
  const idx: number[] = [];
  spur.forEach((g, i) => g && idx.push(i));
  return spur.map((g, i) => {
    if (g) return g;
    const nach = idx.find((j) => j > i);
    let vor: number | undefined;
    for (const j of idx) if (j < i) vor = j;
    if (vor === undefined) return spur[nach!]!;
    if (nach === undefined) return spur[vor]!;
    const u = (i - vor) / (nach - vor);
    const A = spur[vor]!;
    const B = spur[nach]!;
    return A.map((v, k) => v + (B[k] - v) * u) as Gesicht5;
  });
}

/** The face track over frames [a, b] (filled), or null; [p, q] are the piece's own frames. */
export function gesichtSpur(
  datei: GesichterDatei,
  a: number,
  b: number,
  p: number,
  q: number,
  wer: Wer,
  nahe: { x: number; y: number } | null = null,
): Gesicht5[] | null {
  if (wer === "beide") {
    const l = gesichtSpur(datei, a, b, p, q, "links", nahe);
    const r = gesichtSpur(datei, a, b, p, q, "rechts", nahe);
    if (!l || !r) return l ?? r;
    return l.map((g, i) => {
      const h = r[i];
      return [Math.min(g[0], h[0]), Math.min(g[1], h[1]), Math.max(g[2], h[2]), Math.max(g[3], h[3]), Math.min(g[4], h[4])];
    });
  }
  const von = Math.max(a, p);
  const bis = Math.min(b, q);
  const anzahl = (k: number) => (datei.gesichter[k] ?? []).length;
  let start = -1;
  if (!(nahe && !wer)) for (let k = von; k <= bis && start < 0; k++) if (anzahl(k) >= 2) start = k;
  for (let k = von; k <= bis && start < 0; k++) if (anzahl(k) >= 1) start = k;
  if (start < 0) return null;
  const dort = datei.gesichter[start];
  let kandidaten: Gesicht5[];
  if (wer === "links") kandidaten = [dort.reduce((m, g) => (mitteX(g) < mitteX(m) ? g : m))];
  else if (wer === "rechts") kandidaten = [dort.reduce((m, g) => (mitteX(g) > mitteX(m) ? g : m))];
  else if (nahe) kandidaten = [dort.reduce((m, g) => (abstand(g, nahe.x, nahe.y) < abstand(m, nahe.x, nahe.y) ? g : m))];
  else kandidaten = dort.slice();
  let beste: Spur | null = null;
  let besteZahl = -1;
  for (const k of kandidaten) {
    const spur = laufen(datei, a, b, start, k);
    let zahl = 0;
    for (let i = von; i <= bis; i++) if (spur[i - a]) zahl++;
    if (zahl > besteZahl) {
      beste = spur;
      besteZahl = zahl;
    }
  }
  return fuellen(beste!);
}

export function gesichterFolgen(
  s: FolgeStueck,
  datei: GesichterDatei,
  hoechstens: number,
  nahe: { x: number; y: number } | null = null,
): Stuetzpunkt[] {
  const f = datei.fps;
  const bereich = bildBereich(s, f, datei.gesichter.length);
  if (!bereich) return [];
  const [k0, k1] = bereich;
  const [p, q] = eigeneBilder(s, f);
  const spur = gesichtSpur(datei, k0, k1, p, q, s.kamera.wer, nahe);
  if (!spur) return [];
  const boxen = spur.map(gesichtWeiten);
  const hoehen = gauss(gleitQuantil(spur.map((g) => g[3] - g[1]), Math.round(f), 0.5), f);
  const anteil = gesichtAnteil(s.kamera);
  const wunsch = hoehen.map((h) => begrenzen(anteil / Math.max(h, MIN_GROESSE), 1, hoechstens));
  return planen(
    s,
    f,
    k0,
    boxen,
    spur.map(mitteX),
    spur.map((g, i) => mitteY(g) + GESICHT_HEBEN / wunsch[i]),
    wunsch,
    0.3,
    0.5,
  );
}

// ---------------------------------------------------------------------------------------------
// Blending key lists, camera moves
// ---------------------------------------------------------------------------------------------

/** Blends key list A into B over [s, e] (source offsets) with an ease of the time. */
export function mischen(
  A: readonly Stuetzpunkt[],
  B: readonly Stuetzpunkt[],
  s: number,
  e: number,
  ease: (t: number) => number,
  schritt: number,
): Stuetzpunkt[] {
  const vorher = ease(s) < 0.5 ? A : B;
  const nachher = ease(e) < 0.5 ? A : B;
  const raus: Stuetzpunkt[] = vorher.filter((p) => p.t < s).map((p) => ({ ...p }));
  const n = Math.max(1, Math.ceil((e - s) / schritt - 1e-9)) + 1;
  for (let j = 0; j < n; j++) {
    const t = s + ((e - s) * j) / (n - 1);
    const a = kameraBei(A, t, GESICHT_HOECHSTENS);
    const b = kameraBei(B, t, GESICHT_HOECHSTENS);
    const u = ease(t);
    const z = a.faktor ** (1 - u) * b.faktor ** u;
    const w = Math.abs(a.faktor - b.faktor) <= 1e-9 ? u : (0.5 / a.faktor - 0.5 / z) / (0.5 / a.faktor - 0.5 / b.faktor);
    raus.push(punkt(t, z, a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w));
  }
  for (const p of nachher) if (p.t > e) raus.push({ ...p });
  return raus;
}

export function fahrtAnwenden(
  s: FolgeStueck,
  rahmen: RahmenDatei | null,
  gesichter: GesichterDatei,
  hoechstens: number,
): Stuetzpunkt[] {
  const gesicht = gesichterFolgen(s, gesichter, hoechstens);
  const fahrt = s.kamera.fahrt;
  if (!fahrt || gesicht.length === 0) return gesicht;
  const paar = rahmen ? paarFolgen(s, rahmen) : [];
  const laenge = s.bis - s.von;
  const m = Math.min(fahrtSekunden(s.kamera) * s.tempo, fahrt === "beides" ? laenge / 2 : laenge);
  const schritt = FAHRT_SCHRITT_S * s.tempo;
  let punkte = gesicht;
  if (fahrt === "heran" || fahrt === "beides") punkte = mischen(paar, punkte, 0, m, (t) => EASE_COS(begrenzen(t / m, 0, 1)), schritt);
  if (fahrt === "zurueck" || fahrt === "beides")
    punkte = mischen(punkte, paar, laenge - m, laenge, (t) => EASE_COS(begrenzen((t - (laenge - m)) / m, 0, 1)), schritt);
  return punkte;
}

// ---------------------------------------------------------------------------------------------
// Zoom transitions between pieces
// ---------------------------------------------------------------------------------------------

export const folgtGesicht = (k: Kamera): boolean => k.art === "folgt" && k.ziel === "gesicht";
export const folgtPaar = (k: Kamera): boolean => k.art === "folgt" && k.ziel !== "gesicht";
export const kanteLaenge = (s: FolgeStueck): number => Math.min(0.4 * s.tempo, (s.bis - s.von) / 2);
const kanteAnteil = (s: FolgeStueck): number => (folgtGesicht(s.kamera) ? Math.min(0.6, gesichtAnteil(s.kamera) + 0.15) : 0.5);

/** Scale of the source against a 1920-pixel long side (0.5 without a size). */
export function skala(g: GesichterDatei): number {
  const lang = Math.max(g.quelle_breite || 0, g.quelle_hoehe || 0);
  return lang > 0 ? Math.min(1, 1920 / lang) : 0.5;
}
export const gesichtZoomGrenze = (g: GesichterDatei): number => begrenzen(6 / skala(g), 1, 12);
export const kanteZoomGrenze = (g: GesichterDatei): number => begrenzen(4 / skala(g), 1, 12);

/** The face centre of a face-following piece's own track at source time t, or null. */
function eigenerPunkt(s: FolgeStueck, g: GesichterDatei, t: number): { x: number; y: number } | null {
  if (!folgtGesicht(s.kamera)) return null;
  const f = g.fps;
  const bereich = bildBereich(s, f, g.gesichter.length);
  if (!bereich) return null;
  const [p, q] = eigeneBilder(s, f);
  const spur = gesichtSpur(g, bereich[0], bereich[1], p, q, s.kamera.wer);
  if (!spur) return null;
  const k = begrenzen(Math.round(t * f) - bereich[0], 0, spur.length - 1);
  return { x: mitteX(spur[k]), y: mitteY(spur[k]) };
}

function kantenPunkte(
  s: FolgeStueck,
  seite: "anfang" | "ende",
  g: GesichterDatei,
  anteil: number,
  hoechstens: number,
  nahe: { x: number; y: number } | null,
): Stuetzpunkt[] {
  const f = g.fps;
  const L = kanteLaenge(s);
  const ts = seite === "ende" ? s.bis - L : s.von;
  const [p, q] = eigeneBilder(s, f);
  const a = Math.max(p, Math.floor(ts * f) - Math.ceil(0.3 * f), 0);
  const b = Math.min(g.gesichter.length - 1, q, Math.ceil((ts + L) * f) + Math.ceil(0.3 * f));
  if (!(L > 0) || b < a) return [];
  const spur = gesichtSpur(g, a, b, a, b, undefined, nahe);
  if (!spur) return [];
  const glatt = [0, 1, 2, 3].map((i) => gauss(spur.map((x) => x[i]), 0.1 * f));
  const schritt = FAHRT_SCHRITT_S * s.tempo;
  const n = Math.max(1, Math.ceil(L / schritt - 1e-9));
  const raus: Stuetzpunkt[] = [];
  for (let j = 0; j <= n; j++) {
    const t = ts + (L * j) / n;
    const k = t * f - a;
    const box = glatt.map((w) => zwischen(w, k));
    const weit = gesichtWeiten(box);
    const z = runden4(
      begrenzen(
        Math.min(anteil / Math.max(box[3] - box[1], MIN_GROESSE), 1 / Math.max(weit[2] - weit[0], weit[3] - weit[1], MIN_GROESSE)),
        1,
        hoechstens,
      ),
    );
    const x = mitteKlemmen(mitteX(box), weit[0], weit[2], z);
    const y = mitteKlemmen(mitteY(box) + GESICHT_HEBEN / z, weit[1], weit[3], z);
    raus.push(punkt(t - s.von, z, x, y));
  }
  return raus;
}

export function zoomKante(
  s: FolgeStueck,
  punkte: readonly Stuetzpunkt[],
  g: GesichterDatei,
  nb: Nachbarn,
  _hoechstens: number,
  kanteHoechstens: number,
): Stuetzpunkt[] {
  const laenge = s.bis - s.von;
  const L = kanteLaenge(s);
  const schritt = FAHRT_SCHRITT_S * s.tempo;
  let raus = punkte.map((p) => ({ ...p }));
  if (nb.vor) {
    const v = nb.vor;
    const anteil = Math.max(kanteAnteil(v), kanteAnteil(s));
    const vNahe = eigenerPunkt(v, g, v.bis - kanteLaenge(v)) ?? eigenerPunkt(s, g, s.von);
    const aus = kantenPunkte(v, "ende", g, anteil, kanteHoechstens, vNahe);
    const letzter = aus.length ? aus[aus.length - 1] : null;
    const nahe = eigenerPunkt(s, g, s.von) ?? (letzter ? { x: letzter.x, y: letzter.y } : null);
    const ein = kantenPunkte(s, "anfang", g, anteil, kanteHoechstens, nahe);
    if (ein.length) raus = mischen(ein, raus, 0, L, (t) => 1 - (1 - begrenzen(t / L, 0, 1)) ** 2, schritt);
  }
  if (nb.nach) {
    const n = nb.nach;
    const anteil = Math.max(kanteAnteil(s), kanteAnteil(n));
    const nahe = eigenerPunkt(s, g, s.bis - L) ?? eigenerPunkt(n, g, n.von);
    const aus = kantenPunkte(s, "ende", g, anteil, kanteHoechstens, nahe);
    const ende = laenge - Math.min(schritt, L / 2);
    const spanne = ende - (laenge - L);
    if (aus.length && spanne > 0)
      raus = mischen(raus, aus, laenge - L, ende, (t) => begrenzen((t - (laenge - L)) / spanne, 0, 1) ** 2, schritt);
  }
  return raus;
}

// ---------------------------------------------------------------------------------------------
// Effective keys, memoised per file object
// ---------------------------------------------------------------------------------------------

const SPEICHER = new WeakMap<object, Map<string, Stuetzpunkt[]>>();
const NUMMERN = new WeakMap<object, number>();
let naechsteNummer = 1;

function nummer(o: object | null): number {
  if (!o) return 0;
  let n = NUMMERN.get(o);
  if (n === undefined) {
    n = naechsteNummer++;
    NUMMERN.set(o, n);
  }
  return n;
}

function gemerkt(datei: object, schluessel: string, rechnen: () => Stuetzpunkt[]): Stuetzpunkt[] {
  let m = SPEICHER.get(datei);
  if (!m) {
    m = new Map();
    SPEICHER.set(datei, m);
  }
  let w = m.get(schluessel);
  if (!w) {
    w = rechnen();
    m.set(schluessel, w);
  }
  return w;
}

const stueckText = (s: FolgeStueck | null | undefined): string =>
  s ? JSON.stringify([s.von, s.bis, s.tempo, s.kamera]) : "null";

function eigenePunkte(s: FolgeStueck, rahmen: RahmenDatei | null, gesichter: GesichterDatei | null): Stuetzpunkt[] {
  const k = s.kamera;
  if (k.art === "eigen") return k.stuetzpunkte;
  if (folgtGesicht(k)) {
    if (!gesichter) return [];
    let key = `${s.von}|${s.bis}|${s.tempo}|${gesichtAnteil(k)}|${k.wer}`;
    if (k.fahrt) key += `|${k.fahrt}|${fahrtSekunden(k)}|${paarAnteil(k)}|${nummer(rahmen)}`;
    return gemerkt(gesichter, key, () => fahrtAnwenden(s, rahmen, gesichter, gesichtZoomGrenze(gesichter)));
  }
  if (folgtPaar(k)) {
    if (!rahmen) return [];
    return gemerkt(rahmen, `${s.von}|${s.bis}|${s.tempo}|${paarAnteil(k)}`, () => paarFolgen(s, rahmen));
  }
  return [];
}

/** The piece's effective key points (own keys, planned keys, zoom transitions). */
export function kameraPunkte(
  s: FolgeStueck,
  rahmen: RahmenDatei | null,
  gesichter: GesichterDatei | null,
  nb: Nachbarn = {},
): Stuetzpunkt[] {
  const eigen = eigenePunkte(s, rahmen, gesichter);
  if (!gesichter || !(nb.vor || nb.nach)) return eigen;
  const key = `kante|${nummer(rahmen)}|${stueckText(s)}|${stueckText(nb.vor)}|${stueckText(nb.nach)}`;
  return gemerkt(gesichter, key, () =>
    zoomKante(s, eigen, gesichter, nb, gesichtZoomGrenze(gesichter), kanteZoomGrenze(gesichter)),
  );
}

/** The zoom at source time t when it is above 1, else null. */
export function kameraZoomBei(
  s: FolgeStueck,
  rahmen: RahmenDatei | null,
  t: number,
  gesichter: GesichterDatei | null,
  nb: Nachbarn = {},
): Ansicht | null {
  const punkte = kameraPunkte(s, rahmen, gesichter, nb);
  const max = nb.vor || nb.nach ? GESICHT_HOECHSTENS : hoechsterZoom(s.kamera);
  const v = kameraBei(punkte, t - s.von, max);
  return v.faktor > 1 ? v : null;
}

// ---------------------------------------------------------------------------------------------
// Needed ranges, coverage, freezing
// ---------------------------------------------------------------------------------------------

/** Neighbours of track-1 piece i for zoom transitions. */
export function einsNachbarn(eins: readonly EinsStueck[], i: number): Nachbarn {
  return {
    vor: i > 0 && eins[i].uebergang === "zoom" ? eins[i - 1] : null,
    nach: i + 1 < eins.length && eins[i + 1].uebergang === "zoom" ? eins[i + 1] : null,
  };
}

export function paarBereiche(sp: Spuren): Bereich[] {
  return [...sp.eins, ...sp.oben]
    .filter((s) => folgtPaar(s.kamera) || (folgtGesicht(s.kamera) && !!s.kamera.fahrt))
    .map((s) => ({ von: s.von, bis: s.bis }));
}

export function gesichtBereiche(sp: Spuren): Bereich[] {
  const raus: Bereich[] = [...sp.eins, ...sp.oben].filter((s) => folgtGesicht(s.kamera)).map((s) => ({ von: s.von, bis: s.bis }));
  sp.eins.forEach((s, i) => {
    if (i === 0 || s.uebergang !== "zoom") return;
    const v = sp.eins[i - 1];
    if (!folgtGesicht(v.kamera)) raus.push({ von: Math.max(v.von, v.bis - kanteLaenge(v) - 0.5), bis: v.bis });
    if (!folgtGesicht(s.kamera)) raus.push({ von: s.von, bis: Math.min(s.bis, s.von + kanteLaenge(s) + 0.5) });
  });
  return raus;
}

/** Whether every block the ranges touch is finished in the file. */
export function deckt(
  datei: { fps: number; block_bilder: number; bloecke_fertig: boolean[] } | null,
  bereiche: readonly Bereich[],
): boolean {
  if (bereiche.length === 0) return true;
  if (!datei) return false;
  const n = datei.bloecke_fertig.length;
  return bereiche.every((b) => {
    const von = Math.floor((Math.max(0, b.von) * datei.fps) / datei.block_bilder);
    const bis = Math.floor(Math.max(0, Math.ceil(b.bis * datei.fps) - 1) / datei.block_bilder);
    for (let k = Math.min(von, n - 1); k <= Math.min(bis, n - 1); k++) if (!datei.bloecke_fertig[k]) return false;
    return n > 0;
  });
}

const groessterZoom = (p: readonly { faktor: number }[]): number => p.reduce((m, x) => Math.max(m, x.faktor), 1);

/** Tracks whose following cameras (and zoom transitions) are frozen into own key points. */
export function kameraEinfrieren(sp: Spuren, rahmen: RahmenDatei | null, gesichter: GesichterDatei | null): Spuren {
  const folgt = (s: { kamera: Kamera }) => s.kamera.art === "folgt";
  const kanten = sp.eins.some((s, i) => i > 0 && s.uebergang === "zoom");
  if (![...sp.eins, ...sp.oben].some(folgt) && !kanten) return sp;
  const einfrieren = <T extends EinsStueck | ObenStueck>(s: T, nb: Nachbarn): T => {
    const mitKante = !!gesichter && !!(nb.vor || nb.nach);
    if (!folgt(s) && !mitKante) return s;
    const punkte = kameraPunkte(s, rahmen, gesichter, nb).map((p) => ({ ...p }));
    const kamera: Kamera = { ...s.kamera, art: "eigen", stuetzpunkte: punkte };
    if (mitKante && groessterZoom(punkte) > groessterZoom(eigenePunkte(s, rahmen, gesichter)) + 0.001) kamera.ziel = "gesicht";
    return { ...s, kamera };
  };
  return {
    ...sp,
    eins: sp.eins.map((s, i) => einfrieren(s, einsNachbarn(sp.eins, i))),
    oben: sp.oben.map((s) => einfrieren(s, {})),
  };
}

export interface KameraQuelle {
  mediaId: string;
  quellePfad: string | null; // null while the source is not on disk yet
  breite: number;
  hoehe: number;
}

export interface KameraDateien {
  rahmen: RahmenDatei | null;
  gesichter: GesichterDatei | null;
}

export const QUELLE_NICHT_GELADEN = "Die Quelle ist noch nicht geladen.";

const text = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/**
 * Brings the box and face files up to what the tracks need: asks the native side for the ranges
 * the current files do not cover ("Paar nicht gefunden: …", "Gesichter nicht gefunden: …" on
 * failure). Returns the files unchanged when they cover everything.
 */
export async function kameraDateienHolen(
  sp: Spuren,
  quelle: KameraQuelle,
  dateien: KameraDateien,
  aufruf: Aufruf,
): Promise<KameraDateien> {
  const paar = paarBereiche(sp);
  const gesicht = gesichtBereiche(sp);
  const paarFehlt = !deckt(dateien.rahmen, paar);
  const gesichtFehlt = !deckt(dateien.gesichter, gesicht);
  if (!paarFehlt && !gesichtFehlt) return dateien;
  if (!quelle.quellePfad) throw new Error(QUELLE_NICHT_GELADEN);
  const args = (bereiche: Bereich[]) => ({
    mediaId: quelle.mediaId,
    quellePfad: quelle.quellePfad,
    breite: quelle.breite,
    hoehe: quelle.hoehe,
    bereiche,
  });
  let { rahmen, gesichter } = dateien;
  if (paarFehlt) {
    try {
      rahmen = await aufruf<RahmenDatei>("rahmen_bereitstellen", args(paar));
    } catch (e) {
      throw new Error(`Paar nicht gefunden: ${text(e)}`);
    }
  }
  if (gesichtFehlt) {
    try {
      gesichter = await aufruf<GesichterDatei>("gesichter_bereitstellen", args(gesicht));
    } catch (e) {
      throw new Error(`Gesichter nicht gefunden: ${text(e)}`);
    }
  }
  return { rahmen, gesichter };
}

/** The camera step before a render: the tracks with following cameras frozen, flattened. */
export function geplanteFolge(
  sp: Spuren,
  rahmen: RahmenDatei | null,
  gesichter: GesichterDatei | null,
  quellLaenge?: number,
): FlachTeil[] {
  return flachMachen(kameraEinfrieren(sp, rahmen, gesichter), quellLaenge);
}

// ---------------------------------------------------------------------------------------------
// Status texts of the camera panel
// ---------------------------------------------------------------------------------------------

export interface SuchFortschritt {
  fertig: number;
  gesamt: number;
  bild?: number;
  bilder?: number;
}

export interface Suche {
  laeuft: boolean;
  fehler: string | null;
  fortschritt: SuchFortschritt | null;
}

export interface KameraStatus {
  art: "warten" | "fehler" | "ok";
  text: string;
}

const komma = (v: number) => v.toFixed(1).replace(".", ",");

export function fortschrittText(f: SuchFortschritt | null): string {
  if (!f || f.gesamt === 0) return "";
  if (f.bilder) return ` Block ${f.fertig + 1} von ${f.gesamt}, Bild ${f.bild ?? 0} von ${f.bilder}`;
  return ` ${f.fertig} von ${f.gesamt} Blöcken`;
}

export function zoomText(punkte: readonly { faktor: number }[]): string {
  const z = punkte.map((p) => p.faktor);
  const lo = Math.min(...z);
  const hi = Math.max(...z);
  return hi - lo < 0.05 ? `${komma(hi)}×` : `${komma(lo)}–${komma(hi)}×`;
}

/** The camera panel's status of a following piece (null for other cameras). */
export function kameraStatus(
  kamera: Kamera,
  punkte: readonly Stuetzpunkt[],
  paar: Suche,
  gesicht: Suche,
  gesichter: GesichterDatei | null,
): KameraStatus | null {
  if (folgtPaar(kamera)) {
    if (paar.laeuft) return { art: "warten", text: `Paar wird gesucht …${fortschrittText(paar.fortschritt)} — bis dahin ohne Fahrt.` };
    if (paar.fehler) return { art: "fehler", text: paar.fehler };
    if (punkte.length === 0) return { art: "warten", text: "Im Stück ist kein Paar zu sehen — die Kamera bleibt fest." };
    const max = groessterZoom(punkte);
    return {
      art: "ok",
      text: `Paar gefunden ✓ · Zoom ${zoomText(punkte)}` + (max >= 1.99 ? " · näher geht nicht scharf (höchstens 2×)" : ""),
    };
  }
  if (folgtGesicht(kamera)) {
    if (gesicht.laeuft) {
      const erst = !gesicht.fortschritt?.gesamt && paar.laeuft ? ` erst das Paar:${fortschrittText(paar.fortschritt)}` : "";
      const fort = erst || fortschrittText(gesicht.fortschritt);
      return { art: "warten", text: `Gesichter werden gesucht …${fort} — bis dahin ohne Fahrt.` };
    }
    if (gesicht.fehler) return { art: "fehler", text: gesicht.fehler };
    if (!gesichter) return { art: "warten", text: "Gesichter werden gesucht …" };
    if (punkte.length === 0) return { art: "warten", text: "Im Stück ist kein Gesicht zu sehen — die Kamera bleibt fest." };
    const u = groessterZoom(punkte) * skala(gesichter);
    const wer = kamera.wer === "beide" ? "Beide Gesichter gefunden ✓" : "Gesicht gefunden ✓";
    return {
      art: "ok",
      text: `${wer} · Zoom ${zoomText(punkte)} · ${komma(u)} hochgezogen` + (u > 4.05 ? " — so nah wird es weich" : ""),
    };
  }
  return null;
}
