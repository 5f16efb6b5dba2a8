// Test entry of the preview browser test and benchmark: a synthetic frame (a coloured
// checkerboard) drawn through the real preview renderer, WebGL or Canvas 2D, with a focus map of
// three vertical stripes or a uniform value, read back as RGBA (never part of the production page).
import { Fensterspeicher } from "../../src/tiefe/fensterspeicher";
import type { SpurQuelleStand } from "../../src/tiefe/typen";
import { Vorschauzeichner } from "../../src/tiefe/vorschauzeichner";

function stand(b: number, h: number): SpurQuelleStand {
  return {
    media_id: "probe", breite: b, hoehe: h, klein_breite: Math.ceil(b / 4), klein_hoehe: Math.ceil(h / 4), fps: 15, bilder: 2,
    block_bilder: 150, bloecke_fertig: [true], laeuft: false, zweifel: [], beschleuniger: "CPU", sekunden_je_block: 1, fehler: null,
    hinweise: [],
  };
}

function bildMachen(b: number, h: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = b;
  c.height = h;
  const k = c.getContext("2d")!;
  const d = k.createImageData(b, h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < b; x++) {
      const o = (y * b + x) * 4;
      const an = ((x >> 3) + (y >> 3)) & 1;
      d.data[o] = an ? 230 : 30;
      d.data[o + 1] = an ? 200 : 60;
      d.data[o + 2] = an ? 40 : 210;
      d.data[o + 3] = 255;
    }
  }
  k.putImageData(d, 0, 0);
  return c;
}

// stripes: thirds of the width with 255, 153 and 0; a number: the whole map at that value
function karte(kb: number, kh: number, art: "streifen" | number): Uint8Array {
  const m = new Uint8Array(kb * kh * 2);
  for (let i = 0; i < 2; i++) {
    for (let y = 0; y < kh; y++) {
      for (let x = 0; x < kb; x++) {
        const drittel = Math.min(2, Math.floor((3 * x) / kb));
        m[i * kb * kh + y * kb + x] = art === "streifen" ? [255, 153, 0][drittel] : art;
      }
    }
  }
  return m;
}

async function zeichnen(art: "gl" | "2d", b: number, h: number, staerke: number, was: "streifen" | number, quelle?: CanvasImageSource & { width?: number }) {
  const s = stand(b, h);
  const f = new Fensterspeicher(s, async () => karte(s.klein_breite, s.klein_hoehe, was));
  f.bild(0);
  await new Promise((r) => setTimeout(r, 0));
  const canvas = document.createElement("canvas");
  document.body.appendChild(canvas);
  const z = new Vorschauzeichner(canvas, art);
  z.behaelter(b, h, 1);
  z.vorbereiten(b, h);
  const bild = quelle ?? bildMachen(b, h);
  const ebene = { quelle: { bild: bild as TexImageSource, breite: b, hoehe: h, istVideo: false }, zeit: 0, zoom: null, deckkraft: 1 };
  const e = { fenster: f, blende: { an: true, staerke }, zoom: null, quelleBreite: b, quelleHoehe: h };
  return { z, canvas, ebene, e, bild };
}

function lesen(z: Vorschauzeichner, canvas: HTMLCanvasElement): Uint8Array {
  const b = canvas.width;
  const h = canvas.height;
  const px = new Uint8Array(b * h * 4);
  if (z.gl) {
    const gl = z.gl.gl;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.readPixels(0, 0, b, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    // rows come bottom first: turn them round
    const zeile = b * 4;
    const t = new Uint8Array(zeile);
    for (let y = 0; y < h / 2; y++) {
      const o = y * zeile;
      const u = (h - 1 - y) * zeile;
      t.set(px.subarray(o, o + zeile));
      px.copyWithin(o, u, u + zeile);
      px.set(t, u);
    }
  } else {
    px.set(canvas.getContext("2d")!.getImageData(0, 0, b, h).data);
  }
  return px;
}

async function pruefen(art: "gl" | "2d", b = 480, h = 270, staerke = 40) {
  const ergebnis: Record<string, { stand: string; px: number[]; art: string }> = {};
  for (const was of ["streifen", 255, 153, 0] as const) {
    const { z, canvas, ebene, e } = await zeichnen(art, b, h, staerke, was);
    const stand = z.zeichnen(ebene, e, null);
    ergebnis[String(was)] = { stand, px: Array.from(lesen(z, canvas)), art: z.art };
    z.freigeben();
    canvas.remove();
  }
  const quelle = bildMachen(b, h).getContext("2d")!.getImageData(0, 0, b, h).data;
  return { b, h, quelle: Array.from(quelle), ergebnis, renderer: rendererName() };
}

function rendererName(): string {
  const gl = document.createElement("canvas").getContext("webgl2") ?? document.createElement("canvas").getContext("webgl");
  if (!gl) return "kein WebGL";
  const ext = gl.getExtension("WEBGL_debug_renderer_info");
  return String(ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER));
}

// Benchmark: draws per second of the blurred preview of a playing 1280 × 720 video.
async function messen(art: "gl" | "2d", url: string, sekunden = 5, blende = true, lernen = true) {
  const v = document.createElement("video");
  v.src = url;
  v.muted = true;
  v.loop = true;
  v.crossOrigin = "anonymous";
  await v.play();
  const { z, canvas, ebene, e } = await zeichnen(art, 1280, 720, 18, "streifen", v);
  ebene.quelle.istVideo = true;
  e.blende.an = blende;
  if (z.gl) z.gl.farbeLernen = lernen;
  const px = new Uint8Array(4);
  const warten = () => {
    if (z.gl) z.gl.gl.readPixels(0, 0, 1, 1, z.gl.gl.RGBA, z.gl.gl.UNSIGNED_BYTE, px);
    else canvas.getContext("2d")!.getImageData(0, 0, 1, 1);
  };
  // the first draws compile the shaders and learn the colour table
  for (let i = 0; i < 3; i++) {
    z.zeichnen(ebene, e, null);
    warten();
  }
  const start = performance.now();
  let n = 0;
  while (performance.now() - start < sekunden * 1000) {
    z.zeichnen(ebene, e, null);
    warten();
    n++;
    if (n % 5 === 0) await new Promise((r) => setTimeout(r, 0));
  }
  const fps = n / ((performance.now() - start) / 1000);
  v.pause();
  z.freigeben();
  return { fps, art: z.art, renderer: rendererName(), bilder: n };
}

declare global {
  interface Window {
    __TIEFE__: { pruefen: typeof pruefen; messen: typeof messen };
  }
}
window.__TIEFE__ = { pruefen, messen };
document.body.dataset.bereit = "1";
