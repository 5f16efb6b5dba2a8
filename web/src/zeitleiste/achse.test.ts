// Axis span, ruler, focus, thumbnails, colours, snapping and menu placement of the timeline.
import { describe, expect, it } from "vitest";
import { e, o, sp, t } from "../model/testhilfen";
import {
  achsenSpanne, fangen, fangRadius, fokus, koerperFangen, kopfFolgen, linealTicks, menueLage, schlagAbstand, stueckBilder,
  stueckFarbe, taktRaster, tickSchritt,
} from "./achse";

describe("Achse", () => {
  it.each([
    ["ein 10-s-Clip", sp([e("s1", 0, 10)]), 11],
    ["mit einer Überlagerung bis 12 s", sp([e("s1", 0, 10)], [o("s2", 0, 2, "s1", 10)]), 12.5],
    ["mit O-Ton bis 11 s", sp([e("s1", 0, 10)], [], [t("s3", 0, 1, "s1", 10)]), 11.5],
    ["ein 100-s-Clip (4 % Rand)", sp([e("s1", 0, 100)]), 104],
    ["ein 0,2-s-Clip (mindestens 1 s)", sp([e("s1", 0, 0.2)]), 1.2],
  ])("%s", (_, x, s) => {
    expect(achsenSpanne(x)).toBeCloseTo(s, 9);
  });

  it("wählt den Strichabstand nach der sichtbaren Zeit", () => {
    expect([200, 121, 120, 41, 40, 13, 12, 1].map(tickSchritt)).toEqual([10, 10, 5, 5, 1, 1, 0.5, 0.5]);
  });

  it("beschriftet bei 200 s jeden zweiten 10-s-Strich, bei 30 s sichtbar jede fünfte Sekunde", () => {
    const weit = linealTicks(200, 1);
    expect(weit).toHaveLength(21);
    expect(weit.filter((x) => x.gross).map((x) => x.t)).toEqual([0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200]);
    const nah = linealTicks(120, 4);
    expect(nah[1].t).toBe(1);
    expect(nah.slice(0, 11).filter((x) => x.gross).map((x) => x.t)).toEqual([0, 5, 10]);
    const fein = linealTicks(5, 1);
    expect(fein.map((x) => [x.t, x.gross]).slice(0, 4)).toEqual([[0, true], [0.5, false], [1, true], [1.5, false]]);
  });

  it("folgt dem Kopf erst nahe am Rand und setzt ihn auf ein Drittel", () => {
    expect(kopfFolgen(500, 0, 900)).toBeNull();
    expect(kopfFolgen(885, 0, 900)).toBe(585);
    expect(kopfFolgen(2000, 0, 900)).toBe(1700);
    expect(kopfFolgen(110, 100, 900)).toBe(0);
  });

  it("fokussiert einen Bereich mittig und nimmt für sehr kurze mindestens 0,2 s", () => {
    const f = fokus({ von: 40, bis: 50 }, 100, 1000);
    expect(f.zoom).toBeCloseTo(7, 9);
    expect(f.scrollPx).toBeCloseTo(0.45 * 7000 - 500, 6);
    expect(fokus({ von: 10, bis: 10.1 }, 100, 1000).zoom).toBe(80);
    expect(fokus({ von: 10, bis: 10.1 }, 20, 1000).zoom).toBeCloseTo(70, 9);
    expect(fokus(null, 100, 1000)).toEqual({ zoom: 1, scrollPx: 0 });
  });

  it("verteilt Vorschaubilder über das Stück, höchstens 60, ohne Bilder keine", () => {
    expect(stueckBilder(10, 12, 2, 100, 200)).toEqual([20, 21, 22, 23]);
    expect(stueckBilder(0, 100, 100, 100, 10)).toHaveLength(60);
    expect(stueckBilder(99.9, 100, 0.1, 100, 10)).toEqual([9]);
    expect(stueckBilder(0, 1, 1, 0, 10)).toEqual([]);
    expect(stueckBilder(0, 1, 1, 10, 0)).toEqual([]);
  });

  it("färbt nach der Endnummer der Kennung, sonst nach der Zeichensumme", () => {
    expect(["s1", "s8", "s9", "s10"].map(stueckFarbe)).toEqual(["#10b981", "#6366f1", "#10b981", "#8b5cf6"]);
    expect(stueckFarbe("ab")).toBe(["#10b981", "#8b5cf6", "#f59e0b", "#f43f5e", "#06b6d4", "#84cc16", "#ec4899", "#6366f1"][(97 + 98) % 8]);
  });
});

describe("Einrasten beim Ziehen", () => {
  // 1000 px for an 10 s axis: 8 px are 0.08 s
  const radius = fangRadius(1000, 10, false);

  it.each([
    ["eine Kante innerhalb von 8 px gewinnt", 4.95, 5],
    ["keine Kante nah: der nächste Schlag, egal wie weit", 3.1, 2],
    ["zwei gleich nahe Schläge: der frühere", 7.25, 7],
    ["zwei gleich nahe Kanten: die erste der Reihenfolge", 6.5, 6.5625],
  ])("%s", (_, roh, erwartet) => {
    const stellen = [0, 10, 5, 6.5625, 6.4375];
    expect(fangen(roh, stellen, [2, 7, 7.5], radius)).toBeCloseTo(erwartet, 9);
  });

  it("lässt mit der Frei-Taste und ohne Raster die Zeit stehen", () => {
    expect(fangRadius(1000, 10, true)).toBe(0);
    expect(fangen(4.95, [5], [2], 0)).toBe(4.95);
    expect(fangen(3.1, [5], [], radius)).toBe(3.1);
  });

  it("legt einen Körper mit dem näheren seiner beiden Ränder an, begrenzt auf [0, L]", () => {
    // both sides snap: the end (0.03 away) beats the start (0.05 away)
    expect(koerperFangen(2.95, 2, [3, 4.98], [], radius, 10)).toBeCloseTo(2.98, 9);
    // only the start finds an edge (no beats): it wins over the end that stays put
    expect(koerperFangen(2.99, 2, [3, 4.9], [], radius, 10)).toBeCloseTo(3, 9);
    expect(koerperFangen(2.91, 2, [3, 4.95], [], radius, 10)).toBeCloseTo(2.95, 9);
    expect(koerperFangen(2.5, 2, [3], [], radius, 10)).toBe(2.5);
    expect(koerperFangen(-1, 2, [], [], 0, 10)).toBe(0);
    expect(koerperFangen(12, 2, [], [], 0, 10)).toBe(10);
  });

  it("mischt Takt der Quelle und festen Musiktakt zu einem sortierten Raster", () => {
    expect(taktRaster([1, 3], { schlaege: [2, 0.5], taktgenau: true })).toEqual([0.5, 1, 2, 3]);
    expect(taktRaster([3, 1], { schlaege: [2], taktgenau: false })).toEqual([1, 3]);
  });

  it("misst den Schlagabstand als Median der Lücken über 0,05 s", () => {
    expect(schlagAbstand([0, 0.5, 1, 1.5, 2])).toBe(0.5);
    expect(schlagAbstand([0, 0.5, 0.52, 1.1, 1.6])).toBe(0.5);
    expect(schlagAbstand([1])).toBeNull();
  });
});

describe("Kontextmenü-Lage", () => {
  it("bleibt unten rechts im Fenster", () => {
    expect(menueLage(1250, 800, 10, 1280, 820)).toEqual({ links: 1020, oben: 508 });
    expect(menueLage(100, 100, 3, 1280, 820)).toEqual({ links: 100, oben: 100 });
    expect(menueLage(100, 100, 40, 1280, 820).oben).toBe(4);
  });
});
