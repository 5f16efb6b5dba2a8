// Source strip: selection snapping, handles, thumbnails, envelope, time labels, downbeats, texts.
import { describe, expect, it } from "vitest";
import {
  auswahlRand, auswahlSpanne, auswahlText, wortweiseKuerzen, filmBilder, griffZiehen, huelleSpalten, quellProzent, quellZeit, schlagArten,
  titelStatus, titelTooltip, zeitMarken, zeitSchritt, type TitelZeile,
} from "./logik";

const beats = Array.from({ length: 40 }, (_, k) => 5 + k * 0.5);

describe("Auswahl", () => {
  it("10,04 → 12,3 s rastet auf die Schläge 10,0–12,5; frei bei 30 B/s auf Bildgrenzen", () => {
    const mit = auswahlSpanne(auswahlRand(10.04, beats, 30, false), auswahlRand(12.3, beats, 30, false));
    expect(mit).toEqual({ von: 10, bis: 12.5 });
    const frei = auswahlSpanne(auswahlRand(10.04, beats, 30, true), auswahlRand(12.3, beats, 30, true))!;
    expect(frei.von).toBeCloseTo(301 / 30, 12);
    expect(frei.bis).toBeCloseTo(12.3, 12);
  });

  it("ohne Schläge auf Bildgrenzen, rückwärts gezogen geordnet", () => {
    expect(auswahlSpanne(auswahlRand(12.31, null, 25, false), auswahlRand(10.01, [], 25, false))).toEqual({ von: 10, bis: 12.32 });
  });

  it("meldet unter 0,2 s nichts", () => {
    expect(auswahlSpanne(10, 10.19)).toBeNull();
    expect(auswahlSpanne(10, 10.2)).toEqual({ von: 10, bis: 10.2 });
    // both ends snap to the same beat
    expect(auswahlSpanne(auswahlRand(10.1, beats, 30, false), auswahlRand(10.2, beats, 30, false))).toBeNull();
  });

  it.each([
    ["Anfang über das Ende hinaus bleibt 0,2 s davor", "links", 30, { von: 19.8, bis: 20 }],
    ["Ende vor den Anfang bleibt 0,2 s dahinter", "rechts", 0, { von: 10, bis: 10.2 }],
    ["Ende über die Quelle hinaus", "rechts", 99, { von: 10, bis: 60 }],
    ["Anfang vor 0", "links", -3, { von: 0, bis: 20 }],
  ] as const)("Griff: %s", (_, seite, t, erwartet) => {
    const r = griffZiehen({ von: 10, bis: 20 }, seite, t, 60);
    expect(r.von).toBeCloseTo(erwartet.von, 9);
    expect(r.bis).toBeCloseTo(erwartet.bis, 9);
  });

  it("Achse: Prozent und zurück, begrenzt; ohne Länge 0", () => {
    expect(quellProzent(30, 120)).toBe(25);
    expect(quellProzent(-5, 120)).toBe(0);
    expect(quellProzent(5, 0)).toBe(0);
    expect(quellZeit(150, 100, 400, 120)).toBe(15);
    expect(quellZeit(600, 100, 400, 120)).toBe(120);
  });
});

describe("Zeilen", () => {
  it("nimmt höchstens 40 Bilder gleichmäßig aus der Liste", () => {
    expect(filmBilder(4)).toEqual([0, 1, 2, 3]);
    const viele = filmBilder(100);
    expect(viele).toHaveLength(40);
    expect([viele[0], viele[39]]).toEqual([1, 98]);
    expect(filmBilder(0)).toEqual([]);
  });

  it("fasst die Hülle auf höchstens 700 Spalten zusammen (Maximum je Spalte)", () => {
    const spitzen = Array.from({ length: 1400 }, (_, i) => (i === 801 ? 0.9 : 0.1));
    const h = huelleSpalten(spitzen, 50, 40);
    expect(h.spalten).toHaveLength(700);
    expect(h.spalten[400]).toBe(0.9);
    expect(h.spalten[401]).toBe(0.1);
    expect(h.anteil).toBe(0.7);
    expect(huelleSpalten([0.5, 0.2], 50, 10).spalten).toEqual([0.5, 0.2]);
  });

  it.each([
    [20, 2], [30, 2], [75, 5], [90, 5], [200, 10], [300, 30], [1200, 60],
  ])("Zeitmarken bei %s s alle %s s", (dauer, schritt) => {
    expect(zeitSchritt(dauer)).toBe(schritt);
  });

  it("setzt Zeitmarken von 0 bis zur Länge", () => {
    expect(zeitMarken(75)).toEqual([0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75]);
    expect(zeitMarken(1200).at(-1)).toBe(1200);
    expect(zeitMarken(0)).toEqual([]);
  });

  it("ein Schlag, der auf die Millisekunde mit einer Eins zusammenfällt, ist eine Eins", () => {
    expect(schlagArten([1.0004, 1.5, 2.0006], [1.0001, 2.0016])).toEqual([
      { t: 1.0004, eins: true },
      { t: 1.5, eins: false },
      { t: 2.0006, eins: false },
    ]);
  });
});

describe("Texte", () => {
  const zeile = (z: Partial<TitelZeile>): TitelZeile => ({
    id: "m", name: "Tango", bpm: 120, dauer: 180, ziehung: null, ablegbar: true, taktgenau: false, grund: null, ...z,
  });

  it.each([
    [zeile({ grund: "nicht vermessen — in Tarvelo Takt messen" }), "nicht vermessen — in Tarvelo Takt messen", "nicht vermessen — in Tarvelo Takt messen"],
    [zeile({ taktgenau: true, ziehung: -3.25 }), "3,3 % langsamer", "In die Musik-Spur ziehen — 3,3 % langsamer, danach fest im Takt"],
    [zeile({ taktgenau: true }), "im Takt", "In die Musik-Spur ziehen — im Takt, danach fest im Takt"],
    [zeile({}), "frei (Quelle ohne Takt)", "In die Musik-Spur ziehen — die Quelle hat keinen Takt, der Titel läuft frei"],
  ])("Status und Tooltip der Musikliste %#", (z, status, tooltip) => {
    expect(titelStatus(z)).toBe(status);
    expect(titelTooltip(z)).toBe(tooltip);
  });

  it.each([
    ["passt ganz", 200, "Über den Film ziehen = Auswahl (rastet auf die Schläge, Strg = frei) · Klick = Quelle im Player"],
    ["an einem Wort gekürzt", 40, "Über den Film ziehen = Auswahl (rastet …"],
    ["„=“ und „·“ bleiben nicht am Ende stehen", 72, "Über den Film ziehen = Auswahl (rastet auf die Schläge, Strg = frei) …"],
    ["vor „=“ gekürzt", 24, "Über den Film ziehen …"],
    ["nichts passt: das erste Wort", 2, "Über …"],
  ])("kürzt den Hinweis wortweise: %s", (_, zeichen, erwartet) => {
    const text = auswahlText(null, true);
    expect(wortweiseKuerzen(text, (s) => s.length <= zeichen)).toBe(erwartet);
  });

  it("beschreibt die Auswahl im Kopf", () => {
    expect(auswahlText({ von: 10, bis: 12.5 }, true)).toBe("Auswahl 10,0 s – 12,5 s (2,5 s) — anfassen und in eine Spur ziehen");
    expect(auswahlText({ von: 10, bis: 12.5 }, false)).toBe("Auswahl 10,0 s – 12,5 s (2,5 s)");
    expect(auswahlText(null, true)).toMatch(/^Über den Film ziehen = Auswahl/);
  });
});
