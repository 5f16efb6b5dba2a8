// Browser tests of the page: Debian's chromium (headless, kept off the network) driven by
// playwright-core, the page built with the fake bridge, the two loopback stand-ins behind it.
// Screenshots land in web/test-results/ (start screen, media library).
//   node web/tests/browser.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync, readdirSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { ANON_SCHLUESSEL, backendStarten, beispielDaten, plattformStarten } from "./standins.mjs";

const hier = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(hier, "..");
const ausgabe = path.join(web, "test-results");
const bundle = path.join(ausgabe, "seite");
const produktion = path.resolve(web, "..", "dist");
const CHROMIUM = process.env.VESK_CHROMIUM ?? "/usr/bin/chromium";

const MIME = { ".webm": "video/webm", ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png", ".woff2": "font/woff2" };

function seiteServieren() {
  const server = http.createServer((req, res) => {
    const pfad = new URL(req.url, "http://x").pathname;
    // /dist/… is the production build as the native side embeds it
    const wurzel = pfad.startsWith("/dist/") ? produktion : bundle;
    const relativ = pfad.startsWith("/dist/") ? pfad.slice(5) : pfad;
    const datei = pfad === "/" ? path.join(bundle, "tests", "index.html") : path.join(wurzel, path.normalize(relativ));
    if (!datei.startsWith(wurzel) || !existsSync(datei)) return res.writeHead(404).end();
    const inhalt = readFileSync(datei);
    const typ = MIME[path.extname(datei)] ?? "application/octet-stream";
    // media elements seek with Range requests
    const bereich = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
    if (bereich) {
      const von = bereich[1] ? Number(bereich[1]) : inhalt.length - Number(bereich[2]);
      const bis = bereich[1] && bereich[2] ? Math.min(Number(bereich[2]), inhalt.length - 1) : inhalt.length - 1;
      return res
        .writeHead(206, { "Content-Type": typ, "Accept-Ranges": "bytes", "Content-Range": `bytes ${von}-${bis}/${inhalt.length}` })
        .end(inhalt.subarray(von, bis + 1));
    }
    res.writeHead(200, { "Content-Type": typ, "Accept-Ranges": "bytes" }).end(inhalt);
  });
  return new Promise((fertig) => server.listen(0, "127.0.0.1", () => fertig({ url: `http://127.0.0.1:${server.address().port}`, server })));
}

const APP_INFO = { version: "0.14.2", plattform: "linux", architektur: "x86_64" };
const LOKALE_DATEI = {
  id: "7c1e2f00-aaaa-4bbb-8ccc-0123456789ab",
  pfad: "/home/lena/Videos/Probe Freitag.mp4",
  name: "Probe Freitag.mp4",
  art: "video",
  zuletzt: 1760000000000,
  vorhanden: true,
};
const FEHLENDE_DATEI = { ...LOKALE_DATEI, id: "7c1e2f00-aaaa-4bbb-8ccc-0123456789ac", pfad: "/media/usb/Alt.mp4", name: "Alt.mp4", vorhanden: false };

const ergebnisse = [];
async function fall(name, fn) {
  // VESK_BROWSER_FALL=<text> runs only the cases whose name contains the text
  if (process.env.VESK_BROWSER_FALL && !name.includes(process.env.VESK_BROWSER_FALL)) return;
  const anfang = Date.now();
  try {
    await fn();
    ergebnisse.push([name, null]);
    console.log(`ok   ${name} (${((Date.now() - anfang) / 1000).toFixed(1)} s)`);
  } catch (e) {
    ergebnisse.push([name, e]);
    console.log(`FEHL ${name}\n${e.stack ?? e}`);
  }
}

async function main() {
  mkdirSync(ausgabe, { recursive: true });
  await build({ configFile: path.join(hier, "vite.browser.config.ts"), logLevel: "error" });
  // 100 s of a tiny test picture for the tile preview, keyframe every second
  mkdirSync(path.join(bundle, "medien"), { recursive: true });
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=5:duration=100",
    "-c:v", "libvpx", "-b:v", "30k", "-g", "5", path.join(bundle, "medien", "probe.webm")]);

  // The production bundle must not carry the test entry or the fake bridge.
  const dist = path.join(produktion, "assets");
  if (existsSync(dist)) {
    for (const f of readdirSync(dist).filter((f) => f.endsWith(".js"))) {
      assert.ok(!readFileSync(path.join(dist, f), "utf8").includes("__VESK_TEST__"), `${f} enthält den Testeinstieg`);
    }
  }

  const daten = beispielDaten();
  const backend = await backendStarten(daten);
  const plattformClips = {};
  const plattform = await plattformStarten({ backend, videos: daten.videos, marks: daten.marks, clips: plattformClips });
  const seite = await seiteServieren();
  const profil = mkdtempSync(path.join(tmpdir(), "vesk-chromium-"));
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 820 },
    locale: "de-DE",
    timezoneId: "Europe/Berlin",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
  });
  const adresse = (anhang = "") =>
    `${seite.url}/?backend=${encodeURIComponent(backend.url)}&plattform=${encodeURIComponent(plattform.url)}&schluessel=${ANON_SCHLUESSEL}${anhang}`;

  async function oeffnen(skript, anhang = "") {
    const page = await kontext.newPage();
    page.on("pageerror", (e) => console.log("[seite] " + e.message));
    await page.addInitScript((s) => {
      window.__VESK_TEST__ = s;
      // every scenario starts signed out and without a stored studio
      if (!sessionStorage.getItem("vesk-test")) {
        localStorage.clear();
        sessionStorage.setItem("vesk-test", "1");
      }
    }, skript);
    await page.goto(adresse(anhang));
    return page;
  }
  const grund = (mehr = {}) => ({
    ...mehr,
    antworten: { app_info: APP_INFO, lokal_liste: [LOKALE_DATEI, FEHLENDE_DATEI], lokal_marks_laden: [], quelle_vorhanden: null, ...(mehr.antworten ?? {}) },
  });
  const aufrufe = (page, name) => page.evaluate((n) => window.__FALSCH__.aufrufeVon(n).map((a) => a.args ?? null), name);

  try {
    await fall("Startschirm: Karten, Zuletzt geöffnet, Fußzeile", async () => {
      const page = await oeffnen(grund());
      await page.getByText("Video öffnen …").waitFor();
      await page.getByTestId("fusszeile").filter({ hasText: "Vesk 0.14.2 · linux/x86_64" }).waitFor();
      await page.getByText("Zuletzt geöffnet").waitFor();
      const fehlt = page.getByRole("button", { name: "Alt.mp4 · fehlt" });
      assert.equal(await fehlt.isDisabled(), true);
      assert.equal(await fehlt.getAttribute("title"), "Liegt nicht mehr unter /media/usb/Alt.mp4");
      assert.equal(await page.getByLabel("E-Mail").evaluate((e) => e === document.activeElement), true);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(ausgabe, "startschirm.png") });
      await page.close();
    });

    if (existsSync(path.join(produktion, "index.html"))) {
      await fall("Produktions-Build ohne Programm: Startschirm und Browser-Vorschau", async () => {
        const page = await kontext.newPage();
        await page.goto(`${seite.url}/dist/index.html`);
        await page.getByText("Video öffnen …").waitFor();
        await page.getByTestId("fusszeile").filter({ hasText: "Vesk (Browser-Vorschau)" }).waitFor();
        // no backend key is built in: sign-in says so
        await page.getByLabel("E-Mail").fill("a@b.test");
        await page.getByLabel("Passwort").fill("x");
        await page.getByRole("button", { name: "Anmelden", exact: true }).click();
        await page.getByTestId("anmelde-fehler").filter({ hasText: "Anmeldung nicht eingerichtet" }).waitFor();
        await page.close();
      });
    }

    await fall("Zuletzt geöffnet: wieder öffnen, aus der Liste nehmen, Fehler beim Öffnen", async () => {
      let page = await oeffnen(grund({ antworten: { lokal_wieder: LOKALE_DATEI, lokal_vergessen: null } }));
      await page.getByRole("button", { name: "Alt.mp4 · fehlt" }).waitFor();
      await page.getByTitle("Aus der Liste nehmen (die Datei, ihre Markierungen und Projekte bleiben)").nth(1).click();
      await page.getByRole("button", { name: "Alt.mp4 · fehlt" }).waitFor({ state: "detached" });
      assert.deepEqual(await aufrufe(page, "lokal_vergessen"), [{ mediaId: FEHLENDE_DATEI.id }]);
      await page.getByRole("button", { name: "Probe Freitag.mp4" }).click();
      await page.getByTestId("werkstatt-quelle").filter({ hasText: "Probe Freitag.mp4" }).waitFor();
      assert.deepEqual(await aufrufe(page, "lokal_wieder"), [{ mediaId: LOKALE_DATEI.id }]);
      await page.getByRole("button", { name: "Dateien", exact: true }).click();
      await page.getByText("Video öffnen …").waitFor();
      await page.close();

      page = await oeffnen(grund({ antworten: { lokal_oeffnen: { __fehler: "Registry schreiben: Datenträger voll" } } }));
      await page.getByText("Video öffnen …").click();
      await page.getByTestId("datei-fehler").filter({ hasText: "Registry schreiben: Datenträger voll" }).waitFor();
      await page.close();

      // a cancelled dialog is no failure and changes nothing
      page = await oeffnen(grund({ antworten: { lokal_oeffnen: null } }));
      await page.getByText("Video öffnen …").click();
      await page.waitForFunction(() => window.__FALSCH__.aufrufeVon("lokal_oeffnen").length === 1);
      assert.equal(await page.getByTestId("datei-fehler").count(), 0);
      assert.deepEqual(await aufrufe(page, "lokal_marks_laden"), []);
      await page.close();
    });

    await fall("Falsches Passwort", async () => {
      const page = await oeffnen(grund());
      await page.getByLabel("E-Mail").fill("  lehrerin@studio.test ");
      await page.getByLabel("Passwort").fill("falsch");
      await page.getByRole("button", { name: "Anmelden", exact: true }).click();
      await page.getByTestId("anmelde-fehler").filter({ hasText: "E-Mail oder Passwort stimmen nicht." }).waitFor();
      const anmeldung = backend.anfragen.filter((a) => a.pfad === "/auth/v1/token").at(-1);
      assert.equal(anmeldung.daten.email, "lehrerin@studio.test");
      assert.equal(anmeldung.kopf["x-client"], "plenvik/0.14.2");
      await page.close();
    });

    await fall("#ueber öffnet den Dialog, Escape schließt ihn; Menü-Ereignis öffnet ihn", async () => {
      const page = await oeffnen(grund(), "#ueber");
      const dialog = page.getByRole("dialog", { name: "Über Vesk" });
      await dialog.waitFor();
      await dialog.getByText("Version 0.14.2 · linux/x86_64").waitFor();
      await dialog.click({ position: { x: 20, y: 20 } });
      assert.equal(await dialog.isVisible(), true);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "hidden" });
      await page.evaluate(() => window.__FALSCH__.senden("ueber-zeigen", null));
      await dialog.waitFor();
      await page.mouse.click(5, 5);
      await dialog.waitFor({ state: "hidden" });
      await page.close();
    });

    await fall("Ohne Programm: Browser-Vorschau", async () => {
      const page = await oeffnen(grund({ antworten: { app_info: { __fehler: "Keine Verbindung zum Programm" } } }), "#ueber");
      await page.getByRole("dialog", { name: "Über Vesk" }).getByText("Browser-Vorschau").waitFor();
      await page.getByTestId("fusszeile").filter({ hasText: "Vesk (Browser-Vorschau)" }).waitFor();
      await page.close();
    });

    await fall("Update-Dialoge: keine neue Version, neue Version mit Installation", async () => {
      let page = await oeffnen(grund());
      await page.getByTestId("fusszeile").filter({ hasText: "Vesk 0.14.2" }).waitFor();
      assert.deepEqual(await aufrufe(page, "plugin:dialog|message"), []); // silent start check
      await page.getByRole("button", { name: "Nach Updates suchen" }).click();
      await page.waitForFunction(() => window.__FALSCH__.dialoge.length === 1);
      assert.deepEqual(await aufrufe(page, "plugin:dialog|message"), [{ text: "Du hast die neueste Version von Vesk.", title: "Kein Update", kind: "info" }]);
      await page.close();

      page = await oeffnen(
        grund({
          updateInfo: { version: "0.15.0", currentVersion: "0.14.2", body: "Schneller rendern." },
          dialogAntworten: ["Später", "Aktualisieren"],
          updateEreignisse: [
            { event: "Started", data: { contentLength: 2000 } },
            { event: "Progress", data: { chunkLength: 1000 } },
            { event: "Finished" },
          ],
        }),
      );
      // the silent start check asks too; "Später" leaves the footer alone
      await page.waitForFunction(() => window.__FALSCH__.dialoge.length === 1);
      const [frage] = await aufrufe(page, "plugin:dialog|message");
      assert.equal(frage.text, "Vesk 0.15.0 ist da (du hast 0.14.2).\n\nSchneller rendern.\n\nJetzt laden und neu starten?");
      assert.deepEqual(frage.buttons, { ok: "Aktualisieren", cancel: "Später" });
      await page.getByTestId("fusszeile").filter({ hasText: "Vesk 0.14.2 · linux/x86_64" }).waitFor();
      await page.evaluate(() => window.__FALSCH__.senden("update-suchen", null));
      await page.getByTestId("fusszeile").filter({ hasText: "Update installiert, Neustart …" }).waitFor();
      await page.waitForFunction(() => window.__FALSCH__.aufrufeVon("plugin:process|restart").length === 1);
      await page.close();
    });

    await fall("Anmelden → Studio wählen → Mediathek: Zahlen, Filter, Suche → lokales Video", async () => {
      const page = await oeffnen(grund({ antworten: { lokal_oeffnen: LOKALE_DATEI, lokal_marks_laden: [] } }));
      await page.getByLabel("E-Mail").fill("lehrerin@studio.test");
      await page.getByLabel("Passwort").fill("richtig-geheim");
      await page.getByRole("button", { name: "Anmelden", exact: true }).click();
      await page.getByText("Studio wählen").waitFor();
      const knoepfe = page.locator("section ul button");
      assert.deepEqual(await knoepfe.allInnerTexts(), ["Ballettschule Ahorn\nAdmin", "Salsa Süd\nLehrer"]);
      await page.getByRole("button", { name: /Salsa Süd/ }).click();
      await page.getByRole("heading", { name: "Mediathek" }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("plenvik.mandant")), "t-salsa");

      const videos = daten.videos["t-salsa"];
      const anzahl = page.getByTestId("anzahl");
      await anzahl.filter({ hasText: `${videos.length} von ${videos.length} Videos` }).waitFor();
      // the marks arrive in batches of 60; the chips count them once all are in
      await page.waitForFunction(() => document.querySelectorAll("[data-testid=kachel] span.bg-blue-600").length > 0);
      const markBatches = plattform.anfragen.filter((a) => a.pfad === "/api/media/clip-marks");
      assert.deepEqual(markBatches.map((a) => decodeURIComponent(a.suche).split(",").length), [60, 4]);
      for (const a of plattform.anfragen) {
        assert.match(a.kopf.authorization, /^Bearer ey/);
        assert.equal(a.kopf["x-tenant-id"], "t-salsa");
        assert.equal(a.kopf["content-type"], "application/json");
      }

      const chip = (k) => page.locator(`[data-filter=${k}]`);
      const mitMarks = new Set(Object.keys(daten.marks));
      const id = (v) => v.source_media_id || v.media_id;
      const zustand = (v) => (v.skipped_at ? "aussortiert" : v.status === "published" ? "veroeffentlicht" : v.visible_by_level ? "stufe" : "inbox");
      const erwartet = {
        alle: videos.length,
        inbox: videos.filter((v) => zustand(v) === "inbox").length,
        werbung: videos.filter((v) => v.marketing_approved_at || mitMarks.has(id(v))).length,
        aussortiert: videos.filter((v) => zustand(v) === "aussortiert").length,
      };
      for (const [k, n] of Object.entries(erwartet)) assert.match(await chip(k).innerText(), new RegExp(` ${n}$`), k);

      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(ausgabe, "mediathek.png") });

      await chip("aussortiert").click();
      await anzahl.filter({ hasText: `${erwartet.aussortiert} von ${videos.length} Videos` }).waitFor();
      await page.getByLabel("nur mit Markierung").check();
      const beides = videos.filter((v) => zustand(v) === "aussortiert" && mitMarks.has(id(v))).length;
      await anzahl.filter({ hasText: `${beides} von ${videos.length} Videos` }).waitFor();
      await chip("alle").click();
      await page.getByLabel("nur mit Markierung").uncheck();
      await page.getByPlaceholder("Titel, Kurs, Stufe, Datum …").fill("märz");
      const maerz = videos.filter((v) => new Date(v.recorded_at ?? v.created_at).getMonth() === 2).length;
      await anzahl.filter({ hasText: `${maerz} von ${videos.length} Videos` }).waitFor();
      await page.getByPlaceholder("Titel, Kurs, Stufe, Datum …").fill("gibt es nicht");
      await page.getByText("Keine Videos.").waitFor();
      await page.getByText("Filter zurücksetzen").click();
      await anzahl.filter({ hasText: `${videos.length} von ${videos.length} Videos` }).waitFor();

      // the one video without any media id cannot be opened
      assert.equal(await page.locator('[data-testid=kachel][title="Keine Mediathek-Datei verknüpft"]').count(), 1);

      await page.getByRole("button", { name: "Video vom Rechner …" }).click();
      await page.getByTestId("werkstatt-quelle").filter({ hasText: "Probe Freitag.mp4" }).waitFor();
      assert.deepEqual(await aufrufe(page, "lokal_oeffnen"), [{ art: "video" }]);
      assert.deepEqual(await aufrufe(page, "lokal_marks_laden"), [{ mediaId: LOKALE_DATEI.id }]);
      await page.getByRole("button", { name: "Mediathek", exact: true }).click();
      await page.getByRole("heading", { name: "Mediathek" }).waitFor();

      // hovering a tile starts the preview from the local copy when there is one
      const kachel = page.locator("[data-testid=kachel]").first();
      await kachel.hover();
      await kachel.locator("video").waitFor({ state: "attached" });
      await page.waitForFunction(() => window.__FALSCH__.aufrufeVon("quelle_vorhanden").length > 0);
      const [vorhanden] = await aufrufe(page, "quelle_vorhanden");
      assert.deepEqual(vorhanden, { mediaId: videos[0].source_media_id ?? videos[0].media_id, url: videos[0].public_url });
      await page.mouse.move(1, 400);
      await kachel.locator("video").waitFor({ state: "detached" });

      // a platform video opens the workshop with its marks
      await page.locator("[data-testid=kachel]").first().click();
      await page.getByTestId("werkstatt-quelle").waitFor();
      await page.getByRole("button", { name: "Mediathek", exact: true }).click();

      // sign-out returns to the start screen and forgets the studio
      await page.getByRole("button", { name: "Abmelden" }).click();
      await page.getByText("Video öffnen …").waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("plenvik.mandant")), null);
      await page.close();
    });

    await fall("Kachel-Vorschau spielt die lokale Kopie und springt durch die Markierungen", async () => {
      const page = await oeffnen(grund({ antworten: { quelle_vorhanden: { media_id: "x", pfad: "/medien/probe.webm", groesse: 1 } }, assetBasis: seite.url }));
      await page.getByLabel("E-Mail").fill("lehrerin@studio.test");
      await page.getByLabel("Passwort").fill("richtig-geheim");
      await page.getByRole("button", { name: "Anmelden", exact: true }).click();
      await page.getByRole("button", { name: /Salsa Süd/ }).click();
      await page.getByRole("heading", { name: "Mediathek" }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll("[data-testid=kachel] span.bg-blue-600").length > 0);
      // "Walzer — Abend 4": marks 30–45 s and 90–105 s in a 100 s video
      const kachel = page.locator("[data-testid=kachel]").filter({ has: page.getByText("Walzer — Abend 4", { exact: true }) });
      await kachel.hover();
      const video = kachel.locator("video");
      await video.waitFor({ state: "attached" });
      assert.equal(await video.getAttribute("src"), `${seite.url}/medien/probe.webm`);
      assert.equal(await video.evaluate((v) => v.muted && !v.loop), true);
      await video.evaluate((v) => new Promise((fertig) => { const p = () => (!v.paused && v.currentTime >= 30 && v.currentTime < 45 ? fertig() : setTimeout(p, 50)); p(); }));
      // the preview time and the marks bar appear
      await kachel.getByText(/^0:3\d \/ 1:40$/).waitFor();
      // past the first mark's end → the second mark
      await video.evaluate((v) => { v.currentTime = 44.8; });
      await video.evaluate((v) => new Promise((fertig) => { const p = () => (v.currentTime >= 90 ? fertig() : setTimeout(p, 50)); p(); }));
      // the video ends inside the second mark → back to the first
      await video.evaluate((v) => { v.currentTime = 99.7; });
      await video.evaluate((v) => new Promise((fertig) => { const p = () => (v.currentTime >= 30 && v.currentTime < 45 && !v.paused ? fertig() : setTimeout(p, 50)); p(); }));
      await page.mouse.move(1, 400);
      await video.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Abmelden" }).click();
      await page.getByText("Video öffnen …").waitFor();
      await page.close();
    });

    await fall("Mediathek-Fehler der Plattform wird angezeigt; Neu laden versucht es wieder", async () => {
      plattform.fehler.set("GET /api/kurse/videos", { status: 500, body: { error: "Datenbank schläft" } });
      const page = await oeffnen(grund());
      await page.getByLabel("E-Mail").fill("lehrerin@studio.test");
      await page.getByLabel("Passwort").fill("richtig-geheim");
      await page.getByRole("button", { name: "Anmelden", exact: true }).click();
      await page.getByRole("button", { name: /Salsa Süd/ }).click();
      await page.getByTestId("mediathek-fehler").filter({ hasText: "Mediathek konnte nicht geladen werden: Datenbank schläft" }).waitFor();
      plattform.fehler.clear();
      await page.getByRole("button", { name: "Neu laden" }).click();
      await page.getByTestId("anzahl").filter({ hasText: "65 von 65 Videos" }).waitFor();
      await page.close();
    });

    // ---- the timeline and the source strip on the editor screen (controller + fake bridge) ----
    const ZL_MARK = { id: "3c9e5f10-0000-4000-8000-00000000aa01", media_id: LOKALE_DATEI.id, start_sec: 10, end_sec: 40, title: "Drehung",
      description: null, audio_kind: null, sort_order: 0, clip_media_id: null };
    const ZL_SCHLAEGE = Array.from({ length: 200 }, (_, k) => k * 0.5);
    const kamera = () => ({ art: "fest", zoom: 1, stuetzpunkte: [] });
    // three pieces (a soft cut before the second), an overlay on track 2, original sound and music
    const ZL_PROJEKT = {
      version: 1, media_id: LOKALE_DATEI.id, mark_id: ZL_MARK.id, plenvik: { stuecke: [{ von: 10, bis: 40, aus: false }] },
      blende: { an: false, staerke: 18 }, zoom: { stuetzpunkte: [] }, ton: { original: false, musik_id: "m1", pegel: 0.7, taktgenau: false },
      geaendert_am: "2026-01-01T00:00:00.000Z",
      spuren: {
        eins: [
          { id: "s1", von: 10, bis: 18, tempo: 1, kamera: kamera(), uebergang: "hart" },
          { id: "s2", von: 30, bis: 36, tempo: 1, kamera: { art: "folgt", zoom: 1, stuetzpunkte: [] }, uebergang: "weich" },
          { id: "s3", von: 20, bis: 24, tempo: 0.5, kamera: kamera(), uebergang: "hart" },
        ],
        oben: [{ id: "s4", von: 60, bis: 63, tempo: 1, kamera: kamera(), spur: 2, anfang: "weich", ende: "hart", anker: "s2", quell: 32 }],
        musik: { ab: { anker: "s1", quell: 11 }, bis: null, liedAb: 0 },
        oton: [{ id: "s5", von: 80, bis: 84, pegel: 0.8, anfang: "hart", ende: "weich", anker: "s1", quell: 14 }],
      },
    };
    const werkstattAntworten = (projekt) => ({
      lokal_wieder: LOKALE_DATEI, lokal_marks_laden: [ZL_MARK], lokal_marks_speichern: null,
      quelle_laden: { media_id: LOKALE_DATEI.id, pfad: "/medien/probe.webm", groesse: 50000 },
      quelle_info: { fps: 5, breite: 64, hoehe: 36, dauer: 100, ton: false },
      projekt_laden: projekt, projekt_speichern: null, quelle_effekte_laden: null, quelle_effekte_speichern: null,
      takt_quelle: { beats: ZL_SCHLAEGE, downbeats: ZL_SCHLAEGE.filter((_, k) => k % 4 === 0) },
      spur_quelle_starten: { __fehler: "nicht in diesem Test" }, spur_quelle_stoppen: null,
    });
    async function werkstattOeffnen(projekt) {
      const page = await oeffnen(grund({ antworten: werkstattAntworten(projekt), assetBasis: seite.url }));
      await page.getByRole("button", { name: "Probe Freitag.mp4" }).click();
      await page.locator("[data-testid=zl-stueck]").first().waitFor();
      return page;
    }
    const gespeichert = (page) => page.evaluate(() => window.__FALSCH__.aufrufeVon("projekt_speichern").map((a) => a.args.projekt));
    const letzteSpuren = async (page) => (await gespeichert(page)).at(-1).spuren;
    const mitte = async (loc) => {
      const b = await loc.boundingBox();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2, b };
    };
    // the autosave writes 400 ms after the last edit: wait that out, then read what was saved last
    const gesetzt = async (page) => {
      await page.waitForTimeout(700);
      return letzteSpuren(page);
    };

    await fall("Zeitleiste: drei Stücke, weiche Kante, Überlagerung, O-Ton und Musik; Quellleiste mit Auswahl", async () => {
      const page = await werkstattOeffnen(ZL_PROJEKT);
      await page.locator("[data-testid=zl-stueck]").nth(3).waitFor();
      assert.deepEqual(await page.locator("[data-testid=zl-stueck]").evaluateAll((l) => l.map((e) => `${e.dataset.art}:${e.dataset.id}`)),
        ["oben:s4", "eins:s1", "eins:s2", "eins:s3"]);
      assert.deepEqual(await page.getByTestId("zl-schnitt").evaluateAll((l) => l.map((e) => e.dataset.uebergang)), ["weich", "hart"]);
      assert.equal(await page.getByTestId("zl-schnitt").first().getAttribute("title"), "Kante vor Stück 2: weich (Überblendung 0,5 s, mittig) · auf dem Schlag — Klick: Zoom aufs Gesicht");
      await page.getByTestId("zl-musik").waitFor();
      await page.getByTestId("zl-oton").filter({ hasText: "1:20,0–1:24,0 · 80 %" }).waitFor();
      await page.getByText("Clip 22,0 s").waitFor();
      // a source selection across the film, snapped to the beats
      const film = await mitte(page.locator("[data-zeile=film]"));
      const x = (t) => film.b.x + (t / 100) * film.b.width;
      await page.mouse.move(x(50.1), film.y);
      await page.mouse.down();
      await page.mouse.move(x(52), film.y, { steps: 4 });
      await page.mouse.move(x(53.9), film.y, { steps: 4 });
      await page.mouse.up();
      await page.getByTestId("ql-auswahltext").filter({ hasText: "Auswahl 50,0 s – 54,0 s (4,0 s)" }).waitFor();
      await page.locator("[data-testid=zl-stueck][data-id=s2]").click({ position: { x: 30, y: 30 } });
      await page.locator("[data-testid=zl-stueck][data-id=s2][data-gewaehlt]").waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(ausgabe, "zeitleiste.png") });
      await page.close();
    });

    await fall("Zeitleiste: Klick wählt nur; das einzige Stück nach Spur 2 nur als Kopie; Abbruch übernimmt; Auswahl nach Spur 2; Teilen und Zurück", async () => {
      const page = await werkstattOeffnen(null);
      // a new project is written at once
      const anfang = await gesetzt(page);
      assert.deepEqual(anfang.eins.map((s) => [s.von, s.bis]), [[10, 40]]);
      const s1 = page.locator("[data-testid=zl-stueck][data-id=s1]");

      // a click that moves under 4 px only selects
      let p = await mitte(s1);
      await page.mouse.move(p.x, p.y);
      await page.mouse.down();
      await page.mouse.move(p.x + 2, p.y + 2);
      await page.mouse.up();
      await page.locator("[data-testid=zl-stueck][data-id=s1][data-gewaehlt]").waitFor();
      await page.waitForTimeout(600);
      assert.equal((await gespeichert(page)).length, 1);

      // the only track-1 piece dropped on track 2: nothing; with Alt a copy
      const nachSpur2 = async (taste) => {
        p = await mitte(s1);
        await page.mouse.move(p.x, p.y);
        if (taste) await page.keyboard.down(taste);
        await page.mouse.down();
        await page.mouse.move(p.x + 10, p.y - 5, { steps: 2 });
        // track 3 opens once the drag is active: find track 2 now
        const r2 = await mitte(page.locator("[data-reihe='2']"));
        await page.mouse.move(p.x + 40, r2.y, { steps: 4 });
        await page.getByTestId("zl-ziel").waitFor();
        await page.mouse.up();
        if (taste) await page.keyboard.up(taste);
      };
      await nachSpur2(null);
      assert.deepEqual(await gesetzt(page), anfang, "das einzige Stück bleibt");
      await nachSpur2("Alt");
      let sp = await gesetzt(page);
      assert.equal(sp.eins.length, 1);
      assert.deepEqual(sp.oben.map((o) => [o.spur, o.von, o.bis]), [[2, 10, 40]]);
      const kopie = sp.oben[0].id;
      assert.notEqual(kopie, "s1");

      // a cancelled pointer ends an overlay drag like a release
      const ueber = page.locator(`[data-testid=zl-stueck][data-id=${kopie}]`);
      p = await mitte(ueber);
      const breite = (await page.getByTestId("zl-sicht").boundingBox()).width;
      await page.mouse.move(p.x, p.y);
      await page.mouse.down();
      await page.mouse.move(p.x - 60, p.y, { steps: 6 });
      await page.evaluate(() => window.dispatchEvent(new PointerEvent("pointercancel", { pointerId: 1, bubbles: true })));
      await page.mouse.up();
      sp = await gesetzt(page);
      assert.equal(sp.oben.length, 1);
      assert.ok(breite > 0);
      assert.notDeepEqual([sp.oben[0].anker, sp.oben[0].quell], ["s1", 11], "die Überlagerung ist gewandert");
      const nachAbbruch = sp;

      // the source selection dragged into track 2 becomes an overlay there
      const film = await mitte(page.locator("[data-zeile=film]"));
      const x = (t) => film.b.x + (t / 100) * film.b.width;
      await page.mouse.move(x(70.1), film.y);
      await page.mouse.down();
      await page.mouse.move(x(73.9), film.y, { steps: 5 });
      await page.mouse.up();
      // the hint is cut to its room at a word; the selection's ends stand first
      await page.getByTestId("ql-auswahltext").filter({ hasText: "Auswahl 70,0 s – 74,0 s" }).waitFor();
      const box = await mitte(page.getByTestId("ql-auswahl"));
      await page.mouse.move(box.x, box.y);
      await page.mouse.down();
      await page.mouse.move(box.x, box.y + 60, { steps: 3 });
      const r2 = await mitte(page.locator("[data-reihe='2']"));
      const sicht = await page.getByTestId("zl-sicht").boundingBox();
      await page.mouse.move(sicht.x + sicht.width * 0.05, r2.y, { steps: 5 });
      await page.getByTestId("zl-etikett").filter({ hasText: "1:10,0–1:14,0 · auf Spur 2 legen" }).waitFor();
      await page.mouse.up();
      sp = await gesetzt(page);
      const neu = sp.oben.find((o) => o.von === 70 && o.bis === 74);
      assert.ok(neu, JSON.stringify(sp.oben));
      assert.equal(neu.spur, 2);
      assert.equal(await page.getByTestId("ql-auswahl").count(), 0, "die Auswahl ist verbraucht");
      const vorDemTeilen = sp;
      assert.notDeepEqual(vorDemTeilen, nachAbbruch);

      // split at the playhead, then undo: the saved project is the one from before
      await s1.click({ position: { x: 20, y: 30 } });
      const lineal = await page.locator("[data-zeile=lineal]").boundingBox();
      const s1box = await s1.boundingBox();
      await page.mouse.click(s1box.x + s1box.width * 0.4, lineal.y + lineal.height / 2);
      // the ruler moves the playhead and keeps the selection
      await page.locator("[data-testid=zl-stueck][data-id=s1][data-gewaehlt]").waitFor();
      await page.getByRole("button", { name: "✂ Teilen (S)" }).click();
      assert.equal((await gesetzt(page)).eins.length, 2);
      await page.keyboard.press("Control+z");
      assert.deepEqual(await gesetzt(page), vorDemTeilen);

      // an empty part of a track row clears the selection
      const oton = await page.locator("[data-reihe=oton]").boundingBox();
      await page.mouse.click(oton.x + oton.width * 0.9, oton.y + oton.height / 2);
      await page.locator("[data-gewaehlt]").waitFor({ state: "detached" });
      await page.close();
    });

    await fall("Export: erzeugen mit Fortschritt, sichern, hochladen mit Poster und Mediathek-Zeile; Reiter und Zeitfeld", async () => {
      const QUELLE = "5b0e8d7c-1111-4222-8333-444455556666";
      const MARK = "8f3a0c1e-0000-4000-8000-000000000001";
      plattformClips[QUELLE] = [
        { id: "c0ffee00-0000-4000-8000-000000000001", name: "Drehung alt", created_at: "2025-03-01T10:00:00Z", mark_id: MARK, start_sec: 62.9, end_sec: 70, recipe: "demo" },
        { id: "c0ffee00-0000-4000-8000-000000000002", name: "Fremd", created_at: "2025-02-01T10:00:00Z", mark_id: null, recipe: "roh" },
      ];
      const ERGEBNIS = { mark_id: MARK, pfad: "/daten/clips/" + MARK + ".mp4", groesse: 3145728, dauer: 6.9666, breite: 1280, hoehe: 720, encoder: "libx264", maske_zweifel: [], maske_fehler: "Masken-Modell öffnen: Laufzeit nicht geladen" };
      const page = await oeffnen(grund({
        anmeldung: { email: "lehrerin@studio.test", passwort: "richtig-geheim" },
        mandant: { tenant_id: "t-salsa", tenant_name: "Salsa Süd", role_name: "tenant_teacher", is_active: true },
        antworten: { poster_erzeugen: "/daten/clips/" + MARK + ".jpg", datei_groesse: 4242, datei_sichern: "/home/lena/Clips/Drehung.mp4", im_finder_zeigen: null, im_browser_oeffnen: null },
      }), "&pruefstand=export");
      const protokoll = () => page.getByTestId("protokoll").innerText();
      // inspector of the second piece, tempo row open
      await page.getByTestId("kopf-titel").filter({ hasText: "Spur 1 · Stück 2" }).waitFor();
      await page.getByTestId("tempo").getByRole("button", { name: "½" }).click();
      await page.getByTestId("zeile-tempo").filter({ hasText: "½ Zeitlupe · 6,0 s" }).waitFor();
      await page.getByText("3,0 s der Quelle → 6,0 s im Clip").waitFor();
      await page.getByText("(Zwischenbilder ≈ 40 s)", { exact: false }).waitFor();
      assert.equal(await page.getByTestId("zeile-uebergang").getAttribute("data-art"), "gesetzt");
      await page.getByRole("button", { name: "‹" }).click();
      await page.getByTestId("zeile-uebergang").filter({ hasText: "Anfang des Clips" }).waitFor();
      assert.equal(await page.getByTestId("zeile-uebergang").isDisabled(), true);
      await page.screenshot({ path: path.join(ausgabe, "eigenschaften.png") });

      // render: the progress events drive the bar, the result box follows
      await page.evaluate(() => {
        window.__FALSCH__.antwort("clip_erzeugen", () => new Promise((fertig) => (window.__renderFertig = fertig)));
        window.__FALSCH__.antwort("datei_hochladen", (a) => {
          window.__FALSCH__.senden("hochladen-fortschritt", { schluessel: a.schluessel, geladen: 0, gesamt: 0 });
          window.__FALSCH__.senden("hochladen-fortschritt", { schluessel: a.schluessel, geladen: 5, gesamt: 10 });
          return 10;
        });
      });
      await page.getByTestId("exportieren").click();
      await page.getByTestId("clip-zeile").first().waitFor();
      assert.deepEqual(await page.getByTestId("clip-zeile").locator("span.font-semibold").allInnerTexts(), ["Drehung alt", "Fremd"]);
      assert.equal(await page.getByTestId("export-titel").getAttribute("placeholder"), "Gala.mp4 · Ausschnitt ab 1:02");
      await page.getByTestId("rendern").click();
      await page.getByRole("button", { name: "Rechnet …" }).waitFor();
      await page.waitForFunction(() => window.__FALSCH__.hoererZahl("clip-fortschritt") === 1 && window.__renderFertig);
      await page.evaluate((m) => {
        window.__FALSCH__.senden("clip-fortschritt", { mark_id: "andere", anteil: 0.9, text: "" });
        window.__FALSCH__.senden("clip-fortschritt", { mark_id: m, anteil: 0.37, text: "" });
      }, MARK);
      await page.getByTestId("fortschritt").filter({ hasText: "Schneiden … · 37 %" }).waitFor();
      await page.evaluate(() => window.__FALSCH__.senden("clip-fortschritt", { mark_id: "8f3a0c1e-0000-4000-8000-000000000001", anteil: 1, text: "" }));
      await page.getByTestId("fortschritt").filter({ hasText: "100 %" }).waitFor();
      await page.evaluate((e) => window.__renderFertig(e), ERGEBNIS);
      await page.getByRole("button", { name: "Clip neu erzeugen" }).waitFor();
      assert.match(await page.getByTestId("ergebnis-zeile").innerText(), /^3 MB · Software · \d+,\d s gerechnet$/);
      // what the render could not compute stands beside the result
      assert.equal(await page.getByTestId("ergebnis-fehlt").innerText(),
        "Maske nicht gerechnet: Masken-Modell öffnen: Laufzeit nicht geladen — die Unschärfe folgt nur der Schärfe-Spur");
      await page.getByTestId("ergebnis").screenshot({ path: path.join(ausgabe, "ergebnis-maske-fehlt.png") });
      assert.equal(await page.evaluate(() => window.__FALSCH__.hoererZahl("clip-fortschritt")), 0);
      const auftrag = (await aufrufe(page, "clip_erzeugen"))[0].auftrag;
      assert.equal(auftrag.mark_id, MARK);
      assert.equal(auftrag.quelle_pfad, "/home/lena/Videos/Gala.mp4");
      assert.match(await protokoll(), /vorschau Fertiger Clip asset:\/\/localhost\/.*\?v=3145728/);
      await page.getByTestId("warnung").filter({ hasText: 'Hochladen legt einen zweiten Clip an, der alte bleibt in der Mediathek („Drehung alt" vom 01.03.2025, 11:00).' }).waitFor();

      // save as a file: the title field names the file
      await page.getByTestId("export-titel").fill("Drehung Finale");
      await page.getByTestId("sichern").click();
      await page.getByTestId("gesichert").filter({ hasText: "Gesichert: /home/lena/Clips/Drehung.mp4" }).waitFor();
      assert.deepEqual(await aufrufe(page, "datei_sichern"), [{ pfad: ERGEBNIS.pfad, vorschlag: "Drehung Finale" }]);
      assert.match(await protokoll(), /titel 8f3a0c1e-0000-4000-8000-000000000001 "Drehung Finale"/);

      // upload: poster, presign, clip, poster, finalize against the platform stand-in
      await page.getByTestId("hochladen-knopf").click();
      await page.getByTestId("hochgeladen").filter({ hasText: "In der Mediathek: Drehung Finale" }).waitFor();
      assert.deepEqual((await aufrufe(page, "datei_hochladen")).map((a) => [a.url, a.contentType, a.schluessel]), [
        ["https://ablage.invalid/clip", "video/mp4", "clip"], ["https://ablage.invalid/poster", "image/jpeg", "poster"],
      ]);
      const presign = plattform.anfragen.filter((a) => a.pfad === "/api/media/clip-upload/presign").at(-1);
      assert.deepEqual(presign.daten, { mark_id: MARK, file_size: 3145728, poster_size: 4242 });
      const fin = plattform.anfragen.filter((a) => a.pfad === "/api/media/clip-upload/finalize").at(-1);
      assert.deepEqual(Object.keys(fin.daten), ["mark_id", "key", "poster_key", "width", "height", "duration", "size", "keep_original_audio", "music", "focus", "renderer", "segments", "title"]);
      assert.equal(fin.daten.duration, 6.97);
      assert.equal(fin.daten.title, "Drehung Finale");
      assert.equal(fin.kopf["x-tenant-id"], "t-salsa");
      assert.match(await protokoll(), /hochgeladen 8f3a0c1e-0000-4000-8000-000000000001 [0-9a-f-]{36}/);
      assert.equal(await page.evaluate(() => window.__FALSCH__.hoererZahl("hochladen-fortschritt")), 0);
      await page.screenshot({ path: path.join(ausgabe, "export-blatt.png") });

      // a failing presign (404 without a text) gives the missing-routes text
      plattform.fehler.set("POST /api/media/clip-upload/presign", { status: 404, body: "" });
      await page.getByRole("button", { name: "Clip neu erzeugen" }).click();
      await page.waitForFunction(() => window.__renderFertig && window.__FALSCH__.hoererZahl("clip-fortschritt") === 1);
      await page.evaluate((e) => window.__renderFertig(e), { ...ERGEBNIS, groesse: 3145729 });
      await page.getByTestId("hochladen-knopf").click();
      await page.getByTestId("hochladen-fehler").filter({ hasText: "Die Upload-Routen fehlen noch in Tarvelo (clip-upload/presign)" }).waitFor();
      plattform.fehler.clear();

      // Escape closes the sheet; its state stays
      await page.keyboard.press("Escape");
      await page.getByTestId("export-rahmen").waitFor({ state: "hidden" });
      await page.getByTestId("exportieren").click();
      await page.getByTestId("hochladen-fehler").waitFor();
      await page.keyboard.press("Escape");

      // tabs: Escape keeps the title, blanks only clear it
      const reiter = page.getByTestId("reiter");
      await reiter.first().dblclick();
      await page.getByTestId("reiter-umbenennen").fill("Nie");
      await page.getByTestId("reiter-umbenennen").press("Escape");
      await reiter.first().filter({ hasText: "Drehung" }).waitFor();
      assert.doesNotMatch(await protokoll(), /umbenennen/);
      await reiter.first().dblclick();
      await page.getByTestId("reiter-umbenennen").fill("   ");
      await page.getByTestId("reiter-umbenennen").press("Enter");
      await reiter.first().filter({ hasText: "Clip 1" }).waitFor();
      assert.match(await protokoll(), /umbenennen 8f3a0c1e-0000-4000-8000-000000000001 ""/);
      await reiter.nth(1).dblclick();
      await page.getByTestId("reiter-umbenennen").fill("  ");
      await page.getByTestId("reiter-umbenennen").press("Enter");
      assert.equal((await protokoll()).match(/umbenennen/g).length, 1);

      // time field: 1:99 is refused, 1:02,5 beyond the maximum jumps to it, 0:03.15 is frame 15
      await page.getByTestId("zeitfeld").click();
      await page.getByTestId("zeitfeld-eingabe").fill("1:99");
      await page.getByTestId("zeitfeld-eingabe").press("Enter");
      assert.match(await page.getByTestId("zeitfeld-eingabe").getAttribute("title"), /^Nicht lesbar/);
      await page.getByTestId("zeitfeld-eingabe").fill("1:02,5");
      await page.getByTestId("zeitfeld-eingabe").press("Enter");
      await page.getByTestId("zeit").filter({ hasText: "7.1" }).waitFor();
      await page.getByTestId("zeitfeld").click();
      await page.getByTestId("zeitfeld-eingabe").fill("0:03.15");
      await page.getByTestId("zeitfeld-eingabe").press("Enter");
      await page.getByTestId("zeit").filter({ hasText: String(105.5 / 30) }).waitFor();
      await page.close();
    });
  } finally {
    await kontext.close();
    rmSync(profil, { recursive: true, force: true });
    seite.server.close();
    await backend.schliessen();
    await plattform.schliessen();
  }

  const fehler = ergebnisse.filter(([, e]) => e);
  console.log(`${ergebnisse.length - fehler.length} von ${ergebnisse.length} Browsertests bestanden; Bilder in ${ausgabe}`);
  process.exit(fehler.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
