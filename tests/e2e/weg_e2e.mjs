// The road a person takes, end to end in the real program under Xvfb (WebKitWebDriver, the real
// native commands, the real ffmpeg): start screen → open a local 1280×720 video → editor → draw a
// mark → a source range onto track 1 → a second range with a soft cut → export sheet → render to
// 100 % → "Als Datei sichern …" → the saved file is H.264 + AAC of the length the sheet showed →
// "Clip im Player ansehen" closes the sheet and plays the clip from its start.
// With "--hochladen" it signs in against the loopback stand-ins first, opens the same video as a
// studio video from the media library (downloaded from a loopback TLS server as its public_url)
// and uploads: the platform stand-in receives the clip, the poster and the finalize body.
// File dialogs are answered through VESK_DIALOG_ANTWORT (the e2e build only).
// Usage: node weg_e2e.mjs <vesk_anmeldung_e2e binary> <backend port> <platform port> [--hochladen] [--bilder <folder>]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { anmelden, dialogAntwort, pruefliste, sitzung, tempOrdner, testzertifikat, treiberStarten, videoOeffnen, warten } from "./werkzeug.mjs";

const hier = path.dirname(fileURLToPath(import.meta.url));
const { backendStarten, plattformStarten, beispielDaten } = await import(path.join(hier, "../../web/tests/standins.mjs"));

const argumente = process.argv.slice(2);
const vesk = path.resolve(argumente[0] ?? "build/bin/vesk_anmeldung_e2e");
const backendPort = Number(argumente[1] ?? 28471);
const plattformPort = Number(argumente[2] ?? 28472);
const hochladen = argumente.includes("--hochladen");
const bilderOrdner = argumente.includes("--bilder") ? argumente[argumente.indexOf("--bilder") + 1] : null;
const tmp = tempOrdner("weg");
const { pruefen, ausnahme, ende } = pruefliste();
const ffmpeg = path.join(path.dirname(vesk), "ffmpeg");
const ffprobe = path.join(path.dirname(vesk), "ffprobe");

// ---- a 20 s 1280×720 video with sound --------------------------------------------------------
const video = path.join(tmp, "Probe Freitag.mp4");
execFileSync(fs.existsSync(ffmpeg) ? ffmpeg : "ffmpeg", ["-hide_banner", "-loglevel", "error", "-y",
  "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=20", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video]);
const dialog = dialogAntwort(tmp);

// ---- stand-ins (the upload road signs in; the upload targets are a TLS server of ours) ----------
testzertifikat(tmp);
const tls = { cert: fs.readFileSync(path.join(tmp, "c.pem")), key: fs.readFileSync(path.join(tmp, "k.pem")) };
const daten = beispielDaten();
const benutzer = daten.benutzer[0];
// the studio's first video is the generated one, fetched from the TLS server below
const studioVideo = daten.videos["t-salsa"][0];
Object.assign(studioVideo, { title: "Probe Freitag", width: 1280, height: 720, duration_seconds: 20 });
daten.marks[studioVideo.media_id] = [];  // a fresh video: the mark is drawn in the test
const backend = await backendStarten(daten, { port: backendPort });
const plattform = await plattformStarten({ backend, ...daten }, { port: plattformPort, tls });
const ablage = [];
const ablageServer = https.createServer(tls, (req, res) => {
  if (req.method === "GET" && req.url === "/medien/probe.mp4") {
    res.writeHead(200, { "content-type": "video/mp4", "content-length": fs.statSync(video).size });
    fs.createReadStream(video).pipe(res);
    return;
  }
  const teile = [];
  req.on("data", (t) => teile.push(t));
  req.on("end", () => {
    ablage.push({ methode: req.method, pfad: req.url, typ: req.headers["content-type"], koerper: Buffer.concat(teile) });
    res.writeHead(200).end();
  });
});
await new Promise((r) => ablageServer.listen(0, "127.0.0.1", r));
const ablageUrl = `https://127.0.0.1:${ablageServer.address().port}`;
studioVideo.public_url = `${ablageUrl}/medien/probe.mp4`;
plattform.fehler.set("POST /api/media/clip-upload/presign", { status: 200, body: { success: true,
  upload_url: `${ablageUrl}/clip?X-Amz-Signature=geheim`, poster_upload_url: `${ablageUrl}/poster?X-Amz-Signature=geheim`,
  key: "clips/k1.mp4", poster_key: "clips/k1.jpg" } });

