// A 61 BPM title dropped on a 120 BPM click-track clip, planned and locked by the page's own
// functions, rendered by the real native dispatcher (build/bin/vesk-befehl clip_erzeugen): the
// rendered music's clicks land on the clip's beats (the first within 25 ms of a clip beat). Skipped when the native build is absent.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { auftragBauen } from "../model/auftrag";
import { mitSpuren, projektNeu } from "../model/projekt";
import { titelAblegen } from "./ablegen";
import { tonfeldRechnen } from "./tonfeld";
import type { TitelEintrag } from "./titel";

const BIN = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/bin");
const BEFEHL = join(BIN, "vesk-befehl");
const FFMPEG = existsSync(join(BIN, "ffmpeg")) ? join(BIN, "ffmpeg") : "ffmpeg";
const ordner = mkdtempSync(join(tmpdir(), "vesk-takt-"));
afterAll(() => rmSync(ordner, { recursive: true, force: true }));

const reihe = (n: number, p: number, t0: number) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));

/** Click expression: a short 3 kHz click every `p` seconds from `o`, louder on every 4th. */
const klicks = (p: number, o: number, hz: number) =>
  `gte(t,${o})*sin(2*PI*${hz}*t)*exp(-400*mod(t-${o},${p}))*lt(mod(t-${o},${p}),0.02)*(0.4+0.5*lt(mod(t-${o},${4 * p}),0.02))`;

/** Onsets: samples above `anteil` of the peak with no such sample in the 0.2 s before. */
function einsaetze(pcm: Float32Array, rate: number, anteil: number): number[] {
  let spitze = 0;
  for (const x of pcm) spitze = Math.max(spitze, Math.abs(x));
  const raus: number[] = [];
  let letzte = -Infinity;
  for (let i = 0; i < pcm.length; i++) {
    if (Math.abs(pcm[i]) <= spitze * anteil) continue;
    if (i - letzte > 0.2 * rate) raus.push(i / rate);
    letzte = i;
  }
  return raus;
}

describe.skipIf(!existsSync(BEFEHL))("beat-exact render", () => {
  it("renders the planned title with its beats on the clip's beats", async () => {
    const video = join(ordner, "quelle.mp4");
    // Music is rendered only from the data folder's music folder, like a title the page fetched.
    const musik = join(ordner, "daten", "de.tarvelo.plenvik", "musik");
    mkdirSync(musik, { recursive: true });
    const lied = join(musik, "lied.wav");
    // the source: 20 s of picture with a click every 0.5 s from 0.013 s
    execFileSync(FFMPEG, ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=20",
      "-f", "lavfi", "-i", `aevalsrc='${klicks(0.5, 0.013, 3000)}':s=48000:d=20`, "-c:v", "libx264", "-pix_fmt", "yuv420p",
      "-c:a", "aac", "-shortest", video]);
    // the title: 61 BPM for 60 s from 0.5 s, a different pitch
    execFileSync(FFMPEG, ["-v", "error", "-y", "-f", "lavfi", "-i", `aevalsrc='${klicks(60 / 61, 0.5, 1500)}':s=48000:d=60`,
      "-ac", "2", "-c:a", "pcm_s16le", lied]);
    const beats = reihe(40, 0.5, 0.013);
    const titel: TitelEintrag = {
      id: "4d9a2f10-0c1b-4b6e-9f3a-2b7c8d9e0f11", name: "Einundsechzig", public_url: lied, lokal: true,
      track: {
        media_id: "4d9a2f10-0c1b-4b6e-9f3a-2b7c8d9e0f11", name: "Einundsechzig", url: lied, bpm: 61, duration_sec: 60, beats_per_bar: 4,
        beats: reihe(59, 60 / 61, 0.5), downbeats: reihe(15, 240 / 61, 0.5), best_window: null,
      },
    };
    let projekt = projektNeu("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", { id: "1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9", start_sec: 4, end_sec: 14 }, true);
    const r = titelAblegen({ spuren: projekt.spuren, folge: projekt.folge, ton: projekt.ton, titel, liste: [titel], t: 0, beats, rubberband: false });
    if ("fehler" in r) throw new Error(r.fehler);
    projekt = { ...mitSpuren(projekt, r.spuren), ton: r.ton };
    const s = tonfeldRechnen({ ton: projekt.ton, quelleTon: true, liste: [titel], folge: projekt.folge, spuren: projekt.spuren,
      takt: { art: "fertig", messung: { beats, downbeats: [], measured_range: { start_sec: 0, end_sec: 20 } } }, rubberband: false });
    expect(s.bericht.plan?.method).toBe("asetrate");
    const { auftrag } = await auftragBauen({ projekt, mischung: s.bericht, quellePfad: video }, async <T,>(befehl: string) => {
      if (befehl !== "musik_laden") throw new Error(befehl);
      return { pfad: lied } as T;
    });
    expect(auftrag.takt).toMatchObject({ method: "asetrate" });
    expect(Number.isInteger(Math.round(auftrag.takt!.speed * 48000 * 1e6) / 1e6)).toBe(true);

    const lauf = spawnSync(BEFEHL, ["clip_erzeugen", JSON.stringify({ auftrag })], {
      env: { ...process.env, XDG_DATA_HOME: join(ordner, "daten"), XDG_CONFIG_HOME: join(ordner, "konfig") },
      encoding: "utf8",
      timeout: 240_000,
    });
    expect(lauf.status, lauf.stderr).toBe(0);
    const ergebnis = JSON.parse(lauf.stdout).ok as { pfad: string; dauer: number };
    const pcm = execFileSync(FFMPEG, ["-v", "error", "-i", ergebnis.pfad, "-vn", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"], { maxBuffer: 1 << 26 });
    const ton = new Float32Array(pcm.buffer, pcm.byteOffset, pcm.byteLength / 4);
    // clip beats: source beats 4.013, 4.513, … → clip 0.013, 0.513, …
    const abstand = (t: number) => Math.abs(((t - 0.013 + 0.25) % 0.5) - 0.25);
    const klick = einsaetze(ton, 48000, 0.1);
    expect(klick.length).toBeGreaterThanOrEqual(9);
    expect(abstand(klick[0]) * 1000).toBeLessThan(25);
    expect(klick.map((t) => Math.round(abstand(t) * 1000) < 25)).toEqual(klick.map(() => true));
  }, 300_000);
});
