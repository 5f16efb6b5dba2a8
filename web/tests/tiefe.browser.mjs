// Browser test of the depth-masked preview in Debian's chromium (headless, WebGL through
// SwiftShader): a fine checkerboard drawn with a focus map of three vertical stripes 255 / 153 / 0
// must read back sharp in the first stripe, as the medium blur level in the second and as the
// strong level in the third — each compared with the same frame drawn under a uniform map of that
// value — through the WebGL path and through the Canvas 2D path. A crossfade shows one layer on the
// Canvas 2D path (the top one from half opacity on) and a blend on WebGL; a lost WebGL context
// draws nothing, is not taken for a broken renderer, and after the restore the same blurred
// picture comes back, also in the mounted preview component over a paused video.
//   node web/tests/tiefe.browser.mjs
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

async function streifenPruefen(page, art) {
  const name = art === "gl" ? "WebGL" : "Canvas 2D";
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
}

const nahe = (farbe, soll, toleranz, was) =>
  assert.ok(farbe.every((v, c) => Math.abs(v - soll[c]) <= toleranz), `${was}: ${farbe.map((v) => v.toFixed(1))} statt ${soll}`);

// The top layer of a crossfade at several opacities: Canvas 2D shows exactly one of the two frames,
// the front one below half opacity and the top one from half on; WebGL blends them.
async function ueberblendenPruefen(page) {
  const deckkraefte = [0.1, 0.4, 0.49, 0.5, 0.9, 1];
  for (const art of ["2d", "gl"]) {
    const { A, B, art: gezeichnet, ergebnis } = await page.evaluate(([a, d]) => window.__TIEFE__.ueberblenden(a, d), [art, deckkraefte]);
    assert.equal(gezeichnet, art);
    for (const { deckkraft, stand, farbe } of ergebnis) {
      assert.equal(stand, "blende", `${art} bei ${deckkraft}`);
      const soll = art === "2d" ? (deckkraft >= 0.5 ? B : A) : A.map((v, c) => (1 - deckkraft) * v + deckkraft * B[c]);
      nahe(farbe, soll, 3, `${art === "gl" ? "WebGL" : "Canvas 2D"}, obere Ebene bei ${deckkraft}`);
    }
  }
}

async function kontextPruefen(page) {
  const r = await page.evaluate(() => window.__TIEFE__.kontextVerlieren());
  console.log(`Kontext: Stände ${r.staende.join(" → ")}; nach dem Zurückkommen ${r.abstand.toFixed(2)} vom Bild davor, ` +
    `${r.abstandZuScharf.toFixed(2)} vom scharfen Bild`);
  assert.deepEqual(r.staende, ["blende", "neu", "neu", "blende"]);
  assert.equal(r.kaputtWaehrend, false, "ein verlorener Kontext ist kein kaputter Zeichner");
  assert.equal(r.kaputt, false);
  assert.equal(r.art, "gl");
  assert.ok(r.abstand < 1, "nach dem Zurückkommen dasselbe weiche Bild");
  assert.ok(r.abstandZuScharf > 5, "nach dem Zurückkommen wieder weich gezeichnet, nicht nur scharf");
}

async function komponentePruefen(page) {
  const r = await page.evaluate(() => window.__TIEFE__.komponenteKontext("/probe.webm"));
  console.log(`Komponente: ${r.artVorher} → ${r.artNachher}, Stände ${JSON.stringify(r.texte)}`);
  assert.equal(r.pausiert, true);
  assert.equal(r.artVorher, "gl");
  assert.equal(r.artNachher, "gl", "nach dem Zurückkommen weiter mit WebGL");
  assert.deepEqual(r.texte, ["Vorschau wird neu aufgebaut …", "Vorschau Blende · Stärke 18 · genau"]);
}

async function main() {
  const tmp = mkdtempSync(path.join(tmpdir(), "vesk-tiefe-video-"));
  const fehler = [];
  let faelle = 0;
  try {
    const video = path.join(tmp, "probe.webm");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=15:d=1", "-c:v", "libvpx",
      "-deadline", "realtime", "-b:v", "500k", video]);
    const { page, ende } = await seiteStarten({ "/probe.webm": video });
    const fall = async (name, f) => {
      faelle++;
      try {
        await f();
        console.log(`ok   ${name}`);
      } catch (e) {
        fehler.push(e);
        console.log(`FEHL ${name}\n${e.stack ?? e}`);
      }
    };
    try {
      await fall("WebGL: Streifen 255/153/0 → scharf / mittel / stark", () => streifenPruefen(page, "gl"));
      await fall("Canvas 2D: Streifen 255/153/0 → scharf / mittel / stark", () => streifenPruefen(page, "2d"));
      await fall("Überblendung: Canvas 2D eine Ebene, WebGL gemischt", () => ueberblendenPruefen(page));
      await fall("WebGL-Kontext verloren und zurück", () => kontextPruefen(page));
      await fall("Vorschau-Komponente zeichnet nach dem Zurückkommen neu (pausiert)", () => komponentePruefen(page));
    } finally {
      await ende();
    }
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
  console.log(`${faelle - fehler.length} passed, ${fehler.length} failed`);
  process.exit(fehler.length ? 1 : 0);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
