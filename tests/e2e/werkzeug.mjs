// Shared pieces of the end-to-end scripts: the check list, waiting, free ports, a self-signed
// loopback certificate, and a small WebDriver client of our own (plain HTTP JSON) talking to a
// WebKitWebDriver started here.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export const warten = (ms) => new Promise((r) => setTimeout(r, ms));

export const freierPort = () =>
  new Promise((res) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });

// A fresh folder `vesk-<name>-…` under the system's temporary folder.
export const tempOrdner = (name) => fs.mkdtempSync(path.join(os.tmpdir(), `vesk-${name}-`));

// Checks print one line each; `ausnahme(e)` counts something thrown as a failed check; `ende()`
// exits 1 when any failed.
export function pruefliste() {
  const fehler = [];
  return {
    fehler,
    pruefen(bedingung, text) {
      console.log(`${bedingung ? "ok  " : "FEHL"} ${text}`);
      if (!bedingung) fehler.push(text);
    },
    ausnahme(e) {
      fehler.push(String(e && e.stack ? e.stack : e));
      console.error(e);
    },
    ende() {
      if (fehler.length > 0) {
        console.error(`${fehler.length} Prüfung(en) gescheitert`);
        process.exit(1);
      }
      console.log("alle Prüfungen bestanden");
      process.exit(0);
    },
  };
}

// Writes k.pem and c.pem for 127.0.0.1 into `ordner`.
export function testzertifikat(ordner) {
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path.join(ordner, "k.pem"),
    "-out", path.join(ordner, "c.pem"), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
    { stdio: "ignore" });
}

// Ends a process group: SIGTERM, up to 5 s for it to go, then SIGKILL. The group is gone when
// this resolves.
async function gruppeBeenden(gruppe) {
  const lebt = () => {
    try {
      process.kill(-gruppe, 0);
      return true;
    } catch {
      return false;
    }
  };
  const senden = (signal) => {
    try {
      process.kill(-gruppe, signal);
    } catch {
      // already gone
    }
  };
  senden("SIGTERM");
  for (let i = 0; i < 50 && lebt(); i++) await warten(100);
  if (!lebt()) return;
  senden("SIGKILL");
  for (let i = 0; i < 50 && lebt(); i++) await warten(100);
}

// Starts WebKitWebDriver with `env` on top of this process's environment and waits until it answers.
// The driver runs in a process group of its own, together with every program it starts (the
// shell under test): `beenden()` ends the whole group, also when a session was never closed, and
// so does an interrupted script (SIGINT, SIGTERM, SIGHUP).
// Every download address points at a closed local port unless a test serves one itself: no run
// reaches the internet, also not through a fallback source.
const NIRGENDS = "https://127.0.0.1:9";
const OHNE_NETZ = { VESK_UPDATE_ENDPOINT: `${NIRGENDS}/kein-update.json`, VESK_MODELL_HOST: NIRGENDS,
  VESK_MODELL_HUB: NIRGENDS, VESK_TAKT_AUSWEICH: NIRGENDS };

export async function treiberStarten(env, { kerne = null } = {}) {
  const port = await freierPort();
  // with `kerne` the driver and the program it starts run on those processors only
  const [befehl, ...argumente] = [...(kerne ? ["taskset", "-c", kerne.join(",")] : []), "WebKitWebDriver", `--port=${port}`];
  const prozess = spawn(befehl, argumente, {
    env: { ...process.env, ...OHNE_NETZ, ...env },
    stdio: ["ignore", "inherit", "inherit"],
    detached: true,
  });
  const gruppe = prozess.pid;
  let beendet = null;
  let fertig = false;
  const beenden = () => (beendet ??= gruppeBeenden(gruppe).then(() => void (fertig = true)));
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.once(signal, () => {
      beenden().finally(() => process.exit(1));
    });
  }
  process.once("exit", () => {
    // Last resort when the script leaves without awaiting `beenden()`: no waiting possible here.
    if (fertig) return;
    try {
      process.kill(-gruppe, "SIGKILL");
    } catch {
      // already gone
    }
  });
  const basis = `http://127.0.0.1:${port}`;
  async function wd(methode, pfad, koerper) {
    // A driver that stops answering (a stuck web process) fails the step by name instead of
    // running into ctest's limit.
    const a = await fetch(basis + pfad, { method: methode, headers: { "Content-Type": "application/json" },
      body: koerper === undefined ? undefined : JSON.stringify(koerper), signal: AbortSignal.timeout(150000) })
      .catch((e) => { throw new Error(`${methode} ${pfad}: keine Antwort des Treibers (${e.name})`); });
    const j = await a.json();
    if (!a.ok) throw new Error(`${methode} ${pfad}: ${JSON.stringify(j.value)}`);
    return j.value;
  }
  for (let i = 0; ; i++) {
    try {
      await wd("GET", "/status");
      break;
    } catch (e) {
      if (i > 100) {
        await beenden();
        throw e;
      }
      await warten(100);
    }
  }
  return { wd, pid: prozess.pid, beenden };
}

