// End-to-end test of the editor screen in the real shell under Xvfb: a local 1080p video is opened
// through the start screen's file dialog (answered from a file in this test build), a time typed
// into the time field right away (while the source still loads) is where the player stands and what
// it shows once loaded (screenshot), the editor shows the source, playback runs and the clock
// advances, a new mark gets its project file without an edit, a split makes a mark with two pieces
// (screenshot), and a quit with an edit pending still writes it.
// Usage: node werkstatt_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { kinderVon, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { bilder, pruefen, ende, b } = skriptAnfang("werkstatt");

// ---- a 1080p test video with sound ------------------------------------------------------------
// The top left 480×480 square is grey with the luma 16 + 25 · t (t in seconds), which the player
// shows as the level 25 · t · 255 / 219: the frame on show tells its time.
const video = path.join(b.tmp, "Probe 1080p.mp4");
const LUMA_JE_SEKUNDE = 25;
const bildZeitAus = (stufe) => stufe / (LUMA_JE_SEKUNDE * 255 / 219);
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=8",
  "-f", "lavfi", "-i", "sine=frequency=440:duration=8",
  "-f", "lavfi", "-i", `color=c=black:s=64x64:r=30:d=8,format=yuv420p,geq=lum='16+${LUMA_JE_SEKUNDE}*T':cb=128:cr=128`,
  "-filter_complex", "[2:v]scale=480:480[z];[0:v][z]overlay=0:0:shortest=1[v]",
  "-map", "[v]", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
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

// A network that refuses every connection: each model download (beats, depth) fails at once while
// the source opens and plays, and no address outside this machine is asked.
const nirgends = "https://127.0.0.1:9";
await b.laufen({ VESK_MODELL_HOST: nirgends, VESK_MODELL_HUB: nirgends, VESK_TAKT_AUSWEICH: nirgends }, async (s, treiber) => {
  // ---- open the local video through the file dialog ---------------------------------------------
  await videoOeffnen(s, b.dialog, video, pruefen);

  // ---- a time typed right away, while the source still loads ------------------------------------
  const ZIEL = 5;
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zeitfeld]')")), "Zeitfeld da");
  const beimTippen = await s.skript(`const v = document.querySelector('[data-testid=video-a]');
    return v ? 'Video im Zustand ' + v.readyState : 'noch kein Video (Quelle wird geladen)'`);
  await s.klicken("//button[@data-testid='zeitfeld']");
  await s.tippen("//input[@data-testid='zeitfeld-eingabe']", `0:0${ZIEL}\uE007`);
  console.log(`Zeit getippt: ${beimTippen}`);
  const spieler = () => s.skript(`const v = document.querySelector('[data-testid=video-a]');
    if (!v || v.readyState < 2 || v.seeking) return null;
    const c = document.createElement('canvas');
    c.width = 32;
    c.height = 32;
    const g = c.getContext('2d');
    g.drawImage(v, 200, 200, 80, 80, 0, 0, 32, 32);
    const d = g.getImageData(0, 0, 32, 32).data;
    let summe = 0;
    for (let i = 0; i < d.length; i += 4) summe += d[i + 1];
    return { zeit: v.currentTime, hell: summe / (d.length / 4), feld: document.querySelector('[data-testid=zeitfeld]').innerText };`);
  let stand = null;
  await s.bis(async () => {
    stand = await spieler();
    return stand !== null && Math.abs(stand.zeit - ZIEL) < 0.05 && Math.abs(bildZeitAus(stand.hell) - ZIEL) < 0.5;
  }, 30000);
  // a load event arriving late must not take it back
  await warten(1500);
  stand = await spieler();
  console.log(`nach dem Laden: ${JSON.stringify(stand)}`);
  pruefen(stand !== null && Math.abs(stand.zeit - ZIEL) < 0.05, `der Spieler steht bei der getippten Zeit ${ZIEL} s`);
  const bildZeit = stand ? bildZeitAus(stand.hell) : null;
  pruefen(bildZeit !== null && Math.abs(bildZeit - ZIEL) < 0.5, `das gezeigte Bild ist das der getippten Zeit (${bildZeit?.toFixed(2)} s)`);
  pruefen(stand?.feld === `0:0${ZIEL}.00`, `das Zeitfeld zeigt die getippte Zeit (${stand?.feld})`);
  await s.bild(path.join(bilder, "werkstatt-zeitfeld.png"));

  // ---- the source in the editor ------------------------------------------------------------------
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
  // every model download fails at once here: the beat rows say so instead of "being measured"
  pruefen(await s.bis(async () => {
    const zeilen = await s.skript("return [...document.querySelectorAll('[data-zeile=takt]')].map((e) => e.innerText).join('|')");
    return zeilen.startsWith("Takt der Quelle nicht gemessen: ") && !(await s.text()).includes("Takt wird gemessen");
  }, 30000), "die Taktzeilen nennen den Fehlschlag der Messung");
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
