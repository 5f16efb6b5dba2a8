// Reading a PCM WAV file in pieces over HTTP Range requests: the header once, then only the frame
// ranges a mix or a waveform needs, so an hour of source sound never sits in the page whole.
import { type Klang, gelesenerBereich, type MischBeschreibung } from "./mischung";

export const LADE_FRIST_MS = 60_000;

export interface WavKopf {
  kanaele: number;
  rate: number;
  bits: 16 | 32;
  float: boolean;
  datenAb: number;
  rahmen: number;
}

export type Holen = (url: string, init?: RequestInit) => Promise<Response>;

const text4 = (b: DataView, o: number) => String.fromCharCode(b.getUint8(o), b.getUint8(o + 1), b.getUint8(o + 2), b.getUint8(o + 3));

/**
 * Parses the RIFF header in `bytes` (the file's start); `gesamt` is the file size. Null when the
 * data chunk lies beyond the bytes given; throws for anything but 16-bit or float PCM.
 */
export function wavKopf(bytes: Uint8Array, gesamt: number): WavKopf | null {
  const d = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12 || text4(d, 0) !== "RIFF" || text4(d, 8) !== "WAVE") throw new Error("keine WAV-Datei");
  let fmt: Omit<WavKopf, "datenAb" | "rahmen"> | null = null;
  let o = 12;
  while (o + 8 <= bytes.length) {
    const id = text4(d, o);
    const groesse = d.getUint32(o + 4, true);
    if (id === "fmt ") {
      if (o + 24 > bytes.length) return null;
      let format = d.getUint16(o + 8, true);
      const kanaele = d.getUint16(o + 10, true);
      const rate = d.getUint32(o + 12, true);
      const bits = d.getUint16(o + 22, true);
      if (format === 0xfffe && groesse >= 40 && o + 34 <= bytes.length) format = d.getUint16(o + 32, true);
      const float = format === 3 && bits === 32;
      if (!((format === 1 && bits === 16) || float) || kanaele < 1 || kanaele > 2 || rate < 1)
        throw new Error(`nur 16-Bit- oder Float-PCM mit 1 oder 2 Kanälen (Format ${format}, ${bits} Bit, ${kanaele} Kanäle)`);
      fmt = { kanaele, rate, bits: bits as 16 | 32, float };
    } else if (id === "data") {
      if (!fmt) throw new Error("Datenblock vor dem Formatblock");
      const datenAb = o + 8;
      const rahmenBytes = fmt.kanaele * (fmt.bits / 8);
      // streamed files leave the size open (0 or 0xFFFFFFFF): the file's end decides
      const rest = Math.max(0, gesamt - datenAb);
      const laenge = groesse === 0 || groesse === 0xffffffff ? rest : Math.min(groesse, rest);
      return { ...fmt, datenAb, rahmen: Math.floor(laenge / rahmenBytes) };
    }
    o += 8 + groesse + (groesse & 1);
  }
  return null;
}

/** Frames as float channels, as a browser decodes them (16-bit: s / 32768). */
export function pcmZuKanaelen(bytes: Uint8Array, k: WavKopf): Float32Array[] {
  const rb = k.kanaele * (k.bits / 8);
  const n = Math.floor(bytes.length / rb);
  const d = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const aus = Array.from({ length: k.kanaele }, () => new Float32Array(n));
  for (let i = 0; i < n; i++)
    for (let c = 0; c < k.kanaele; c++) {
      const o = i * rb + c * (k.bits / 8);
      aus[c][i] = k.float ? d.getFloat32(o, true) : d.getInt16(o, true) / 32768;
    }
  return aus;
}

async function mitFrist<T>(f: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const ab = new AbortController();
  const uhr = setTimeout(() => ab.abort(), LADE_FRIST_MS);
  try {
    return await f(ab.signal);
  } catch (e) {
    if (ab.signal.aborted) throw new Error("lädt nicht");
    throw e;
  } finally {
    clearTimeout(uhr);
  }
}

