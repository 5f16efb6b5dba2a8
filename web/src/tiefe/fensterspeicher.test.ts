import { describe, expect, it } from "vitest";
import { Fensterspeicher, HOECHSTENS_BLOECKE, neuesPaar } from "./fensterspeicher";
import { bloeckeFuer, spurStandText, zweifelSekunden } from "./spurtexte";
import type { SpurQuelleStand } from "./typen";

const ruhe = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

// A track of `bloecke` blocks of 150 frames at 15 fps with 2 × 2 quarter planes.
function stand(bloecke: number, fertig: boolean[] = Array(bloecke).fill(true), teil: Partial<SpurQuelleStand> = {}): SpurQuelleStand {
  return {
    media_id: "m", breite: 8, hoehe: 8, klein_breite: 2, klein_hoehe: 2, fps: 15, bilder: bloecke * 150, block_bilder: 150,
    bloecke_fertig: fertig, laeuft: false, zweifel: [], beschleuniger: "CPU", sekunden_je_block: 0, fehler: null, hinweise: [],
    ...teil,
  };
}

// A loader whose answers the test releases; each frame's bytes carry the frame index (mod 256).
class Lader {
  anfragen: { von: number; anzahl: number; fertig: (v: unknown) => void; fehler: (e: unknown) => void }[] = [];
  laden = (_m: string, von: number, anzahl: number) =>
    new Promise<unknown>((fertig, fehler) => this.anfragen.push({ von, anzahl, fertig, fehler }));
  async alle(): Promise<void> {
    while (this.anfragen.length) {
      const a = this.anfragen.shift()!;
      const b = new Uint8Array(a.anzahl * 4);
      for (let k = 0; k < a.anzahl; k++) b.fill((a.von + k) % 256, k * 4, k * 4 + 4);
      a.fertig(b.buffer);
      await ruhe();
    }
  }
}

function aufbau(s = stand(3), grenzeBytes?: number) {
  const l = new Lader();
  let jetzt = 0;
  const f = new Fensterspeicher(s, l.laden, { jetzt: () => jetzt, grenzeBytes });
  return { f, l, uhr: (ms: number) => (jetzt += ms) };
}

describe("Fensterspeicher", () => {
  it("answers a boundary time with that frame and share 0, a time between frames with the blend", async () => {
    const { f, l } = aufbau();
    expect(f.zustand(10)).toBe("laedt");
    expect(f.bildPaar(10)).toBeNull();
    await l.alle();
    expect(f.zustand(10)).toBe("da");
    const p = f.bildPaar(10, neuesPaar())!;
    expect(p.index).toBe(150);
    expect(p.a![0]).toBe(150);
    expect(p.b![0]).toBe(151);
    expect(p.anteil).toBe(0);
    const q = f.bildPaar(10 + 0.25 / 15)!;
    expect(q.anteil).toBeCloseTo(0.25, 6);
  });

  it("gives the last frame without a second one and nothing past the end", async () => {
    const { f, l } = aufbau(stand(1, [true], { bilder: 100 }));
    f.bild(0);
    await l.alle();
    expect(l.anfragen.length).toBe(0);
    const p = f.bildPaar(99 / 15)!;
    expect(p.index).toBe(99);
    expect(p.b).toBeNull();
    expect(p.anteil).toBe(0);
    expect(f.zustand(100 / 15)).toBe("ausserhalb");
    expect(f.zustand(-0.1)).toBe("ausserhalb");
  });

  it("asks for whole blocks, clipped at the track's end, and reads the next block ahead", async () => {
    const { f, l } = aufbau(stand(2, [true, true], { bilder: 200 }));
    f.bild(0);
    expect(l.anfragen.map((a) => [a.von, a.anzahl])).toEqual([[0, 150]]);
    await l.alle();
    f.bild(0);
    expect(l.anfragen.map((a) => [a.von, a.anzahl])).toEqual([[150, 50]]);
  });

  it("reports an uncomputed block as open and never loads it", () => {
    const { f, l } = aufbau(stand(3, [true, false, true]));
    expect(f.zustand(12)).toBe("offen");
    expect(f.bildPaar(12)).toBeNull();
    expect(l.anfragen).toEqual([]);
  });

  it("drops a cached block whose finished flag changes, tells of newly finished ones, and forgets everything on another source", async () => {
    const { f, l } = aufbau();
    f.bild(0);
    await l.alle();
    f.bild(0);
    await l.alle();
    f.bild(11);
    await l.alle();
    expect(f.bloeckeImSpeicher().sort()).toEqual([0, 1, 2]);
    let gemeldet = 0;
    f.beobachten(() => gemeldet++);
    f.standSetzen(stand(3, [true, false, true]));
    expect(f.bloeckeImSpeicher().sort()).toEqual([0, 2]);
    expect(f.zustand(12)).toBe("offen");
    expect(gemeldet).toBe(1);
    // a block that becomes finished is news too: the preview asks for it again
    f.standSetzen(stand(3, [true, true, true]));
    expect(gemeldet).toBe(2);
    f.standSetzen(stand(3, [true, true, true]));
    expect(gemeldet).toBe(2);
    f.standSetzen(stand(3, [true, false, true], { media_id: "anders" }));
    expect(f.imSpeicher).toBe(0);
    expect(gemeldet).toBe(3);
  });

  it("drops the blocks a recompute of frames 140–160 touches", async () => {
    const { f, l } = aufbau();
    f.bild(0);
    await l.alle();
    f.bild(0);
    await l.alle();
    f.bild(11);
    await l.alle();
    f.verwerfen(140, 160);
    expect(f.bloeckeImSpeicher()).toEqual([2]);
    f.verwerfen(10, 5);
    expect(f.imSpeicher).toBe(1);
  });

  it("retries a failed block only after 2,000 ms", async () => {
    const { f, l, uhr } = aufbau(stand(1));
    f.bild(0);
    l.anfragen.shift()!.fehler("Lesefehler");
    await ruhe();
    uhr(1999);
    f.bild(0);
    expect(l.anfragen.length).toBe(0);
    uhr(1);
    f.bild(0);
    expect(l.anfragen.length).toBe(1);
  });

  it("discards a load that answers after its block was dropped or the source changed", async () => {
    const { f, l } = aufbau(stand(2));
    f.bild(0);
    f.verwerfen(0, 10);
    await l.alle();
    expect(f.imSpeicher).toBe(0);
    f.bild(0);
    f.standSetzen(stand(3));
    await l.alle();
    expect(f.imSpeicher).toBe(0);
    // a block that stopped being finished while its load ran is not stored either
    f.bild(0);
    f.standSetzen(stand(3, [false, true, true]));
    await l.alle();
    expect(f.bloeckeImSpeicher()).toEqual([]);
  });

  it("evicts the least recently used block at 61 blocks and at the byte bound", async () => {
    const n = HOECHSTENS_BLOECKE + 1;
    const { f, l } = aufbau(stand(n));
    for (let b = 0; b < n; b++) {
      f.bild((b * 150) / 15);
      await l.alle();
      f.bild((b * 150) / 15); // marks it used (and reads ahead, answered next round)
    }
    await l.alle();
    expect(f.imSpeicher).toBe(HOECHSTENS_BLOECKE);
    expect(f.bloeckeImSpeicher()).not.toContain(0);

    // 150 frames × 4 bytes = 600 bytes a block; a bound of 1,500 bytes keeps two
    const klein = aufbau(stand(4), 1500);
    klein.f.bild(0);
    await klein.l.alle();
    klein.f.bild(0);
    await klein.l.alle();
    klein.f.bild(0); // block 0 used again: block 1 is now the oldest
    klein.f.bild(20);
    await klein.l.alle();
    expect(klein.f.bloeckeImSpeicher().sort()).toEqual([0, 2]);
    expect(klein.f.speicherBytes).toBeLessThanOrEqual(1500);
  });

  it("hands out the same view for the same frame without slicing again", async () => {
    const { f, l } = aufbau();
    f.bild(0);
    await l.alle();
    const a = f.bild(1 / 15);
    expect(f.bild(1 / 15)).toBe(a);
    expect(a!.buffer).toBe(f.bild(2 / 15)!.buffer);
  });

  it("accepts the answer as number array, byte array or buffer", async () => {
    for (const form of [(b: Uint8Array) => Array.from(b), (b: Uint8Array) => b, (b: Uint8Array) => b.buffer]) {
      const f = new Fensterspeicher(stand(1, [true], { bilder: 2 }), async () => form(new Uint8Array([1, 1, 1, 1, 2, 2, 2, 2])));
      f.bild(0);
      await ruhe();
      expect(Array.from(f.bild(1 / 15)!)).toEqual([2, 2, 2, 2]);
    }
  });
});

