// Drags on the timeline without a DOM: edges, bodies, music, and the source selection or a title
// dragged in. 1000 px for the axis span, so 8 px are span/125 seconds.
import { describe, expect, it } from "vitest";
import type { Spuren } from "../model/typen";
import { e, einfrieren, o, sp, t } from "../model/testhilfen";
import { ankerZeit, einsDauer, musikBereich } from "../model/spuren";
import { achsenSpanne } from "./achse";
import {
  auswahlAblegen, hereinAuswerten, hereinBeginnen, punktZiehen, zugAuswerten, zugBeginnen, type Reihe, type ZugArt,
  type ZugTeil, type ZugUmgebung,
} from "./zug";

const OHNE: ZugUmgebung = { raster: [], quellBeats: null, musik: null };

function ziehen(
  x: Spuren, art: ZugArt, teil: ZugTeil, id: string | null, von: number, nach: number,
  mehr: { reihe?: Reihe; frei?: boolean; kopie?: boolean; u?: Partial<ZugUmgebung>; kopf?: number } = {},
) {
  const z = zugBeginnen(art, teil, id, 0, 0, von, x, achsenSpanne(x), 1000, mehr.kopf ?? null);
  return zugAuswerten(z, { zeit: nach, reihe: mehr.reihe ?? null, frei: !!mehr.frei, kopie: !!mehr.kopie }, { ...OHNE, ...mehr.u });
}

describe("Musik ziehen", () => {
  // beat-locked music over a 20 s clip, title beats every 0.5 s
  const fest = einfrieren(
    sp([e("s1", 0, 20)], [], [], {
      ab: { anker: "s1", quell: 2 }, bis: null, liedAb: 0,
      fest: { titel: "m1", speed: 1, method: "none", haken: { anker: "s1", quell: 2 }, liedAmHaken: 0 },
    }),
  );
  const schlaege = Array.from({ length: 37 }, (_, k) => 2 + k * 0.5);
  const u = { musik: { schlaege, taktgenau: true } };

  it.each([
    ["auf ganze Schläge gerundet", false, 3],
    ["mit der Frei-Taste genau", true, 3.2],
  ])("1,2 s nach rechts: %s", (_, frei, ab) => {
    const b = ziehen(fest, "musik", "koerper", null, 5, 6.2, { frei, u });
    expect(musikBereich(b.live).ab).toBeCloseTo(ab, 9);
    expect(b.ende?.wahl).toEqual({ art: "musik" });
  });

  it("freie Musik rastet mit ihrem Anfang ein", () => {
    const x = sp([e("s1", 0, 20), e("s2", 30, 40)]);
    // start 0 moved by 9.95 s: within 8 px (0.24 s) of the cut at 20? no — of nothing; grid 10.0 wins
    const b = ziehen(x, "musik", "koerper", null, 1, 10.95, { u: { raster: [10, 11] } });
    expect(musikBereich(b.live).ab).toBeCloseTo(10, 9);
  });
});

