// Start-up of the real program as a user starts it: the time from starting the `vesk` process to
// its line "[seite] bereit …", which the shell writes once the page shows the footer with the
// version and the browser has painted it; then, a few seconds later with nothing to do, the memory
// of the whole process tree (vesk with WebKit's web and network processes, and whatever else it
// started): the sum of resident sizes and the sum of proportional sizes (shared pages split
// between the processes that map them, so libraries are not counted twice).
// The floor: `start_boden` next to the first program (or VESK_BODEN), a bare GTK 3 + WebKitGTK
// window that loads a tiny page and writes the same ready line the same way. It runs interleaved
// with the programs, and each program's start-up and idle PSS are given as the median of its
// per-round ratios to the floor's.
// Every round is a fresh process with the same data and settings folders, after one first start
// (window maximised, first-start marker written) that is reported on its own. Like a desktop
// session, the run has one session bus of its own for all starts (without one, GTK's accessibility
// bridge and WebKit would launch a bus per display that outlives the program); it ends with the run.
//   xvfb-run -a -s "-screen 0 1600x1000x24" taskset -c 4-7 node bench/start.mjs [build-bench/bin/vesk [other/vesk]]
// Each round starts every program once, alternating the order from round to round; with a second
// vesk the ratio of the first to the second is the median of the per-round ratios as well.
// VESK_RUNDEN rounds (default 7). Needs a display; no network (the update check goes to a closed
// loopback port).
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const programme = [path.resolve(process.argv[2] ?? "build-bench/bin/vesk")];
if (process.argv[3]) programme.push(path.resolve(process.argv[3]));
const boden = path.resolve(process.env.VESK_BODEN ?? path.join(path.dirname(programme[0]), "start_boden"));
const vesks = programme.length;  // the floor is the last program
programme.push(boden);
const runden = Math.max(1, Number(process.env.VESK_RUNDEN ?? 7));
const RUHE_MS = 3000;
const BEREIT = /^\[seite\] bereit nach (\d+) ms/;
const warten = (ms) => new Promise((r) => setTimeout(r, ms));

if (!process.env.DISPLAY) {
  console.error("start: kein DISPLAY (unter xvfb-run -a starten)");
  process.exit(2);
}
for (const vesk of programme) {
  if (!fs.existsSync(vesk)) {
    console.error(`start: ${vesk} fehlt`);
    process.exit(2);
  }
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-start-bench-"));

// The run's session bus: its address and the daemon's process id (the daemon forks away).
function busStarten() {
  const aus = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], {
    encoding: "utf8",
  }).trim().split("\n");
  return { adresse: aus[0], pid: Number(aus[1]) };
}
const bus = busStarten();

// Each program has data and settings folders of its own.
const umgebung = (nummer) => ({
  ...process.env,
  DBUS_SESSION_BUS_ADDRESS: bus.adresse,
  XDG_DATA_HOME: path.join(tmp, String(nummer), "daten"),
  XDG_CONFIG_HOME: path.join(tmp, String(nummer), "konfig"),
  VESK_UPDATE_ENDPOINT: "https://127.0.0.1:9/latest.json",
  GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX",
  LC_ALL: "C.UTF-8",
});

function lesen(datei) {
  try {
    return fs.readFileSync(datei, "utf8");
  } catch {
    return "";
  }
}

// The process and all its descendants, through /proc/<pid>/task/<tid>/children.
function baum(pid) {
  const alle = [pid];
  for (let i = 0; i < alle.length; i++) {
    let threads = [];
    try {
      threads = fs.readdirSync(`/proc/${alle[i]}/task`);
    } catch {
      continue;
    }
    for (const t of threads) {
      const kinder = lesen(`/proc/${alle[i]}/task/${t}/children`).trim();
      if (kinder) alle.push(...kinder.split(/\s+/).map(Number));
    }
  }
  return alle;
}

function kb(text, feld) {
  const m = text.match(new RegExp(`^${feld}:\\s+(\\d+) kB`, "m"));
  return m ? Number(m[1]) : 0;
}

