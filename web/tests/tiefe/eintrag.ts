// Test entry of the preview browser test and benchmark: a synthetic frame (a coloured
// checkerboard) drawn through the real preview renderer, WebGL or Canvas 2D, with a focus map of
// three vertical stripes or a uniform value, read back as RGBA; a crossfade of two flat frames;
// a lost and restored WebGL context, on the renderer and on the mounted preview component over
// two real videos (never part of the production page).
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { Fensterspeicher } from "../../src/tiefe/fensterspeicher";
import type { SpurQuelleStand } from "../../src/tiefe/typen";
import { Vorschaubild } from "../../src/tiefe/Vorschaubild";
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

function flach(b: number, h: number, farbe: [number, number, number]): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = b;
  c.height = h;
  const k = c.getContext("2d")!;
  k.fillStyle = `rgb(${farbe.join(",")})`;
  k.fillRect(0, 0, b, h);
  return c;
}

// mean colour of the middle half of a read-back picture
function mittelFarbe(px: Uint8Array, b: number, h: number): number[] {
  const s = [0, 0, 0];
  let n = 0;
  for (let y = h >> 2; y < (3 * h) >> 2; y++) {
    for (let x = b >> 2; x < (3 * b) >> 2; x++) {
      for (let c = 0; c < 3; c++) s[c] += px[(y * b + x) * 4 + c];
      n++;
    }
  }
  return s.map((v) => v / n);
}

/** A crossfade: the front frame in colour A, the top frame in colour B at each opacity; the middle's colour. */
async function ueberblenden(art: "gl" | "2d", deckkraefte: number[], b = 160, h = 90) {
  const A: [number, number, number] = [200, 40, 40];
  const B: [number, number, number] = [30, 60, 220];
  const ergebnis: { deckkraft: number; stand: string; farbe: number[] }[] = [];
  const { z, canvas, ebene, e } = await zeichnen(art, b, h, 18, 255, flach(b, h, A));
  const oben = { quelle: { bild: flach(b, h, B) as TexImageSource, breite: b, hoehe: h, istVideo: false }, zeit: 0, zoom: null, deckkraft: 0 };
  for (const deckkraft of deckkraefte) {
    const stand = z.zeichnen(ebene, e, { ...oben, deckkraft });
    ergebnis.push({ deckkraft, stand, farbe: mittelFarbe(lesen(z, canvas), canvas.width, canvas.height) });
  }
  const artGezeichnet = z.art;
  z.freigeben();
  canvas.remove();
  return { A, B, art: artGezeichnet, ergebnis };
}

const ereignis = (ziel: EventTarget, name: string, ms = 10000) =>
  new Promise<void>((fertig, fehler) => {
    const t = setTimeout(() => fehler(new Error(`kein ${name} in ${ms} ms`)), ms);
    ziel.addEventListener(name, () => {
      clearTimeout(t);
      fertig();
    }, { once: true });
  });

/**
 * The renderer through a lost and a restored WebGL context: the draw states right after the loss
 * (before its event), after the event and after the restore, and how far the picture after the
 * restore is from the one before the loss (mean absolute difference per channel).
 */
async function kontextVerlieren(b = 240, h = 135) {
  const { z, canvas, ebene, e } = await zeichnen("gl", b, h, 40, "streifen");
  const gl = z.gl!;
  const staende: string[] = [z.zeichnen(ebene, e, null)];
  const vorher = lesen(z, canvas);
  const ext = gl.gl.getExtension("WEBGL_lose_context");
  if (!ext) throw new Error("WEBGL_lose_context fehlt");
  const weg = ereignis(canvas, "webglcontextlost");
  ext.loseContext();
  staende.push(z.zeichnen(ebene, e, null));
  await weg;
  // the browser allows the restore only once the lost event's dispatch has ended
  await new Promise((r) => setTimeout(r, 0));
  staende.push(z.zeichnen(ebene, e, null));
  const kaputtWaehrend = gl.kaputt;
  const zurueck = ereignis(canvas, "webglcontextrestored");
  ext.restoreContext();
  await zurueck;
  staende.push(z.zeichnen(ebene, e, null));
  const nachher = lesen(z, canvas);
  // the same frame without blur: "after" must not merely be the sharp picture
  z.zeichnen(ebene, { ...e, blende: { an: false, staerke: 40 } }, null);
  const scharf = lesen(z, canvas);
  const abstand = (x: Uint8Array, y: Uint8Array) => {
    let d = 0;
    for (let i = 0; i < x.length; i++) if (i % 4 !== 3) d += Math.abs(x[i] - y[i]);
    return d / ((x.length / 4) * 3);
  };
  const ergebnis = {
    staende, kaputtWaehrend, kaputt: gl.kaputt, art: z.art, abstand: abstand(vorher, nachher), abstandZuScharf: abstand(scharf, nachher),
  };
  z.freigeben();
  canvas.remove();
  return ergebnis;
}