describe("Ränder ziehen", () => {
  const x = einfrieren(sp([e("s1", 0, 10)], [o("s2", 50, 52, "s1", 2), o("s3", 60, 62, "s1", 6, { spur: 3 })]));
  const s3 = (y: Spuren) => y.oben.find((p) => p.id === "s3")!;

  it.each([
    // span 10.4 → 8 px ≈ 0.083 s; the end of s2 sits at clip 4
    ["innerhalb von 8 px auf die Kante einer anderen Überlagerung", 4.05, [] as number[], false, 4],
    ["sonst auf den nächsten Schlag, egal wie weit", 5, [2.5, 7], false, 7],
    ["mit der Frei-Taste genau dort", 4.05, [2.5, 7], true, 4.05],
  ])("Anfang einer Überlagerung: %s", (_, ziel, raster, frei, erwartet) => {
    const b = ziehen(x, "oben", "links", "s3", 6, ziel, { frei, u: { raster } });
    expect(ankerZeit(b.live.eins, s3(b.live))).toBeCloseTo(erwartet, 9);
    expect(s3(b.live).von).toBeCloseTo(60 + (erwartet - 6), 9);
  });

  it("zieht den Anfang eines Spur-1-Stücks auf den nächsten Takt der Quelle, ohne Takt gar nicht", () => {
    const y = sp([e("s1", 0, 10), e("s2", 20, 30)]);
    const mit = ziehen(y, "eins", "links", "s2", 10, 11.3, { u: { quellBeats: [10, 25] } });
    expect(mit.live.eins[1].von).toBe(25);
    const ohne = ziehen(y, "eins", "links", "s2", 10, 11.3);
    expect(ohne.live.eins[1].von).toBeCloseTo(21.3, 9);
    const frei = ziehen(y, "eins", "links", "s2", 10, 11.3, { frei: true, u: { quellBeats: [10, 25] } });
    expect(frei.live.eins[1].von).toBeCloseTo(21.3, 9);
  });

  it("verlängert das Ende eines langsamen Stücks in die Quelle um Versatz × Tempo", () => {
    const y = sp([e("s1", 0, 4, { tempo: 0.5 })]);
    const b = ziehen(y, "eins", "rechts", "s1", 8, 7, { frei: true });
    expect(b.live.eins[0].bis).toBeCloseTo(3.5, 9);
    expect(b.ende?.spuren).toBe(b.live);
  });
});

describe("Ende eines Spur-1-Stücks an einer weichen Kante", () => {
  // s1 | weich | s2 (continuous in the source, or at another tempo) | s3
  const folge = (tempo2: number) =>
    einfrieren(sp([e("s1", 0, 4), e("s2", 4, 8, { uebergang: "weich", tempo: tempo2 }), e("s3", 8, 12)]));

  it.each([
    ["rollt in das verbundene Stück danach", 1, 3, [[0, 3], [3, 8], [8, 12]]],
    ["bewegt bei anderem Tempo danach nur das Stück", 0.5, 3, [[0, 3], [4, 8], [8, 12]]],
    ["hält 1/30 s vor dem Ende des verbundenen Stücks", 1, 20, [[0, 8 - 1 / 30], [8 - 1 / 30, 8], [8, 12]]],
  ] as const)("%s; losgelassen bleibt, was der Zug zeigte", (_, tempo2, nach, bereiche) => {
    const b = ziehen(folge(tempo2), "eins", "rechts", "s1", 4, nach, { frei: true });
    b.live.eins.forEach((p, k) => {
      expect(p.von).toBeCloseTo(bereiche[k][0], 9);
      expect(p.bis).toBeCloseTo(bereiche[k][1], 9);
    });
    expect(b.live.eins[1].uebergang).toBe("weich");
    expect(b.ende?.spuren).toBe(b.live);
  });
});

