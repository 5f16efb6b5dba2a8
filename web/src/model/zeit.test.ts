// Time formats, texts, typed times, snapping and beats on the clip.
import { describe, expect, it } from "vitest";
import type { FlachTeil } from "./typen";
import * as m from "./index";
import { e, o, sp } from "./testhilfen";

describe("zeitLesen", () => {
  it.each([
    ["1:02.15", 30, (1875 + 0.5) / 30],
    ["1:02,5", 30, 62.5],
    ["62,5", 30, 62.5],
    ["62,5s", 30, 62.5],
    [" 62.5 S ", 30, 62.5],
    ["1:02:03,5", 30, 3723.5],
    ["0:00.00", 25, 0.5 / 25],
    ["1:60", 30, null],
    ["1:02.30", 30, null],
    ["1:02.29", 30, (1889 + 0.5) / 30],
    ["1:60:00", 30, null],
    ["1:2:3:4", 30, null],
    ["a:02", 30, null],
    ["1:02.5", 0, null],
    ["", 30, null],
    ["s", 30, null],
    ["62,", 30, null],
    ["1:02,5,5", 30, null],
  ])("%j bei %d fps", (text, fps, soll) => {
    const r = m.zeitLesen(text, fps);
    if (soll === null) expect(r).toBeNull();
    else expect(r).toBeCloseTo(soll, 9);
  });
});

describe("Zeitformate und Texte", () => {
  it.each([
    ["zeitCode", m.zeitCode(62.5, 30), "1:02.15"],
    ["minSek", m.minSek(62.9), "1:02"],
    ["minSek negativ", m.minSek(-3), "0:00"],
    ["minSekZehntel", m.minSekZehntel(62.5), "1:02,5"],
    ["minSekZehntel kurz", m.minSekZehntel(5.25), "0:05,3"],
    ["zehntelText", m.zehntelText(62.46), "1:02,5"],
    ["zehntelText rundet über die Minute", m.zehntelText(59.97), "1:00,0"],
    ["minSekZehntel rundet vor dem Teilen", m.minSekZehntel(59.96), "1:00,0"],
    ["sekundenText", m.sekundenText(2.5), "2,5 s"],
    ["deutscheZahl", m.deutscheZahl(1234.56), "1.234,6"],
    ["staerkeText", m.staerkeText(1.25), "1,25"],
    ["staerkeText ganz", m.staerkeText(2), "2"],
    ["Schätzung kurz", m.schaetzungText(3), "etwa 10 s"],
    ["Schätzung Sekunden", m.schaetzungText(44), "etwa 40 s"],
    ["Schätzung Minuten", m.schaetzungText(150), "etwa 3 min"],
    ["Tempo unverändert", m.tempoAenderungText(0.04), "unverändert"],
    ["Tempo langsamer", m.tempoAenderungText(-3.25), "3,3 % langsamer"],
    ["Tempo schneller", m.tempoAenderungText(12), "12,0 % schneller"],
    ["Maske je 10 s", m.maskeText("schnell"), "Maske je Bild. Kleine abstehende Teile (Dutt, Finger) können flackern – etwa 3 min je 10 s Clip."],
    ["Maske für ein Stück", m.maskeText("genau", 2), "Maske mit Gedächtnis, vorwärts und zurück durch das Stück. Ruhig wie bei Apple – etwa 80 s für dieses Stück."],
  ])("%s", (_, ist, soll) => {
    expect(ist).toBe(soll);
  });

  it("zählt Bilder", () => {
    expect(m.bildBei(1, 30)).toBe(30);
    expect(m.bildBei(-1, 30)).toBe(0);
    expect(m.bildBei(0.1, 30)).toBe(3);
    expect(m.bildMitte(3, 30)).toBeCloseTo(0.11666, 4);
    expect(m.bildZuSekunden(1, 30)).toBe(0.033);
  });

  it("beschreibt Zweifel der Maske", () => {
    expect(m.zweifelText([])).toBeNull();
    expect(m.zweifelText([{ von: 3, bis: 4.25 }])).toBe(
      "Die Maske war an einer Stelle unsicher (Quelle 3,0–4,3 s): dort kann das Paar teils weich sein. Hintergrund weich lässt sich für das Stück abschalten.",
    );
    const vier = [5, 1, 3, 7].map((v) => ({ von: v, bis: v + 0.5 }));
    expect(m.zweifelText(vier)).toContain("an 4 Stellen unsicher (Quelle 1,0–1,5 s, 3,0–3,5 s, 5,0–5,5 s und 1 weitere)");
  });

  it("liest und schätzt Effekte", () => {
    expect(m.schaerfeNormal(1.6)).toBe(1.5);
    expect(m.schaerfeNormal(1.65)).toBe(1.75);
    expect(m.schaerfeNormal(9)).toBe(2);
    expect(m.schaerfeNormal(NaN)).toBe(1.5);
    expect(m.schaerfeLesen({ an: true, staerke: "x" })).toEqual({ an: true, staerke: 1.5 });
    expect(m.schaerfeLesen([true])).toBeNull();
    expect(m.fxLesen({ blende: { an: true, staerke: 99 }, maske: "mittel", nachschaerfen: { an: 1 } })).toEqual({ blende: { an: true, staerke: 99 } });
    expect(m.fxLesen({ maske: "mittel" })).toBeUndefined();
    expect(m.schaerfeSchaetzung(2, 0)).toBe(60);
    expect(m.maskeSchaetzung(2, "schnell")).toBe(30);
  });
});

