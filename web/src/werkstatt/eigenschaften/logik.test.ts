import { describe, expect, it } from "vitest";
import { BLENDE_STANDARD, blendeSetzen, neueKamera, type Spuren, type Wahl } from "../../model";
import { e, o, sp, t } from "../../model/testhilfen";
import { stueckFarbe } from "../farbe";
import {
  hintergrundText, kameraText, kopf, maskeReduziert, mitteZiehen, nachbar, reduziert, schaerfeText, zeilen,
  zwischenbilderSekunden, zwischenbilderText, type Standards, type ZeilenEingabe,
} from "./logik";

const standards: Standards = { blende: { an: true, staerke: 18 }, schaerfe: null, maske: "genau" };
const eingabe = (spuren: Spuren, wahl: Wahl | null, extra: Partial<ZeilenEingabe> = {}): ZeilenEingabe => ({
  spuren, wahl, standards, tonBild: true, musik: { titel: null, pegel: 0.8, taktgenau: false }, exportText: "noch nicht erzeugt", ...extra,
});
const zeile = (z: ReturnType<typeof zeilen>, s: string) => z.find((x) => x.schluessel === s)!;

// Three track-1 pieces of 4 s each, an overlay on piece 2 that runs past the end, one original-sound piece.
const drei = () =>
  sp(
    [e("s1", 10, 14), e("s2", 20, 24, { tempo: 0.5, uebergang: "weich" }), e("s3", 30, 34, { uebergang: "zoom" })],
    [o("s4", 50, 58, "s3", 30, { spur: 3, ende: "weich" })],
    [t("s5", 60, 62, "s1", 11, { pegel: 1.2 })],
  );

describe("rows of the inspector", () => {
  it("track-1 pieces: first edge is pale, slowed pieces are mute, soft edges are set", () => {
    const erste = zeilen(eingabe(drei(), { art: "eins", id: "s1" }));
    expect(zeile(erste, "uebergang")).toEqual({ schluessel: "uebergang", titel: "Übergang", wert: "Anfang des Clips", art: "stumm" });
    expect(zeile(erste, "ton")).toMatchObject({ wert: "Ton des Bildes", art: "gesetzt" });
    expect(zeile(erste, "tempo")).toMatchObject({ wert: "1× normal", art: "normal" });
    expect(zeile(erste, "blende")).toMatchObject({ wert: "An · 18 · genau · Standard", art: "gesetzt" });

    const zweite = zeilen(eingabe(drei(), { art: "eins", id: "s2" }, { tonBild: false }));
    expect(zeile(zweite, "tempo")).toMatchObject({ wert: "½ Zeitlupe · 8,0 s", art: "gesetzt" });
    expect(zeile(zweite, "ton")).toMatchObject({ wert: "stumm (Zeitlupe)", art: "gesetzt" });
    expect(zeile(zweite, "uebergang")).toMatchObject({ wert: "davor weich", art: "gesetzt" });
    expect(zeile(zeilen(eingabe(drei(), { art: "eins", id: "s3" })), "uebergang").wert).toBe("davor Zoom aufs Gesicht");
  });

  it("overlay, original sound and music rows", () => {
    const oben = zeilen(eingabe(drei(), { art: "oben", id: "s4" }));
    expect(oben.map((z) => z.schluessel)).toEqual(["kamera", "tempo", "blende", "ton", "uebergang", "spur"]);
    expect(zeile(oben, "uebergang")).toMatchObject({ wert: "Anfang hart · Ende weich", art: "gesetzt" });
    expect(zeile(oben, "spur").wert).toBe("Spur 3 · hängt an Stück 3");
    expect(zeile(oben, "ton").wert).toBe("Eigener");

    const oton = zeilen(eingabe(drei(), { art: "oton", id: "s5" }));
    expect(oton).toEqual([
      { schluessel: "lage", titel: "Lage", wert: "0:01,0 – 0:03,0", art: "normal" },
      { schluessel: "pegel", titel: "Lautstärke", wert: "120 %", art: "gesetzt" },
      { schluessel: "uebergang", titel: "Ein/Aus", wert: "Anfang hart · Ende hart", art: "normal" },
    ]);

    const musik = (taktgenau: boolean) =>
      zeilen(eingabe(drei(), { art: "musik" }, { musik: { titel: "Salsa Uno", pegel: 0.35, taktgenau } }));
    expect(zeile(musik(true), "pegel")).toMatchObject({ wert: "voll — im Takt", art: "stumm" });
    expect(zeile(musik(false), "pegel")).toMatchObject({ wert: "35 %", art: "normal" });
    expect(zeile(musik(false), "lage").wert).toBe("0:00,0 – 0:16,0");
    // music selected but no title laid: the clip rows
    expect(zeilen(eingabe(drei(), { art: "musik" })).map((z) => z.schluessel)).toEqual(["blende", "ton", "export"]);
  });

  it("clip rows summarise defaults, own settings and sound", () => {
    const mitEigen = blendeSetzen(drei(), { art: "eins", id: "s1" }, { an: false, staerke: 18 });
    const z = zeilen(eingabe(mitEigen, null, {
      standards: { ...standards, schaerfe: { an: true, staerke: 1.25 } }, musik: { titel: "X", pegel: 0.5, taktgenau: false }, tonBild: false,
    }));
    expect(z).toEqual([
      { schluessel: "blende", titel: "Hintergrund weich", wert: "Standard: an · 18 · genau · scharf 1,25 · 1 eigen", art: "gesetzt" },
      { schluessel: "ton", titel: "Ton", wert: "Musik 50 % · Bild aus · 1 O-Ton", art: "normal" },
      { schluessel: "export", titel: "Export", wert: "noch nicht erzeugt", art: "normal" },
    ]);
    const aus = zeilen(eingabe(sp([e("s1", 0, 2)]), null, { standards: { blende: BLENDE_STANDARD, schaerfe: null, maske: null } }));
    expect(aus[0]).toMatchObject({ wert: "Standard: aus", art: "normal" });
    expect(aus[1].wert).toBe("keine Musik · Bild an");
  });
});

