// How fast the editor answers a person while work runs behind it, in the real program under Xvfb
// (WebKitWebDriver on the e2e build, the real native commands, ffmpeg and the stand-in networks).
// The whole program (driver, shell, web process, every child) runs on two processors, with busy
// loops at normal priority beside it on the same two (`VESK_ANTWORT_SCHLEIFEN` per processor,
// default 1).
//
// A 1920×1080 30 fps source with a red "pair" on a checkerboard becomes one clip of six pieces;
// the edges before pieces 2, 4 and 6 are soft, every piece's camera follows the pair, the blur is
// on with the mask "Schnell" (the depth track and the masks computed by the stand-in networks of
// build/testmodelle). Three phases, each a series of presses and clicks given to the window as a
// person's (WebDriver actions, so they pass GTK's main loop and WebKit's input path):
//   ruhig  — nothing runs behind the editor;
//   spur   — the source's depth track computes in the background;
//   render — the clip renders (crossfades, camera, blur with person masks); the export sheet is
//            closed again, the render goes on, and the editor is locked for changes of the
//            clip, so here the presses are those that stay allowed: Space, a click on a piece, →.
// Each press is timed from the event's own time stamp in the page to the first animation frame
// after its change is in the page (seen by a MutationObserver: one more piece, the edge's kind,
// the play button's text, the inspector's title, the time field). The driver's figure, from
// sending the action to that frame (both on the wall clock), also holds GTK's main loop, WebKit's
// UI process and the driver. Printed: median and maximum per kind and phase; how late a 50 ms
// timer fires in the page over 4 s without input at the start of each phase (the page's main
// thread busy); the gaps between progress events and between changes of the progress shown on
// screen; the machine's load average. Screenshots during the render to the picture folder.
// Usage: node bench/antwort.mjs <vesk_anmeldung_e2e binary> <test model folder> [picture folder]
//   (under tests/e2e/xvfb.sh, see bench/README.md); VESK_ANTWORT_PRESSEN presses per kind and phase (12).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { ganzesVideoAlsStueck, lastStarten, skriptAnfang, videoOeffnen, warten } from "../tests/e2e/werkzeug.mjs";

const { testmodelle, bilder, pruefen, ende, b } = skriptAnfang("antwort", { modelle: true, bilderWahlfrei: true });
const PRESSEN = Number(process.env.VESK_ANTWORT_PRESSEN ?? 12);
const SCHLEIFEN = Number(process.env.VESK_ANTWORT_SCHLEIFEN ?? 1);
const DAUER = 30;

// ---- the source: 30 s 1920×1080, a red 240 × 440 pair moving right on a grey checkerboard ------
const video = path.join(b.tmp, "Antwort.mp4");
const brett = path.join(b.tmp, "brett.png");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=1920x1080:d=1,format=gray,geq=lum='if(mod(floor(X/24)+floor(Y/24),2),200,60)'",
  "-frames:v", "1", brett]);
execFileSync("ffmpeg", ["-v", "error", "-loop", "1", "-framerate", "30", "-i", brett,
  "-f", "lavfi", "-i", `color=c=red:s=240x440:r=30:d=${DAUER}`, "-f", "lavfi", "-i", `sine=frequency=440:duration=${DAUER}`,
  "-filter_complex", "[0:v][1:v]overlay=x='200+40*t':y=300:shortest=1,format=yuv420p[v]", "-map", "[v]", "-map", "2:a",
  "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-c:a", "aac", "-t", String(DAUER), video]);

const modelle = path.join(b.plenvik, "modelle");
for (const ordner of ["birefnet-lite.mlmodelc", "birefnet.mlmodelc"]) fs.mkdirSync(path.join(modelle, ordner), { recursive: true });
fs.copyFileSync(path.join(testmodelle, "personen.onnx"), path.join(modelle, "birefnet-lite.mlmodelc", "model.onnx"));
fs.copyFileSync(path.join(testmodelle, "birefnet.mlmodelc", "model.onnx"), path.join(modelle, "birefnet.mlmodelc", "model.onnx"));
fs.copyFileSync(path.join(testmodelle, "tiefe_518x294.onnx"), path.join(modelle, "depth-anything-v2-small-518x294.onnx"));