describe("Spur-1-Stück als Ganzes ziehen", () => {
  const einzig = einfrieren(sp([e("s1", 0, 10)]));

  it("das einzige Stück auf Spur 2: nichts, mit Kopie-Taste eine Kopie", () => {
    const b = ziehen(einzig, "eins", "koerper", "s1", 5, 6, { reihe: 2 });
    expect(b.ende).toBeNull();
    expect(b.live).toBe(einzig);
    expect(b.etikett).toBe("Verschieben · auf Spur 2");
    const k = ziehen(einzig, "eins", "koerper", "s1", 5, 6, { reihe: 2, kopie: true });
    expect(k.ende?.spuren.eins).toHaveLength(1);
    expect(k.ende?.spuren.oben.map((p) => [p.spur, p.von, p.bis])).toEqual([[2, 0, 10]]);
    expect(k.ende?.wahl).toEqual({ art: "oben", id: k.ende?.spuren.oben[0].id });
    expect(k.ziel).toEqual({ art: "box", reihe: 2, t: 1, dauer: 10 });
  });

  it("stellt um nach der verschobenen Mitte; der Balken sitzt hinter den anderen Stücken", () => {
    const x = sp([e("s1", 0, 2), e("s2", 10, 14), e("s3", 20, 21)]);
    // s1 (middle 1) moved by 5 s → middle 6: s2 (middle 4) lies before, s3 (6.5) after
    const b = ziehen(x, "eins", "koerper", "s1", 1, 6, { reihe: 1 });
    expect(b.live).toBe(x);
    expect(b.ende?.spuren.eins.map((p) => p.id)).toEqual(["s2", "s1", "s3"]);
    expect(b.ziel).toEqual({ art: "kante", index: 1, t: 4 });
    expect(b.etikett).toBeNull();
    const k = ziehen(x, "eins", "koerper", "s1", 1, 6, { reihe: 1, kopie: true });
    expect(k.ende?.spuren.eins.map((p) => p.id)).toEqual(["s1", "s2", "s4", "s3"]);
    expect(k.ende?.wahl).toEqual({ art: "eins", id: "s4" });
    expect(k.ziel).toEqual({ art: "kante", index: 1, t: 6 });
    expect(k.etikett).toBe("Kopie · in Spur 1");
  });
});

describe("Überlagerung und O-Ton als Ganzes ziehen", () => {
  const x = einfrieren(sp([e("s1", 0, 10), e("s2", 20, 30)], [o("s3", 50, 52, "s1", 2), o("s4", 60, 63, "s1", 6)], [t("s5", 70, 71, "s1", 1)]));

  it("schiebt live und macht beim Loslassen die Strecke frei", () => {
    // s3 (2..4) onto s4 (6..9) on track 2 at 5..7: live both, on release s4 is cut back to 7..9
    const b = ziehen(x, "oben", "koerper", "s3", 3, 6, { frei: true, reihe: 2 });
    expect(ankerZeit(b.live.eins, b.live.oben.find((p) => p.id === "s3")!)).toBeCloseTo(5, 9);
    expect(b.live.oben.find((p) => p.id === "s4")!.von).toBe(60);
    const s4 = b.ende!.spuren.oben.find((p) => p.id === "s4")!;
    expect(ankerZeit(b.ende!.spuren.eins, s4)).toBeCloseTo(7, 9);
    expect(s4.von).toBeCloseTo(61, 9);
  });

  it("über Spur 1 an die nächste Kante einfügen", () => {
    const b = ziehen(x, "oben", "koerper", "s3", 3, 10, { reihe: 1 });
    expect(b.live).toBe(x);
    expect(b.ziel).toEqual({ art: "kante", index: 1, t: 10 });
    expect(b.etikett).toBe("Verschieben · in Spur 1 einfügen");
    expect(b.ende?.spuren.eins.map((p) => p.id)).toEqual(["s1", "s3", "s2"]);
    expect(b.ende?.spuren.oben.map((p) => p.id)).toEqual(["s4"]);
  });

  it("mit Kopie-Taste bleibt das Original und die Kopie wird gewählt", () => {
    const b = ziehen(x, "oben", "koerper", "s3", 3, 14, { reihe: 3, kopie: true, frei: true });
    expect(b.live).toBe(x);
    expect(b.ziel).toEqual({ art: "box", reihe: 3, t: 13, dauer: 2 });
    const neu = b.ende!.spuren.oben.find((p) => p.id === b.ende!.wahl!.id)!;
    expect([neu.spur, ankerZeit(b.ende!.spuren.eins, neu)]).toEqual([3, 13]);
    expect(b.ende!.spuren.oben).toHaveLength(3);
  });

  it("O-Ton: bleibt in [0, L] und rastet mit dem Ende ein", () => {
    const weit = ziehen(x, "oton", "koerper", "s5", 1, 100, { frei: true });
    expect(ankerZeit(weit.live.eins, weit.live.oton[0])).toBeCloseTo(einsDauer(x) - 1 / 30, 9);
    // raw start 8.95 → the end 9.95 snaps to the cut at 10
    const kante = ziehen(x, "oton", "koerper", "s5", 1, 8.95);
    expect(ankerZeit(kante.live.eins, kante.live.oton[0])).toBeCloseTo(9, 9);
  });
});

