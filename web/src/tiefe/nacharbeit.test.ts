import { describe, expect, it } from "vitest";
import {
  bereichAusZeiten, bereichAusZug, bereichBloecke, bereichFehlt, bereichFertig, bereichText, bildImBereich, ergebnisAus, ergebnisVorne,
  fortschrittText, hinweisFuer, klickImBild, zweifelBei, zweifelImClip, zweifelZeile, zweifelZusammenfassung,
} from "./nacharbeit";
import type { Ergebnis } from "./typen";

const raster = (fertig: boolean[]) => ({ bilder: fertig.length * 150, block_bilder: 150, bloecke_fertig: fertig });

describe("ranges from keys and drags", () => {
  it.each([
    ["B at 10.0 s and 10.02 s", 10, 10.02, { von_bild: 150, bis_bild: 151 }],
    ["in either order", 12, 10, { von_bild: 150, bis_bild: 180 }],
    ["at the last frame the pair moves back", 99, 99, { von_bild: 28, bis_bild: 29 }],
    ["clamped into the track", -4, 1000, { von_bild: 0, bis_bild: 29 }],
  ])("%s", (_n, a, b, r) => {
    const n = String(_n).includes("last") || String(_n).includes("clamped") ? 30 : 600;
    expect(bereichAusZeiten(a as number, b as number, 15, n)).toEqual(r);
  });

  it("refuses without a rate, with fewer than two frames or a non-finite time", () => {
    expect(bereichAusZeiten(1, 2, 0, 100)).toBeNull();
    expect(bereichAusZeiten(1, 2, 15, 1.9)).toBeNull();
    expect(bereichAusZug(Number.NaN, 2, 15, 100)).toBeNull();
  });

  it.each([
    ["backwards over one frame ends on frame 149", 10.0, 9.99, 600, { von_bild: 148, bis_bild: 149 }],
    ["forwards over one frame starts on it", 10.0, 10.01, 600, { von_bild: 150, bis_bild: 151 }],
    ["a drag covers the frames it passes", 1.0, 2.0, 600, { von_bild: 15, bis_bild: 29 }],
    ["backwards at the start becomes 0..1", 0.01, 0, 600, { von_bild: 0, bis_bild: 1 }],
    ["forwards at the end moves back", 39.99, 40, 600, { von_bild: 598, bis_bild: 599 }],
  ])("drag: %s", (_n, a, b, n, r) => {
    expect(bereichAusZug(a, b, 15, n)).toEqual(r);
  });

  it("clamps a hint frame into the range", () => {
    const b = { von_bild: 150, bis_bild: 160 };
    expect(bildImBereich(9, b)).toBe(150);
    expect(bildImBereich(10.5, b)).toBe(157);
    expect(bildImBereich(20, b)).toBe(160);
  });
});

describe("checks before a recompute", () => {
  it("names the missing blocks", () => {
    const s = raster([true, true, true, false, false]);
    expect(bereichBloecke({ von_bild: 140, bis_bild: 160 }, s)).toEqual([0, 1]);
    expect(bereichFehlt({ von_bild: 460, bis_bild: 500 }, s)).toBe("Schärfe-Spur hier noch nicht gerechnet (Block 3) — erst den Lauf abwarten.");
    expect(bereichFehlt({ von_bild: 440, bis_bild: 700 }, s)).toBe("Schärfe-Spur hier noch nicht gerechnet (Blöcke 3, 4) — erst den Lauf abwarten.");
    expect(bereichFehlt({ von_bild: 10, bis_bild: 5 }, s)).toBe("Der Bereich liegt außerhalb der Schärfe-Spur.");
    expect(bereichFehlt({ von_bild: 0, bis_bild: 449 }, s)).toBeNull();
    expect(bereichFertig({ von_bild: 0, bis_bild: 449 }, s)).toBe(true);
    expect(bereichFertig({ von_bild: 5, bis_bild: 1 }, s)).toBe(false);
  });
});