const last = lastStarten(SCHLEIFEN);
const lastZeilen = [];
const lastMerken = (wann) => lastZeilen.push(`${wann}: ${os.loadavg().map((x) => x.toFixed(1)).join(" / ")}`);

// In the page: each press's event time stamp, the moment its change was in the page and the
// animation frame after it; the progress events and the progress text on screen.
const MESSER = `
  const m = (window.__ANTWORT__ = { offen: null, fertig: [], fortschritt: [], anzeige: [], spur: [] });
  const frame = (f) => requestAnimationFrame(() => f(performance.now()));
  // what counts as the change on screen, by name (the page's policy allows no code from strings)
  const alle = (css) => [...document.querySelectorAll(css)];
  const text = (css) => document.querySelector(css)?.innerText ?? '';
  const PRUEFUNGEN = {
    stuecke: (n) => alle('[data-testid=zl-stueck]').length === n,
    kante: ([k, vorher]) => alle('[data-testid=zl-schnitt]')[k]?.dataset.uebergang !== vorher,
    knopf: (t) => text('[data-testid=abspielen]') === t,
    eigenschaften: (t) => text('[data-testid=eigenschaften]').includes(t),
    zeitfeld: (vorher) => text('[data-testid=zeitfeld]') !== vorher,
  };
  m.erwarten = (art, name, arg) => { m.offen = { art, pruefen: () => PRUEFUNGEN[name](arg), ereignis: null, dom: null }; };
  const sehen = () => {
    const o = m.offen;
    if (!o || o.ereignis === null || o.dom !== null || !o.pruefen()) return;
    o.dom = performance.now();
    m.offen = null;
    frame((t) => m.fertig.push({ art: o.art, ereignis: o.ereignis, dom: o.dom, bild: t, uhr: performance.timeOrigin + t }));
  };
  const merken = (e) => { if (m.offen && m.offen.ereignis === null) { m.offen.ereignis = e.timeStamp; sehen(); } };
  window.addEventListener('keydown', merken, true);
  window.addEventListener('pointerdown', merken, true);
  new MutationObserver(sehen).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  window.__VESK__.listen('clip-fortschritt', (e) => m.fortschritt.push([performance.now(), e.payload.anteil, e.payload.text ?? '']));
  window.__VESK__.listen('spur-quelle-fortschritt', () => m.spur.push(performance.now()));
  // the video elements' own play and pause events, beside the play button's text
  m.medien = [];
  for (const v of document.querySelectorAll('video')) for (const n of ['play', 'pause']) v.addEventListener(n, () => m.medien.push([n, performance.now()]));
  // the progress on screen: the export button's text, looked at whenever the page changes
  let zuletzt = null;
  new MutationObserver(() => {
    const text = document.querySelector('[data-testid=export-knopf]')?.textContent ?? null;
    if (text !== zuletzt) { zuletzt = text; m.anzeige.push([performance.now(), text]); }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });`;

// In the page, 4 s without input: how late a 50 ms timer fires (the page's main thread busy).
const LEERLAUF = `const fertig = arguments[arguments.length - 1];
  const spaet = [];
  let soll = performance.now() + 50;
  const ende = soll + 4000;
  const schritt = () => {
    const jetzt = performance.now();
    spaet.push(jetzt - soll);
    if (jetzt >= ende) return fertig(spaet);
    soll = jetzt + 50;
    setTimeout(schritt, 50);
  };
  setTimeout(schritt, 50);`;

const ergebnisse = [];
function zusammenfassen(phase, art, werte) {
  const sortiert = [...werte].sort((x, y) => x - y);
  const median = sortiert.length ? sortiert[Math.floor((sortiert.length - 1) / 2)] : NaN;
  const zeile = { phase, art, n: werte.length, median, max: sortiert.at(-1) ?? NaN };
  ergebnisse.push(zeile);
  console.log(`${phase.padEnd(7)} ${art.padEnd(26)} n=${String(zeile.n).padStart(2)}  Median ${median.toFixed(0).padStart(5)} ms  Max ${zeile.max.toFixed(0).padStart(5)} ms`);
}

