// The waveform of the source sound for the timeline: 50 peaks per second, each the largest
// absolute sample of any channel in its slot. Read from the WAV in pieces.
import type { WavDatei } from "./wav";

export const SPITZEN_JE_SEKUNDE = 50;

export const spitzenZahl = (rahmen: number, rate: number): number => Math.max(1, Math.ceil((rahmen / rate) * SPITZEN_JE_SEKUNDE));

/** Adds the frames starting at frame `ab` to the peaks `ziel`. */
export function spitzenSammeln(ziel: Float32Array, daten: readonly Float32Array[], ab: number, rate: number): void {
  const n = daten[0]?.length ?? 0;
  for (let i = 0; i < n; i++) {
    const slot = Math.floor(((ab + i) * SPITZEN_JE_SEKUNDE) / rate);
    if (slot >= ziel.length) break;
    let m = ziel[slot];
    for (const k of daten) {
      const a = Math.abs(k[i]);
      if (a > m) m = a;
    }
    ziel[slot] = m;
  }
}

export function spitzen(daten: readonly Float32Array[], rate: number): Float32Array {
  const ziel = new Float32Array(spitzenZahl(daten[0]?.length ?? 0, rate));
  spitzenSammeln(ziel, daten, 0, rate);
  return ziel;
}

const STUECK_RAHMEN = 1 << 20;

/** The peaks of a whole WAV, read a million frames at a time; `abgebrochen` stops between pieces. */
export async function spitzenLesen(datei: WavDatei, abgebrochen: () => boolean = () => false): Promise<Float32Array | null> {
  const { rahmen, rate } = datei.kopf;
  const ziel = new Float32Array(spitzenZahl(rahmen, rate));
  for (let ab = 0; ab < rahmen; ab += STUECK_RAHMEN) {
    if (abgebrochen()) return null;
    spitzenSammeln(ziel, await datei.lesen(ab, Math.min(rahmen, ab + STUECK_RAHMEN)), ab, rate);
  }
  return ziel;
}
