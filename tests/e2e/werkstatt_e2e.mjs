// End-to-end test of the editor screen in the real shell under Xvfb: a local 1080p video is opened
// through the start screen's file dialog (answered from a file in this test build), the editor
// shows the source, playback runs and the clock advances, a new mark gets its project file without an edit,
// a split makes a mark with two pieces (screenshot), and a quit with an edit pending still writes it.
// Usage: node werkstatt_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { buehne, kinderVon, pruefliste, videoOeffnen, warten } from "./werkzeug.mjs";

const vesk = path.resolve(process.argv[2] ?? "build/bin/vesk_anmeldung_e2e");
const bilder = path.resolve(process.argv[3] ?? "build/e2e-bilder");
const liste = pruefliste();
const { pruefen, ende } = liste;
const b = buehne("werkstatt", vesk, liste);
fs.mkdirSync(bilder, { recursive: true });

// ---- a 1080p test video with sound ------------------------------------------------------------
const video = path.join(b.tmp, "Probe 1080p.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=8",
  "-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
  "-c:a", "aac", "-shortest", video]);

const clips = path.join(b.plenvik, "clips");

const projekte = () => (fs.existsSync(clips) ? fs.readdirSync(clips).filter((n) => n.endsWith(".projekt.json")) : []);
const projektStuecke = (name) => {
  try {
    return JSON.parse(fs.readFileSync(path.join(clips, name), "utf8")).spuren.eins.length;
  } catch {
    return -1;
  }
};

await b.laufen({}, async (s, treiber) => {
  // ---- open the local video through the file dialog ---------------------------------------------
  await videoOeffnen(s, b.dialog, video, pruefen);
  pruefen(await s.bis(() => s.skript("return document.querySelector('[data-testid=werkstatt-quelle]').textContent.startsWith('Probe 1080p')")),
    "Editor zeigt den Namen der Quelle");
  const bereit = await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"));
  pruefen(bereit, "das Video der Quelle ist geladen");
  pruefen(await s.textAbwarten("1920 × 1080 · 30 B/s"), "Maße und Bildrate der Quelle aus quelle_info");

  // ---- a new mark: its project file appears within a second --------------------------------------
  // (without any edit; the time from the mark's storing to the project file is printed, not judged:
  // on a loaded machine the bridge's round trips vary)
  const marksDatei = path.join(b.plenvik, "lokal");
  const markDa = () => fs.existsSync(marksDatei) && fs.readdirSync(marksDatei).some((n) => n.endsWith(".marks.json"));
  await s.klicken("//button[@data-testid='ganzes-video']");
  let markZeit = null;
  let projektZeit = null;
  for (const ende = Date.now() + 15000; Date.now() < ende && projektZeit === null; await warten(10)) {
    if (markZeit === null && markDa()) markZeit = Date.now();
    if (projekte().length === 1) projektZeit = Date.now();
  }
  const dauer = markZeit !== null && projektZeit !== null ? projektZeit - markZeit : null;
  pruefen(dauer !== null, `Projektdatei der neuen Markierung ohne Bearbeitung geschrieben (${dauer} ms nach der Markierung)`);
  if (dauer === null) console.log(`Markierung ${markZeit}, Projekt ${projektZeit}; im Datenordner: ${execFileSync("find", [b.daten], { encoding: "utf8" })}`);
  const [projekt] = projekte();
  pruefen(await s.bis(() => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length === 1")), "Zeitleiste zeigt ein Stück");

  // ---- playback runs and the clock advances ----------------------------------------------------
  const zeit = () => s.skript("return document.querySelector('[data-testid=video-a]').currentTime");
  const vorher = await zeit();
  await s.klicken("//button[@data-testid='abspielen']");
  const laeuft = await s.bis(async () => (await zeit()) > vorher + 0.5, 20000);
  pruefen(laeuft, "Abspielen: die Zeit des Videos läuft");
  if (!laeuft)
    console.log(await s.skript(`return JSON.stringify([...document.querySelectorAll('video')].map((v) => ({ t: v.currentTime,
      paused: v.paused, bereit: v.readyState, netz: v.networkState, fehler: v.error && v.error.code, sucht: v.seeking })))
      + String.fromCharCode(10) + document.body.innerText`));
  pruefen(await s.bis(() => s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText !== '0:00.00'")),
    "die Uhr der Steuerleiste läuft mit");
  await s.klicken("//button[@data-testid='abspielen']");
  await s.bis(() => s.skript("return document.querySelector('[data-testid=video-a]').paused"));

  // ---- a split: the mark now has two pieces (screenshot) ---------------------------------------
  await s.taste("s");
  pruefen(await s.bis(() => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length === 2")), "S teilt am Abspielkopf");
  pruefen(await s.bis(async () => projektStuecke(projekt) === 2, 3000), "Autosave schreibt zwei Stücke");
  await warten(500);
  await s.bild(path.join(bilder, "werkstatt.png"));

  // ---- quit with an edit pending: the close handshake writes it --------------------------------
  await warten(300);
  const uhr = () => s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText");
  const uhrVorher = await uhr();
  await s.taste("ArrowRight");
  await s.taste("ArrowRight");
  await s.taste("ArrowRight");
  // on a busy machine the step's seek takes a while: split only once the playhead has moved
  await s.bis(async () => (await uhr()) !== uhrVorher, 10000);
  await warten(300);
  await s.taste("s");
  const drei = await s.bis(() => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length === 3"), 10000);
  pruefen(drei, "ein zweites S teilt noch einmal");
  if (!drei) console.log(await s.text());
  const programme = kinderVon(treiber.pid);
  pruefen(programme.length === 1, `das Programm läuft (${programme.join(", ")})`);
  for (const pid of programme) process.kill(pid, "SIGTERM");
  pruefen(await s.bis(async () => projektStuecke(projekt) === 3, 5000), "beim Beenden wird die ausstehende Änderung noch geschrieben");
  pruefen(await s.bis(async () => kinderVon(treiber.pid).length === 0, 8000), "das Fenster schließt danach");
});
ende();
