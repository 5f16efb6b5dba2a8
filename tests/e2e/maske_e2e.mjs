// End-to-end test of a mask that could not be computed, in the real program under Xvfb: a short
// local video with a red "pair", the blur default on with the mask "Genau", and the segmentation
// runtime it needs fetched from a loopback TLS model host that serves a damaged archive. The
// render still finishes (blurred with the depth track only), and the export sheet's result says
// so: "Maske nicht gerechnet: {cause} — die Unschärfe folgt nur der Schärfe-Spur", the cause naming
// the archive. While it renders, with the sheet closed, a click selects a piece and → steps a frame.
// Screenshot maske-fehlt.png.
// Usage: node maske_e2e.mjs <vesk_anmeldung_e2e binary> <test model folder> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, testzertifikat, videoOeffnen } from "./werkzeug.mjs";

const { testmodelle, bilder, pruefen, ende, b } = skriptAnfang("maske", { modelle: true });

// ---- a 2 s 320 × 180 video: a red box (the pair) on grey ----------------------------------------
const video = path.join(b.tmp, "Maske.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=0x607080:s=320x180:r=30:d=2",
  "-f", "lavfi", "-i", "color=c=red:s=60x110:r=30:d=2", "-filter_complex", "[0:v][1:v]overlay=x=40:y=35:shortest=1[v]",
  "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-t", "2", video]);

// every network but the segmentation runtime is in place
const modelle = path.join(b.plenvik, "modelle");
for (const [von, nach] of [["personen.onnx", "birefnet-lite.mlmodelc/model.onnx"], ["birefnet.mlmodelc/model.onnx", "birefnet.mlmodelc/model.onnx"],
  ["tiefe_518x294.onnx", "depth-anything-v2-small-518x294.onnx"]]) {
  fs.mkdirSync(path.dirname(path.join(modelle, nach)), { recursive: true });
  fs.copyFileSync(path.join(testmodelle, von), path.join(modelle, nach));
}

// ---- the model host: the runtime's archive is 64 KiB that are no zip --------------------------------
testzertifikat(b.tmp);
const anfragen = [];
const wirr = Buffer.alloc(64 * 1024, 0x5a);
const host = https.createServer({ cert: fs.readFileSync(path.join(b.tmp, "c.pem")), key: fs.readFileSync(path.join(b.tmp, "k.pem")) }, (q, a) => {
  anfragen.push(q.url);
  if (q.url.startsWith("/plenvik/cutie-laufzeit")) {
    a.writeHead(200, { "Content-Type": "application/zip", "Content-Length": wirr.length });
    a.end(wirr);
  } else {
    a.writeHead(404).end();
  }
});
await new Promise((r) => host.listen(0, "127.0.0.1", r));

await b.laufen({ VESK_MODELL_MINDEST: "1", VESK_MODELL_HOST: `https://127.0.0.1:${host.address().port}`, VESK_TEST_CA: path.join(b.tmp, "c.pem") },
  async (s, treiber) => {
    await videoOeffnen(s, b.dialog, video, pruefen, { masse: "320 × 180" });
    await ganzesVideoAlsStueck(s, pruefen);
    if (!(await s.skript("return !!document.querySelector('[data-testid=blende-standard]')"))) await s.klicken("//*[@data-testid='zeile-blende']");
    await s.klicken("//*[@data-testid='blende-standard']//button[normalize-space(.)='An']");
    await s.klicken("//*[@data-testid='maske-block']//button[normalize-space(.)='Genau']");
    pruefen(await s.bis(() => s.skript("return [...document.querySelectorAll('[data-testid=maske-block] button')].some((k) => k.innerText.trim() === 'Genau' && k.classList.contains('bg-gray-900'))")),
      "Maske „Genau“ gewählt");

    await s.klicken("//*[@data-testid='export-knopf']");
    pruefen(await s.textAbwarten("Clip erzeugen"), "Exportblatt offen");
    await s.klicken("//*[@data-testid='rendern']");
    // While it renders, with the sheet closed, the editor still selects and steps (the clip itself
    // is locked for changes).
    const rechnet = () => s.skript("return (document.querySelector('[data-testid=export-knopf]')?.innerText ?? '').startsWith('Rechnet')");
    await treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "t", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
    pruefen(await s.bis(rechnet, 10000), "das Blatt ist zu, der Knopf zeigt den laufenden Render");
    await s.klicken("//*[@data-testid='zl-stueck']");
    pruefen(await s.textAbwarten("Spur 1 · Stück 1", 20000), "ein Klick wählt das Stück, während der Render läuft");
    const feld = () => s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText");
    const vorher = await feld();
    await treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "t", actions: [{ type: "keyDown", value: "\uE014" }, { type: "keyUp", value: "\uE014" }] }] });
    pruefen(await s.bis(async () => (await feld()) !== vorher, 20000), `→ geht ein Bild weiter (${vorher} → ${await feld()})`);
    pruefen(await rechnet(), "der Render lief dabei noch");
    await s.klicken("//*[@data-testid='export-knopf']");
    pruefen(await s.textAbwarten("Clip neu erzeugen", 240000), "der Render endet mit einem Clip");
    const hinweis = await s.skript("const e = document.querySelector('[data-testid=ergebnis-fehlt]'); return e ? e.innerText : null");
    console.log(`Hinweis: ${hinweis}`);
    pruefen(hinweis !== null && hinweis.startsWith("Maske nicht gerechnet: ") && hinweis.endsWith(" — die Unschärfe folgt nur der Schärfe-Spur"),
      "das Blatt sagt, dass die Maske nicht gerechnet wurde und was die Datei stattdessen hat");
    pruefen(hinweis !== null && hinweis.includes("cutie-laufzeit-linux-x86_64.zip"), "die Ursache nennt das kaputte Archiv");
    pruefen(anfragen.some((u) => u.startsWith("/plenvik/cutie-laufzeit")), `das Archiv wurde geholt (${anfragen.join(", ")})`);
    await s.bild(path.join(bilder, "maske-fehlt.png"));
  }, { fehlerBild: path.join(bilder, "maske-fehler.png") });
host.close();
ende();