describe("Aus der Quelle hereinziehen", () => {
  const x = einfrieren(sp([e("s1", 0, 10), e("s2", 20, 30)]));
  const a = { von: 40, bis: 42.5 };
  const herein = (reihe: Reihe, zeit: number) =>
    hereinAuswerten(hereinBeginnen("auswahl", x, achsenSpanne(x), 1000, null), x, a, { zeit, reihe, frei: false, kopie: false }, OHNE);

  it.each([
    [1 as Reihe, 13, { art: "kante", index: 1, t: 10 }, "0:40,0–0:42,5 · in Spur 1 einfügen"],
    [2 as Reihe, 13, { art: "box", reihe: 2, t: 13, dauer: 2.5 }, "0:40,0–0:42,5 · auf Spur 2 legen"],
    ["oton" as Reihe, 25, { art: "box", reihe: "oton", t: 20, dauer: 2.5 }, "0:40,0–0:42,5 · als O-Ton legen"],
    [null, 13, null, "0:40,0–0:42,5 · in eine Spur ziehen"],
  ])("über %s", (reihe, zeit, ziel, etikett) => {
    const b = herein(reihe, zeit);
    expect(b.ziel).toEqual(ziel);
    expect(b.etikett).toBe(etikett);
  });

  it("Loslassen legt an: Spur 2 eine Überlagerung, Spur 1 ein neues Stück; ohne Ziel nichts", () => {
    const ueber = auswahlAblegen(x, a, herein(2, 13).ziel)!;
    expect(ueber.spuren.oben.map((p) => [p.id, p.spur, p.von, p.bis])).toEqual([["s3", 2, 40, 42.5]]);
    expect(ueber.wahl).toEqual({ art: "oben", id: "s3" });
    const eins = auswahlAblegen(x, a, herein(1, 13).ziel)!;
    expect(eins.spuren.eins.map((p) => p.id)).toEqual(["s1", "s3", "s2"]);
    expect(auswahlAblegen(x, a, null)).toBeNull();
  });

  it("ein Titel hat nur über der Musikspur eine Einsatzzeit", () => {
    const z = hereinBeginnen("titel", x, achsenSpanne(x), 1000, null, { id: "m1", name: "Tango" });
    const ueber = hereinAuswerten(z, x, null, { zeit: 30, reihe: "musik", frei: false, kopie: false }, OHNE);
    expect(ueber.titelZeit).toBe(20);
    expect(ueber.etikett).toBe("♫ Tango · Einsatz bei 20,0 s — einmal ziehen, dann fest");
    const daneben = hereinAuswerten(z, x, null, { zeit: 3, reihe: 2, frei: false, kopie: false }, OHNE);
    expect([daneben.titelZeit, daneben.etikett]).toEqual([null, "♫ Tango · in die Musik-Spur ziehen"]);
  });
});

describe("Stützpunkt ziehen", () => {
  it("bleibt 0,05 s von den Nachbarn und im Stück; der Versatz zählt in Quellzeit", () => {
    const p = [{ t: 0.5 }, { t: 1 }, { t: 2 }];
    expect(punktZiehen(p, 1, 10, 1, 3)).toBeCloseTo(1.95, 9);
    expect(punktZiehen(p, 1, -10, 1, 3)).toBeCloseTo(0.55, 9);
    expect(punktZiehen(p, 2, 10, 1, 3)).toBe(3);
    expect(punktZiehen(p, 0, -10, 1, 3)).toBe(0);
    expect(punktZiehen(p, 1, 0.4, 0.5, 3)).toBeCloseTo(1.2, 9);
  });
});
