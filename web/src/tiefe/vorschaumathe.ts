// The numbers behind the depth-masked preview: layout of the canvas, the zoom crop, blur radii and
// blur plans, and the focus map of a moment (blended between two frames and smoothed).

export const BILD_HOECHSTENS = 1920;
export const MITTEL_ANTEIL = 0.4;
export const GEWICHT_DA = 0.004;
export const GAUSS_OFFSETS = 12;

export interface Layout {
  W: number;
  H: number;
  skala: number;
  zb: number;
  zh: number;
  zx: number;
  zy: number;
}

/** The canvas and picture sizes in device pixels for a container and a source size. */
export function vorschauLayout(behaelterB: number, behaelterH: number, quelleB: number, quelleH: number, dpr?: number): Layout | null {
  if (!(behaelterB > 0 && behaelterH > 0 && quelleB > 0 && quelleH > 0)) return null;
  const s = Math.min(behaelterB / quelleB, behaelterH / quelleH);
  const bb = quelleB * s;
  const bh = quelleH * s;
  let skala = Math.min(dpr && dpr > 0 ? dpr : 1, 2);
  const lang = Math.max(bb, bh) * skala;
  if (lang > BILD_HOECHSTENS) skala *= BILD_HOECHSTENS / lang;
  return {
    W: Math.round(behaelterB * skala),
    H: Math.round(behaelterH * skala),
    skala,
    zb: Math.max(2, Math.round(bb * skala)),
    zh: Math.max(2, Math.round(bh * skala)),
    zx: Math.max(0, Math.round(((behaelterB - bb) / 2) * skala)),
    zy: Math.max(0, Math.round(((behaelterH - bh) / 2) * skala)),
  };
}

export interface Zoom {
  faktor: number;
  x: number;
  y: number;
}

/** The crop of a zoom as fractions [left, top, width, height] of the frame. */
export function zoomAusschnitt(zoom: Zoom | null | undefined, w: number, h: number): [number, number, number, number] {
  if (!zoom || !(zoom.faktor > 1) || !(w > 0 && h > 0)) return [0, 0, 1, 1];
  const cw = w / zoom.faktor;
  const ch = h / zoom.faktor;
  const l = Math.min(Math.max(zoom.x * w - cw / 2, 0), w - cw);
  const t = Math.min(Math.max(zoom.y * h - ch / 2, 0), h - ch);
  return [l / w, t / h, cw / w, ch / h];
}

export interface Radien {
  stark: number;
  mittel: number;
}

/** Blur radii (σ in picture pixels) of a strength given in pixels at 1080 lines. */
export function blendeRadien(staerke: number, zh: number): Radien {
  const stark = Math.max(0.5, staerke * 0.5 * (zh / 1080));
  return { stark, mittel: Math.max(0.3, 0.4 * stark) };
}

export function stufenZahl(sigma: number): number {
  if (!(sigma > 0)) return 1;
  return Math.min(3, Math.max(1, Math.floor(Math.log2(sigma / 1.2))));
}

/** Gaussian weights for offsets 0..12, the centre plus twice each side summing to 1. */
export function gaussGewichte(sigma: number, offsets = GAUSS_OFFSETS): Float32Array {
  const g = new Float32Array(offsets + 1);
  if (!(sigma >= 0.05)) {
    g[0] = 1;
    return g;
  }
  const r = Math.min(offsets, Math.max(1, Math.ceil(3 * sigma)));
  let summe = 0;
  for (let i = 0; i <= r; i++) {
    g[i] = Math.exp(-(i * i) / (2 * sigma * sigma));
    summe += i === 0 ? g[i] : 2 * g[i];
  }
  for (let i = 0; i <= r; i++) g[i] /= summe;
  return g;
}

export interface GlPlan {
  sigma: number;
  stufen: number;
  rest: number;
  gewichte: Float32Array;
}

