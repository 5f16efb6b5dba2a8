// The ranged WAV reader against ffmpeg's own decode of a generated file, served by a loopback
// server that answers Range requests (or, in one case, ignores them).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { flachMachen } from "../model/folge";
import { e, sp, t } from "../model/testhilfen";
import { ganzerKlang, mischungBauen, mischungRechnen } from "./mischung";
import { spitzen, spitzenLesen } from "./spitzen";
import { klangFuerMischung, wavKopf, wavOeffnen } from "./wav";

// the machine may be busy with other builds: time limits only against hangs

/** Index of the first differing sample, -1 when both are equal (toEqual is slow on long arrays). */
function abweichung(a: Float32Array, b: Float32Array): number {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
  return -1;
}

let ordner: string;
let wav: Buffer;
let referenz: Float32Array[];
let server: http.Server;
let basis: string;
const gelesen: number[] = [];
let rangeAchten = true;

beforeAll(async () => {
  ordner = mkdtempSync(path.join(tmpdir(), "vesk-wav-"));
  const datei = path.join(ordner, "ton.wav");
  // 20 s: a different tone per channel with noise, as quelle_ton writes it (48 kHz, stereo, s16)
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=20",
    "-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:duration=20:amplitude=0.3:seed=7",
    "-filter_complex", "[0][1]amerge=inputs=2,pan=stereo|c0=c0+0.2*c1|c1=c1",
    "-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le", "-f", "wav", datei,
  ]);
  wav = readFileSync(datei);
  const f32 = execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-i", datei, "-f", "f32le", "-acodec", "pcm_f32le", "-"], {
    maxBuffer: 1 << 26,
  });
  const alle = new Float32Array(f32.buffer, f32.byteOffset, f32.byteLength / 4);
  const n = alle.length / 2;
  referenz = [new Float32Array(n), new Float32Array(n)];
  for (let i = 0; i < n; i++) {
    referenz[0][i] = alle[2 * i];
    referenz[1][i] = alle[2 * i + 1];
  }
  server = http.createServer((req, res) => {
    if (req.url?.startsWith("/fehlt")) return res.writeHead(404).end();
    const inhalt = req.url?.startsWith("/kein") ? Buffer.from("kein RIFF, nur Text ".repeat(10)) : wav;
    const b = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range ?? "");
    if (b && rangeAchten) {
      const von = Number(b[1]);
      const bis = Math.min(Number(b[2]), inhalt.length - 1);
      gelesen.push(bis - von + 1);
      return res
        .writeHead(206, { "Content-Range": `bytes ${von}-${bis}/${inhalt.length}`, "Content-Length": String(bis - von + 1) })
        .end(inhalt.subarray(von, bis + 1));
    }
    gelesen.push(inhalt.length);
    res.writeHead(200, { "Content-Length": String(inhalt.length) }).end(inhalt);
  });
  await new Promise<void>((fertig) => server.listen(0, "127.0.0.1", fertig));
  basis = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}, 60_000);

afterAll(async () => {
  server?.closeAllConnections();
  await new Promise((fertig) => server?.close(fertig));
  rmSync(ordner, { recursive: true, force: true });
});

describe("wavOeffnen", () => {
  it("parses the header and reads frame ranges exactly as a whole decode", async () => {
    const d = await wavOeffnen(`${basis}/ton.wav`);
    expect(d.kopf).toMatchObject({ kanaele: 2, rate: 48000, bits: 16, rahmen: referenz[0].length });
    for (const [von, bis] of [[0, 10], [47_999, 96_123], [referenz[0].length - 5, referenz[0].length + 100]]) {
      const [l, r] = await d.lesen(von, bis);
      expect(abweichung(l, referenz[0].subarray(von, Math.min(bis, referenz[0].length)))).toBe(-1);
      expect(abweichung(r, referenz[1].subarray(von, Math.min(bis, referenz[1].length)))).toBe(-1);
    }
  });

  it("mixes from the ranges it reads the same samples as from the whole file, reading little of it", async () => {
    const spuren = sp([e("s1", 2, 3.5), e("s2", 15, 16, { uebergang: "weich" })], [], [t("s3", 9, 9.7, "s1", 2.8, { anfang: "weich" })]);
    const m = mischungBauen({ flach: flachMachen(spuren), spuren, bildTon: true, musik: null, quelleTon: true });
    const d = await wavOeffnen(`${basis}/ton.wav`);
    gelesen.length = 0;
    for (const rate of [48000, 44100]) {
      const teilweise = mischungRechnen(m, { quelle: await klangFuerMischung(d, m, rate) }, rate);
      const ganz = mischungRechnen(m, { quelle: ganzerKlang(referenz, 48000) }, rate);
      expect(teilweise[0].length).toBe(ganz[0].length);
      expect(abweichung(teilweise[0], ganz[0])).toBe(-1);
      expect(abweichung(teilweise[1], ganz[1])).toBe(-1);
    }
    const summe = gelesen.reduce((a, b) => a + b, 0);
    expect(summe).toBeLessThan(wav.length / 2);
  });

  it("computes the waveform piecewise like the whole decode: 50 peaks per second", async () => {
    const d = await wavOeffnen(`${basis}/ton.wav`);
    const p = (await spitzenLesen(d))!;
    expect(p.length).toBe(1000);
    expect(abweichung(p, spitzen(referenz, 48000))).toBe(-1);
    expect(await spitzenLesen(d, () => true)).toBeNull();
  });

  it("reads no more than it needs from a server that ignores ranges", async () => {
    rangeAchten = false;
    try {
      const d = await wavOeffnen(`${basis}/ton.wav`);
      const [l] = await d.lesen(100_000, 100_010);
      expect(l).toEqual(referenz[0].subarray(100_000, 100_010));
    } finally {
      rangeAchten = true;
    }
  });

  it.each([
    ["an HTTP error", "/fehlt.wav", "Datei nicht lesbar (HTTP 404)"],
    ["a file that is no WAV", "/kein.wav", "nicht decodierbar: keine WAV-Datei"],
  ])("fails on %s", async (_, pfad, text) => {
    await expect(wavOeffnen(basis + pfad)).rejects.toThrow(text);
  });
});

describe("wavKopf", () => {
  it("takes the file's end for a streamed data size and refuses 24-bit PCM", () => {
    const kopf = new Uint8Array(wav.subarray(0, 400));
    const dv = new DataView(kopf.buffer);
    const datenAb = wavKopf(kopf, wav.length)!.datenAb;
    dv.setUint32(datenAb - 4, 0xffffffff, true);
    expect(wavKopf(kopf, datenAb + 4 * 1000 + 3)!.rahmen).toBe(1000);
    const fmt = kopf.findIndex((_, i) => String.fromCharCode(...kopf.subarray(i, i + 4)) === "fmt ");
    dv.setUint16(fmt + 22, 24, true);
    expect(() => wavKopf(kopf, wav.length)).toThrow(/nur 16-Bit- oder Float-PCM/);
  });
});