// A small, busy machine: the last two processors this process may use (of one: that one), each
// kept busy by `jeKern` endless loops at normal priority. `kerne` goes to `laufen`/`treiberStarten`;
// `beenden()` ends the loops, and so does this process's end.
export function lastStarten(jeKern = 2) {
  const frei = execFileSync("taskset", ["-cp", String(process.pid)], { encoding: "utf8" }).split(":").pop().trim();
  const liste = frei.split(",").flatMap((teil) => {
    const [von, bis] = teil.split("-").map(Number);
    return Array.from({ length: (bis ?? von) - von + 1 }, (_, i) => von + i);
  });
  const kerne = liste.slice(-2);
  const schleifen = [];
  for (let i = 0; i < jeKern * kerne.length; i++)
    schleifen.push(spawn("taskset", ["-c", kerne.join(","), process.execPath, "-e", "for (;;) {}"], { stdio: "ignore" }));
  const beenden = () => {
    for (const p of schleifen) p.kill("SIGKILL");
  };
  process.once("exit", beenden);
  return { kerne, beenden };
}

// The processes WebKitWebDriver started (the program under test), by their ids.
export function kinderVon(pid) {
  const kinder = [];
  try {
    for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
      const text = fs.readFileSync(`/proc/${pid}/task/${t}/children`, "utf8").trim();
      if (text) kinder.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // the driver has gone
  }
  return kinder;
}

// File dialogs of the test build (`vesk_anmeldung_e2e`) are answered from a file: pass `env` to
// `treiberStarten`, then `setzen(pfad)` before the dialog opens (`setzen(null)`: cancelled).
export function dialogAntwort(ordner) {
  const datei = path.join(ordner, "dialog-antwort.txt");
  fs.writeFileSync(datei, "");
  return {
    env: { VESK_DIALOG_ANTWORT: datei },
    setzen: (pfad) => fs.writeFileSync(datei, pfad ? `${pfad}\n` : ""),
  };
}

// A WebDriver session on the program (`--automation`) with the usual helpers; `skriptMs` sets the
// driver's limit for one script (its own default is 30 s). `textAbwarten` prints the page's text
// when the text does not come.
export async function sitzung(wd, binary, { skriptMs } = {}) {
  const s = await wd("POST", "/session", { capabilities: { alwaysMatch: {
    "webkitgtk:browserOptions": { binary, args: ["--automation"] } } } });
  const id = s.sessionId;
  if (skriptMs !== undefined) await wd("POST", `/session/${id}/timeouts`, { script: skriptMs });
  const skript = (js, ...a) => wd("POST", `/session/${id}/execute/sync`, { script: js, args: a });
  const asynchron = (js, ...a) => wd("POST", `/session/${id}/execute/async`, { script: js, args: a });
  const text = () => skript("return document.body ? document.body.innerText : ''");
  async function bis(bedingung, ms = 30000) {
    const ende = Date.now() + ms;
    while (Date.now() < ende) {
      try {
        if (await bedingung()) return true;
      } catch {
        // the page is between states
      }
      await warten(100);
    }
    return false;
  }
  async function element(xpath) {
    const e = await wd("POST", `/session/${id}/element`, { using: "xpath", value: xpath });
    return Object.values(e)[0];
  }
  return {
    id, skript, asynchron, text, bis, element,
    async textAbwarten(gesucht, ms) {
      const ok = await bis(async () => (await text()).includes(gesucht), ms);
      if (!ok) console.log(`--- Seitentext ohne "${gesucht}":\n${await text().catch((e) => String(e))}\n---`);
      return ok;
    },
    klicken: async (xpath) => wd("POST", `/session/${id}/element/${await element(xpath)}/click`, {}),
    tippen: async (xpath, wert) => wd("POST", `/session/${id}/element/${await element(xpath)}/value`, { text: wert }),
    // A key as the page's window sees it (the editor listens on the window).
    taste: (key, mods = {}) => skript("window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ...arguments[1], bubbles: true }))", key, mods),
    bild: async (datei) => fs.writeFileSync(datei, Buffer.from(await wd("GET", `/session/${id}/screenshot`), "base64")),
    ende: () => wd("DELETE", `/session/${id}`).catch(() => undefined),
  };
}