describe("doubts, hints and clicks", () => {
  const zweifel = [
    { von_bild: 15, bis_bild: 29, grund: "keine_personen" },
    { von_bild: 150, bis_bild: 152, grund: "sprung" },
  ];

  it("finds the doubt at a time and the doubts in the clip's ranges", () => {
    expect(zweifelBei(zweifel, 1.99, 15)).toBe(0);
    expect(zweifelBei(zweifel, 2.0, 15)).toBeNull();
    expect(zweifelBei(zweifel, 1, 0)).toBeNull();
    // the first doubt covers [1, 2) s: a range ending at 1 s does not overlap it
    expect(zweifelImClip(zweifel, [{ von: 0, bis: 1 }, { von: 10.1, bis: 12 }], 15)).toEqual([1]);
    expect(zweifelImClip(zweifel, [], 15)).toEqual([]);
  });

  it("takes the first stored hint that overlaps a range", () => {
    const h = [{ von_bild: 0, bis_bild: 10, bild: 5, x: 0.5, y: 0.5 }, { von_bild: 20, bis_bild: 30, bild: 25, x: 0.1, y: 0.2 }];
    expect(hinweisFuer(h, { von_bild: 10, bis_bild: 40 })).toBe(h[0]);
    expect(hinweisFuer(h, { von_bild: 11, bis_bild: 19 })).toBeNull();
  });

  it("reads a click inside the letterboxed picture and ignores one in the bars", () => {
    // 16:9 video in a 800 × 600 element: the picture is 800 × 450 from y = 75
    const f = { breite: 800, hoehe: 600, videoBreite: 1920, videoHoehe: 1080 };
    expect(klickImBild({ x: 400, y: 300 }, f)).toEqual({ x: 0.5, y: 0.5 });
    expect(klickImBild({ x: 400, y: 50 }, f)).toBeNull();
    expect(klickImBild({ x: 10, y: 300 }, { ...f, videoBreite: 0 })).toBeNull();
  });
});

describe("texts", () => {
  it("builds the result of a recompute", () => {
    const b = { von_bild: 1, bis_bild: 9 };
    const r = { zweifel_vorher: 2, zweifel_nachher: 0, zweifel_bilder_vorher: 9, zweifel_bilder_nachher: 0, sekunden: 6.2, beschleuniger: "CPU" };
    expect(ergebnisAus(b, r)).toEqual({ ...b, art: "weg", text: "Zweifel weg · 6,2 s" });
    expect(ergebnisAus(b, { ...r, zweifel_nachher: 1, zweifel_bilder_nachher: 1 }).text).toBe("noch unsicher (1 Bild)");
    expect(ergebnisAus(b, { ...r, zweifel_nachher: 1, zweifel_bilder_nachher: 4 }).text).toBe("noch unsicher (4 Bilder)");
  });

  it("keeps the five newest results", () => {
    let liste: Ergebnis[] = [];
    for (let i = 0; i < 6; i++) liste = ergebnisVorne(liste, { von_bild: i, bis_bild: i + 1, art: "weg", text: String(i) });
    expect(liste.map((e) => e.text)).toEqual(["5", "4", "3", "2", "1"]);
  });

  it("writes ranges, doubts, progress and the clip summary", () => {
    expect(bereichText({ von_bild: 15, bis_bild: 29 }, 15)).toBe("0:01,0–0:02,0");
    expect(bereichText({ von_bild: 15, bis_bild: 29 }, 0)).toBe("Bild 15–29");
    expect(zweifelZeile({ von_bild: 15, bis_bild: 15, grund: "unbekannt" }, 15)).toBe("0:01,0–0:01,1 · Blende unsicher · 1 Bild");
    expect(fortschrittText({ text: "rückwärts", bild: 5, gesamt: 10 })).toEqual({ text: "Rückwärts …", anteil: 0.5 });
    expect(fortschrittText({ text: "glätten", bild: 5, gesamt: 0 })).toEqual({ text: "Glätten …", anteil: 0 });
    expect(fortschrittText(null)).toEqual({ text: "Rechnet …", anteil: 0 });
    expect(zweifelZusammenfassung([])).toBe("Blende war sich überall sicher.");
    expect(zweifelZusammenfassung([{ von: 1, bis: 2.5 }, { von: 4, bis: 4.2 }])).toBe("Blende hat an 2 Stellen gezweifelt (1,7 s).");
  });
});
