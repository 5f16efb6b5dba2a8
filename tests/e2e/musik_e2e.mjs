// Music in the real program under Xvfb: a 120 BPM click-track video is opened and becomes one
// piece, a 61 BPM title is opened through the music tab ("Vom Rechner …", the file dialog answered
// through VESK_DIALOG_ANTWORT), measured by the native beat engine with the stand-in models (its
// row's hint "⠿ in die Musik-Spur ziehen" on one line) and dragged into the music row; the page matches it with multiple 2 and locks it with "asetrate".
// The clip plays with music and metronome (GStreamer's fake audio sink in tests), then it is
// rendered from the export sheet: the render job carries `takt` with "asetrate", and the rendered
// clip's first music click lies within 25 ms of a clip beat.
// Usage: node musik_e2e.mjs <vesk_anmeldung_e2e binary> <test model folder> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { vesk, testmodelle, bilder, pruefen, ende, b } = skriptAnfang("musik", { modelle: true, bilderWahlfrei: true });
const tmp = b.tmp;
const ffmpegNeben = path.join(path.dirname(vesk), "ffmpeg");
const ffmpeg = fs.existsSync(ffmpegNeben) ? ffmpegNeben : "ffmpeg";

// ---- the media: clicks every 0.5 s from 0.013 s in the video, every 60/61 s from 0.5 s in the title
/** A short click every `p` seconds from `o`, louder on every 4th. */
const klicks = (p, o, hz) =>
  `gte(t,${o})*sin(2*PI*${hz}*t)*exp(-400*mod(t-${o},${p}))*lt(mod(t-${o},${p}),0.02)*(0.4+0.5*lt(mod(t-${o},${4 * p}),0.02))`;
const video = path.join(tmp, "Klick Probe.mp4");
execFileSync(ffmpeg, ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=12",
  "-f", "lavfi", "-i", `aevalsrc='${klicks(0.5, 0.013, 3000)}':s=48000:d=12`, "-c:v", "libx264", "-preset", "ultrafast",
  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video]);
const lied = path.join(tmp, "Einundsechzig.wav");
execFileSync(ffmpeg, ["-v", "error", "-y", "-f", "lavfi", "-i", `aevalsrc='${klicks(60 / 61, 0.5, 1500)}':s=48000:d=40`,
  "-ac", "2", "-c:a", "pcm_s16le", lied]);

/** Onsets: samples above `anteil` of the peak with no such sample in the 0.2 s before. */
function einsaetze(pcm, rate, anteil) {
  let spitze = 0;
  for (const x of pcm) spitze = Math.max(spitze, Math.abs(x));
  const raus = [];
  let letzte = -Infinity;
  for (let i = 0; i < pcm.length; i++) {
    if (Math.abs(pcm[i]) <= spitze * anteil) continue;
    if (i - letzte > 0.2 * rate) raus.push(i / rate);
    letzte = i;
  }
  return raus;
}

