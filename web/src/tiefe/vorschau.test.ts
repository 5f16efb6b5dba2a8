import { describe, expect, it } from "vitest";
import {
  blendeRadien, gaussGewichte, glPlan, KartenVorbereiter, mischung, plan2d, StandMelder, standText, vorschauLayout, zoomAusschnitt,
} from "./vorschaumathe";
import { Farbtafel } from "./farbtafel";

describe("blur radii and plans", () => {
  it("gives strength 18 on a 288-line picture σ 2.4 and 0.96, one level with a rest of about 1.09", () => {
    const r = blendeRadien(18, 288);
    expect(r.stark).toBeCloseTo(2.4, 10);
    expect(r.mittel).toBeCloseTo(0.96, 10);
    const p = glPlan(r.stark);
    expect(p.stufen).toBe(1);
    expect(p.rest).toBeCloseTo(Math.sqrt(2.4 ** 2 / 4 - 0.25), 10);
    expect(p.rest).toBeCloseTo(1.09, 2);
  });

  it("uses at most three levels and keeps the lower bounds of the radii", () => {
    expect(glPlan(500).stufen).toBe(3);
    expect(glPlan(0).stufen).toBe(1);
    expect(plan2d(500).stufen).toBe(3);
    expect(blendeRadien(0, 100)).toEqual({ stark: 0.5, mittel: 0.3 });
  });

  it.each([0.3, 1.09, 4, 40])("normalises the weights of σ %s (centre plus twice each side is 1)", (s) => {
    const g = gaussGewichte(s);
    let summe = g[0];
    for (let i = 1; i < g.length; i++) summe += 2 * g[i];
    expect(summe).toBeCloseTo(1, 6);
  });

  it("needs no blur below σ 0.05", () => {
    expect(Array.from(gaussGewichte(0.01)).slice(0, 2)).toEqual([1, 0]);
  });

  it("spaces the five 2D taps from the variance left after halving", () => {
    const p = plan2d(2.4);
    const v = 2.4 ** 2 / 4 - 0.25;
    expect(p.abstand).toBeCloseTo(Math.sqrt((12 * v) / 48), 10);
    expect(p.rand).toBe(Math.ceil(4 * p.abstand) + 2);
  });
});

describe("layout and zoom", () => {
  it("crops the right half for zoom 2 at (0.9, 0.5)", () => {
    const [l, t, w, h] = zoomAusschnitt({ faktor: 2, x: 0.9, y: 0.5 }, 1920, 1080);
    expect(l).toBeCloseTo(0.5, 10);
    expect(t).toBeCloseTo(0.25, 10);
    expect([w, h]).toEqual([0.5, 0.5]);
    expect(zoomAusschnitt(null, 1920, 1080)).toEqual([0, 0, 1, 1]);
    expect(zoomAusschnitt({ faktor: 1, x: 0, y: 0 }, 1920, 1080)).toEqual([0, 0, 1, 1]);
  });

  it("fits the picture, caps the pixel ratio at 2 and the long side at 1920", () => {
    const l = vorschauLayout(1000, 1000, 1920, 1080, 3)!;
    expect(l.skala).toBeCloseTo(1.92, 10);
    expect([l.W, l.H, l.zb, l.zh, l.zx]).toEqual([1920, 1920, 1920, 1080, 0]);
    expect(l.zy).toBe(Math.round(((1000 - 562.5) / 2) * 1.92));
    expect(vorschauLayout(640, 480, 640, 360)!.skala).toBe(1);
    expect(vorschauLayout(0, 480, 640, 360)).toBeNull();
  });
});

describe("focus map and compositing", () => {
  it("blends two frames by the share and leaves a constant map constant", () => {
    const k = new KartenVorbereiter();
    const a = new Uint8Array(16).fill(200);
    const b = new Uint8Array(16).fill(100);
    expect(Array.from(k.vorbereiten(a, b, 0.25, 4, 4, 16, 16))).toEqual(Array(16).fill(175));
    expect(k.geaendert).toBe(true);
    k.vorbereiten(a, b, 0.25, 4, 4, 16, 16);
    expect(k.geaendert).toBe(false);
    expect(k.vorbereiten(a, null, 0.7, 4, 4, 16, 16)[0]).toBe(200);
    expect(k.vorbereiten(a, b, 1.2, 4, 4, 16, 16)[0]).toBe(100);
  });

  it("smooths an edge of the map without moving its mean", () => {
    const k = new KartenVorbereiter();
    const a = new Uint8Array(8 * 2);
    for (let y = 0; y < 2; y++) for (let x = 4; x < 8; x++) a[y * 8 + x] = 255;
    const m = k.vorbereiten(a, null, 0, 8, 2, 8, 2); // σ 2.5 quarter pixels
    expect(m[3]).toBeGreaterThan(0);
    expect(m[4]).toBeLessThan(255);
    expect(m[0]).toBeLessThan(m[3]);
  });

  it.each([
    [1, { scharf: 1, mittel: 0, stark: 0 }],
    [0.6, { scharf: 0, mittel: 1, stark: 0 }],
    [0, { scharf: 0, mittel: 0, stark: 1 }],
  ])("a focus value of %s takes the expected level", (m, r) => {
    const x = mischung(m);
    expect(x.scharf).toBeCloseTo(r.scharf, 10);
    expect(x.mittel).toBeCloseTo(r.mittel, 10);
    expect(x.stark).toBeCloseTo(r.stark, 10);
  });

  it("writes the status texts and reports a rate change only after 500 ms", () => {
    expect(standText("blende", { staerke: 18, maskeStufe: "genau" })).toBe("Vorschau Blende · Stärke 18 · genau");
    expect(standText("zoom", { staerke: 18, faktor: 1.5 })).toBe("Vorschau Zoom · 1,5×");
    expect(standText("aus", { staerke: 18 })).toBeNull();
    const t: (string | null)[] = [];
    const m = new StandMelder((x) => t.push(x));
    m.pruefen("A", 10, 0);
    m.pruefen("A", 11, 200);
    m.pruefen("A", 12, 600);
    m.pruefen("B", 12, 650);
    expect(t).toEqual(["A · 10 B/s", "A · 12 B/s", "B · 12 B/s"]);
  });
});

describe("Farbtafel", () => {
  it("learns a constant colour offset and corrects it", () => {
    const w = 64;
    const h = 64;
    const gl = new Uint8Array(w * h * 4);
    const browser = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const o = (y * w + x) * 4;
        const zelle = Math.floor(y / 8) * 8 + Math.floor(x / 8);
        const farbe = [(zelle * 37) % 200 + 20, (zelle * 91) % 200 + 20, (zelle * 53) % 200 + 20];
        for (let c = 0; c < 3; c++) {
          gl[o + c] = farbe[c];
          browser[o + c] = farbe[c] + [10, -6, 4][c];
        }
        gl[o + 3] = browser[o + 3] = 255;
      }
    }
    const t = new Farbtafel();
    expect(t.bereit).toBe(false);
    t.lernen(gl, browser, w, h);
    expect(t.bereit).toBe(true);
    expect(t.abweichung.ohne).toBeGreaterThan(5);
    expect(t.abweichung.mit).toBeLessThan(0.6);
    const k = t.anwenden(100, 100, 100);
    expect(k[0]).toBeCloseTo(110, 0);
    expect(k[1]).toBeCloseTo(94, 0);
    expect(k[2]).toBeCloseTo(104, 0);
    expect(t.anwenden(255, 0, 128)[0]).toBe(255);
  });
});