export function glPlan(sigma: number): GlPlan {
  const stufen = stufenZahl(sigma);
  const v = (sigma * sigma) / 4 ** stufen - 0.25;
  const rest = v > 0 ? Math.sqrt(v) : 0;
  return { sigma, stufen, rest, gewichte: gaussGewichte(rest) };
}

export interface Plan2d {
  stufen: number;
  taps: number;
  paesse: number;
  abstand: number;
  rand: number;
}

export function plan2d(sigma: number): Plan2d {
  const stufen = stufenZahl(sigma);
  const k = stufen === 3 ? 0.65 : 0.25;
  const v = Math.max(0.01, (sigma * sigma) / 4 ** stufen - k);
  const taps = 5;
  const abstand = Math.sqrt((12 * v) / (2 * (taps * taps - 1)));
  return { stufen, taps, paesse: 2, abstand, rand: Math.ceil((2 * abstand * 4) / 2) + 2 };
}

/** Halving sizes of the blur levels: each side max(1, round(side / 2)), `n` times. */
export function stufenGroessen(zb: number, zh: number, n: number): [number, number][] {
  const r: [number, number][] = [];
  let b = zb;
  let h = zh;
  for (let i = 0; i < n; i++) {
    b = Math.max(1, Math.round(b / 2));
    h = Math.max(1, Math.round(h / 2));
    r.push([b, h]);
  }
  return r;
}

/** Box-filter samples per axis for a footprint of `s` source pixels per output pixel. */
export const boxProben = (s: number) => (s > 2 ? Math.min(4, Math.ceil(s / 2)) : 1);

/** Sharp, medium and strong shares of a pixel with focus value m (0..1). */
export function mischung(m: number): { scharf: number; mittel: number; stark: number } {
  const t = 1 - Math.min(1, Math.max(0, m));
  if (t < MITTEL_ANTEIL) {
    const a = t / MITTEL_ANTEIL;
    return { scharf: 1 - a, mittel: a, stark: 0 };
  }
  const a = (t - MITTEL_ANTEIL) / (1 - MITTEL_ANTEIL);
  return { scharf: 0, mittel: 1 - a, stark: a };
}

function kern(sigma: number): Float32Array | null {
  if (!(sigma > 0.05)) return null;
  const r = Math.max(1, Math.ceil(3 * sigma));
  const k = new Float32Array(2 * r + 1);
  let s = 0;
  for (let i = -r; i <= r; i++) s += k[i + r] = Math.exp(-(i * i) / (2 * sigma * sigma));
  for (let i = 0; i < k.length; i++) k[i] /= s;
  return k;
}

/**
 * The focus map of one moment: the two frames around the time blended by `anteil` and smoothed
 * with a separable Gaussian (edges clamped). Buffers are reused; nothing is recomputed while the
 * frames, the weight and the kernels stay the same.
 */
export class KartenVorbereiter {
  private a: Uint8Array | null = null;
  private b: Uint8Array | null = null;
  private anteil = -1;
  private sx = -1;
  private sy = -1;
  private kx: Float32Array | null = null;
  private ky: Float32Array | null = null;
  private zwischen = new Float32Array(0);
  private hilfe = new Float32Array(0);
  private aus = new Uint8Array(0);
  geaendert = false;