// ---- the beat models (stand-ins) in the data folder; no model host is reachable -------------------
const modelle = path.join(b.plenvik, "modelle");
fs.mkdirSync(modelle, { recursive: true });
for (const datei of ["mel_spectrogram.onnx", "tamrola.onnx"]) fs.copyFileSync(path.join(testmodelle, datei), path.join(modelle, datei));
const umgebung = { VESK_MODELL_HOST: "https://127.0.0.1:9", VESK_TAKT_AUSWEICH: "https://127.0.0.1:9", VESK_MODELL_MINDEST: "0" };
const fehlerBild = bilder ? path.join(bilder, "musik-fehler.png") : undefined;
await b.laufen(umgebung, async (s, treiber) => {
  await videoOeffnen(s, b.dialog, video, pruefen);
  pruefen(await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"), 60000),
    "Quelle bereit");
  await ganzesVideoAlsStueck(s, pruefen);

  // ---- the title from a file, measured natively ------------------------------------------------------
  await s.klicken("//button[contains(., '♫ Musik')]");
  b.dialog.setzen(lied);
  await s.klicken("//button[contains(., 'Vom Rechner')]");
  // measured: the row shows the title's tempo next to the clip's (before the clip's beats are known
  // every row is offered without a tempo)
  const zeile = "//*[@data-titel][contains(., 'BPM')][contains(., 'in die Musik-Spur ziehen')]";
  const gemessen = await s.bis(async () => !!(await s.skript(`return document.evaluate("${zeile}", document, null, 9, null).singleNodeValue`)), 90000);
  pruefen(gemessen, "Titel gemessen und ablegbar");
  if (!gemessen) console.log(await s.text());
  // the row's hint stands on one line, whole, inside the row
  const hinweis = await s.skript(`const z = document.evaluate("${zeile}", document, null, 9, null).singleNodeValue;
    const zelle = [...z.children].pop();
    const r = document.createRange();
    r.selectNodeContents(zelle);
    return { text: zelle.innerText, zeilen: new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size,
      rechts: Math.round(zelle.getBoundingClientRect().right - z.getBoundingClientRect().right) };`);
  pruefen(hinweis?.text === "⠿ in die Musik-Spur ziehen" && hinweis.zeilen === 1 && hinweis.rechts <= 0,
    `„⠿ in die Musik-Spur ziehen“ auf einer Zeile in der Titelzeile (${JSON.stringify(hinweis)})`);

  // ---- drag the title into the music row at the clip's start ---------------------------------------------
  const [zx, zy] = await s.skript(`const e = document.evaluate("${zeile}", document, null, 9, null).singleNodeValue.getBoundingClientRect();
    return [Math.round(e.left + 40), Math.round(e.top + e.height / 2)]`);
  const [mx, my] = await s.skript(`const e = document.querySelector('[data-reihe=musik]').getBoundingClientRect();
    return [Math.round(e.left + 3), Math.round(e.top + e.height / 2)]`);
  await treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions: [
    { type: "pointerMove", x: zx, y: zy, origin: "viewport" }, { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: Math.round((zx + mx) / 2), y: Math.round((zy + my) / 2), origin: "viewport", duration: 200 },
    { type: "pointerMove", x: mx, y: my, origin: "viewport", duration: 200 }, { type: "pause", duration: 200 }] }] });
  pruefen(await s.skript("return !!document.querySelector('[data-reihe=musik].bg-green-50')"), "die Musik-Spur zeigt das Ziel");
  await treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions: [
    { type: "pointerUp", button: 0 }] }] });
  await treiber.wd("DELETE", `/session/${s.id}/actions`);
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zl-musik]')"), 30000), "Titel liegt in der Musik-Spur");
  await s.klicken("//*[@data-testid='zl-musik']");
  pruefen(await s.textAbwarten("fest im Takt", 20000), "Titel fest im Takt des Paares");
  // 61 BPM counted twice: the title list shows its tempo as about 122 BPM, and the lock pulls it by
  // under 2 % (a single count would have to double it)
  pruefen(await s.textAbwarten("122,4 BPM", 20000), "Titel im Doppeltakt gezählt (61,2 × 2 BPM)");
  await s.taste("Escape");
  await s.klicken("//*[@data-testid='zeile-ton']");
  pruefen(await s.textAbwarten("1,7 % langsamer abgespielt", 20000), "Ton-Feld: fest im Takt, 1,7 % langsamer");

  // ---- play with music and metronome --------------------------------------------------------------------
  await s.skript("window.__fehler = []; window.addEventListener('error', (e) => window.__fehler.push(String(e.message)));" +
    "window.addEventListener('unhandledrejection', (e) => window.__fehler.push(String(e.reason)))");
  await s.taste("k");
  await s.taste(" ");
  // the mix of title and metronome is computed natively first; then the status names the title
  pruefen(await s.textAbwarten("· im Takt · ab", 30000), "Vorschau-Ton mit dem Titel bereit");
  // the playhead may have run to the end meanwhile: from the start again
  await s.taste("Home");
  if (await s.skript("return document.querySelector('[data-testid=video-a]').paused")) await s.taste(" ");
  await warten(300);
  const t0 = await s.skript("return document.querySelector('[data-testid=video-a]').currentTime");
  await warten(2500);
  const t1 = await s.skript("return document.querySelector('[data-testid=video-a]').currentTime");
  await s.taste(" ");
  pruefen(t1 - t0 > 1, `Wiedergabe läuft mit Musik und Metronom (${t0.toFixed(2)} → ${t1.toFixed(2)} s)`);
  const seitenFehler = await s.skript("return window.__fehler");
  pruefen(seitenFehler.length === 0, `keine Fehler der Seite beim Abspielen (${seitenFehler.join(" | ")})`);
  if (bilder) await s.bild(path.join(bilder, "musik.png"));

  // ---- export: the job carries the beat plan; the rendered music clicks on the clip's beats ---------------
  // the render's ffmpeg, seen from outside: its filter graph carries the beat plan's pull
  // Every ffmpeg of this run with a filter graph is kept: the poster's and the sound probe's run
  // beside or after the render's, and a busy machine may show them last.
  const graphen = new Set();
  const suche = setInterval(() => {
    for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
      try {
        const zeile = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
        // the graph comes in a file beside the clip ("file:<path>"), there while its ffmpeg runs
        const k = zeile.indexOf("-filter_complex_script");
        if (k >= 0 && zeile.some((a) => a.includes(tmp)))
          graphen.add(fs.readFileSync(zeile[k + 1].replace(/^file:/, ""), "utf8"));
      } catch {
        // gone meanwhile
      }
    }
  }, 20);
  await s.klicken("//*[@data-testid='export-knopf']");
  pruefen(await s.textAbwarten("Clip erzeugen"), "Exportblatt offen");
  await s.klicken("//*[@data-testid='rendern']");
  pruefen(await s.textAbwarten("Clip neu erzeugen", 180000), "Render fertig");
  clearInterval(suche);
  const graph = [...graphen].find((g) => /asetrate=\d+/.test(g)) ?? "";
  pruefen(graph !== "" && ![...graphen].some((g) => g.includes("rubberband")),
    `Render zieht den Titel mit asetrate (${graph.match(/asetrate=\d+/)?.[0]}; ${graphen.size} Graphen gesehen)`);
  const clips = path.join(b.plenvik, "clips");
  const mp4 = fs.readdirSync(clips).filter((n) => n.endsWith(".mp4")).map((n) => path.join(clips, n));
  pruefen(mp4.length === 1, `ein gerechneter Clip (${mp4.length})`);
  if (mp4.length === 1) {
    const pcm = execFileSync(ffmpeg, ["-v", "error", "-i", mp4[0], "-vn", "-af", "bandpass=f=1500:width_type=h:w=300", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"], { maxBuffer: 1 << 26 });
    const ton = new Float32Array(pcm.buffer, pcm.byteOffset, pcm.byteLength / 4);
    // the piece is the whole video: clip beats at 0.013 + k · 0.5 s
    const abstand = (t) => Math.abs(((t - 0.013 + 0.25) % 0.5) - 0.25);
    const klick = einsaetze(ton, 48000, 0.1);
    // the title's clicks (1.5 kHz) come every second clip beat once it is pulled from 122 to 120 BPM
    const abstaende = klick.slice(1).map((t, i) => t - klick[i]).sort((a, b) => a - b);
    const mitte = abstaende[Math.floor(abstaende.length / 2)];
    pruefen(klick.length >= 5 && Math.abs(mitte - 1) < 0.05, `Klicks des Titels im Clip (${klick.length}, Abstand ${mitte?.toFixed(3)} s)`);
    pruefen(klick.length > 0 && abstand(klick[0]) < 0.025, `erster Klick auf einem Schlag (${klick[0]?.toFixed(3)} s)`);
  }
  if (bilder) await s.bild(path.join(bilder, "musik-export.png"));
}, { fehlerBild });
ende();
