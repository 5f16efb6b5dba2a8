// End-to-end test of the real vesk window under Xvfb, driven through WebKitWebDriver with a
// small WebDriver client of our own (plain HTTP JSON). Usage: node shell_e2e.mjs <vesk binary>
// Checks: the page loads and shows the version from app_info; commands and events travel the
// bridge; a fetch outside the HTTP scope is refused before any connection; an asset video plays
// and seeks while a file outside the scope does not load; the update check, signed download and
// installation report their progress events; the first start writes its marker and a second
// start restores the saved window instead of maximising again.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import os from "node:os";
import path from "node:path";

import { pruefliste, sitzung, tempOrdner, testzertifikat, treiberStarten, warten } from "./werkzeug.mjs";

const vesk = path.resolve(process.argv[2] ?? "build/bin/vesk");
const tmp = tempOrdner("e2e");
const { pruefen, ausnahme, ende } = pruefliste();
const lauschen = (server) => new Promise((r) => server.listen(0, "127.0.0.1", () => r(server.address().port)));

// ---- fixtures ---------------------------------------------------------------------------------
const daten = path.join(tmp, "daten");
const konfig = path.join(tmp, "konfig");
const quellen = path.join(daten, "de.tarvelo.plenvik", "quellen");
fs.mkdirSync(quellen, { recursive: true });
const video = path.join(quellen, "probe video.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=2",
  "-pix_fmt", "yuv420p", "-c:v", "libx264", "-movflags", "+faststart", video]);
const draussen = path.join(tmp, "draussen.mp4");
fs.copyFileSync(video, draussen);

// A loopback server that must never see a connection (out-of-scope fetch).
let verbindungen = 0;
const fremd = http.createServer((_, r) => r.end("fremd"));
fremd.on("connection", () => verbindungen++);
const fremdPort = await lauschen(fremd);

// The update host: HTTPS with a certificate made here, a minisign-signed artifact.
testzertifikat(tmp);
execFileSync("minisign", ["-G", "-W", "-f", "-p", path.join(tmp, "u.pub"), "-s", path.join(tmp, "u.key")], { stdio: "ignore" });
const artefakt = path.join(tmp, "vesk-0.15.0");
fs.writeFileSync(artefakt, Buffer.alloc(300000, 7));
execFileSync("minisign", ["-S", "-s", path.join(tmp, "u.key"), "-m", artefakt, "-x", artefakt + ".sig", "-t", "e2e"], { stdio: "ignore" });
const signatur = fs.readFileSync(artefakt + ".sig").toString("base64");
const updateHost = https.createServer({ key: fs.readFileSync(path.join(tmp, "k.pem")), cert: fs.readFileSync(path.join(tmp, "c.pem")) },
  (req, res) => {
    if (req.url === "/plenvik/latest.json") {
      res.setHeader("Content-Type", "application/json");
      return res.end(JSON.stringify({ version: "0.15.0", notes: "Neu", pub_date: "2026-12-01T00:00:00Z",
        platforms: { [`linux-${os.arch() === "arm64" ? "aarch64" : "x86_64"}`]: { url: `https://127.0.0.1:${updatePort}/a`, signature: signatur } } }));
    }
    if (req.url === "/a") return res.end(fs.readFileSync(artefakt));
    res.statusCode = 404;
    res.end();
  });
const updatePort = await lauschen(updateHost);
const ziel = path.join(tmp, "installiert", "vesk");
fs.mkdirSync(path.dirname(ziel));
fs.writeFileSync(ziel, "alt");

// ---- WebDriver --------------------------------------------------------------------------------
const treiber = await treiberStarten({ XDG_DATA_HOME: daten, XDG_CONFIG_HOME: konfig, VESK_TEST_CA: path.join(tmp, "c.pem"),
    VESK_UPDATE_ENDPOINT: `https://127.0.0.1:${updatePort}/plenvik/latest.json`,
    VESK_UPDATE_PUBKEY: fs.readFileSync(path.join(tmp, "u.pub")).toString("base64"), VESK_UPDATE_ZIEL: ziel });
const { wd } = treiber;
// the out-of-scope video and the update download run long in one script
const sitzungStarten = () => sitzung(wd, vesk, { skriptMs: 90000 });