await b.laufen({ VESK_MODELL_MINDEST: "1" }, async (s, treiber) => {
  const wd = treiber.wd;
  await wd("POST", `/session/${s.id}/window/rect`, { width: 1600, height: 1000 });
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "1920 × 1080" });
  pruefen(await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"), 60000),
    "das Video der Quelle ist geladen");
  await ganzesVideoAlsStueck(s, pruefen);

  // ---- a person's input through the driver ----------------------------------------------------------
  const taste = (wert) => wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "tastatur",
    actions: [{ type: "keyDown", value: wert }, { type: "keyUp", value: wert }] }] });
  async function klickAuf(css, index = 0) {
    const r = await s.skript(`const e = document.querySelectorAll(arguments[0])[arguments[1]]; if (!e) return null;
      const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`, css, index);
    if (!r) throw new Error(`kein Element ${css} [${index}]`);
    await wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", x: r[0], y: r[1], origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }] });
  }
  const zeitSetzen = async (text) => {
    await s.klicken("//button[@data-testid='zeitfeld']");
    await s.tippen("//input[@data-testid='zeitfeld-eingabe']", `${text}\uE007`);
    await warten(300);
  };
  const stuecke = () => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length");

  // ---- the clip: six pieces, soft edges before 2, 4, 6, the camera following on each -----------------
  for (const t of ["0:05", "0:10", "0:15", "0:20", "0:25"]) {
    await zeitSetzen(t);
    await s.taste("s");
  }
  pruefen(await s.bis(async () => (await stuecke()) === 6, 10000), `sechs Stücke (${await stuecke()})`);
  for (const i of [0, 2, 4]) {
    await klickAuf("[data-testid=zl-schnitt]", i);
    await s.bis(() => s.skript("return document.querySelectorAll('[data-testid=zl-schnitt]')[arguments[0]].dataset.uebergang === 'weich'", i), 5000);
  }
  for (let i = 0; i < 6; i++) {
    await klickAuf("[data-testid=zl-stueck]", i);
    await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zeile-kamera]')"), 5000);
    if (!(await s.skript("return !!document.querySelector('[data-testid=panel-kamera]')"))) await s.klicken("//*[@data-testid='zeile-kamera']");
    await s.klicken("//*[@data-testid='kamera-art']//button[contains(., 'Folgt')]");
  }
  await s.taste("Escape");
  await s.skript(MESSER);

  // One press: arm the page's watcher, send the input, wait for its frame.
  async function messen(phase, art, [pruefung, arg], senden, medium = null) {
    await s.skript("window.__ANTWORT__.erwarten(arguments[0], arguments[1], arguments[2])", art, pruefung, arg ?? null);
    const gesendet = Date.now();
    await senden();
    const ok = await s.bis(() => s.skript("return window.__ANTWORT__.offen === null"), 20000);
    if (!ok) {
      await s.skript("window.__ANTWORT__.offen = null");
      console.log(`${phase} ${art}: keine Änderung auf dem Schirm binnen 20 s`);
      return;
    }
    await s.bis(() => s.skript("return window.__ANTWORT__.fertig.length > 0"), 5000);
    const [f] = await s.skript("return window.__ANTWORT__.fertig.splice(0)");
    if (f) messungen.push({ phase, art, seite: f.bild - f.ereignis, treiber: f.uhr - gesendet });
    if (f && medium) {
      // the element's own event may come after the button: up to 10 s
      let e = null;
      await s.bis(async () => (e = await s.skript("const [n, t] = arguments; return window.__ANTWORT__.medien.find((x) => x[0] === n && x[1] >= t) ?? null", medium, f.ereignis)) !== null, 10000);
      if (e) messungen.push({ phase, art: `${art}, Video-Ereignis`, seite: e[1] - f.ereignis, treiber: NaN });
    }
  }
  const messungen = [];
  async function spielenAnhalten(phase) {
    await messen(phase, "Leertaste (spielen)", ["knopf", "Pause"], () => taste(" "), "play");
    await warten(400);
    await messen(phase, "Leertaste (anhalten)", ["knopf", "Abspielen"], () => taste(" "), "pause");
  }
  // S at a new place each time (the playhead stepped first), Ctrl+Z afterwards keeps six pieces.
  async function teilen(phase, i) {
    await zeitSetzen(`0:0${1 + (i % 4)}.${10 + i}`);
    const vorher = await stuecke();
    await messen(phase, "S (teilen)", ["stuecke", vorher + 1], () => taste("s"));
    await wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "tastatur", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "z" }, { type: "keyUp", value: "z" }, { type: "keyUp", value: "\uE009" }] }] });
    await s.bis(async () => (await stuecke()) === vorher, 10000);
  }
  async function weicheKante(phase, i) {
    const k = 1 + 2 * (i % 2);  // the hard edges before pieces 3 and 5
    const vorher = await s.skript("return document.querySelectorAll('[data-testid=zl-schnitt]')[arguments[0]].dataset.uebergang", k);
    await messen(phase, "Klick auf eine Kante", ["kante", [k, vorher]],
      () => klickAuf("[data-testid=zl-schnitt]", k));
    // back to hard: the click cycles hart → weich → zoom → hart
    for (let n = 0; n < 3 && (await s.skript("return document.querySelectorAll('[data-testid=zl-schnitt]')[arguments[0]].dataset.uebergang", k)) !== "hart"; n++) {
      await klickAuf("[data-testid=zl-schnitt]", k);
      await warten(300);
    }
  }
  async function stueckWaehlen(phase, i) {
    const k = i % 6;
    await messen(phase, "Klick auf ein Stück", ["eigenschaften", `Spur 1 · Stück ${k + 1}`],
      () => klickAuf("[data-testid=zl-stueck]", k));
    await taste("\uE00C");
  }
  async function bildSchritt(phase) {
    const feld = await s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText");
    await messen(phase, "→ (ein Bild weiter)", ["zeitfeld", feld],
      () => taste("\uE014"));
  }
  async function bearbeitenPhase(phase) {
    for (let i = 0; i < PRESSEN; i++) {
      await teilen(phase, i);
      await weicheKante(phase, i);
      await spielenAnhalten(phase);
    }
  }
  async function leerlauf(phase) {
    zusammenfassen(phase, "Verspätung eines Timers", await s.asynchron(LEERLAUF));
  }
  const auswerten = (phase) => {
    for (const art of [...new Set(messungen.filter((x) => x.phase === phase).map((x) => x.art))]) {
      const auswahl = messungen.filter((x) => x.phase === phase && x.art === art);
      zusammenfassen(phase, `${art}`, auswahl.map((x) => x.seite));
      if (auswahl.some((x) => !Number.isNaN(x.treiber))) zusammenfassen(phase, `  ab Treiber`, auswahl.map((x) => x.treiber));
    }
  };

  // ---- phase "ruhig": nothing behind the editor --------------------------------------------------------
  lastMerken("ruhig, Anfang");
  await leerlauf("ruhig");
  await bearbeitenPhase("ruhig");
  auswerten("ruhig");

  // ---- phase "spur": the blur on, the source's depth track computes ----------------------------------
  // the clip's own rows (Escape clears a selection; with none it would close the clip)
  if (!(await s.skript("return !!document.querySelector('[data-testid=zeile-blende]')"))) await taste("\uE00C");
  await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zeile-blende]')"), 5000);
  if (!(await s.skript("return !!document.querySelector('[data-testid=blende-standard]')"))) await s.klicken("//*[@data-testid='zeile-blende']");
  await s.klicken("//*[@data-testid='blende-standard']//button[normalize-space(.)='An']");
  await s.klicken("//*[@data-testid='maske-block']//button[normalize-space(.)='Schnell']");
  const zeile = () => s.skript("const e = document.querySelector('[data-testid=spur-zeile]'); return e ? e.textContent : ''");
  await s.bis(async () => /gerechnet|Block|%/.test(await zeile()), 60000);
  lastMerken("spur, Anfang");
  const spurStart = Date.now();
  await leerlauf("spur");
  await bearbeitenPhase("spur");
  const spurNochDa = !(await zeile()).includes("100 % gerechnet");
  console.log(`Schärfe-Spur nach den Pressen: ${await zeile()} (${spurNochDa ? "lief noch" : "schon fertig"})`);
  auswerten("spur");
  const fertig = await s.bis(async () => (await zeile()).includes("100 % gerechnet"), 900000);
  pruefen(fertig, `die Schärfe-Spur erreicht 100 % (${((Date.now() - spurStart) / 1000).toFixed(0)} s)`);
  const spurZeiten = await s.skript("return window.__ANTWORT__.spur");
  const spurLuecken = spurZeiten.slice(1).map((t, i) => t - spurZeiten[i]);
  console.log(`Schärfe-Spur: ${spurZeiten.length} Fortschrittsmeldungen, größte Lücke ${(Math.max(0, ...spurLuecken) / 1000).toFixed(1)} s`);

  // ---- phase "render": the clip renders, the sheet closed again ---------------------------------------
  await klickAuf("[data-testid=export-knopf]");
  pruefen(await s.textAbwarten("Clip erzeugen"), "Exportblatt offen");
  await s.klicken("//*[@data-testid='rendern']");
  await warten(500);
  await taste("\uE00C");
  pruefen(await s.bis(() => s.skript("const b = document.querySelector('[data-testid=export-blatt]'); return !b || b.getClientRects().length === 0"), 5000),
    "das Blatt ist zu, der Render läuft weiter");
  lastMerken("render, Anfang");
  const renderStart = Date.now();
  await leerlauf("render");
  const renderLaeuft = () => s.skript("return (document.querySelector('[data-testid=export-knopf]')?.innerText ?? '').startsWith('Rechnet')");
  let bildNr = 0;
  for (let i = 0; (i < PRESSEN || bildNr < 3) && (await renderLaeuft()); i++) {
    await spielenAnhalten("render");
    await stueckWaehlen("render", i);
    await bildSchritt("render");
    if (i % 4 === 0 && bilder && bildNr < 3) await s.bild(path.join(bilder, `antwort-render-${++bildNr}.png`));
  }
  lastMerken("render, nach den Pressen");
  auswerten("render");
  const renderFertig = await s.bis(async () => !(await renderLaeuft()), 1800000);
  pruefen(renderFertig, `der Render endet (${((Date.now() - renderStart) / 1000).toFixed(0)} s)`);
  lastMerken("render, Ende");
  const { fortschritt, anzeige } = await s.skript("return { fortschritt: window.__ANTWORT__.fortschritt, anzeige: window.__ANTWORT__.anzeige }");
  // the three largest gaps, each with the progress it ended at
  const luecken = (liste) => liste.slice(1).map((x, i) => [x[0] - liste[i][0], x[1], x[2]]).sort((x, y) => y[0] - x[0]).slice(0, 3)
    .map(([ms, bei, text]) => `${(ms / 1000).toFixed(1)} s (bis ${typeof bei === "number" ? `${(bei * 100).toFixed(1)} %` : bei}${text ? ` ${text}` : ""})`).join(", ");
  console.log(`Render: ${fortschritt.length} Fortschrittsmeldungen, größte Lücken ${luecken(fortschritt)}; ` +
    `auf dem Schirm ${anzeige.length} Änderungen, größte Lücken ${luecken(anzeige.filter((a) => a[1] && a[1].includes("%")))}`);
  await klickAuf("[data-testid=export-knopf]");
  await warten(500);
  if (bilder) await s.bild(path.join(bilder, "antwort-ergebnis.png"));
}, { fehlerBild: bilder ? path.join(bilder, "antwort-fehler.png") : undefined, kerne: last.kerne });
last.beenden();
console.log(`Programm auf den Prozessoren ${last.kerne.join(", ")}, ${SCHLEIFEN} Endlosschleife(n) je Prozessor daneben`);
console.log(`Lastmittel (1 / 5 / 15 min): ${lastZeilen.join("; ")}`);
ende();