/**
 * The preview component over two paused videos: its status texts while the WebGL context is lost
 * and after it comes back, and whether the component switched to Canvas 2D.
 */
async function komponenteKontext(url: string) {
  const b = 320;
  const h = 180;
  const behaelter = document.createElement("div");
  behaelter.style.cssText = `position:relative;width:${b}px;height:${h}px`;
  document.body.appendChild(behaelter);
  const videos = [0, 1].map(() => {
    const v = document.createElement("video");
    v.muted = true;
    v.crossOrigin = "anonymous";
    v.preload = "auto";
    v.src = url;
    behaelter.appendChild(v);
    return v;
  });
  await Promise.all(videos.map((v) => (v.readyState >= 2 ? Promise.resolve() : ereignis(v, "loadeddata"))));
  const s = stand(b, h);
  const fenster = new Fensterspeicher(s, async () => karte(s.klein_breite, s.klein_hoehe, "streifen"));
  fenster.bild(0);
  await new Promise((r) => setTimeout(r, 0));
  const texte: (string | null)[] = [];
  const warten = async (text: string, ms = 10000) => {
    const ende = performance.now() + ms;
    while (texte[texte.length - 1] !== text) {
      if (performance.now() > ende) throw new Error(`Status „${text}“ kam nicht; zuletzt ${JSON.stringify(texte)}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const wurzel = createRoot(behaelter.appendChild(document.createElement("div")));
  wurzel.render(createElement(Vorschaubild, {
    vorne: () => videos[0], videos, oben: () => null, fenster, blende: { an: true, staerke: 18 }, maskeStufe: "genau", zoom: null,
    quelleBreite: b, quelleHoehe: h, onStand: (t: string | null) => texte.push(t),
  }));
  const BLENDE = "Vorschau Blende · Stärke 18 · genau";
  try {
    await warten(BLENDE);
    const canvas = behaelter.querySelector<HTMLCanvasElement>('[data-testid="vorschau-canvas"]')!;
    const artVorher = canvas.dataset.art;
    const gl = (canvas.getContext("webgl2") ?? canvas.getContext("webgl")) as WebGLRenderingContext | null;
    const ext = gl?.getExtension("WEBGL_lose_context");
    if (!ext) throw new Error("WEBGL_lose_context fehlt");
    const bisVerlust = texte.length;
    ext.loseContext();
    await warten("Vorschau wird neu aufgebaut …");
    ext.restoreContext();
    await warten(BLENDE);
    const artNachher = behaelter.querySelector<HTMLCanvasElement>('[data-testid="vorschau-canvas"]')!.dataset.art;
    return { artVorher, artNachher, texte: texte.slice(bisVerlust), pausiert: videos.every((v) => v.paused) };
  } finally {
    wurzel.unmount();
    behaelter.remove();
  }
}

declare global {
  interface Window {
    __TIEFE__: {
      pruefen: typeof pruefen; messen: typeof messen; ueberblenden: typeof ueberblenden; kontextVerlieren: typeof kontextVerlieren;
      komponenteKontext: typeof komponenteKontext;
    };
  }
}
window.__TIEFE__ = { pruefen, messen, ueberblenden, kontextVerlieren, komponenteKontext };
document.body.dataset.bereit = "1";