try {
  // ---- first start ----------------------------------------------------------------------------
  const s1 = await sitzungStarten();
  const url = await wd("GET", `/session/${s1.id}/url`);
  pruefen(url.startsWith("vesk://localhost/"), `Seite geladen: ${url}`);
  pruefen(await s1.textAbwarten("0.14.2", 60000), "Fuß zeigt die Version aus app_info");
  pruefen(fs.existsSync(path.join(konfig, "de.tarvelo.plenvik", "fenster-erster-start")), "Erststart-Marke geschrieben");

  const info = await s1.asynchron("const f = arguments[arguments.length - 1]; window.__VESK__.invoke('app_info').then(f, (e) => f('err ' + e));");
  pruefen(info && info.version === "0.14.2", `invoke app_info: ${JSON.stringify(info)}`);
  const unbekannt = await s1.asynchron("const f = arguments[arguments.length - 1]; window.__VESK__.invoke('gibt_es_nicht').then(() => f('ok'), (e) => f(String(e)));");
  pruefen(unbekannt === "command gibt_es_nicht not found", `unbekannter Befehl: ${unbekannt}`);

  for (const adresse of [`http://127.0.0.1:${fremdPort}/x`, `https://127.0.0.1:${fremdPort}/x`]) {
    const r = await s1.asynchron("const f = arguments[arguments.length - 1]; window.__VESK__.httpFetch(arguments[0]).then((a) => f('ok ' + a.status), (e) => f('err ' + e));", adresse);
    pruefen(r.startsWith("err HTTP-Anfrage: "), `Abruf außerhalb des Bereichs verweigert: ${r}`);
  }
  const direkt = await s1.asynchron("const f = arguments[arguments.length - 1]; fetch(arguments[0]).then(() => f('ok'), (e) => f('err ' + e));", `http://127.0.0.1:${fremdPort}/direkt`);
  pruefen(direkt.startsWith("err"), `direktes fetch der Seite durch die Richtlinie blockiert: ${direkt}`);
  pruefen(verbindungen === 0, `der fremde Server zählt keine Verbindung (${verbindungen})`);

  // Plays a file through the asset scope, then seeks to 1.5 s. With a deadline (ms, 0 = none) it
  // answers by then at the latest, with what played so far.
  const spielen = `
    const [pfad, frist, antwort] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
    let fertig = false;
    const f = (e) => { if (!fertig) { fertig = true; antwort(e); } };
    const v = document.createElement('video');
    v.crossOrigin = 'anonymous'; v.muted = true; v.preload = 'auto';
    const ergebnis = { gespielt: 0, gesucht: null, dauer: null, fehler: null };
    if (frist > 0) setTimeout(() => f({ ...ergebnis, gespielt: v.currentTime, dauer: v.duration, fehler: 'keine Daten nach ' + frist / 1000 + ' s' }), frist);
    v.addEventListener('error', () => { ergebnis.fehler = v.error ? v.error.code : -1; f(ergebnis); });
    v.addEventListener('timeupdate', function lauf() {
      if (v.currentTime > 0.3 && ergebnis.gesucht === null) {
        ergebnis.gespielt = v.currentTime; ergebnis.dauer = v.duration; ergebnis.gesucht = -1;
        v.removeEventListener('timeupdate', lauf);
        v.pause();
        v.addEventListener('seeked', () => { ergebnis.gesucht = v.currentTime; f(ergebnis); }, { once: true });
        v.currentTime = 1.5;
      }
    });
    v.src = window.__VESK__.convertFileSrc(pfad);
    document.body.appendChild(v);
    v.play().catch((e) => { ergebnis.fehler = String(e); f(ergebnis); });`;
  const gespielt = await s1.asynchron(spielen, video, 0);
  pruefen(!gespielt.fehler && gespielt.gespielt > 0.3 && Math.abs(gespielt.gesucht - 1.5) < 0.1 && Math.abs(gespielt.dauer - 2) < 0.1,
    `Asset-Video spielt und springt: ${JSON.stringify(gespielt)}`);
  // The server answers 404 outside the scope. The media player reports that as an error, or on a
  // busy machine may still be retrying when the page's own 20 s deadline passes: both mean no frame.
  const fremdesVideo = await s1.asynchron(spielen, draussen, 20000);
  pruefen(fremdesVideo.fehler !== null && !(fremdesVideo.gespielt > 0),
    `Video außerhalb des Bereichs lädt nicht: ${JSON.stringify(fremdesVideo)}`);

  const update = await s1.asynchron(`
    const f = arguments[arguments.length - 1];
    (async () => {
      const info = await window.__VESK__.updaterCheck();
      const ereignisse = [];
      await window.__VESK__.updaterDownloadAndInstall((e) => ereignisse.push(e));
      return { info, ereignisse };
    })().then(f, (e) => f({ fehler: String(e) }));`);
  const arten = (update.ereignisse ?? []).map((e) => e.event);
  const geladen = (update.ereignisse ?? []).filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
  pruefen(update.info && update.info.version === "0.15.0" && update.info.currentVersion === "0.14.2", `Update gefunden: ${JSON.stringify(update.info ?? update)}`);
  pruefen(arten[0] === "Started" && arten.at(-1) === "Finished" && geladen === 300000,
    `Fortschrittsereignisse erreichen die Seite: ${arten.length} Ereignisse, ${geladen} Bytes`);
  pruefen(fs.readFileSync(ziel).equals(fs.readFileSync(artefakt)), "Update nach Signaturprüfung installiert");

  await wd("POST", `/session/${s1.id}/window/rect`, { width: 1000, height: 700 });
  await s1.ende();
  const zustandDatei = path.join(konfig, "de.tarvelo.plenvik", ".window-state.json");
  for (let i = 0; i < 50 && !fs.existsSync(zustandDatei); i++) await warten(100);
  const zustand = fs.existsSync(zustandDatei) ? JSON.parse(fs.readFileSync(zustandDatei, "utf8")).main : null;
  pruefen(zustand && zustand.width === 1000 && zustand.flags === 63, `Fensterzustand gesichert: ${JSON.stringify(zustand)}`);

  // ---- second start: marker present, the saved state is restored ------------------------------
  const s2 = await sitzungStarten();
  pruefen(await s2.textAbwarten("0.14.2", 60000), "zweiter Start lädt die Seite");
  const rect = await wd("GET", `/session/${s2.id}/window/rect`);
  pruefen(rect.width === 1000 && rect.height === 700, `zweiter Start stellt das Fenster wieder her statt zu maximieren: ${JSON.stringify(rect)}`);
  await s2.ende();
} catch (e) {
  ausnahme(e);
} finally {
  await treiber.beenden();
  fremd.close();
  updateHost.close();
  fs.rmSync(tmp, { recursive: true, force: true });
}
ende();