// Processor seconds (user + system) the tree has used so far: on a busy machine the wall time to
// ready mostly waits for a core, this part does not.
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
function rechenzeit(pid) {
  let summe = 0;
  const jeProzess = {};
  for (const p of baum(pid)) {
    const zeile = lesen(`/proc/${p}/stat`);
    const felder = zeile.slice(zeile.lastIndexOf(")") + 2).split(" ");  // from field 3 on
    const s = (Number(felder[11] ?? 0) + Number(felder[12] ?? 0)) / TICKS;  // fields 14 and 15
    const name = lesen(`/proc/${p}/comm`).trim() || String(p);
    jeProzess[name] = (jeProzess[name] ?? 0) + s;
    summe += s;
  }
  return { summe, jeProzess };
}

function speicher(pid) {
  const prozesse = baum(pid).map((p) => ({
    name: lesen(`/proc/${p}/comm`).trim() || String(p),
    rss: kb(lesen(`/proc/${p}/status`), "VmRSS"),
    pss: kb(lesen(`/proc/${p}/smaps_rollup`), "Pss"),
  }));
  const summe = (f) => prozesse.reduce((n, p) => n + p[f], 0) / 1024;
  const jeProzess = {};
  for (const p of prozesse) jeProzess[p.name] = (jeProzess[p.name] ?? 0) + p.pss / 1024;
  return { rss: summe("rss"), pss: summe("pss"), namen: prozesse.map((p) => p.name), jeProzess };
}

async function gruppeBeenden(kind, beendet) {
  try {
    kind.kill("SIGTERM");  // the window closes through the page's close handshake
  } catch {
    // already gone
  }
  await Promise.race([beendet, warten(5000)]);
  try {
    process.kill(-kind.pid, "SIGKILL");  // whatever of the group is left
  } catch {
    // already gone
  }
}

// The bus daemon and what it started on demand (the accessibility bus launcher and its bus).
function busBeenden() {
  for (const p of baum(bus.pid).reverse()) {
    try {
      process.kill(p, "SIGTERM");
    } catch {
      // already gone
    }
  }
}

const laufende = new Set();
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    for (const k of laufende) {
      try {
        process.kill(-k.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    busBeenden();
    process.exit(1);
  });
}

// One start: milliseconds to the ready line (seen here and as the program reports it from its
// kernel start time), then the idle memory RUHE_MS later.
async function start(vesk, nummer) {
  const anfang = performance.now();
  const kind = spawn(vesk, [], { env: umgebung(nummer), stdio: ["ignore", "ignore", "pipe"], detached: true });
  laufende.add(kind);
  const beendet = new Promise((r) => kind.on("exit", r));
  try {
    const bereit = await new Promise((erfuellt, abgelehnt) => {
      let rest = "";
      const frist = setTimeout(() => abgelehnt(new Error("keine Bereit-Zeile nach 60 s")), 60000);
      kind.stderr.setEncoding("utf8");
      kind.stderr.on("data", (d) => {
        const teile = (rest + d).split("\n");
        rest = teile.pop();
        for (const z of teile) {
          const m = z.match(BEREIT);
          if (m) {
            clearTimeout(frist);
            const cpu = rechenzeit(kind.pid);
            erfuellt({ ms: performance.now() - anfang, selbst: Number(m[1]), cpu: cpu.summe, cpuJeProzess: cpu.jeProzess });
          }
        }
      });
      kind.on("exit", () => abgelehnt(new Error("vesk endete vor der Bereit-Zeile")));
    });
    await warten(RUHE_MS);
    return { ...bereit, ...speicher(kind.pid) };
  } finally {
    await gruppeBeenden(kind, beendet);
    laufende.delete(kind);
  }
}

