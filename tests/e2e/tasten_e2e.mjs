// End-to-end test of the editor's keys after a control was used with the pointer, in the real
// program under Xvfb, with keys typed through WebDriver (they go to the focused element, as a
// person's do): "Größe des Paars" in a piece's camera panel dragged to 85 % with the pointer, then
// Space plays and pauses, ← steps one frame back and leaves the slider (and the saved camera) at
// 85 %, Esc clears the selection; the same after a choice ("Ein Gesicht") was clicked. Screenshot
// tasten.png.
// Usage: node tasten_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { bilder, pruefen, ende, b } = skriptAnfang("tasten");

const FPS = 30;
const video = path.join(b.tmp, "Probe Tasten.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `testsrc2=size=640x360:rate=${FPS}:duration=12`,
  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video]);

// The time field m:ss.ff as a frame number.
const bildNr = (text) => {
  const [m, sek, f] = String(text).split(/[:.]/).map(Number);
  return (m * 60 + sek) * FPS + f;
};

const clips = path.join(b.plenvik, "clips");
const gespeicherteKamera = () => {
  try {
    const [name] = fs.readdirSync(clips).filter((n) => n.endsWith(".projekt.json"));
    return JSON.parse(fs.readFileSync(path.join(clips, name), "utf8")).spuren.eins[0].kamera;
  } catch {
    return null;
  }
};

const REGLER = "//label[.//span[.='Größe des Paars']]//input[@type='range']";
const nirgends = "https://127.0.0.1:9";
await b.laufen({ VESK_MODELL_HOST: nirgends, VESK_MODELL_HUB: nirgends, VESK_TAKT_AUSWEICH: nirgends }, async (s, treiber) => {
  const aktionen = (actions) => treiber.wd("POST", `/session/${s.id}/actions`, { actions });
  // A key pressed and released, delivered to the focused element.
  const druecken = async (wert) => {
    await aktionen([{ type: "key", id: "tastatur", actions: [{ type: "keyDown", value: wert }, { type: "keyUp", value: wert }] }]);
    await treiber.wd("DELETE", `/session/${s.id}/actions`);
  };
  const LEER = " ";
  const LINKS = "\uE012";
  const ESC = "\uE00C";
  const uhr = () => s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText");
  const fokus = () => s.skript("const e = document.activeElement; return e ? e.tagName + (e.type ? ':' + e.type : '') : null");
  const reglerText = () => s.skript(`const r = document.evaluate(${JSON.stringify(REGLER)}, document, null, 9, null).singleNodeValue;
    return r ? r.closest('label').innerText : null`);
  const kameraOffen = () => s.skript("return !!document.querySelector('[data-testid=panel-kamera]')");

  await treiber.wd("POST", `/session/${s.id}/window/rect`, { width: 1280, height: 800 });
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "640 × 360" });
  await ganzesVideoAlsStueck(s, pruefen);
  pruefen(await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"), 60000),
    "das Video ist geladen");

  // Space plays (the time field moves on) and Space pauses; the field where it stopped.
  async function spieltUndHaelt(wo) {
    const vorher = await uhr();
    await druecken(LEER);
    const spielt = await s.bis(async () => (await uhr()) !== vorher, 5000);
    pruefen(spielt, `${wo}: Leertaste spielt ab (Zeitfeld ${vorher} → ${await uhr()}, Fokus ${await fokus()})`);
    await warten(500);
    await druecken(LEER);
    let stand = null;
    const steht = await s.bis(async () => {
      const a = await uhr();
      await warten(400);
      stand = await uhr();
      return a === stand;
    }, 8000);
    pruefen(spielt && steht, `${wo}: die zweite Leertaste hält an (${stand})`);
    return stand;
  }

  // ---- the camera slider dragged with the pointer --------------------------------------------------
  await s.klicken("//*[@data-testid='zl-stueck']");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zeile-kamera]')")), "Inspektor mit der Kamera-Zeile");
  if (!(await kameraOffen())) await s.klicken("//*[@data-testid='zeile-kamera']");
  await s.klicken("//*[@data-testid='kamera-art']//button[contains(., 'Folgt')]");
  pruefen(await s.bis(async () => (await reglerText()) !== null), "„Größe des Paars“ ist da");
  const r = await s.skript(`const e = document.evaluate(${JSON.stringify(REGLER)}, document, null, 9, null).singleNodeValue;
    e.scrollIntoView({ block: 'center' });
    const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]`);
  const y = Math.round(r[1] + r[3] / 2);
  const x0 = Math.round(r[0] + r[2] * ((0.7 - 0.4) / 0.45));
  await aktionen([{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions: [
    { type: "pointerMove", x: x0, y, origin: "viewport" }, { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: Math.round(r[0] + r[2] * 0.9), y, origin: "viewport", duration: 150 },
    { type: "pointerMove", x: Math.floor(r[0] + r[2] - 2), y, origin: "viewport", duration: 150 },
    { type: "pointerUp", button: 0 }] }]);
  await treiber.wd("DELETE", `/session/${s.id}/actions`);
  pruefen(await s.bis(async () => (await reglerText())?.includes("85 %"), 5000), `der Regler steht auf 85 % (${await reglerText()})`);
  pruefen(await s.bis(async () => gespeicherteKamera()?.paar === 0.85, 5000), "85 % sind gespeichert");
  console.log(`Fokus nach dem Ziehen: ${await fokus()}`);

  const gehalten = await spieltUndHaelt("nach dem Regler");
  await druecken(LINKS);
  const zurueck = await s.bis(async () => bildNr(await uhr()) === bildNr(gehalten) - 1, 5000);
  pruefen(zurueck, `← geht ein Bild zurück (${gehalten} → ${await uhr()})`);
  await warten(600);
  const kamera = gespeicherteKamera();
  pruefen((await reglerText())?.includes("85 %") && kamera?.paar === 0.85,
    `← lässt den Regler und die Kamera des Stücks bei 85 % (${await reglerText()}, gespeichert ${kamera?.paar})`);
  await s.bild(path.join(bilder, "tasten.png"));
  await druecken(ESC);
  pruefen(await s.bis(() => s.skript("return !document.querySelector('[data-testid=zeile-kamera]')"), 3000),
    "Esc hebt die Auswahl des Stücks auf");

  // ---- a choice clicked with the pointer ------------------------------------------------------------
  await s.klicken("//*[@data-testid='zl-stueck']");
  if (!(await kameraOffen())) await s.klicken("//*[@data-testid='zeile-kamera']");
  await s.klicken("//button[.='Ein Gesicht']");
  pruefen(await s.bis(() => s.skript("return [...document.querySelectorAll('button.bg-gray-900')].some((k) => k.innerText === 'Ein Gesicht')"), 3000),
    "„Ein Gesicht“ gewählt");
  await spieltUndHaelt("nach einer Wahl");
  pruefen(await s.skript("return [...document.querySelectorAll('button.bg-gray-900')].some((k) => k.innerText === 'Ein Gesicht')"),
    "die Wahl bleibt, die Leertaste drückt sie nicht noch einmal");
  await druecken(ESC);
  pruefen(await s.bis(() => s.skript("return !document.querySelector('[data-testid=zeile-kamera]')"), 3000),
    "Esc hebt die Auswahl nach einer Wahl auf");
}, { fehlerBild: path.join(bilder, "tasten-fehler.png") });
ende();
