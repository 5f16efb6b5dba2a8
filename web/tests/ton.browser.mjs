// Browser tests of the preview sound in Debian's chromium (headless, autoplay allowed): the
// player's start offsets and ramps and the metronome's scheduled clicks, read by recording the
// audio nodes' start() and stop() calls.
//   node web/tests/ton.browser.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const hier = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(hier, "..");
const bundle = path.join(web, "test-results", "ton");
const CHROMIUM = process.env.VESK_CHROMIUM ?? "/usr/bin/chromium";
const MIME = { ".html": "text/html", ".js": "text/javascript", ".wav": "audio/wav" };

const ergebnisse = [];
async function fall(name, fn) {
  try {
    await fn();
    ergebnisse.push([name, null]);
    console.log(`ok   ${name}`);
  } catch (e) {
    ergebnisse.push([name, e]);
    console.log(`FEHL ${name}\n${e.stack ?? e}`);
  }
}

async function main() {
  await build({ configFile: path.join(hier, "ton", "vite.config.ts"), logLevel: "error" });
  // the source sound as quelle_ton writes it (48 kHz stereo s16) and a title, both 6 s of tone
  const ff = (args, ziel) => execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args, path.join(bundle, ziel)]);
  ff(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-ac", "2", "-c:a", "pcm_s16le"], "ton.wav");
  ff(["-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=6", "-ac", "2", "-c:a", "pcm_s16le"], "lied.wav");
  const bereiche = [];
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, "http://x").pathname;
    const datei = p === "/" ? path.join(bundle, "tests", "ton", "index.html") : path.join(bundle, path.normalize(p));
    if (!datei.startsWith(bundle) || !existsSync(datei)) return res.writeHead(404).end();
    const inhalt = readFileSync(datei);
    const typ = MIME[path.extname(datei)] ?? "application/octet-stream";
    const b = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range ?? "");
    if (b) {
      const von = Number(b[1]);
      const bis = Math.min(Number(b[2]), inhalt.length - 1);
      bereiche.push([p, von, bis]);
      return res.writeHead(206, { "Content-Type": typ, "Content-Range": `bytes ${von}-${bis}/${inhalt.length}` }).end(inhalt.subarray(von, bis + 1));
    }
    res.writeHead(200, { "Content-Type": typ }).end(inhalt);
  });
  await new Promise((fertig) => server.listen(0, "127.0.0.1", fertig));
  const profil = mkdtempSync(path.join(tmpdir(), "vesk-ton-"));
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--autoplay-policy=no-user-gesture-required", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
  });
  try {
    const page = await kontext.newPage();
    page.on("pageerror", (e) => console.log("[seite] " + e.message));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector("body[data-bereit='1']", { state: "attached" });
    await page.evaluate(() => window.__TON__.ctx.resume());

    await fall("Probenspieler: Start um die Latenz versetzt, Stelle läuft mit", async () => {
      const r = await page.evaluate(async () => {
        const T = window.__TON__;
        T.puffer(10);
        T.leeren();
        T.spieler.spielen(2);
        const erster = { ...T.starts[0], latenz: T.latenz() };
        await new Promise((f) => setTimeout(f, 300));
        const stelle = T.spieler.stelle();
        const verstrichen = T.ctx.currentTime - erster.jetzt;
        T.spieler.spielen(4);
        const zweiter = T.starts[1];
        const stopNachNeustart = T.stops[0];
        T.spieler.anhalten();
        const stopAm = T.stops[1];
        const laeuftDanach = T.spieler.laeuft();
        T.spieler.spielen(9.99);
        T.spieler.spielen(10.5);
        return { erster, stelle, verstrichen, zweiter, stopNachNeustart, stopAm, laeuftDanach, startsZahl: T.starts.length, stelleAus: T.spieler.stelle() };
      });
      assert.equal(r.erster.art, "puffer");
      assert.ok(Math.abs(r.erster.ab - (2 + r.erster.latenz)) < 1e-9, `Versatz ${r.erster.ab} bei Latenz ${r.erster.latenz}`);
      assert.ok(r.erster.latenz >= 0 && r.erster.latenz <= 0.2);
      assert.ok(Math.abs(r.stelle - (2 + r.verstrichen)) < 0.05, `Stelle ${r.stelle}`);
      assert.ok(Math.abs(r.zweiter.ab - (4 + r.erster.latenz)) < 1e-9);
      assert.ok(r.stopNachNeustart && r.stopAm);
      assert.equal(r.laeuftDanach, false);
      // 9.99 s + latency may lie beyond the buffer: no start then; 10.5 s never starts
      assert.ok(r.startsZahl <= 3);
    });

    await fall("Probenspieler: auf stehender Uhr genau jetzt gestartet, 5 ms nach dem Anhalten gestoppt", async () => {
      const r = await page.evaluate(() => {
        const T = window.__TON__;
        T.leeren();
        const p = T.offlineSpieler(4);
        p.spielen(1.5);
        p.spielen(2);
        p.anhalten();
        p.spielen(3.999);
        p.spielen(4);
        return { starts: T.starts.map((s) => [s.wann, s.ab]), stops: T.stops.map((s) => s.wann), laeuft: p.laeuft() };
      });
      // an offline context has no output latency: offsets are the positions themselves
      assert.deepEqual(r.starts, [[0, 1.5], [0, 2], [0, 3.999]]);
      // the restart, the pause and the start past the end each stop the running source after the 5 ms ramp
      assert.deepEqual(r.stops, [0.005, 0.005, 0.005]);
      assert.equal(r.laeuft, false);
    });

    await fall("Metronom: Klicks 0,3 s voraus, Eins höher, Fenster ohne Doppel, Rücksprung verwirft geplante", async () => {
      const r = await page.evaluate(async () => {
        const T = window.__TON__;
        T.leeren();
        const beats = [0, 0.25, 0.5, 0.75, 1, 1.25, 1.5];
        const downbeats = [0.5, 1.5];
        const { octx, metronom } = T.offlineMetronom(1);
        // frames at source 0.1, 0.15 and 0.3 (the last limited by the part's end at 0.55)
        metronom.tick(0.1, beats, downbeats);
        metronom.tick(0.15, beats, downbeats);
        metronom.tick(0.3, beats, downbeats, 0.55);
        const geplant = T.starts.filter((s) => s.art === "klick").map((s) => [+s.wann.toFixed(9), s.frequenz]);
        const ton = (await octx.startRendering()).getChannelData(0);
        const einsaetze = [];
        for (let i = 1; i < ton.length; i++) if (Math.abs(ton[i]) > 0.01 && (einsaetze.length === 0 || i - einsaetze[einsaetze.length - 1] > 2000)) einsaetze.push(i);
        const spitze = (von) => Math.max(...Array.from(ton.subarray(von, von + 600), Math.abs));
        // a seek back: the pending click is cancelled before it sounds
        const zweit = T.offlineMetronom(1);
        zweit.metronom.tick(0.1, beats, downbeats);
        const vorher = zweit.metronom.geplant();
        zweit.metronom.neuStart();
        const stumm = (await zweit.octx.startRendering()).getChannelData(0).reduce((m, x) => Math.max(m, Math.abs(x)), 0);
        return { geplant, einsaetze, spitzen: einsaetze.map(spitze), vorher, nachher: zweit.metronom.geplant(), stumm };
      });
      // window [0.1, 0.4): 0.25 at 0.15 s; [0.4, 0.45): nothing; [0.45, 0.55): the downbeat 0.5 at 0.2 s
      assert.deepEqual(r.geplant, [[0.15, 880], [0.2, 1200]]);
      assert.deepEqual(r.einsaetze.map((i) => Math.abs(i / 44100 - [0.15, 0.2][r.einsaetze.indexOf(i)]) < 0.001), [true, true]);
      // the downbeat click is louder (peak 0.6 against 0.35)
      assert.ok(r.spitzen[1] > r.spitzen[0] * 1.4, `${r.spitzen}`);
      assert.ok(r.spitzen[1] <= 0.6 + 1e-3);
      assert.equal(r.vorher, 1);
      assert.equal(r.nachher, 0);
      assert.equal(r.stumm, 0);
    });
    await fall("Tonvorschau: Quelle in Bereichen, Titel ganz, gemischt, im Takt des Bildes gestartet", async () => {
      bereiche.length = 0;
      const r = await page.evaluate(async () => {
        const T = window.__TON__;
        T.leeren();
        const v = T.vorschau();
        for (let i = 0; i < 100 && !v.stand().mix; i++) await new Promise((f) => setTimeout(f, 50));
        const st = v.stand();
        const mix = st.mix;
        const l = mix.puffer.getChannelData(0);
        const spitze = (a, b) => { let m = 0; for (let i = Math.round(a * mix.puffer.sampleRate); i < Math.round(b * mix.puffer.sampleRate); i++) m = Math.max(m, Math.abs(l[i])); return m; };
        // playing from source 2.0 (clip 1.0) starts the buffer there, shifted by the latency
        v.ereignis("start", 2.0, 0);
        const start = T.starts.find((s) => s.art === "puffer");
        v.ereignis("pause", 2.1, 0);
        return { text: st.knopf.text, quelle: st.quelle, dauer: mix.puffer.duration, mitte: spitze(1, 2), rand: spitze(0, 0.005), ab: start?.ab, latenz: T.latenz() };
      });
      assert.equal(r.text, "Ton: Original + „Lied\"");
      assert.equal(r.quelle, "probe");
      assert.ok(Math.abs(r.dauer - 3) < 0.001);
      // tone (0.5 of the title plus the source, each a −20 dB sine) in the middle, the clip's fade-in at the start
      assert.ok(r.mitte > 0.1 && r.mitte < 0.3, `${r.mitte}`);
      assert.ok(r.rand < 0.02, `${r.rand}`);
      assert.ok(Math.abs(r.ab - (1.0 + r.latenz)) < 1e-6, `${r.ab}`);
      // the source sound came in ranges: its header and one range of about 3 s of frames
      const ton = bereiche.filter(([p]) => p === "/ton.wav");
      assert.ok(ton.length >= 2);
      assert.ok(ton.every(([, von, bis]) => bis - von < 4 * 48000 * 4), JSON.stringify(ton));
    });
    await fall("Tonfeld: Takt, Plan und Verfahren eines taktgenauen Titels (Bild)", async () => {
      await page.evaluate(() => window.__TON__.tonfeldZeigen());
      const feld = page.getByTestId("tonfeld");
      await feld.waitFor();
      const text = await page.getByTestId("takt-plan").textContent();
      assert.match(text, /^Titel Einundsechzig · 122,0 BPM \(im Doppeltakt gezählt\)ab Sekunde \d+,\d · 1,6 % langsamer abgespielt$/);
      await page.locator("[data-testid=tonfeld-bild]").screenshot({ path: path.join(web, "test-results", "tonfeld.png") });
    });
    await page.close();
  } finally {
    await kontext.close();
    rmSync(profil, { recursive: true, force: true });
    server.close();
  }
  const fehler = ergebnisse.filter(([, e]) => e);
  console.log(`${ergebnisse.length - fehler.length} von ${ergebnisse.length} Tontests bestanden`);
  process.exit(fehler.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