// ---- WebDriver --------------------------------------------------------------------------------
const protokollDatei = path.join(tmp, "vesk.log");
const treiber = await treiberStarten({ XDG_DATA_HOME: path.join(tmp, "daten"), XDG_CONFIG_HOME: path.join(tmp, "konfig"),
  VESK_TEST_CA: path.join(tmp, "c.pem"), VESK_PLATTFORM_HOST: `127.0.0.1:${plattformPort}`,
  VESK_DEV_BACKEND_HOST: `127.0.0.1:${backendPort}`, ...dialog.env,
  VESK_UPDATE_ENDPOINT: `https://127.0.0.1:${plattformPort}/kein-update.json` });
const { wd } = treiber;

// The session's helpers, with waits in seconds.
let s = null;
const skript = (js, ...args) => s.skript(js, ...args);
const text = () => s.text();
const abwarten = (bedingung, sekunden = 30) => s.bis(bedingung, sekunden * 1000);
const textAbwarten = (gesucht, sekunden = 30) => s.textAbwarten(gesucht, sekunden * 1000);
const klicken = (xpath) => s.klicken(xpath);
const testId = (t) => `//*[@data-testid='${t}']`;
// Keys to the focused page: WebDriver key codes for Enter, Shift, Control.
const TASTE = { Enter: "\uE007", Shift: "\uE008", Control: "\uE009", Escape: "\uE00C", Tab: "\uE004" };
async function tasten(...folge) {
  const aktionen = [];
  for (const t of folge) {
    const mods = t.split("+");
    const taste = mods.pop();
    for (const m of mods) aktionen.push({ type: "keyDown", value: TASTE[m] });
    aktionen.push({ type: "keyDown", value: TASTE[taste] ?? taste }, { type: "keyUp", value: TASTE[taste] ?? taste });
    for (const m of mods.reverse()) aktionen.push({ type: "keyUp", value: TASTE[m] });
  }
  await wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "tastatur", actions: aktionen }] });
  await wd("DELETE", `/session/${s.id}/actions`);
}
async function bild(name) {
  if (bilderOrdner) await s.bild(path.join(bilderOrdner, name));
}
function probe(datei) {
  const j = JSON.parse(execFileSync(fs.existsSync(ffprobe) ? ffprobe : "ffprobe", ["-v", "error", "-print_format", "json",
    "-show_streams", "-show_format", datei], { encoding: "utf8" }));
  return { codecs: j.streams.map((s) => s.codec_name).sort(), dauer: Number(j.format.duration), breite: j.streams.find((s) => s.codec_type === "video")?.width };
}