describe("Einrasten", () => {
  it.each([
    [5.04, [0, 5, 10], [4, 6], 0.1, 5],
    [5.2, [0, 5, 10], [4, 6], 0.1, 6],
    [5.2, [0, 5, 10], [], 0.1, 5.2],
    [5.05, [5.1, 5], [], 0.1, 5.1],
    [5.2, [5], [4], 0, 5.2],
  ])("einrasten(%d)", (zeit, stellen, schlaege, tol, soll) => {
    expect(m.einrasten(zeit, stellen, schlaege, tol)).toBe(soll);
  });

  it.each([
    [2, [1, 3], 1],
    [2.1, [1, 3], 3],
    [9, [1, 3], 3],
    [-1, [1, 3], 1],
    [1, [], null],
  ])("naechsterWert(%d, %j)", (zeit, liste, soll) => {
    expect(m.naechsterWert(zeit, liste)).toBe(soll);
  });

  it("sammelt Fangstellen ohne die bewegte Überlagerung", () => {
    const x = sp([e("s1", 0, 4), e("s2", 10, 12)], [o("s3", 30, 31, "s1", 1), o("s4", 30, 32, "s1", 2)]);
    expect(m.fangStellen(x, [7, NaN], "s4").sort((a, b) => a - b)).toEqual([0, 0, 1, 2, 4, 6, 7]);
    expect(m.aufNaechstenSchlag(3, [])).toBe(3);
  });
});

describe("Schläge im Clip", () => {
  const teil = (von: number, bis: number, tempo = 1): FlachTeil => ({
    id: "s", von, bis, tempo, kamera: m.neueKamera(), uebergang: "hart", herkunft: { art: "eins", id: "s" }, clipVon: 0, clipBis: 0,
  });

  it("legt Quellschläge auf den Clip, mit Rand vor und hinter der Folge", () => {
    const folge = [teil(10, 12), teil(20, 22, 0.5), teil(30, 32)];
    const schlaege = [6, 8, 9.5, 10, 11, 21, 30, 32, 34, 36, NaN];
    expect(m.schlaegeImClip(schlaege, folge)).toEqual([-2, -0.5, 0, 1, 6, 8, 10]);
  });

  it.each([
    ["im Takt", 0, true],
    ["0,04 Schläge daneben", 0.04, true],
    ["einen halben Schlag daneben", 0.5, false],
  ])("kanteImTakt: %s", (_, versatz, imTakt) => {
    const folge = [teil(0, 4), teil(10, 14)];
    const a = [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5];
    const b = [10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5].map((x) => x + versatz * 0.5);
    const r = m.kanteImTakt(folge, [...a, ...b], 1)!;
    expect(Math.abs(r.versatz)).toBeCloseTo(versatz, 6);
    expect(r.imTakt).toBe(imTakt);
  });

  it("kanteImTakt braucht zwei Teile mit Tempo 1 und je zwei Schläge", () => {
    expect(m.kanteImTakt([teil(0, 4), teil(10, 14, 0.5)], [0, 1, 10, 11], 1)).toBeNull();
    expect(m.kanteImTakt([teil(0, 4), teil(10, 14)], [0, 1, 10], 1)).toBeNull();
    expect(m.kanteImTakt([teil(0, 4), teil(10, 14)], [0, 1, 10, 11], 0)).toBeNull();
  });
});
