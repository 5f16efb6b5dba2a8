// End-to-end test of the following camera in the real shell under Xvfb: a local video with a red
// "pair" is opened, the whole video becomes a mark, its piece gets a camera that follows the pair,
// the person boxes are computed by the native side with the stand-in person network, and the
// inspector's camera panel shows the found pair with its zoom (screenshot).
// Usage: node kamera_e2e.mjs <vesk_anmeldung_e2e binary> <test model folder> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { dialogAntwort, pruefliste, sitzung, treiberStarten } from "./werkzeug.mjs";

const vesk = path.resolve(process.argv[2] ?? "build/bin/vesk_anmeldung_e2e");
const testmodelle = path.resolve(process.argv[3] ?? "build/testmodelle");
const bilder = path.resolve(process.argv[4] ?? "build/e2e-bilder");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-kamera-"));
const { fehler, pruefen, ende } = pruefliste();
fs.mkdirSync(bilder, { recursive: true });

// ---- a 12 s video: a red 120 × 220 box moving right on grey ----------------------------------
const video = path.join(tmp, "Paar.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=0x607080:s=640x360:r=30:d=12",
  "-f", "lavfi", "-i", "color=c=red:s=120x220:r=30:d=12", "-filter_complex", "[0:v][1:v]overlay=x='40+30*t':y=70:shortest=1[v]",
  "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-t", "12", video]);

const daten = path.join(tmp, "daten");
const netz = path.join(daten, "de.tarvelo.plenvik", "modelle", "birefnet-lite.mlmodelc");
fs.mkdirSync(netz, { recursive: true });
fs.copyFileSync(path.join(testmodelle, "personen.onnx"), path.join(netz, "model.onnx"));
const dialog = dialogAntwort(tmp);
const treiber = await treiberStarten({ XDG_DATA_HOME: daten, XDG_CONFIG_HOME: path.join(tmp, "konfig"),
  VESK_UPDATE_ENDPOINT: "https://127.0.0.1:9/kein-update.json", VESK_MODELL_HOST: "https://127.0.0.1:9", ...dialog.env });

let s = null;
try {
  s = await sitzung(treiber.wd, vesk);
  pruefen(await s.textAbwarten("Video öffnen …"), "Startschirm");
  dialog.setzen(video);
  await s.klicken("//button[contains(., 'Video öffnen …')]");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=werkstatt]')")), "Editor geöffnet");
  pruefen(await s.textAbwarten("640 × 360"), "Maße der Quelle");
  await s.klicken("//button[@data-testid='ganzes-video']");
  pruefen(await s.bis(() => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length === 1")), "ein Stück");
  await s.klicken("//*[@data-testid='zl-stueck']");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zeile-kamera]')")), "Inspektor mit der Kamera-Zeile");
  if (!(await s.skript("return !!document.querySelector('[data-testid=panel-kamera]')"))) await s.klicken("//*[@data-testid='zeile-kamera']");
  await s.klicken("//*[@data-testid='kamera-art']//button[contains(., 'Folgt')]");
  const gefunden = await s.textAbwarten("Paar gefunden ✓ · Zoom", 120000);
  pruefen(gefunden, "das Kamera-Feld meldet das gefundene Paar");
  if (!gefunden) console.log(await s.text());
  const rahmen = path.join(daten, "de.tarvelo.plenvik", "quellen");
  const datei = fs.existsSync(rahmen) ? fs.readdirSync(rahmen).find((n) => n.endsWith(".rahmen.json")) : undefined;
  pruefen(!!datei, "die Rahmen-Datei liegt unter quellen/");
  await s.bild(path.join(bilder, "kamera.png"));
} catch (e) {
  console.error(e);
  fehler.push(String(e));
} finally {
  await s?.ende();
  treiber.beenden();
  fs.rmSync(tmp, { recursive: true, force: true });
}
ende();