describe("camera and background summaries", () => {
  it.each([
    [{ art: "fest" }, "Fest"],
    [{ art: "folgt" }, "Folgt dem Paar · 70 %"],
    [{ art: "folgt", paar: 0.55 }, "Folgt dem Paar · 55 %"],
    [{ art: "folgt", ziel: "gesicht", wer: "links", gesicht: 0.3 }, "Folgt dem Gesicht (links) · 30 %"],
    [{ art: "folgt", ziel: "gesicht", wer: "beide", fahrt: "beides", fahrtSek: 1.5 }, "Folgt beiden Gesichtern · 40 % · fährt heran und zurück 1,5 s"],
    [{ art: "folgt", ziel: "gesicht", fahrt: "zurueck" }, "Folgt dem Gesicht · 40 % · fährt zurück 2,0 s"],
    [{ art: "eigen" }, "Eigene · noch kein Stützpunkt"],
    [{ art: "eigen", stuetzpunkte: [{ t: 0, faktor: 2, x: 0.5, y: 0.5 }] }, "Eigene · 1 Stützpunkt"],
  ] as const)("%j → %s", (k, text) => {
    expect(kameraText({ ...neueKamera(), ...k } as never)).toBe(text);
  });

  it("effective values come from the piece, else the default; sharpening is added", () => {
    const st: Standards = { blende: { an: false, staerke: 18 }, schaerfe: { an: true, staerke: 1.5 }, maske: "schnell" };
    expect(hintergrundText(undefined, st)).toBe("Aus · scharf 1,5 · Standard");
    expect(hintergrundText({ blende: { an: true, staerke: 25 } }, st)).toBe("An · 25 · schnell · scharf 1,5 · nur hier");
    expect(hintergrundText({ maske: "genau", nachschaerfen: { an: false, staerke: 1.5 } }, { ...st, blende: { an: true, staerke: 9 } }))
      .toBe("An · 9 · genau · nur hier");
  });
});

describe("override reduction", () => {
  const w: Wahl = { art: "eins", id: "s1" };
  it.each([
    ["both off", { an: false, staerke: 30 }, { an: false, staerke: 18 }, null],
    ["both on, same strength", { an: true, staerke: 18 }, { an: true, staerke: 18 }, null],
    ["on with another strength", { an: true, staerke: 22 }, { an: true, staerke: 18 }, { an: true, staerke: 22 }],
    ["off while the default is on", { an: false, staerke: 18 }, { an: true, staerke: 18 }, { an: false, staerke: 18 }],
    ["on while the default is off", { an: true, staerke: 18 }, { an: false, staerke: 18 }, { an: true, staerke: 18 }],
  ])("%s", (_, wert, standard, erwartet) => {
    expect(reduziert(wert, standard)).toEqual(erwartet);
  });

  it("a value equal to the default stores nothing; off against an on default stores an own off", () => {
    const s = sp([e("s1", 0, 4), e("s2", 4, 8)]);
    const gleich = blendeSetzen(s, w, reduziert({ an: true, staerke: 18 }, standards.blende));
    expect(gleich.eins[0].fx).toBeUndefined();
    expect(zeile(zeilen(eingabe(gleich, w)), "blende").wert).toMatch(/ · Standard$/);
    const aus = blendeSetzen(s, w, reduziert({ an: false, staerke: 18 }, standards.blende));
    expect(aus.eins[0].fx).toEqual({ blende: { an: false, staerke: 18 } });
    expect(zeile(zeilen(eingabe(aus, w)), "blende")).toMatchObject({ wert: "Aus · nur hier", art: "eigen" });
    expect(maskeReduziert("genau", "genau")).toBeNull();
    expect(maskeReduziert("schnell", "genau")).toBe("schnell");
  });
});