try {
  s = await sitzung(wd, vesk);

  // ---- open the video: a local file (the file dialog answered with its path) or the studio's -------
  if (hochladen) {
    pruefen(await textAbwarten("Video öffnen …"), "Startschirm");
    await anmelden(s, benutzer);
    pruefen(await textAbwarten("Studio wählen"), "angemeldet: Studiowahl");
    await klicken("//section//ul//button[contains(., 'Salsa Süd')]");
    pruefen(await textAbwarten("Mediathek"), "Mediathek des Studios");
    pruefen(await textAbwarten("Probe Freitag"), "das Studio-Video in der Mediathek");
    await klicken("//button[@data-testid='kachel'][contains(., 'Probe Freitag')]");
    pruefen(await abwarten(async () => !!(await skript("return document.querySelector('[data-testid=werkstatt]')"))), "Editor geöffnet");
  } else {
    await videoOeffnen(s, dialog, video, pruefen);
  }
  pruefen(await abwarten(async () => (await skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2")), 60),
    "Quelle bereit (Video geladen)");

  // ---- draw a mark over the film (2 s – 12 s) and create it with Enter ------------------------------
  // A drag over the source strip's film is a selection; its axis spans the whole 20 s source.
  async function ziehen(von, bis) {
    const r = await skript("const r = document.querySelector('[data-testid=ql-achse]').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]");
    const x = (t) => Math.round(r[0] + (r[2] * t) / 20);
    const y = Math.round(r[1] + Math.min(20, r[3] / 2));
    await wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", x: x(von), y, origin: "viewport" }, { type: "pointerDown", button: 0 },
      { type: "pointerMove", x: Math.round((x(von) + x(bis)) / 2), y, origin: "viewport", duration: 150 },
      { type: "pointerMove", x: x(bis), y, origin: "viewport", duration: 150 }, { type: "pointerUp", button: 0 }] }] });
    await wd("DELETE", `/session/${s.id}/actions`);
    await warten(400);
  }
  await ziehen(2, 12);
  await klicken("//button[starts-with(normalize-space(.), 'Als Clip anlegen')]");
  pruefen(await abwarten(async () => (await skript("return document.querySelectorAll('[data-testid=reiter]').length")) === 1, 30),
    "eine Markierung als Reiter");
  pruefen(await abwarten(async () => !!(await skript("return document.querySelector('[data-testid=eigenschaften]')")), 30),
    "Projekt offen: Eigenschaften in der Leiste");

  // ---- two more source ranges onto track 1 ------------------------------------------------------------
  const stuecke = async () => skript("return document.querySelectorAll('[data-testid=zl-stueck][data-art=eins]').length");
  for (const [von, bis] of [[14, 15.5], [17, 18.5]]) {
    await ziehen(von, bis);
    await klicken("//button[starts-with(normalize-space(.), 'Auf Spur 1 einfügen')]");
    await warten(500);
  }
  pruefen(await abwarten(async () => (await stuecke()) === 3, 20), `drei Stücke auf Spur 1 (${await stuecke()})`);
  // the mark's own piece is now the last one: select it and make the edge in front of it soft
  await klicken("(//*[@data-testid='zl-stueck'][@data-art='eins'])[last()]");
  pruefen(await textAbwarten("Spur 1 · Stück 3"), "Eigenschaften des dritten Stücks");
  await klicken(testId("zeile-uebergang"));
  await klicken(`${testId("panel-uebergang")}//button[.='Weich']`);
  pruefen(await abwarten(async () => (await text()).includes("davor weich")), "weicher Übergang vor dem dritten Stück");
  await bild("inspektor.png");

  // ---- export sheet: render to 100 % -------------------------------------------------------------
  await klicken(testId("export-knopf"));
  pruefen(await textAbwarten("Clip erzeugen"), "Exportblatt offen");
  await skript(`window.__prozente = []; const f = () => { const e = document.querySelector('[data-testid=fortschritt]');
    if (e) window.__prozente.push(e.innerText); window.__beobachter = requestAnimationFrame(f); }; f();`);
  // the native progress events themselves, next to what the sheet drew
  await skript("window.__anteile = []; window.__VESK__.listen('clip-fortschritt', (e) => window.__anteile.push(e.payload.anteil))");
  await klicken(testId("rendern"));
  pruefen(await textAbwarten("Clip neu erzeugen", 180), "Render fertig");
  await skript("cancelAnimationFrame(window.__beobachter)");
  const prozente = await skript("return window.__prozente");
  const anteile = await skript("return window.__anteile");
  pruefen(anteile.length > 1 && Math.max(...anteile) >= 0.999, `Fortschritt erreicht 100 % (${anteile.length} Meldungen, zuletzt ${anteile.at(-1)})`);
  pruefen(prozente.some((p) => / \d+ %/.test(p)), `das Blatt zeigte den Fortschritt (${prozente.slice(-2).join(" | ")})`);
  const zeileText = await skript("return document.querySelector('[data-testid=ergebnis-zeile]').innerText");
  pruefen(/gerechnet/.test(zeileText), `Ergebniszeile: ${zeileText}`);
  const laenge = Number((await skript("return document.querySelector('[data-testid=rezept]').innerText")).split(" s")[0].replace(",", "."));
  await bild("export-blatt.png");

  // ---- save as a file --------------------------------------------------------------------------------
  const ziel = path.join(tmp, "gesichert", "Mein Clip.mp4");
  fs.mkdirSync(path.dirname(ziel), { recursive: true });
  dialog.setzen(ziel);
  await klicken(testId("sichern"));
  pruefen(await textAbwarten(`Gesichert: ${ziel}`), "„Gesichert:“ mit dem Pfad");
  pruefen(fs.existsSync(ziel), "gesicherte Datei liegt da");
  if (fs.existsSync(ziel)) {
    const p = probe(ziel);
    pruefen(JSON.stringify(p.codecs) === JSON.stringify(["aac", "h264"]), `H.264 + AAC (${p.codecs})`);
    pruefen(Math.abs(p.dauer - laenge) <= 0.1, `Länge ${p.dauer.toFixed(2)} s wie im Blatt (${laenge} s)`);
    pruefen(p.breite === 1280, `Breite ${p.breite}`);
  }

  // ---- upload (signed in) -------------------------------------------------------------------------
  if (hochladen) {
    await klicken(testId("hochladen-knopf"));
    pruefen(await textAbwarten("In der Mediathek:", 60), "hochgeladen: grüne Box");
    const clip = ablage.find((a) => a.pfad.startsWith("/clip"));
    const poster = ablage.find((a) => a.pfad.startsWith("/poster"));
    pruefen(clip && clip.methode === "PUT" && clip.typ === "video/mp4" && clip.koerper.length > 10000, "Stand-in erhält den Clip");
    pruefen(poster && poster.typ === "image/jpeg" && poster.koerper[0] === 0xff && poster.koerper[1] === 0xd8, "Stand-in erhält das Poster (JPEG)");
    const fin = plattform.anfragen.find((a) => a.pfad === "/api/media/clip-upload/finalize");
    pruefen(fin && fin.daten.key === "clips/k1.mp4" && fin.daten.poster_key === "clips/k1.jpg" && fin.daten.width === 1280 &&
      Math.abs(fin.daten.duration - laenge) <= 0.1, `Finalize-Körper: ${JSON.stringify(fin?.daten)}`);
    await bild("export-hochgeladen.png");
  }

  // ---- "Clip im Player ansehen": the sheet closes and the finished clip plays from its start -------
  const vorschau = () => skript(`const v = document.querySelector('[data-testid=vorschau-clip]');
    const blatt = document.querySelector('[data-testid=export-blatt]');
    return v ? { zeit: v.currentTime, pause: v.paused, blatt: !!blatt && blatt.getClientRects().length > 0,
      bereit: v.readyState, netz: v.networkState, fehler: v.error ? v.error.code : null, ende: v.ended } : null`);
  await klicken("//button[normalize-space(.)='Clip im Player ansehen']");
  pruefen(await abwarten(async () => (await vorschau())?.blatt === false, 10), "„Clip im Player ansehen“ schließt das Blatt");
  let ansehen = null;
  await abwarten(async () => {
    ansehen = await vorschau();
    return ansehen !== null && !ansehen.pause && ansehen.zeit > 0.2;
  }, 20);
  const spaeter = await warten(700).then(vorschau);
  console.log(`fertiger Clip im Player: ${JSON.stringify(ansehen)}, danach ${JSON.stringify(spaeter)}`);
  pruefen(ansehen !== null && !ansehen.pause && ansehen.zeit < laenge - 0.5 && spaeter?.zeit > ansehen.zeit,
    "der fertige Clip läuft im Player von vorn");
  await bild("export-ansehen.png");
  await wd("DELETE", `/session/${s.id}`);
} catch (e) {
  await bild("weg-fehler.png").catch(() => undefined);
  ausnahme(e);
} finally {
  await treiber.beenden();
  ablageServer.close();
  backend.schliessen();
  plattform.schliessen();
  fs.rmSync(tmp, { recursive: true, force: true });
}
ende();
