// The learned colour table of the WebGL preview: the browser draws video frames with a colour
// conversion of its own; the table holds, per cell of a 25³ grid over the RGB cube, the offset
// that turns the WebGL picture into the browser's.
export const N = 25;
const ZELLEN = N * N * N;
const ZELLE_PX = 8;
const ABKLINGEN = 0.85;
const SWEEPS = 24;
const NACHBAR = 0.5;

const idx = (r: number, g: number, b: number) => (b * N + g) * N + r;

function gitter(v: number): [number, number] {
  const x = (Math.min(255, Math.max(0, v)) / 255) * (N - 1);
  const u = Math.min(N - 2, Math.floor(x));
  return [u, x - u];
}

export class Farbtafel {
  summe = new Float32Array(ZELLEN * 3);
  gewicht = new Float32Array(ZELLEN);
  wert = new Float32Array(ZELLEN * 3);
  /** 625 × 25 RGBA texels: texel (r + 25·b, g) holds the offset of cell (r, g, b) + 128. */
  atlas = new Uint8Array(N * N * N * 4);
  laeufe = 0;
  abweichung = { ohne: 0, mit: 0 };

  constructor() {
    for (let i = 0; i < ZELLEN; i++) this.atlasZelle(i);
  }

  get bereit(): boolean {
    return this.laeufe >= 1;
  }

  private atlasZelle(i: number): void {
    const r = i % N;
    const g = Math.floor(i / N) % N;
    const b = Math.floor(i / (N * N));
    const o = (g * N * N + r + N * b) * 4;
    for (let c = 0; c < 3; c++) this.atlas[o + c] = Math.min(255, Math.max(0, Math.round(this.wert[i * 3 + c] + 128)));
    this.atlas[o + 3] = 255;
  }

  private atlasWert(r: number, g: number, b: number, c: number): number {
    return this.atlas[(g * N * N + r + N * b) * 4 + c] - 128;
  }

  /** The corrected colour, read trilinearly from the byte table. */
  anwenden(r: number, g: number, b: number): [number, number, number] {
    const [ur, fr] = gitter(r);
    const [ug, fg] = gitter(g);
    const [ub, fb] = gitter(b);
    const aus: [number, number, number] = [r, g, b];
    for (let c = 0; c < 3; c++) {
      let o = 0;
      for (let e = 0; e < 8; e++) {
        const dr = e & 1, dg = (e >> 1) & 1, db = (e >> 2) & 1;
        const w = (dr ? fr : 1 - fr) * (dg ? fg : 1 - fg) * (db ? fb : 1 - fb);
        if (w) o += w * this.atlasWert(ur + dr, ug + dg, ub + db, c);
      }
      aus[c] = Math.min(255, Math.max(0, aus[c] + o));
    }
    return aus;
  }

  /** One learning round from the WebGL picture and the browser's picture of the same frame (RGBA). */
  lernen(gl: Uint8Array | Uint8ClampedArray, browser: Uint8Array | Uint8ClampedArray, w: number, h: number): void {
    const zellen: { m: number[]; g: number[] }[] = [];
    for (let y0 = 0; y0 + ZELLE_PX <= h; y0 += ZELLE_PX) {
      for (let x0 = 0; x0 + ZELLE_PX <= w; x0 += ZELLE_PX) {
        const m = [0, 0, 0];
        const g = [0, 0, 0];
        for (let y = y0; y < y0 + ZELLE_PX; y++) {
          for (let x = x0; x < x0 + ZELLE_PX; x++) {
            const o = (y * w + x) * 4;
            for (let c = 0; c < 3; c++) {
              m[c] += gl[o + c];
              g[c] += browser[o + c];
            }
          }
        }
        const n = ZELLE_PX * ZELLE_PX;
        zellen.push({ m: m.map((v) => v / n), g: g.map((v) => v / n) });
      }
    }
    if (zellen.length === 0) return;
    for (let i = 0; i < this.summe.length; i++) this.summe[i] *= ABKLINGEN;
    for (let i = 0; i < this.gewicht.length; i++) this.gewicht[i] *= ABKLINGEN;
    const mittel = [0, 0, 0];
    let ohne = 0;
    for (const z of zellen) {
      const [ur, fr] = gitter(z.m[0]);
      const [ug, fg] = gitter(z.m[1]);
      const [ub, fb] = gitter(z.m[2]);
      const d = [0, 1, 2].map((c) => z.g[c] - z.m[c]);
      for (let c = 0; c < 3; c++) {
        mittel[c] += d[c] / zellen.length;
        ohne += d[c] * d[c];
      }
      for (let e = 0; e < 8; e++) {
        const dr = e & 1, dg = (e >> 1) & 1, db = (e >> 2) & 1;
        const w = (dr ? fr : 1 - fr) * (dg ? fg : 1 - fg) * (db ? fb : 1 - fb);
        if (!w) continue;
        const i = idx(ur + dr, ug + dg, ub + db);
        this.gewicht[i] += w;
        for (let c = 0; c < 3; c++) this.summe[i * 3 + c] += w * d[c];
      }
    }
    this.glaetten(this.laeufe === 0 ? mittel : null);
    for (let i = 0; i < ZELLEN; i++) this.atlasZelle(i);
    this.laeufe++;
    let mit = 0;
    for (const z of zellen) {
      const k = this.anwenden(z.m[0], z.m[1], z.m[2]);
      for (let c = 0; c < 3; c++) mit += (z.g[c] - k[c]) ** 2;
    }
    const n = zellen.length * 3;
    this.abweichung = { ohne: Math.sqrt(ohne / n), mit: Math.sqrt(mit / n) };
  }

  private glaetten(anfang: number[] | null): void {
    let alt = this.wert;
    if (anfang) for (let i = 0; i < ZELLEN; i++) for (let c = 0; c < 3; c++) alt[i * 3 + c] = anfang[c];
    let neu = new Float32Array(ZELLEN * 3);
    const schritte = [1, N, N * N];
    for (let s = 0; s < SWEEPS; s++) {
      for (let b = 0; b < N; b++) {
        for (let g = 0; g < N; g++) {
          for (let r = 0; r < N; r++) {
            const i = idx(r, g, b);
            const lage = [r, g, b];
            let zahl = 0;
            let n0 = 0, n1 = 0, n2 = 0;
            for (let a = 0; a < 3; a++) {
              const d = schritte[a];
              if (lage[a] > 0) {
                const j = (i - d) * 3;
                n0 += alt[j]; n1 += alt[j + 1]; n2 += alt[j + 2];
                zahl++;
              }
              if (lage[a] < N - 1) {
                const j = (i + d) * 3;
                n0 += alt[j]; n1 += alt[j + 1]; n2 += alt[j + 2];
                zahl++;
              }
            }
            const k = NACHBAR / zahl;
            const nenner = this.gewicht[i] + NACHBAR;
            neu[i * 3] = (this.summe[i * 3] + k * n0) / nenner;
            neu[i * 3 + 1] = (this.summe[i * 3 + 1] + k * n1) / nenner;
            neu[i * 3 + 2] = (this.summe[i * 3 + 2] + k * n2) / nenner;
          }
        }
      }
      [alt, neu] = [neu, alt];
    }
    this.wert = alt;
  }
}
