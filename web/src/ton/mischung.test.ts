// The preview mix: which sounds the description lays where, and the exact samples of the mix.
import { describe, expect, it } from "vitest";
import { flachMachen } from "../model/folge";
import { musikFestlegen } from "../model/musik";
import { e, o, sp, t } from "../model/testhilfen";
import type { Spuren } from "../model/typen";
import { ganzerKlang, type MischBeschreibung, mischSchluessel, mischungBauen, type MischEingabe, mischungRechnen } from "./mischung";

// the machine may be busy with other builds: time limits only against hangs

const eingabe = (spuren: Spuren, extra: Partial<MischEingabe> = {}): MischEingabe => ({
  flach: flachMachen(spuren), spuren, bildTon: true, musik: null, quelleTon: true, ...extra,
});
const kurz = (m: MischBeschreibung) =>
  m.klaenge.map((k) => [k.puffer, k.ebene, +k.clipVon.toFixed(6), +k.clipBis.toFixed(6), +k.pufferAb.toFixed(6), k.pegel, +k.ein.toFixed(6), +k.aus.toFixed(6)]);

describe("mischungBauen", () => {
  const zwei = sp([e("s1", 10, 14), e("s2", 20, 22, { uebergang: "weich" })]);
  const frei = { taktgenau: false as const, liedAb: 5, pegel: 0.7 };

  it.each([
    [
      "source sound under each part, the soft cut as crossfade",
      eingabe(zwei),
      true,
      [["quelle", "grund", 0, 4.25, 10, 1, 0, 0.5], ["quelle", "grund", 3.75, 6, 19.75, 1, 0.5, 0]],
    ],
    [
      "free music over the span with the source sound",
      eingabe(sp([e("s1", 10, 16)]), { musik: frei }),
      true,
      [["musik", "grund", 0, 6, 5, 0.7, 0.4, 0.8], ["quelle", "grund", 0, 6, 10, 1, 0, 0]],
    ],
    ["picture sound not wanted", eingabe(sp([e("s1", 10, 16)]), { bildTon: false }), true, []],
    ["source without sound, O-Ton ignored", eingabe(sp([e("s1", 10, 16)], [], [t("s2", 30, 31, "s1", 12)]), { quelleTon: false }), true, []],
    ["slowed parts carry no sound", eingabe(sp([e("s1", 10, 12), e("s2", 20, 21, { tempo: 0.5 })])), true, [["quelle", "grund", 0, 2, 10, 1, 0, 0]]],
    [
      "silent overlay: the sound underneath plays",
      eingabe(sp([e("s1", 10, 16)], [o("s2", 40, 42, "s1", 12, { ton: "unten" })])),
      true,
      [["quelle", "grund", 0, 2, 10, 1, 0, 0], ["quelle", "grund", 4, 6, 14, 1, 0, 0], ["quelle", "grund", 2, 4, 12, 1, 0, 0]],
    ],
    [
      "beat-locked music replaces the source bed, O-Ton still sounds",
      eingabe(sp([e("s1", 10, 16)], [], [t("s2", 30, 31, "s1", 12, { pegel: 0.8, anfang: "weich" })]), {
        musik: { taktgenau: true, gezogenAb: 3.25 },
      }),
      false,
      [["musik", "grund", 0, 6, 3.25, 1, 0.4, 0.8], ["quelle", "oton", 2, 3, 30, 0.8, 0.5, 0.005]],
    ],
    [
      "an O-Ton part before the clip starts at 0 and reads later",
      eingabe(sp([e("s1", 10, 16)], [], [t("s2", 30, 32, "s1", 9.5, { ende: "weich" })]), { bildTon: false }),
      true,
      [["quelle", "oton", 0, 1.5, 30.5, 1, 0.005, 0.5]],
    ],
    [
      "fades at most half an O-Ton part, silent and tiny parts dropped",
      eingabe(sp([e("s1", 10, 16)], [], [
        t("s2", 30, 30.4, "s1", 11, { anfang: "weich", ende: "weich" }),
        t("s3", 40, 41, "s1", 13, { pegel: 0 }),
        t("s4", 50, 50.5, "s1", 15.995),
      ]), { bildTon: false }),
      true,
      [["quelle", "oton", 1, 1.4, 30, 1, 0.2, 0.2]],
    ],
  ])("%s", (_, ein, gesamt, erwartet) => {
    const m = mischungBauen(ein);
    expect(m.gesamt).toBe(gesamt);
    expect(kurz(m)).toEqual(erwartet);
  });

  it("follows the music span of a locked title and keys mixes by their numbers and the music", () => {
    const spuren = musikFestlegen(sp([e("s1", 10, 20)]), 2, { titel: "t", speed: 0.98, method: "asetrate", liedBeiEinsatz: 1 });
    const m = mischungBauen(eingabe(spuren, { musik: { taktgenau: true, gezogenAb: 1 / 0.98 } }));
    expect(kurz(m)).toEqual([["musik", "grund", 2, 10, +(1 / 0.98).toFixed(6), 1, 0.4, 0.8]]);
    const a = mischSchluessel(m, "/m/t.mp3|0.98|asetrate");
    expect(a).toBe('[10,false,"musik","grund",2,10,1.02041,1,0.4,0.8]|/m/t.mp3|0.98|asetrate');
    expect(mischSchluessel({ ...m, dauer: 10.000001 }, "/m/t.mp3|0.98|asetrate")).toBe(a);
  });
});

