// Small builders for tracks in tests (imported by the *.test.ts files of this folder only).
import type { EinsStueck, Kamera, MusikSpur, ObenStueck, OtonStueck, Spuren } from "./typen";
import { musikStandard, neueKamera } from "./spuren";

export function e(id: string, von: number, bis: number, extra: Partial<EinsStueck> = {}): EinsStueck {
  return { id, von, bis, tempo: 1, kamera: neueKamera(), uebergang: "hart", ...extra };
}

export function o(
  id: string, von: number, bis: number, anker: string, quell: number, extra: Partial<ObenStueck> = {},
): ObenStueck {
  return { id, von, bis, tempo: 1, kamera: neueKamera(), spur: 2, anfang: "hart", ende: "hart", anker, quell, ...extra };
}

export function t(id: string, von: number, bis: number, anker: string, quell: number, extra: Partial<OtonStueck> = {}): OtonStueck {
  return { id, von, bis, pegel: 1, anfang: "hart", ende: "hart", anker, quell, ...extra };
}

export function sp(eins: EinsStueck[], oben: ObenStueck[] = [], oton: OtonStueck[] = [], musik?: MusikSpur): Spuren {
  return { eins, oben, musik: musik ?? musikStandard(eins), oton };
}

export function eigen(punkte: [number, number, number, number][], extra: Partial<Kamera> = {}): Kamera {
  return { art: "eigen", zoom: 1, stuetzpunkte: punkte.map(([t, faktor, x, y]) => ({ t, faktor, x, y })), ...extra };
}

/** Freezes a value deeply so that a test fails when an operation changes its input. */
export function einfrieren<T>(v: T): T {
  if (v && typeof v === "object" && !Object.isFrozen(v)) {
    Object.freeze(v);
    for (const k of Object.keys(v)) einfrieren((v as Record<string, unknown>)[k]);
  }
  return v;
}

/** A small seeded generator (mulberry32), so random tests repeat exactly. */
export function zufall(saat: number): () => number {
  let a = saat >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = a;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}