// A test of the e2e build (`vesk_anmeldung_e2e`) in a temporary folder of its own: `daten`
// (XDG_DATA_HOME, the program's folder `plenvik` inside) and a config folder, file dialogs answered
// from a file (`dialog`), no update server reachable. Prepare media and models in
// the folders first, then `laufen(env, schritte)`: it starts WebKitWebDriver (`env` on top) and a
// session on `vesk`, runs `schritte(s, treiber)`, counts anything thrown as a failed check (with a
// screenshot to `fehlerBild` when given), and ends the session and the driver and removes the
// folder, also on failure. With `kerne` the program runs on those processors only.
export function buehne(name, vesk, liste) {
  const tmp = tempOrdner(name);
  const daten = path.join(tmp, "daten");
  const dialog = dialogAntwort(tmp);
  async function laufen(env, schritte, { fehlerBild, kerne } = {}) {
    const treiber = await treiberStarten({ XDG_DATA_HOME: daten, XDG_CONFIG_HOME: path.join(tmp, "konfig"),
      ...dialog.env, ...env }, { kerne });
    let s = null;
    try {
      s = await sitzung(treiber.wd, vesk);
      await schritte(s, treiber);
    } catch (e) {
      liste.ausnahme(e);
      if (fehlerBild) await s?.bild(fehlerBild).catch(() => undefined);
    } finally {
      await s?.ende();
      await treiber.beenden();
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  }
  return { tmp, daten, plenvik: path.join(daten, "de.tarvelo.plenvik"), dialog, laufen };
}

// The start screen's sign-in card filled in with `benutzer` (e-mail, password) and sent.
export async function anmelden(s, benutzer) {
  await s.tippen("//input[@type='email']", benutzer.email);
  await s.tippen("//input[@type='password']", benutzer.passwort);
  await s.klicken("//button[@type='submit']");
}

// The usual start of a script on the e2e build, called as
// `node <script> <vesk_anmeldung_e2e binary> [<test model folder>] [<screenshot folder>]` (the model
// folder only with `modelle`): the program, the folders, the check list and the script's `buehne`
// (`b`). The screenshot folder is created; with `bilderWahlfrei` it may be left off (`bilder` null).
export function skriptAnfang(name, { modelle = false, bilderWahlfrei = false } = {}) {
  const argumente = process.argv.slice(2);
  const vesk = path.resolve(argumente.shift() ?? "build/bin/vesk_anmeldung_e2e");
  const testmodelle = modelle ? path.resolve(argumente.shift() ?? "build/testmodelle") : null;
  const ordner = argumente.shift() ?? (bilderWahlfrei ? null : "build/e2e-bilder");
  const bilder = ordner ? path.resolve(ordner) : null;
  if (bilder) fs.mkdirSync(bilder, { recursive: true });
  const liste = pruefliste();
  return { vesk, testmodelle, bilder, liste, pruefen: liste.pruefen, ende: liste.ende, b: buehne(name, vesk, liste) };
}

// The road into the editor: the start screen, "Video öffnen …" answered with `video`, the editor
// open; with `masse` ("640 × 360") also the source's size shown. One check a step.
export async function videoOeffnen(s, dialog, video, pruefen, { masse } = {}) {
  pruefen(await s.textAbwarten("Video öffnen …"), "Startschirm");
  dialog.setzen(video);
  await s.klicken("//button[contains(., 'Video öffnen …')]");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=werkstatt]')")), "Editor geöffnet");
  if (masse) pruefen(await s.textAbwarten(masse), "Maße der Quelle");
}

// "Ganzes Video": the whole source becomes a mark with one piece on the timeline.
export async function ganzesVideoAlsStueck(s, pruefen) {
  await s.klicken("//button[@data-testid='ganzes-video']");
  pruefen(await s.bis(() => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length === 1")), "ein Stück");
}