/** Bytes [von, bis) of the file; reads no further than needed even when the server ignores the range. */
async function bytesLesen(holen: Holen, url: string, von: number, bis: number): Promise<{ bytes: Uint8Array; gesamt: number | null }> {
  return mitFrist(async (signal) => {
    const r = await holen(url, { headers: { Range: `bytes=${von}-${bis - 1}` }, signal });
    if (!r.ok) throw new Error(`Datei nicht lesbar (HTTP ${r.status})`);
    const bereich = /\/(\d+)\s*$/.exec(r.headers.get("Content-Range") ?? "");
    const ganz = r.status !== 206;
    const laenge = r.headers.get("Content-Length");
    const gesamt = bereich ? Number(bereich[1]) : ganz && laenge !== null ? Number(laenge) : null;
    const ab = ganz ? von : 0;
    const ziel = new Uint8Array(bis - von);
    let gefuellt = 0;
    let pos = 0;
    const leser = r.body?.getReader();
    if (!leser) return { bytes: ziel.subarray(0, 0), gesamt };
    while (gefuellt < ziel.length) {
      const { done, value } = await leser.read();
      if (done) break;
      const s = Math.max(0, ab - pos);
      const stueck = value.subarray(s, Math.min(value.length, s + ziel.length - gefuellt));
      ziel.set(stueck, gefuellt);
      gefuellt += stueck.length;
      pos += value.length;
    }
    await leser.cancel().catch(() => {});
    return { bytes: ziel.subarray(0, gefuellt), gesamt };
  });
}

export interface WavDatei {
  url: string;
  kopf: WavKopf;
  /** Frames [von, bis) as float channels (clipped to the file). */
  lesen(von: number, bis: number): Promise<Float32Array[]>;
}

const KOPF_BYTES = 1 << 16;

export async function wavOeffnen(url: string, holen: Holen = (u, i) => fetch(u, i)): Promise<WavDatei> {
  let n = KOPF_BYTES;
  for (;;) {
    const { bytes, gesamt } = await bytesLesen(holen, url, 0, n);
    let kopf: WavKopf | null;
    try {
      kopf = wavKopf(bytes, gesamt ?? Number.MAX_SAFE_INTEGER);
    } catch (e) {
      throw new Error(`nicht decodierbar: ${e instanceof Error ? e.message : String(e)}`);
    }
    if (kopf) {
      const k = kopf;
      const rb = k.kanaele * (k.bits / 8);
      return {
        url,
        kopf: k,
        async lesen(von, bis) {
          const a = Math.max(0, Math.min(von, k.rahmen));
          const b = Math.max(a, Math.min(bis, k.rahmen));
          if (b === a) return Array.from({ length: k.kanaele }, () => new Float32Array(0));
          const r = await bytesLesen(holen, url, k.datenAb + a * rb, k.datenAb + b * rb);
          return pcmZuKanaelen(r.bytes, k);
        },
      };
    }
    if (bytes.length < n) throw new Error("nicht decodierbar: kein Datenblock");
    n *= 4;
  }
}

/** Joins frame ranges that overlap or lie less than `luecke` frames apart. */
export function bereicheVereinen(b: readonly { von: number; bis: number }[], luecke: number): { von: number; bis: number }[] {
  const s = b.filter((x) => x.bis > x.von).sort((x, y) => x.von - y.von);
  const raus: { von: number; bis: number }[] = [];
  for (const x of s) {
    const l = raus[raus.length - 1];
    if (l && x.von <= l.bis + luecke) l.bis = Math.max(l.bis, x.bis);
    else raus.push({ ...x });
  }
  return raus;
}

/** The source sound as far as the mix reads it: one read per joined range of its "quelle" entries. */
export async function klangFuerMischung(datei: WavDatei, m: MischBeschreibung, rate: number): Promise<Klang> {
  const k = datei.kopf;
  const bereiche = bereicheVereinen(
    m.klaenge.filter((e) => e.puffer === "quelle").map((e) => gelesenerBereich(e, rate, k.rate)).map((b) => ({
      von: Math.min(b.von, k.rahmen),
      bis: Math.min(b.bis, k.rahmen),
    })),
    k.rate,
  );
  const stuecke: Klang["stuecke"] = [];
  for (const b of bereiche) stuecke.push({ ab: b.von, daten: await datei.lesen(b.von, b.bis) });
  return { rate: k.rate, laenge: k.rahmen, stuecke };
}