  vorbereiten(
    a: Uint8Array, b: Uint8Array | null, anteil: number, kb: number, kh: number, breite: number, hoehe: number,
  ): Uint8Array {
    const n = kb * kh;
    const sx = Math.min(8, breite > 0 ? (2.5 * kb) / breite : 0);
    const sy = Math.min(8, hoehe > 0 ? (2.5 * kh) / hoehe : 0);
    const w = !b || anteil <= 0 ? 0 : anteil >= 1 ? 1 : anteil;
    if (a === this.a && b === this.b && w === this.anteil && sx === this.sx && sy === this.sy && this.aus.length === n) {
      this.geaendert = false;
      return this.aus;
    }
    if (sx !== this.sx) this.kx = kern(sx);
    if (sy !== this.sy) this.ky = kern(sy);
    this.a = a;
    this.b = b;
    this.anteil = w;
    this.sx = sx;
    this.sy = sy;
    if (this.aus.length !== n) {
      this.aus = new Uint8Array(n);
      this.zwischen = new Float32Array(n);
      this.hilfe = new Float32Array(n);
    }
    const z = this.zwischen;
    for (let i = 0; i < n; i++) z[i] = w === 0 ? a[i] : w === 1 ? b![i] : (1 - w) * a[i] + w * b![i];
    const kx = this.kx;
    const ky = this.ky;
    const tmp = this.hilfe;
    let quelle = z;
    if (kx) {
      const r = (kx.length - 1) / 2;
      for (let y = 0; y < kh; y++) {
        const zeile = y * kb;
        for (let x = 0; x < kb; x++) {
          let s = 0;
          for (let i = -r; i <= r; i++) s += kx[i + r] * quelle[zeile + Math.min(kb - 1, Math.max(0, x + i))];
          tmp[zeile + x] = s;
        }
      }
      quelle = tmp;
    }
    if (ky) {
      const r = (ky.length - 1) / 2;
      const ziel = quelle === z ? tmp : z;
      for (let y = 0; y < kh; y++) {
        for (let x = 0; x < kb; x++) {
          let s = 0;
          for (let i = -r; i <= r; i++) s += ky[i + r] * quelle[Math.min(kh - 1, Math.max(0, y + i)) * kb + x];
          ziel[y * kb + x] = s;
        }
      }
      quelle = ziel;
    }
    for (let i = 0; i < n; i++) this.aus[i] = Math.round(quelle[i]);
    this.geaendert = true;
    return this.aus;
  }
}

// ---- status of the preview ----
export type ZeichenStand = "blende" | "zoom" | "laedt" | "offen" | "neu" | "aus";

const komma = (v: number, stellen: number) => v.toFixed(stellen).replace(".", ",");

export function standText(
  stand: ZeichenStand, e: { staerke: number; maskeStufe?: string | null; faktor?: number | null },
): string | null {
  switch (stand) {
    case "blende":
      return `Vorschau Blende · Stärke ${Math.round(e.staerke)}${e.maskeStufe ? ` · ${e.maskeStufe}` : ""}`;
    case "zoom":
      return `Vorschau Zoom · ${komma(e.faktor ?? 1, 1)}×`;
    case "laedt":
      return "Schärfe-Spur wird geholt …";
    case "offen":
      return "Schärfe-Spur hier noch nicht gerechnet";
    case "neu":
      return "Vorschau wird neu aufgebaut …";
    default:
      return null;
  }
}

/** Frames drawn within the last second, from a ring of the last 256 draw times. */
export class Bildrate {
  private ring = new Float64Array(256);
  private kopf = 0;
  private zahl = 0;

  merken(t: number): void {
    this.ring[this.kopf] = t;
    this.kopf = (this.kopf + 1) % this.ring.length;
    this.zahl = Math.min(this.ring.length, this.zahl + 1);
  }

  rate(jetzt: number): number {
    let n = 0;
    for (let i = 0; i < this.zahl; i++) if (jetzt - this.ring[i] <= 1000) n++;
    return n;
  }

  leeren(): void {
    this.zahl = 0;
    this.kopf = 0;
  }
}

/** Reports a status text unless only the appended rate changed within 500 ms of the last report. */
export class StandMelder {
  private letzterKern: string | null | undefined = undefined;
  private letzterText: string | null | undefined = undefined;
  private zuletzt = -Infinity;

  constructor(private readonly melden: (text: string | null) => void) {}

  pruefen(kern: string | null, rate: number | null, jetzt: number): void {
    const text = kern !== null && rate !== null ? `${kern} · ${rate} B/s` : kern;
    if (text === this.letzterText) return;
    if (kern === this.letzterKern && jetzt - this.zuletzt < 500) return;
    this.letzterKern = kern;
    this.letzterText = text;
    this.zuletzt = jetzt;
    this.melden(text);
  }
}
