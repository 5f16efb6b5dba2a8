// End-to-end test of the following camera in the real shell under Xvfb: a local video with a red
// "pair" is opened, the whole video becomes a mark, its piece gets a camera that follows the pair,
// the person boxes are computed by the native side with the stand-in person network, and the
// inspector's camera panel shows the found pair with its zoom (screenshot).
// Usage: node kamera_e2e.mjs <vesk_anmeldung_e2e binary> <test model folder> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen } from "./werkzeug.mjs";

const { testmodelle, bilder, pruefen, ende, b } = skriptAnfang("kamera", { modelle: true });

// ---- a 12 s video: a red 120 × 220 box moving right on grey ----------------------------------
const video = path.join(b.tmp, "Paar.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=0x607080:s=640x360:r=30:d=12",
  "-f", "lavfi", "-i", "color=c=red:s=120x220:r=30:d=12", "-filter_complex", "[0:v][1:v]overlay=x='40+30*t':y=70:shortest=1[v]",
  "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-t", "12", video]);

const netz = path.join(b.plenvik, "modelle", "birefnet-lite.mlmodelc");
fs.mkdirSync(netz, { recursive: true });
fs.copyFileSync(path.join(testmodelle, "personen.onnx"), path.join(netz, "model.onnx"));

await b.laufen({ VESK_MODELL_HOST: "https://127.0.0.1:9" }, async (s) => {
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "640 × 360" });
  await ganzesVideoAlsStueck(s, pruefen);
  await s.klicken("//*[@data-testid='zl-stueck']");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zeile-kamera]')")), "Inspektor mit der Kamera-Zeile");
  if (!(await s.skript("return !!document.querySelector('[data-testid=panel-kamera]')"))) await s.klicken("//*[@data-testid='zeile-kamera']");
  await s.klicken("//*[@data-testid='kamera-art']//button[contains(., 'Folgt')]");
  const gefunden = await s.textAbwarten("Paar gefunden ✓ · Zoom", 120000);
  pruefen(gefunden, "das Kamera-Feld meldet das gefundene Paar");
  if (!gefunden) console.log(await s.text());
  const rahmen = path.join(b.plenvik, "quellen");
  const datei = fs.existsSync(rahmen) ? fs.readdirSync(rahmen).find((n) => n.endsWith(".rahmen.json")) : undefined;
  pruefen(!!datei, "die Rahmen-Datei liegt unter quellen/");
  await s.bild(path.join(bilder, "kamera.png"));
});
ende();
