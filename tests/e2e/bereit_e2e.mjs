// The page-ready line of the real vesk under Xvfb, without WebDriver: started as a user starts it,
// the program writes "[seite] bereit nach <n> ms (Fußzeile mit Version)" exactly once, and a
// SIGTERM afterwards ends it through the page's close handshake. With HOME and the XDG folders in
// an empty temporary folder, everything the run wrote (the web engine's storage and cache among
// it) lies inside the program's data and configuration folders, Mesa's shader cache in web/gl-cache
// without a message that it was turned off. Beside the start-up the program
// removes what renders of a killed earlier run left in clips/, and only that: a finished clip, a
// foreign file and a temporary file that another running program holds (here `flock`) stay.
// Usage: node bereit_e2e.mjs <vesk binary>
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { pruefliste, tempOrdner, warten } from "./werkzeug.mjs";

const vesk = path.resolve(process.argv[2] ?? "build/bin/vesk");
const tmp = tempOrdner("bereit");
const { fehler, pruefen, ausnahme, ende } = pruefliste();
const BEREIT = /^\[seite\] bereit nach (\d+) ms \(Fußzeile mit Version\)$/;

const home = path.join(tmp, "home");
fs.mkdirSync(home);
const ORDNER = [path.join("daten", "de.tarvelo.plenvik"), path.join("konfig", "de.tarvelo.plenvik")];

// Every path below `ordner` that lies outside the program's two folders, apart from the folders
// above them and the (empty) home folder made here.
function ausserhalb(ordner) {
  const aus = [];
  const gehen = (rel) => {
    for (const e of fs.readdirSync(path.join(ordner, rel), { withFileTypes: true })) {
      const r = path.join(rel, e.name);
      if (ORDNER.includes(r)) continue;
      const oben = r === "home" || ORDNER.some((o) => o.startsWith(r + path.sep));
      if (e.isDirectory() && !oben) aus.push(r + "/");
      if (e.isDirectory()) gehen(r);
      else if (!oben) aus.push(r);
    }
  };
  gehen("");
  return aus;
}

const clips = path.join(tmp, ORDNER[0], "clips");
fs.mkdirSync(clips, { recursive: true });
const MARK = "5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b";
const tot = [`${MARK}.teil-0123456789abcdef.mp4`, `${MARK}.teil-0123456789abcdef.roh`, `${MARK}.teil-fedcba9876543210.graph`];
const bleibt = [`${MARK}.mp4`, `${MARK}.teil-0123456789abcdef.mp4.teil`, "notizen.teil-0123456789abcdef.mp4"];
const gehalten = `${MARK}.teil-1111111111111111.roh`;
for (const name of [...tot, ...bleibt, gehalten]) fs.writeFileSync(path.join(clips, name), "halb");
const halter = spawn("flock", ["--exclusive", "--no-fork", path.join(clips, gehalten), "sleep", "600"], { stdio: "ignore" });
const halterEnde = () => {
  try {
    halter.kill("SIGKILL");
  } catch {
    // already gone
  }
};
process.once("exit", halterEnde);
for (let i = 0; i < 100; i++) {
  // flock(1) holds the lock once it has become its command
  if (fs.existsSync(`/proc/${halter.pid}/cmdline`) && fs.readFileSync(`/proc/${halter.pid}/cmdline`, "utf8").startsWith("sleep")) break;
  await warten(20);
}

const prozess = spawn(vesk, [], {
  env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(tmp, "daten"), XDG_CONFIG_HOME: path.join(tmp, "konfig"),
    XDG_CACHE_HOME: path.join(tmp, "cache"), XDG_STATE_HOME: path.join(tmp, "zustand"),
    VESK_UPDATE_ENDPOINT: "https://127.0.0.1:9/latest.json" },
  stdio: ["ignore", "ignore", "pipe"],
  detached: true,
});
const zeilen = [];
let rest = "";
prozess.stderr.setEncoding("utf8");
prozess.stderr.on("data", (d) => {
  const teile = (rest + d).split("\n");
  rest = teile.pop();
  zeilen.push(...teile);
});
const beendet = new Promise((r) => prozess.on("exit", (code, signal) => r({ code, signal })));
const gruppeToeten = () => {
  try {
    process.kill(-prozess.pid, "SIGKILL");
  } catch {
    // already gone
  }
};
process.once("exit", gruppeToeten);

try {
  const bereit = () => zeilen.filter((z) => z.startsWith("[seite] bereit"));
  for (let i = 0; i < 900 && bereit().length === 0 && prozess.exitCode === null; i++) await warten(100);
  const erste = bereit()[0] ?? "";
  const m = erste.match(BEREIT);
  pruefen(m !== null && Number(m[1]) > 0, `Bereit-Zeile: ${erste || "(keine)"}`);
  await warten(2000);  // a late second report (another render of the footer) would show here
  pruefen(bereit().length === 1, `genau eine Bereit-Zeile: ${bereit().length}`);
  const da = (name) => fs.existsSync(path.join(clips, name));
  pruefen(tot.every((name) => !da(name)), `Reste eines getöteten Renders entfernt: ${tot.filter(da).join(", ") || "—"}`);
  pruefen([...bleibt, gehalten].every(da), `alles andere bleibt: ${[...bleibt, gehalten].filter((n) => !da(n)).join(", ") || "—"}`);
  pruefen(zeilen.includes("[clips] 3 Rest(e) abgebrochener Renders gelöscht"), "eine Zeile über die gelöschten Reste");
  prozess.kill("SIGTERM");
  const aus = await Promise.race([beendet, warten(10000).then(() => null)]);
  pruefen(aus !== null && aus.code === 0, `SIGTERM beendet das Programm: ${JSON.stringify(aus)}`);
  const fremd = ausserhalb(tmp);
  pruefen(fremd.length === 0, `nichts außerhalb der Daten- und Konfigurationsordner: ${fremd.join(", ") || "—"}`);
  const web = path.join(tmp, ORDNER[0], "web");
  pruefen(fs.existsSync(path.join(web, "daten")) && fs.existsSync(path.join(web, "cache")),
    "Speicher und Cache der Web-Ansicht im Datenordner");
  // a first start: the shader cache's folder is there, and Mesa did not turn its cache off
  const shader = zeilen.filter((z) => z.includes("shader cache"));
  pruefen(fs.statSync(path.join(web, "gl-cache"), { throwIfNoEntry: false })?.isDirectory() === true && shader.length === 0,
    `Shader-Cache in web/gl-cache (${shader.join(" | ") || "keine Meldung"})`);
} catch (e) {
  ausnahme(e);
} finally {
  if (fehler.length > 0) console.error(zeilen.join("\n"));
  gruppeToeten();
  halterEnde();
  fs.rmSync(tmp, { recursive: true, force: true });
}
ende();
