// Benchmark of the editor while its player plays, in headless chromium with the CPU slowed down
// (as a small, busy machine): the editor screen on the fake bridge with a clip of twelve pieces over
// a 1280 × 720 source, played in the clip view. Prints, per slow-down, the main thread's work per
// second of playing (script, style and layout, from the browser's own counters), the page's frames
// painted per second, and how long a Space pressed while playing took to stop the video (from the
// key's time stamp to the element's pause event), over five presses.
//   node bench/spieler.browser.mjs
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const hier = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(hier, "..", "web");
// the page's own packages (vite, playwright-core) live in web/node_modules
const paket = createRequire(path.join(web, "package.json"));
const { build } = await import(pathToFileURL(paket.resolve("vite")));
const { chromium } = (await import(pathToFileURL(paket.resolve("playwright-core")))).default;
const bundle = path.join(web, "test-results", "seite");
const CHROMIUM = process.env.VESK_CHROMIUM ?? "/usr/bin/chromium";
const MIME = { ".webm": "video/webm", ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
const BREMSEN = [1, 4];

const DATEI = { id: "7c1e2f00-aaaa-4bbb-8ccc-0123456789ab", pfad: "/medien/bench.webm", name: "Bench.webm", art: "video", zuletzt: 1760000000000, vorhanden: true };
const MARK = { id: "3c9e5f10-0000-4000-8000-00000000bb01", media_id: DATEI.id, start_sec: 0, end_sec: 60, title: "Bench",
  description: null, audio_kind: null, sort_order: 0, clip_media_id: null };
const kamera = () => ({ art: "fest", zoom: 1, stuetzpunkte: [] });
// twelve pieces of 5 s, every other cut soft
const PROJEKT = {
  version: 1, media_id: DATEI.id, mark_id: MARK.id, plenvik: { stuecke: [{ von: 0, bis: 60, aus: false }] },
  blende: { an: false, staerke: 18 }, zoom: { stuetzpunkte: [] }, ton: { original: false, musik_id: null, pegel: 0.7, taktgenau: false },
  geaendert_am: "2026-01-01T00:00:00.000Z",
  spuren: {
    eins: Array.from({ length: 12 }, (_, k) => ({ id: `s${k + 1}`, von: k * 5, bis: k * 5 + 5, tempo: 1, kamera: kamera(), uebergang: k % 2 ? "weich" : "hart" })),
    oben: [], musik: { ab: null, bis: null, liedAb: 0 }, oton: [],
  },
};
const SCHLAEGE = Array.from({ length: 120 }, (_, k) => k * 0.5);

// The 25 functions with the most own time of a CPU profile, in ms.
function profilDrucken(p) {
  const dt = new Map();
  for (let i = 0; i < p.samples.length; i++) dt.set(p.samples[i], (dt.get(p.samples[i]) ?? 0) + (p.timeDeltas[i] ?? 0));
  const je = new Map();
  for (const k of p.nodes) {
    const f = k.callFrame;
    const name = `${f.functionName || "(anonym)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
    je.set(name, (je.get(name) ?? 0) + (dt.get(k.id) ?? 0) / 1000);
  }
  for (const [name, ms] of [...je].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${name}`);
}

function servieren(video) {
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, "http://x").pathname;
    const datei = p === "/" ? path.join(bundle, "tests", "index.html") : p === DATEI.pfad ? video : path.join(bundle, path.normalize(p));
    if ((datei !== video && !datei.startsWith(bundle)) || !existsSync(datei)) return res.writeHead(404).end();
    const inhalt = readFileSync(datei);
    const typ = MIME[path.extname(datei)] ?? "application/octet-stream";
    const bereich = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
    if (!bereich) return res.writeHead(200, { "Content-Type": typ, "Accept-Ranges": "bytes" }).end(inhalt);
    const von = bereich[1] ? Number(bereich[1]) : inhalt.length - Number(bereich[2]);
    const bis = bereich[1] && bereich[2] ? Math.min(Number(bereich[2]), inhalt.length - 1) : inhalt.length - 1;
    res.writeHead(206, { "Content-Type": typ, "Accept-Ranges": "bytes", "Content-Range": `bytes ${von}-${bis}/${inhalt.length}` })
      .end(inhalt.subarray(von, bis + 1));
  });
  return new Promise((fertig) => server.listen(0, "127.0.0.1", () => fertig(server)));
}

const tmp = mkdtempSync(path.join(tmpdir(), "vesk-spieler-bench-"));
const video = path.join(tmp, "bench.webm");
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=60", "-c:v", "libvpx-vp9",
  "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M", video]);
