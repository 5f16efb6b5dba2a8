// Browser test of the depth-masked preview in Debian's chromium (headless, WebGL through
// SwiftShader): a fine checkerboard drawn with a focus map of three vertical stripes 255 / 153 / 0
// must read back sharp in the first stripe, as the medium blur level in the second and as the
// strong level in the third — each compared with the same frame drawn under a uniform map of that
// value — through the WebGL path and through the Canvas 2D path.
//   node web/tests/tiefe.browser.mjs
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const hier = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(hier, "..");
const bundle = path.join(web, "test-results", "tiefe");
const CHROMIUM = process.env.VESK_CHROMIUM ?? "/usr/bin/chromium";
const MIME = { ".html": "text/html", ".js": "text/javascript", ".webm": "video/webm" };

/** Serves the built test page (and files put next to it) on a loopback port. */
export async function seiteStarten(zusatz = {}) {
  await build({ configFile: path.join(hier, "tiefe", "vite.config.ts"), logLevel: "error" });
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, "http://x").pathname;
    const datei = zusatz[p] ?? (p === "/" ? path.join(bundle, "tests", "tiefe", "index.html") : path.join(bundle, path.normalize(p)));
    if (!(datei.startsWith(bundle) || Object.values(zusatz).includes(datei)) || !existsSync(datei)) return res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": MIME[path.extname(datei)] ?? "application/octet-stream", "Access-Control-Allow-Origin": "*" })
      .end(readFileSync(datei));
  });
  await new Promise((fertig) => server.listen(0, "127.0.0.1", fertig));
  const profil = mkdtempSync(path.join(tmpdir(), "vesk-tiefe-"));
  let kontext;
  try {
    kontext = await chromium.launchPersistentContext(profil, {
      executablePath: CHROMIUM,
      headless: true,
      args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
        "--autoplay-policy=no-user-gesture-required", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
    });
  } catch (e) {
    server.close();
    rmSync(profil, { recursive: true, force: true });
    throw e;
  }
  const page = await kontext.newPage();
  page.on("pageerror", (e) => console.log("[seite] " + e.message));
  page.on("console", (m) => console.log("[konsole] " + m.text()));
  const ende = async () => {
    await kontext.close();
    server.close();
    rmSync(profil, { recursive: true, force: true });
  };
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector("body[data-bereit='1']", { state: "attached", timeout: 30000 });
  } catch (e) {
    await ende();
    throw e;
  }
  return { page, ende };
}

// mean absolute difference of the colours, and the spread of the green channel (contrast)
function region(px, b, x0, x1, y0, y1) {
  return { px, b, x0, x1, y0, y1 };
}
function abstand(r, andere) {
  let s = 0;
  let n = 0;
  for (let y = r.y0; y < r.y1; y++) for (let x = r.x0; x < r.x1; x++) {
    const o = (y * r.b + x) * 4;
    for (let c = 0; c < 3; c++) s += Math.abs(r.px[o + c] - andere[o + c]);
    n += 3;
  }
  return s / n;
}
function kontrast(r) {
  let s = 0;
  let q = 0;
  let n = 0;
  for (let y = r.y0; y < r.y1; y++) for (let x = r.x0; x < r.x1; x++) {
    const g = r.px[(y * r.b + x) * 4 + 1];
    s += g;
    q += g * g;
    n++;
  }
  return Math.sqrt(Math.max(0, q / n - (s / n) ** 2));
}

async function main() {
  const { page, ende } = await seiteStarten();
  const fehler = [];
  try {
    for (const art of ["gl", "2d"]) {
      const name = art === "gl" ? "WebGL" : "Canvas 2D";
      try {
        const r = await page.evaluate((a) => window.__TIEFE__.pruefen(a), art);
        const { b, h, ergebnis, quelle } = r;
        assert.equal(ergebnis.streifen.art, art, `${name}: Zeichner der erwarteten Art (${r.renderer})`);
        assert.equal(ergebnis.streifen.stand, "blende");
        const drittel = b / 3;
        const y0 = Math.round(h * 0.15);
        const y1 = Math.round(h * 0.85);
        const mitte = (i) => region(ergebnis.streifen.px, b, Math.round(i * drittel + drittel / 4), Math.round((i + 0.75) * drittel), y0, y1);
        const [scharf, mittel, stark] = [0, 1, 2].map(mitte);
        const k = [scharf, mittel, stark].map(kontrast);
        const d = [abstand(scharf, ergebnis["255"].px), abstand(mittel, ergebnis["153"].px), abstand(stark, ergebnis["0"].px)];
        const zuQuelle = abstand(scharf, quelle);
        console.log(`${name} (${r.renderer}): Kontrast scharf/mittel/stark ${k.map((v) => v.toFixed(1)).join(" / ")}; ` +
          `Abstand zur gleichmäßigen Karte ${d.map((v) => v.toFixed(2)).join(" / ")}; scharf zur Quelle ${zuQuelle.toFixed(2)}`);
        assert.ok(zuQuelle < 2, `${name}: m = 1 zeigt das scharfe Bild`);
        assert.ok(d[0] < 2 && d[1] < 4 && d[2] < 4, `${name}: jeder Streifen gleicht seiner Stufe`);
        assert.ok(k[1] < 0.8 * k[0] && k[2] < 0.6 * k[1], `${name}: scharf > mittel > stark`);
        // the levels themselves differ from each other
        assert.ok(abstand(region(ergebnis["153"].px, b, 0, b, y0, y1), ergebnis["0"].px) > 5, `${name}: mittel ≠ stark`);
        console.log(`ok   ${name}: Streifen 255/153/0 → scharf / mittel / stark`);
      } catch (e) {
        fehler.push(e);
        console.log(`FEHL ${name}\n${e.stack ?? e}`);
      }
    }
  } finally {
    await ende();
  }
  console.log(`${2 - fehler.length} passed, ${fehler.length} failed`);
  process.exit(fehler.length ? 1 : 0);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