const median = (werte) => {
  const s = [...werte].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const last = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const name = (programm) => path.basename(path.dirname(path.dirname(programm))) + "/" + path.basename(programm);

function zusammenfassen(programm, ergebnisse) {
  const namen = [...new Set(ergebnisse.at(-1).namen)].join(", ");
  const ms = ergebnisse.map((e) => e.ms);
  console.log(`Median ${name(programm)}: ` +
    `bereit nach ${median(ms).toFixed(0)} ms (${Math.min(...ms).toFixed(0)}–${Math.max(...ms).toFixed(0)}), ` +
    `Rechenzeit des Prozessbaums bis dahin ${median(ergebnisse.map((e) => e.cpu)).toFixed(2)} s (` +
    [...new Set(ergebnisse.flatMap((e) => Object.keys(e.cpuJeProzess)))]
      .map((n) => `${n} ${median(ergebnisse.map((e) => e.cpuJeProzess[n] ?? 0)).toFixed(2)} s`).join(", ") + "); " +
    `Ruhespeicher ${median(ergebnisse.map((e) => e.rss)).toFixed(0)} MB RSS-Summe, ` +
    `${median(ergebnisse.map((e) => e.pss)).toFixed(0)} MB PSS-Summe (${namen}); PSS je Prozess ` +
    [...new Set(ergebnisse.flatMap((e) => Object.keys(e.jeProzess)))]
      .map((n) => `${n} ${median(ergebnisse.map((e) => e.jeProzess[n] ?? 0)).toFixed(0)} MB`).join(", "));
}

// The median of the per-round ratios of a field between two programs' results, and the ratios.
function verhaeltnis(a, b, feld) {
  const v = a.map((e, r) => e[feld] / b[r][feld]);
  return `${median(v).toFixed(3)} (${v.map((x) => x.toFixed(2)).join(", ")})`;
}

try {
  console.log(`Start bis zur Fußzeile mit Version (Seite gezeichnet), ${runden} Runden von ${programme.join(", ")} ` +
    `(das letzte ist der Boden); eigener Sitzungsbus; Last ${last()}`);
  for (const [i, programm] of programme.entries()) {
    const erster = await start(programm, i);
    console.log(`  erster Start von ${programm}${i < vesks ? " (Fenster maximiert, Marke geschrieben)" : ""}: ` +
      `${erster.ms.toFixed(0)} ms`);
  }
  const ergebnisse = programme.map(() => []);
  for (let r = 0; r < runden; r++) {
    const folge = programme.map((_, i) => i);
    if (r % 2) folge.reverse();
    for (const i of folge) {
      const e = await start(programme[i], i);
      ergebnisse[i].push(e);
      console.log(`  Runde ${r + 1} (${path.basename(programme[i])}${i < vesks && vesks > 1 ? ` ${i + 1}` : ""}): ` +
        `${e.ms.toFixed(0)} ms (selbst: ${e.selbst} ms seit Prozessstart; Rechenzeit bis dahin ${e.cpu.toFixed(2)} s); ` +
        `nach ${RUHE_MS / 1000} s Ruhe ${e.rss.toFixed(0)} MB RSS, ${e.pss.toFixed(0)} MB PSS in ${e.namen.length} Prozessen`);
    }
  }
  programme.forEach((programm, i) => zusammenfassen(programm, ergebnisse[i]));
  const bodenErgebnisse = ergebnisse[vesks];
  for (let i = 0; i < vesks; i++) {
    console.log(`${name(programme[i])} / Boden, Median der Rundenverhältnisse: ` +
      `bis bereit ${verhaeltnis(ergebnisse[i], bodenErgebnisse, "ms")} (Ziel ≤ 1.15); ` +
      `Ruhe-PSS ${verhaeltnis(ergebnisse[i], bodenErgebnisse, "pss")} (Ziel ≤ 1.2); ` +
      `Rechenzeit bis bereit ${verhaeltnis(ergebnisse[i], bodenErgebnisse, "cpu")}`);
  }
  if (vesks > 1) {
    console.log(`Verhältnis erstes/zweites Programm bis bereit: Median der Rundenverhältnisse ` +
      `${verhaeltnis(ergebnisse[0], ergebnisse[1], "ms")}`);
  }
  console.log(`Last ${last()}`);
} finally {
  busBeenden();
  fs.rmSync(tmp, { recursive: true, force: true });
}