// VESK_BENCH_PROFIL=1: unminified, and the functions with the most own time while playing
const PROFIL = process.env.VESK_BENCH_PROFIL === "1";
await build({ configFile: path.join(web, "tests", "vite.browser.config.ts"), logLevel: "error", build: { minify: !PROFIL } });
mkdirSync(bundle, { recursive: true });
const server = await servieren(video);
const basis = `http://127.0.0.1:${server.address().port}`;
const profil = mkdtempSync(path.join(tmpdir(), "vesk-chromium-"));
const kontext = await chromium.launchPersistentContext(profil, {
  executablePath: CHROMIUM, headless: true, viewport: { width: 1280, height: 800 },
  args: ["--no-sandbox", "--disable-gpu", "--autoplay-policy=no-user-gesture-required", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
});
try {
  for (const bremse of BREMSEN) {
    const page = await kontext.newPage();
    await page.addInitScript((s) => {
      window.__VESK_TEST__ = s;
      localStorage.clear();
    }, {
      assetBasis: basis,
      antworten: {
        app_info: { version: "0.14.2", plattform: "linux", architektur: "x86_64" }, lokal_liste: [DATEI], lokal_wieder: DATEI,
        lokal_marks_laden: [MARK], lokal_marks_speichern: null, quelle_vorhanden: null,
        quelle_laden: { media_id: DATEI.id, pfad: DATEI.pfad, groesse: 1000000 },
        quelle_info: { fps: 30, breite: 1280, hoehe: 720, dauer: 60, ton: false },
        projekt_laden: PROJEKT, projekt_speichern: null, quelle_effekte_laden: null, quelle_effekte_speichern: null,
        takt_quelle: { beats: SCHLAEGE, downbeats: SCHLAEGE.filter((_, k) => k % 4 === 0) },
        spur_quelle_starten: { __fehler: "nicht im Bench" }, spur_quelle_stoppen: null,
      },
    });
    await page.goto(`${basis}/`);
    await page.getByRole("button", { name: "Bench.webm" }).click();
    await page.locator("[data-testid=zl-stueck]").nth(11).waitFor();
    await page.waitForFunction(() => document.querySelector("[data-testid=video-a]")?.readyState >= 2);
    // the source's thumbnails are made once after loading: not part of playing
    await page.waitForTimeout(10000);
    const cdp = await kontext.newCDPSession(page);
    await cdp.send("Performance.enable");
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: bremse });
    await page.evaluate(() => {
      const m = (window.__BENCH__ = { bilder: 0, tasten: [] });
      const zaehlen = () => {
        m.bilder++;
        requestAnimationFrame(zaehlen);
      };
      requestAnimationFrame(zaehlen);
      window.addEventListener("keydown", (e) => {
        if (e.key !== " ") return;
        const vorne = [...document.querySelectorAll("video")].filter((v) => !v.paused);
        if (!vorne.length) return;
        const stempel = e.timeStamp;
        const eintrag = { handler: performance.now() - stempel, pause: null };
        m.tasten.push(eintrag);
        vorne[0].addEventListener("pause", () => void (eintrag.pause = performance.now() - stempel), { once: true });
      }, true);
    });
    const zaehler = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((x) => [x.name, x.value]));
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Home");
      await page.waitForTimeout(300);
      await page.keyboard.press(" ");
      await page.waitForTimeout(1000);
      const vorher = await zaehler();
      const bilderVorher = await page.evaluate(() => window.__BENCH__.bilder);
      const wand = Date.now();
      if (PROFIL && i === 1) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.start");
      }
      await page.waitForTimeout(2000);
      if (PROFIL && i === 1) profilDrucken((await cdp.send("Profiler.stop")).profile);
      const nachher = await zaehler();
      const bilder = (await page.evaluate(() => window.__BENCH__.bilder)) - bilderVorher;
      const s = (Date.now() - wand) / 1000;
      await page.keyboard.press(" ");
      await page.waitForFunction(() => [...document.querySelectorAll("video")].every((v) => v.paused), null, { timeout: 30000 });
      if (i === 1) {
        const ms = (k) => (((nachher[k] - vorher[k]) / s) * 1000).toFixed(0);
        console.log(`Spieler, CPU ×${bremse}: Hauptfaden je Sekunde Spielen ${ms("TaskDuration")} ms (Skript ${ms("ScriptDuration")} ms, ` +
          `Stil ${ms("RecalcStyleDuration")} ms, Layout ${ms("LayoutDuration")} ms), ${(bilder / s).toFixed(1)} Seitenbilder/s`);
      }
    }
    await page.waitForTimeout(500);
    const tasten = await page.evaluate(() => window.__BENCH__.tasten);
    const text = (k) => tasten.map((t) => (t[k] === null ? "–" : t[k].toFixed(0))).join(", ");
    console.log(`Spieler, CPU ×${bremse}: Leertaste bis zum Handler ${text("handler")} ms, bis zur Pause ${text("pause")} ms`);
    await page.close();
  }
} finally {
  await kontext.close();
  server.close();
  rmSync(profil, { recursive: true, force: true });
  rmSync(tmp, { recursive: true, force: true });
}
