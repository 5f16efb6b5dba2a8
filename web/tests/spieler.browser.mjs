// Browser test of the dual-video player in Debian's chromium (headless): a two-part clip with a
// hard edge, played on a video whose frame number is its brightness; what the viewer sees, read
// through a canvas on every animation frame, jumps from the first part to the second part's first
// frame with no frame of the gap in between.
//   node web/tests/spieler.browser.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const hier = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(hier, "..");
const bundle = path.join(web, "test-results", "spieler");
const CHROMIUM = process.env.VESK_CHROMIUM ?? "/usr/bin/chromium";
const MIME = { ".html": "text/html", ".js": "text/javascript", ".webm": "video/webm" };
// brightness of frame n: Y = 16 + 1.4 n (limited range), read back as full-range green
const STUFE = 1.4 * (255 / 219);
const bildVon = (g) => Math.round(g / STUFE);

async function main() {
  await build({ configFile: path.join(hier, "spieler", "vite.config.ts"), logLevel: "error" });
  mkdirSync(bundle, { recursive: true });
  const video = path.join(bundle, "probe.webm");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x64:r=30:d=5,format=yuv420p,geq=lum='16+1.4*N':cb=128:cr=128",
    "-c:v", "libvpx-vp9", "-lossless", "1", "-g", "15", video]);
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, "http://x").pathname;
    const datei = p === "/" ? path.join(bundle, "tests", "spieler", "index.html") : path.join(bundle, path.normalize(p));
    if (!datei.startsWith(bundle) || !existsSync(datei)) return res.writeHead(404).end();
    const inhalt = readFileSync(datei);
    const bereich = /bytes=(\d+)-(\d*)/.exec(req.headers.range ?? "");
    const typ = MIME[path.extname(datei)] ?? "application/octet-stream";
    if (!bereich) return res.writeHead(200, { "Content-Type": typ, "Accept-Ranges": "bytes" }).end(inhalt);
    const von = Number(bereich[1]);
    const bis = bereich[2] ? Number(bereich[2]) : inhalt.length - 1;
    res.writeHead(206, { "Content-Type": typ, "Content-Range": `bytes ${von}-${bis}/${inhalt.length}`, "Accept-Ranges": "bytes" })
      .end(inhalt.subarray(von, bis + 1));
  });
  await new Promise((fertig) => server.listen(0, "127.0.0.1", fertig));
  const profil = mkdtempSync(path.join(tmpdir(), "vesk-spieler-"));
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--autoplay-policy=no-user-gesture-required", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
  });
  let fehler = null;
  try {
    const page = await kontext.newPage();
    page.on("pageerror", (e) => console.log("[seite] " + e.message));
    page.on("console", (m) => console.log("[konsole] " + m.text()));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector("body[data-bereit='1']", { state: "attached", timeout: 30000 });
    const werte = await page.evaluate(() => window.__SPIELER__.spielen());
    const bilder = werte.map(bildVon);
    console.log(`gesehene Bilder: ${bilder.join(" ")}`);
    // part 1: source 0..1 s = frames 0..29; part 2: source 3..4 s = frames 90..119
    const luecke = bilder.filter((n) => n > 31 && n < 89);
    assert.deepEqual(luecke, [], "kein Bild aus der Lücke zwischen den Teilen");
    const sprung = bilder.findIndex((n) => n >= 89);
    assert.ok(sprung > 0 && bilder.slice(0, sprung).some((n) => n >= 20), "der erste Teil läuft bis an die Kante");
    assert.ok(bilder[sprung] <= 93, `nach der Kante zuerst das erste Bild des zweiten Teils (${bilder[sprung]})`);
    assert.ok(Math.max(...bilder) >= 110 && Math.max(...bilder) <= 121, "der zweite Teil läuft bis zu seinem Ende");
    const protokoll = await page.evaluate(() => window.__SPIELER__.protokoll());
    console.log(`Übergaben: ${JSON.stringify(protokoll)}`);
    assert.equal(protokoll.length, 1);
    console.log("ok   harte Kante: Sprung ohne Bild der Lücke");
  } catch (e) {
    fehler = e;
    console.log(`FEHL harte Kante\n${e.stack ?? e}`);
  } finally {
    await kontext.close();
    server.close();
    rmSync(profil, { recursive: true, force: true });
  }
  process.exit(fehler ? 1 : 0);
}

main();
