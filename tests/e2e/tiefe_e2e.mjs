// End-to-end test of the depth track in the editor of the real shell under Xvfb: a local video
// with a red "pair" on a grey checkerboard is opened, the whole video becomes a mark, the blur
// default is switched on, the source's depth track runs with the stand-in depth and person
// networks until its status line reads 100 %, and the preview canvas over the player blurs the far
// background while the near pair stays as it is (screenshots with the blur on and off, compared
// region by region). Also prints the time of one 150-frame `spur_fenster` from request to bytes.
// Usage: node tiefe_e2e.mjs <vesk_anmeldung_e2e binary> <test model folder> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { testmodelle, bilder, pruefen, ende, b } = skriptAnfang("tiefe", { modelle: true });

// ---- a 6 s 640 × 360 video: a red 120 × 220 box (the pair) on a grey checkerboard -------------
const BOX = { x: 60, y: 70, b: 120, h: 220 };
const video = path.join(b.tmp, "Tiefe.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=640x360:r=30:d=6,format=yuv420p,geq=lum='if(mod(floor(X/8)+floor(Y/8),2),200,60)':cb=128:cr=128",
  "-f", "lavfi", "-i", `color=c=red:s=${BOX.b}x${BOX.h}:r=30:d=6`, "-filter_complex", `[0:v][1:v]overlay=x=${BOX.x}:y=${BOX.y}:shortest=1[v]`,
  "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-t", "6", video]);

const modelle = path.join(b.plenvik, "modelle");
const netz = path.join(modelle, "birefnet-lite.mlmodelc");
fs.mkdirSync(netz, { recursive: true });
fs.copyFileSync(path.join(testmodelle, "personen.onnx"), path.join(netz, "model.onnx"));
fs.copyFileSync(path.join(testmodelle, "tiefe_518x294.onnx"), path.join(modelle, "depth-anything-v2-small-518x294.onnx"));

// RGB pixels of a screenshot (PNG) through ffmpeg
function pixel(png) {
  const kopf = fs.readFileSync(png);
  const b = kopf.readUInt32BE(16);
  const h = kopf.readUInt32BE(20);
  const roh = execFileSync("ffmpeg", ["-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 64 << 20 });
  return { b, h, roh };
}
// mean absolute difference of two screenshots inside a rectangle
function unterschied(a, c, r) {
  let s = 0;
  let n = 0;
  for (let y = Math.round(r.y); y < Math.round(r.y + r.h); y++)
    for (let x = Math.round(r.x); x < Math.round(r.x + r.b); x++) {
      const o = (y * a.b + x) * 3;
      for (let k = 0; k < 3; k++) s += Math.abs(a.roh[o + k] - c.roh[o + k]);
      n += 3;
    }
  return s / Math.max(1, n);
}

const umgebung = { VESK_MODELL_MINDEST: "1", VESK_MODELL_HOST: "https://127.0.0.1:9", VESK_MODELL_HUB: "https://127.0.0.1:9" };
await b.laufen(umgebung, async (s) => {
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "640 × 360" });
  await ganzesVideoAlsStueck(s, pruefen);
  if (!(await s.skript("return !!document.querySelector('[data-testid=blende-standard]')"))) await s.klicken("//*[@data-testid='zeile-blende']");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=blende-standard]')")), "Feld „Hintergrund weich“");
  await s.klicken("//*[@data-testid='blende-standard']//button[normalize-space(.)='An']");
  const zeile = () => s.skript("const e = document.querySelector('[data-testid=spur-zeile]'); return e ? e.textContent : ''");
  const fertig = await s.bis(async () => (await zeile()).includes("100 % gerechnet"), 240000);
  console.log(`Statuszeile: ${await zeile()}`);
  pruefen(fertig, "die Schärfe-Spur erreicht 100 %");
  const stand = () => s.skript("const e = document.querySelector('[data-testid=vorschau-stand]'); return e ? e.textContent : ''");
  pruefen(await s.bis(async () => (await stand()).startsWith("Vorschau Blende"), 30000), "die Vorschau zeichnet mit Blende");
  console.log(`Vorschau: ${await stand()} (${await s.skript("return document.querySelector('[data-testid=vorschau-canvas]').dataset.art")})`);

  // where the picture lies in the window (the video is letterboxed in the player)
  const flaeche = await s.skript(`const e = document.querySelector('[data-testid=spieler]').getBoundingClientRect();
    const sk = Math.min(e.width / 640, e.height / 360);
    return { x: e.left + (e.width - 640 * sk) / 2, y: e.top + (e.height - 360 * sk) / 2, sk, dpr: window.devicePixelRatio || 1 };`);
  const inBild = (x, y, b, h) => ({ x: (flaeche.x + x * flaeche.sk) * flaeche.dpr, y: (flaeche.y + y * flaeche.sk) * flaeche.dpr, b: b * flaeche.sk * flaeche.dpr, h: h * flaeche.sk * flaeche.dpr });
  await s.skript("document.querySelector('[data-testid=spur-zeile]').scrollIntoView({ block: 'center' })");
  // Blur on, picture; blur off, picture; compared. The state line can come before the canvas has
  // shown its first blurred frame on a busy machine, so a pair without any difference is taken
  // again (blur back on first), a few times at most.
  const an = path.join(bilder, "tiefe-blende-an.png");
  const aus = path.join(bilder, "tiefe-blende-aus.png");
  let nah = 0, fern = 0;
  for (let versuch = 1; versuch <= 4; versuch++) {
    if (versuch > 1) {
      await s.klicken("//*[@data-testid='blende-standard']//button[normalize-space(.)='An']");
      await s.bis(() => s.skript("return document.querySelector('[data-testid=vorschau-canvas]').style.display !== 'none'"));
      await warten(1000 * versuch);
    }
    await s.bild(an);
    await s.klicken("//*[@data-testid='blende-standard']//button[normalize-space(.)='Aus']");
    await s.bis(() => s.skript("return document.querySelector('[data-testid=vorschau-canvas]').style.display === 'none'"));
    await s.bild(aus);
    const [pa, pb] = [pixel(an), pixel(aus)];
    nah = unterschied(pa, pb, inBild(BOX.x + 20, BOX.y + 30, BOX.b - 40, BOX.h - 60));
    fern = unterschied(pa, pb, inBild(400, 40, 200, 120));
    console.log(`Unterschied Blende an/aus (Versuch ${versuch}): Paar (nah) ${nah.toFixed(1)}, Hintergrund rechts (fern) ${fern.toFixed(1)}`);
    if (fern > 0) break;
  }
  pruefen(fern > 4 * Math.max(1, nah), "der ferne Hintergrund ist weichgezeichnet, das nahe Paar bleibt");

  // one 150-frame window from request to bytes
  const mediaId = fs.readdirSync(path.join(b.plenvik, "lokal")).find((n) => n.endsWith(".marks.json"))?.split(".")[0];
  const zeit = await s.asynchron(`const fertig = arguments[arguments.length - 1];
    const t = performance.now();
    window.__VESK__.invoke("spur_fenster", { mediaId: arguments[0], vonBild: 0, anzahl: 150 }).then(
      (r) => fertig({ ms: performance.now() - t, art: Object.prototype.toString.call(r), bytes: r.byteLength ?? r.length }),
      (e) => fertig({ fehler: String(e) }));`, mediaId);
  console.log(`spur_fenster (150 Bilder): ${JSON.stringify(zeit)}`);
  pruefen(zeit.art === "[object ArrayBuffer]", "spur_fenster kommt als ArrayBuffer");
});
ende();