describe("mischungRechnen", () => {
  const eintrag = (extra: Partial<MischBeschreibung["klaenge"][number]>): MischBeschreibung["klaenge"][number] => ({
    puffer: "quelle", ebene: "grund", clipVon: 0, clipBis: 1, pufferAb: 0, pegel: 1, ein: 0, aus: 0, ...extra,
  });
  const runde = (a: Float32Array) => Array.from(a, (x) => +x.toFixed(6));

  it("feeds a mono sound to both channels with its gain and linear fades", () => {
    // rate 10: a 1 s clip of 10 samples; sound of 0.1, 0.2, … at rate 10
    const klang = ganzerKlang([Float32Array.from({ length: 20 }, (_, i) => (i + 1) / 10)], 10);
    const m: MischBeschreibung = { dauer: 1, gesamt: false, klaenge: [eintrag({ pufferAb: 0.5, pegel: 0.5, ein: 0.2, aus: 0.4 })] };
    const [l, r] = mischungRechnen(m, { quelle: klang }, 10);
    // gain 0.5 × (τ/0.2 while τ < 0.2) × ((1 − τ)/0.4 while 1 − τ < 0.4)
    const erwartet = [0, 0.5 * 0.5 * 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 0.5 * 1.3 * 0.75, 0.5 * 1.4 * 0.5, 0.5 * 1.5 * 0.25].map((x, i) => (i >= 2 && i <= 6 ? x * 0.5 : x));
    expect(runde(l)).toEqual(erwartet.map((x) => +x.toFixed(6)));
    expect(runde(r)).toEqual(runde(l));
  });

  it("resamples by linear interpolation and leaves silence outside the sound", () => {
    // a sound at rate 4 mixed at rate 8: every other output sample lies between two input samples
    const klang = ganzerKlang([Float32Array.from([0, 1, 2, 3]), Float32Array.from([0, -1, -2, -3])], 4);
    const m: MischBeschreibung = { dauer: 1, gesamt: false, klaenge: [eintrag({ pegel: 1 })] };
    const [l, r] = mischungRechnen(m, { quelle: klang }, 8);
    expect(runde(l)).toEqual([0, 0.5, 1, 1.5, 2, 2.5, 3, 1.5]);
    expect(runde(r)).toEqual([0, -0.5, -1, -1.5, -2, -2.5, -3, -1.5]);
  });

  it("fades the bed over the whole clip but adds O-Ton after the fade; missing sounds are skipped", () => {
    const eins = ganzerKlang([new Float32Array(100).fill(1)], 10);
    const m: MischBeschreibung = {
      dauer: 6,
      gesamt: true,
      klaenge: [
        eintrag({ clipBis: 6 }),
        eintrag({ ebene: "oton", clipVon: 0, clipBis: 1, pegel: 0.5 }),
        eintrag({ puffer: "musik", clipBis: 6 }),
      ],
    };
    const [l] = mischungRechnen(m, { quelle: eins, musik: null }, 10);
    // clip fades: in over 0.4 s (min(0.4, 6/6)), out over 0.8 s (min(0.8, 6/4))
    expect(runde(l.subarray(0, 6))).toEqual([0.5, 0.75, 1, 1.25, 1.5, 1.5]);
    expect(runde(l.subarray(52, 60))).toEqual([1, 0.875, 0.75, 0.625, 0.5, 0.375, 0.25, 0.125]);
  });

  it("mixes at least one sample for an empty clip", () => {
    const [l, r] = mischungRechnen({ dauer: 0, gesamt: true, klaenge: [] }, {}, 48000);
    expect([l.length, r.length]).toEqual([1, 1]);
  });
});