describe("estimates", () => {
  it.each([
    [0, 4, 0.5, 30, 54, "≈ 55 s"],
    [0, 0.2, 0.5, undefined, 2.7, "≈ 5 s"],
    [0, 20, 0.125, 30, 1890, "≈ 32 min"],
  ])("interpolation %s–%s at tempo %s, %s fps", (von, bis, tempo, fps, sek, text) => {
    expect(zwischenbilderSekunden(von, bis, tempo, fps)).toBeCloseTo(sek, 6);
    expect(zwischenbilderText(zwischenbilderSekunden(von, bis, tempo, fps))).toBe(text);
  });

  it.each([
    [10, 25, "etwa 4 min"],
    [2, 30, "etwa 60 s"],
    [0.1, 30, "etwa 10 s"],
    [3, 0, "etwa 2 min"],
  ])("sharpening of %s s at %s fps → %s", (dauer, fps, text) => {
    expect(schaerfeText(5, 5 + dauer, fps)).toBe(text);
  });
});

describe("neighbour navigation", () => {
  const s = drei();
  const folge = (start: Wahl | null, richtung: 1 | -1, schritte: number) => {
    const raus: string[] = [];
    let w = start;
    for (let i = 0; i < schritte; i++) {
      w = nachbar(s, w, richtung);
      raus.push(w!.id!);
    }
    return raus;
  };
  it("orders by clip start with track 1 before overlays before sound, and wraps", () => {
    // starts: s1 0, s5 1 (sound), s2 4, s3 12, s4 12 (overlay on s3)
    expect(folge(null, 1, 6)).toEqual(["s1", "s5", "s2", "s3", "s4", "s1"]);
    expect(folge(null, -1, 2)).toEqual(["s4", "s3"]);
    expect(folge({ art: "musik" }, 1, 1)).toEqual(["s1"]);
    expect(nachbar(sp([]), null, 1)).toBeNull();
  });
});

describe("header", () => {
  it("an overlay past the clip's end says so; music names its stretch", () => {
    const k = kopf(drei(), { art: "oben", id: "s4" }, null, stueckFarbe)!;
    expect(k.titel).toBe("Spur 3 · darübergelegt");
    expect(k.zeile).toBe("im Clip 0:12,0 – 0:20,0 · 8,0 s · ragt über das Ende");
    expect(k.quelle).toBe("aus der Quelle 0:50,0 – 0:58,0 ·");
    expect(k.farbe).toBe("#f43f5e");
    const s = drei();
    s.musik.fest = { titel: "t", speed: 0.9712, method: "asetrate", haken: { anker: "s1", quell: 10 }, liedAmHaken: 0 };
    expect(kopf(s, { art: "musik" }, "Salsa", stueckFarbe)!.musikZeile).toBe("fest im Takt des Paares · einmal gezogen (−2,9 %)");
    expect(kopf(s, null, "Salsa", stueckFarbe)).toBeNull();
  });
});

describe("crop centre while dragging", () => {
  const bild = { breite: 400, hoehe: 300 };
  it.each([
    ["factor 2 keeps the centre at or below 0.75", { x: 0.8, y: 0.5 }, 2, -100, 0, bild, { x: 0.75, y: 0.5 }],
    ["drag moves against the pointer", { x: 0.5, y: 0.5 }, 2, 40, -30, bild, { x: 0.45, y: 0.55 }],
    ["factor 1 is always the middle", { x: 0.9, y: 0.1 }, 1, 10, 10, bild, { x: 0.5, y: 0.5 }],
    ["no picture size: only the clamp", { x: 0.95, y: NaN }, 4, 500, 500, null, { x: 0.875, y: 0.5 }],
  ])("%s", (_, start, f, dx, dy, b, erwartet) => {
    const m = mitteZiehen(start, f, dx, dy, b);
    expect(m.x).toBeCloseTo(erwartet.x, 9);
    expect(m.y).toBeCloseTo(erwartet.y, 9);
  });
});
