// Shared pieces of the end-to-end scripts: the check list, waiting, free ports, a self-signed
// loopback certificate, and a small WebDriver client of our own (plain HTTP JSON) talking to a
// WebKitWebDriver started here.
import { spawn, execFileSync } from "node:child_process";
import net from "node:net";
import path from "node:path";

export const warten = (ms) => new Promise((r) => setTimeout(r, ms));

export const freierPort = () =>
  new Promise((res) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });

// Checks print one line each; `ende()` exits 1 when any failed.
export function pruefliste() {
  const fehler = [];
  return {
    fehler,
    pruefen(bedingung, text) {
      console.log(`${bedingung ? "ok  " : "FEHL"} ${text}`);
      if (!bedingung) fehler.push(text);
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

// Starts WebKitWebDriver with `env` on top of this process's environment and waits until it answers.
export async function treiberStarten(env) {
  const port = await freierPort();
  const prozess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const basis = `http://127.0.0.1:${port}`;
  async function wd(methode, pfad, koerper) {
    const a = await fetch(basis + pfad, { method: methode, headers: { "Content-Type": "application/json" },
      body: koerper === undefined ? undefined : JSON.stringify(koerper) });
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
        prozess.kill();
        throw e;
      }
      await warten(100);
    }
  }
  return { wd, beenden: () => prozess.kill() };
}
