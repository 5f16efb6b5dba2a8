// Status texts and counts of the depth track for the panels, the timeline and the source strip.
import type { SpurQuelleStand, SpurZweifel } from "./typen";

export interface ZweifelSekunden {
  von: number;
  bis: number;
  grund: string;
}

type Laufend = Pick<SpurQuelleStand, "bilder" | "block_bilder" | "bloecke_fertig" | "laufender_block" | "laufender_block_bilder">;

/** The share of the running block's frames computed so far (0 when none runs or it is recorded). */
export function laufenderAnteil(s: Partial<Laufend>): number {
  const b = s.laufender_block;
  if (b == null || !s.block_bilder || !s.bilder || s.bloecke_fertig?.[b]) return 0;
  const laenge = Math.min(s.block_bilder, s.bilder - b * s.block_bilder);
  return laenge > 0 ? Math.min(1, Math.max(0, s.laufender_block_bilder ?? 0) / laenge) : 0;
}

/** "38 % gerechnet · keine Zweifel" / "… · 2 Zweifel"; the running block counts with its frames. */
export function spurStandText(s: Pick<SpurQuelleStand, "bloecke_fertig" | "zweifel"> & Partial<Laufend>): string {
  const alle = s.bloecke_fertig?.length ?? 0;
  const fertig = (s.bloecke_fertig ?? []).filter(Boolean).length + laufenderAnteil(s);
  const p = alle > 0 ? Math.round((fertig / alle) * 100) : 0;
  const n = s.zweifel?.length ?? 0;
  return `${p} % gerechnet · ${n === 0 ? "keine Zweifel" : `${n} Zweifel`}`;
}

/** The doubt ranges in source seconds (end exclusive). */
export function zweifelSekunden(zweifel: readonly SpurZweifel[], fps: number): ZweifelSekunden[] {
  if (!(fps > 0)) return [];
  return zweifel.map((z) => ({ von: z.von_bild / fps, bis: (z.bis_bild + 1) / fps, grund: z.grund }));
}

/** The blocks the source ranges touch, and how many of them are computed. */
export function bloeckeFuer(
  s: Pick<SpurQuelleStand, "fps" | "bilder" | "block_bilder" | "bloecke_fertig">,
  bereiche: readonly { von: number; bis: number }[],
): { fertig: number; gesamt: number } {
  const beruehrt = new Set<number>();
  if (s.fps > 0 && s.block_bilder > 0 && s.bilder > 0) {
    const letzter = Math.ceil(s.bilder / s.block_bilder) - 1;
    for (const b of bereiche) {
      const erstes = Math.floor(Math.max(0, b.von) * s.fps);
      const ende = Math.min(s.bilder, Math.ceil(Math.max(0, b.bis) * s.fps));
      if (ende <= erstes) continue;
      const bis = Math.min(letzter, Math.floor((ende - 1) / s.block_bilder));
      for (let k = Math.floor(erstes / s.block_bilder); k <= bis; k++) beruehrt.add(k);
    }
  }
  let fertig = 0;
  for (const k of beruehrt) if (s.bloecke_fertig?.[k]) fertig++;
  return { fertig, gesamt: beruehrt.size };
}