describe("status texts", () => {
  it("reads the share of finished blocks and the doubts", () => {
    expect(spurStandText(stand(8, [true, true, true, false, false, false, false, false]))).toBe("38 % gerechnet · keine Zweifel");
    expect(spurStandText(stand(0, [], { zweifel: [{ von_bild: 1, bis_bild: 2, grund: "sprung" }] }))).toBe("0 % gerechnet · 1 Zweifel");
  });

  it.each([
    // blocks done, running block, its frames, total frames → share
    [[false, false], 0, 75, 300, "25 % gerechnet"],
    [[true, false], 1, 30, 300, "60 % gerechnet"],
    [[true, false], 1, 5, 160, "75 % gerechnet"], // the last block is 10 frames long
    [[true, false], null, 99, 300, "50 % gerechnet"], // between blocks
    [[true, true], 1, 150, 300, "100 % gerechnet"], // already recorded: not counted twice
    [[false, false], 0, 999, 300, "50 % gerechnet"], // never more than the block
  ] as const)("counts the running block's frames: %j block %s frame %s of %s", (fertig, block, n, bilder, text) => {
    const s = stand(2, [...fertig], { bilder, laufender_block: block, laufender_block_bilder: n });
    expect(spurStandText(s)).toBe(`${text} · keine Zweifel`);
  });

  it("turns doubts into source seconds with an exclusive end", () => {
    expect(zweifelSekunden([{ von_bild: 15, bis_bild: 29, grund: "gehalten" }], 15)).toEqual([{ von: 1, bis: 2, grund: "gehalten" }]);
    expect(zweifelSekunden([{ von_bild: 15, bis_bild: 29, grund: "gehalten" }], 0)).toEqual([]);
  });

  it("counts the touched and finished blocks of source ranges", () => {
    const s = stand(4, [true, false, true, false]);
    expect(bloeckeFuer(s, [{ von: 0, bis: 10 }])).toEqual({ fertig: 1, gesamt: 1 });
    expect(bloeckeFuer(s, [{ von: 5, bis: 25 }, { von: 30, bis: 31 }])).toEqual({ fertig: 2, gesamt: 4 });
    expect(bloeckeFuer(s, [{ von: 5, bis: 5 }, { von: -3, bis: 0 }])).toEqual({ fertig: 0, gesamt: 0 });
    expect(bloeckeFuer(s, [{ von: 35, bis: 999 }])).toEqual({ fertig: 0, gesamt: 1 });
  });
});
