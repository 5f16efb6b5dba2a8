// End-to-end test of signing in with the real shell under Xvfb, driven through WebKitWebDriver:
// the shell build `vesk_anmeldung_e2e` embeds a page built with the loopback stand-ins' addresses
// (backend over plain http on the development-backend host, platform over https through the
// shell's own fetch, its certificate trusted through VESK_TEST_CA).
// Usage: node anmeldung_e2e.mjs <vesk_anmeldung_e2e binary> <backend port> <platform port>
// Checks: the start screen shows; a sign-in with the stand-in's login reaches the studio choice;
// choosing a studio opens the media library with that studio's videos from the platform stand-in.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { anmelden, pruefliste, sitzung, tempOrdner, testzertifikat, treiberStarten, warten } from "./werkzeug.mjs";

const hier = path.dirname(fileURLToPath(import.meta.url));
const { backendStarten, plattformStarten, beispielDaten } = await import(path.join(hier, "../../web/tests/standins.mjs"));

const vesk = path.resolve(process.argv[2] ?? "build/bin/vesk_anmeldung_e2e");
const backendPort = Number(process.argv[3] ?? 28471);
const plattformPort = Number(process.argv[4] ?? 28472);
const tmp = tempOrdner("anmeldung");
const { pruefen, ausnahme, ende } = pruefliste();

// ---- stand-ins --------------------------------------------------------------------------------
testzertifikat(tmp);
const daten = beispielDaten();
const benutzer = daten.benutzer[0];
const backend = await backendStarten(daten, { port: backendPort });
const plattform = await plattformStarten({ backend, ...daten }, { port: plattformPort,
  tls: { cert: fs.readFileSync(path.join(tmp, "c.pem")), key: fs.readFileSync(path.join(tmp, "k.pem")) } });

// ---- WebDriver --------------------------------------------------------------------------------
const treiber = await treiberStarten({ XDG_DATA_HOME: path.join(tmp, "daten"), XDG_CONFIG_HOME: path.join(tmp, "konfig"),
  VESK_TEST_CA: path.join(tmp, "c.pem"), VESK_PLATTFORM_HOST: `127.0.0.1:${plattformPort}`,
  VESK_DEV_BACKEND_HOST: `127.0.0.1:${backendPort}`,
  // no update host: the silent start check must not leave the machine
  VESK_UPDATE_ENDPOINT: `https://127.0.0.1:${plattformPort}/kein-update.json` });

try {
  const s = await sitzung(treiber.wd, vesk);
  const { skript, textAbwarten, klicken } = s;

  // ---- start screen ---------------------------------------------------------------------------
  pruefen(await textAbwarten("Mit deinem Tarvelo-Konto anmelden"), "Startschirm mit der Anmeldekarte");
  pruefen(await textAbwarten("0.14.2"), "Fuß zeigt die Version aus app_info");

  // ---- sign-in → studio choice ----------------------------------------------------------------
  await anmelden(s, benutzer);
  pruefen(await textAbwarten("Studio wählen"), "Anmeldung am Backend-Stand-in erreicht die Studiowahl");
  const anmeldungen = backend.anfragen.filter((a) => a.methode === "POST" && a.pfad === "/auth/v1/token");
  pruefen(anmeldungen.length === 1, `eine Passwort-Anmeldung am Backend-Stand-in (${anmeldungen.length})`);
  const studios = await skript("return [...document.querySelectorAll('section ul button')].map((b) => b.innerText.trim())");
  pruefen(JSON.stringify(studios) === JSON.stringify(["Ballettschule Ahorn\nAdmin", "Salsa Süd\nLehrer"]),
    `Studios aus get_user_tenants: ${JSON.stringify(studios)}`);

  // ---- media library from the platform stand-in (through the shell's fetch) --------------------
  await klicken("//section//ul//button[contains(., 'Salsa Süd')]");
  const videos = daten.videos["t-salsa"];
  pruefen(await textAbwarten(`${videos.length} von ${videos.length} Videos`), `Mediathek zeigt ${videos.length} Videos des Studios`);
  pruefen(await textAbwarten(videos[0].title), `Kachel des ersten Videos: ${videos[0].title}`);
  const kacheln = await skript("return document.querySelectorAll('[data-testid=kachel]').length");
  pruefen(kacheln === videos.length, `${kacheln} Kacheln`);
  const mitMarks = videos.filter((v) => v.media_id && daten.marks[v.media_id]).length;
  let marken = 0;
  for (let i = 0; i < 100 && marken !== mitMarks; i++, await warten(100)) {
    marken = await skript("return document.querySelectorAll('[data-testid=kachel] span.bg-blue-600').length");
  }
  pruefen(marken === mitMarks, `Markierungen aus den Batches erreichen die Kacheln (${marken} von ${mitMarks})`);
  const abrufe = plattform.anfragen.filter((a) => a.pfad === "/api/kurse/videos");
  pruefen(abrufe.length > 0 && abrufe.every((a) => a.kopf["x-tenant-id"] === "t-salsa" && /^Bearer ./.test(a.kopf.authorization ?? "")),
    `Plattform-Anfragen mit Token und Studio: ${abrufe.length}`);
  await s.ende();
} catch (e) {
  ausnahme(e);
} finally {
  await treiber.beenden();
  backend.schliessen();
  plattform.schliessen();
  fs.rmSync(tmp, { recursive: true, force: true });
}
ende();
