// Flattening the tracks into the render sequence, the cut form of the render job and its sound.
import { describe, expect, it } from "vitest";
import type { FlachTeil, Spuren } from "./typen";
import * as m from "./index";
import { e, eigen, o, sp, t } from "./testhilfen";

const kurz = (f: FlachTeil[]) => f.map((p) => [p.id, +p.von.toFixed(9), +p.bis.toFixed(9), p.uebergang, p.blende ?? null]);

describe("flachMachen", () => {
  const ueber = (extra = {}) => sp([e("s1", 10, 20)], [o("s2", 50, 52, "s1", 13, extra)]);

  it.each([
    ["harte Überlagerung", ueber(), [["s1", 10, 13, "hart", null], ["s2", 50, 52, "hart", null], ["s1~2", 15, 20, "hart", null]]],
    ["weicher Anfang", ueber({ anfang: "weich" }), [["s1", 10, 13.5, "hart", null], ["s2", 50, 52, "weich", 0.5], ["s1~2", 15, 20, "hart", null]]],
    ["weiches Ende", ueber({ ende: "weich" }), [["s1", 10, 13, "hart", null], ["s2", 50, 52, "hart", null], ["s1~2", 14.5, 20, "weich", 0.5]]],
    [
      "weiche Mitte mit wenig Quelle davor",
      sp([e("s1", 5, 6), e("s2", 0.1, 3, { uebergang: "weich" })]),
      [["s1", 5, 6.1, "hart", null], ["s2", 0, 3, "weich", 0.2]],
    ],
    ["weiche Mitte ab Quelle 0 bleibt hart", sp([e("s1", 5, 6), e("s2", 0, 3, { uebergang: "weich" })]), [["s1", 5, 6, "hart", null], ["s2", 0, 3, "hart", null]]],
    [
      "Spur 3 über Spur 2",
      sp([e("s1", 0, 10)], [o("s2", 20, 24, "s1", 2, { spur: 3 }), o("s3", 30, 34, "s1", 2)]),
      [["s1", 0, 2, "hart", null], ["s2", 20, 24, "hart", null], ["s1~2", 6, 10, "hart", null]],
    ],
    [
      "die spätere gewinnt auf derselben Spur",
      sp([e("s1", 0, 10)], [o("s2", 20, 24, "s1", 2), o("s3", 30, 32, "s1", 3)]),
      [["s1", 0, 2, "hart", null], ["s2", 20, 21, "hart", null], ["s3", 30, 32, "hart", null], ["s2~2", 23, 24, "hart", null], ["s1~2", 6, 10, "hart", null]],
    ],
    [
      "Überlagerung vor dem Clip-Anfang und über das Ende",
      sp([e("s1", 0, 4)], [o("s2", 20, 22, "s1", -1), o("s3", 30, 35, "s1", 3)]),
      [["s2", 21, 22, "hart", null], ["s1", 1, 3, "hart", null], ["s3", 30, 31, "hart", null]],
    ],
    [
      "Stücke mit Tempo ½",
      sp([e("s1", 0, 2, { tempo: 0.5 }), e("s2", 10, 12, { uebergang: "weich" })], [o("s3", 30, 31, "s1", 1)]),
      [["s1", 0, 1, "hart", null], ["s3", 30, 31, "hart", null], ["s1~2", 1.5, 2.125, "hart", null], ["s2", 9.75, 12, "weich", 0.5]],
    ],
  ] as [string, Spuren, unknown][])("%s", (_, spuren, soll) => {
    const f = m.flachMachen(spuren);
    expect(kurz(f)).toEqual(soll);
    expect(m.folgeDauer(f)).toBeCloseTo(m.einsDauer(spuren), 9);
  });

  it("gibt Herkunft, Clip-Bereich, fx, stumm und zugeschnittene Kamera mit", () => {
    const fx = { maske: "schnell" as const };
    const x = sp([e("s1", 10, 20, { fx, kamera: eigen([[0, 1, 0.5, 0.5], [10, 3, 0.5, 0.5]]) })], [o("s2", 50, 52, "s1", 13, { ton: "unten" })]);
    const [a, b, c] = m.flachMachen(x);
    expect(a).toMatchObject({ herkunft: { art: "eins", id: "s1" }, clipVon: 0, clipBis: 3, fx });
    expect(a.kamera.stuetzpunkte.map((p) => [p.t, p.faktor])).toEqual([[0, 1], [3, 1.6]]);
    expect(b).toMatchObject({ herkunft: { art: "oben", id: "s2" }, clipVon: 3, clipBis: 5, stumm: true });
    expect(c.kamera.stuetzpunkte.map((p) => [p.t, p.faktor])).toEqual([[0, 2], [5, 3]]);
    const ganz = m.flachMachen(sp([x.eins[0]]))[0];
    expect(ganz.kamera).toBe(x.eins[0].kamera);
  });

  it("begrenzt mit der Länge der Aufnahme auch das Material hinter einem Abschnitt", () => {
    const x = sp([e("s1", 8, 9.9)], [o("s2", 50, 52, "s1", 9, { anfang: "weich" })]);
    expect(m.flachMachen(x)[0].bis).toBeCloseTo(9.45, 9);
    expect(m.flachMachen(x, 9.2)[0].bis).toBeCloseTo(9.2, 9);
  });

  it("bildet Zeiten zwischen Clip und Quelle ab", () => {
    const f = m.flachMachen(sp([e("s1", 0, 4), e("s2", 10, 14, { uebergang: "weich" }), e("s3", 2, 4, { tempo: 0.5 })]));
    expect(m.teilStarts(f)).toEqual([0, 3.75, 8]);
    expect(m.sichtAbschnitte(f)[1]).toMatchObject({ von: 10, bis: 14, clipVon: 4, clipBis: 8 });
    expect(m.clipZuQuelle(f, 5)).toEqual({ index: 1, quellZeit: 11 });
    expect(m.clipZuQuelle(f, 99)).toEqual({ index: 2, quellZeit: 4 });
    expect(m.clipZuQuelle([], 1)).toBeNull();
    expect(m.quelleZuClip(f, 3, null)).toEqual({ index: 0, clipZeit: 3 });
    expect(m.quelleZuClip(f, 3, 2)).toEqual({ index: 2, clipZeit: 10 });
    expect(m.quelleZuClip(f, 30)).toBeNull();
    expect(m.blendeBei(f, 1)).toBe(0.5);
    expect(m.kantenListe(f, null)).toEqual([{ t: 4, index: 1, imTakt: null }, { t: 8, index: 2, imTakt: null }]);
  });
});

describe("auftragsForm", () => {
  const folge = (x: Spuren) => m.flachMachen(x);
  const AUS = { an: false, staerke: 18 };

  it("einfache Form für Stücke mit Tempo 1 in steigender Quelle mit harten Schnitten", () => {
    const x = sp([e("s1", 0, 4, { kamera: eigen([[2, 2, 0.4, 0.5]]) }), e("s2", 6, 8)]);
    const f = m.auftragsForm(folge(x), AUS)!;
    expect(f.stuecke).toEqual([{ von: 0, bis: 4 }, { von: 6, bis: 8 }]);
    expect(f.folge).toBeNull();
    expect([f.start, f.end]).toEqual([0, 8]);
    expect(f.zoom!.map((p) => [p.t, p.faktor])).toEqual([[0, 2], [2, 2], [4, 2], [4, 1], [6, 1]]);
    expect(m.auftragsForm(folge(sp([e("s1", 0, 4)])), AUS)!.zoom).toBeNull();
  });

  it.each([
    ["Tempo ½", sp([e("s1", 0, 4), e("s2", 6, 8, { tempo: 0.5 })])],
    ["fallende Quelle", sp([e("s1", 6, 8), e("s2", 0, 4)])],
    ["weiche Kante", sp([e("s1", 0, 4), e("s2", 6, 8, { uebergang: "weich" })])],
    ["folgende Kamera", sp([e("s1", 0, 4, { kamera: { ...m.neueKamera(), art: "folgt" } })])],
    ["stumme Überlagerung", sp([e("s1", 0, 4)], [o("s2", 10, 11, "s1", 1, { ton: "unten" })])],
    ["Nahaufnahme", sp([e("s1", 0, 4, { kamera: eigen([[1, 6, 0.5, 0.5]], { ziel: "gesicht" }) })])],
    ["eigene Schärfe", sp([e("s1", 0, 4, { fx: { nachschaerfen: { an: true, staerke: 1.25 } } })])],
    ["eigene Maske", sp([e("s1", 0, 4, { fx: { maske: "schnell" } })])],
  ])("Folgenform bei %s", (_, x) => {
    const f = m.auftragsForm(folge(x), AUS)!;
    expect(f.stuecke).toBeNull();
    expect(f.zoom).toBeNull();
    expect(f.folge!.length).toBe(m.flachMachen(x).length);
  });

  it("füllt die Teile der Folgenform", () => {
    const x = sp(
      [
        e("s1", 0, 4, { fx: { blende: { an: true, staerke: 18 }, maske: "schnell" } }),
        e("s2", 10, 12, { tempo: 0.5, uebergang: "weich", kamera: eigen([[1, 6, 0.5, 0.5]], { ziel: "gesicht" }) }),
      ],
      [o("s3", 20, 21, "s1", 1, { ton: "unten" })],
    );
    const f = m.auftragsForm(folge(x), AUS, { an: true, staerke: 1.75 }, "genau")!;
    expect(f.folge!.map((p) => Object.keys(p).join(","))).toEqual([
      "von,bis,tempo,uebergang,zoom,hintergrund,schaerfe,maske",
      "von,bis,tempo,uebergang,zoom,hintergrund,stumm,schaerfe,maske",
      "von,bis,tempo,uebergang,zoom,hintergrund,schaerfe,maske",
      "von,bis,tempo,uebergang,zoom,blende,hintergrund,schaerfe,nah,maske",
    ]);
    expect(f.folge!.map((p) => [p.hintergrund, p.maske, p.schaerfe])).toEqual([
      [18, "schnell", 1.75], [0, "genau", 1.75], [18, "schnell", 1.75], [0, "genau", 1.75],
    ]);
    expect(f.folge![3].zoom.map((p) => [p.t, p.faktor])).toEqual([[0, 6], [2.25, 6], [4.25, 6]]);
    expect([f.start, f.end]).toEqual([0, 21]);
  });

  it("ohne Blende des Projekts und mit eigener Blende eines Stücks tragen alle Teile hintergrund", () => {
    const x = sp([e("s1", 0, 4), e("s2", 6, 8, { fx: { blende: { an: true, staerke: 18 } } })]);
    const f = m.auftragsForm(folge(x), AUS)!;
    expect(f.folge!.map((p) => p.hintergrund)).toEqual([0, 18]);
    expect(m.auftragsForm(folge(x), { an: true, staerke: 18 })!.folge).toBeNull();
  });

  it("leere Folge gibt keine Form", () => {
    expect(m.auftragsForm([], AUS)).toBeNull();
  });
});

describe("Stücke, Abdeckung und Ton", () => {
  it("liefert Stücke der Schärfe-Spur und die Abdeckung", () => {
    const f = m.flachMachen(sp([e("s1", 0, 4), e("s2", 3, 6, { tempo: 0.25 }), e("s3", 10, 12), e("s4", 12, 13)]));
    expect(m.spurStuecke(f)).toEqual([{ von: 0, bis: 4 }, { von: 3, bis: 6, tempo: 0.25 }, { von: 10, bis: 12 }, { von: 12, bis: 13 }]);
    expect(m.abdeckung(f)).toEqual([{ von: 0, bis: 6 }, { von: 10, bis: 13 }]);
    expect(m.folgeBereich(f)).toEqual({ start_sec: 0, end_sec: 13 });
    expect(m.clipBlenden(3)).toEqual({ ein: 0.4, aus: 0.75 });
    expect(m.clipBlenden(60)).toEqual({ ein: 0.4, aus: 0.8 });
  });

  it("legt die Musik nur dann fest, wenn sie nicht den ganzen Clip vom Titelanfang an füllt", () => {
    const x = sp([e("s1", 0, 10)]);
    expect(m.musikLageBauen(x, false)).toBeNull();
    const y = m.musikKante(m.musikKante(x, "ab", 2.123456), "bis", 8);
    expect(m.musikLageBauen(y, false)).toEqual({ ab: 2.1235, bis: 8, lied_ab: 2.1235 });
    expect(m.musikLageBauen(m.musikKante(x, "ab", 0.00005, true), false)).toBeNull();
    expect(m.musikLageBauen({ ...x, musik: { ...x.musik, liedAb: 3 } }, true)).toBeNull();
  });

  it("schickt O-Ton mit Blenden, höchstens halb so lang wie das Stück", () => {
    const x = sp([e("s1", 0, 10)], [], [t("s2", 20, 20.5, "s1", 1.23456, { anfang: "weich" }), t("s3", 30, 33, "s1", 4, { ende: "weich", pegel: 0.5 })]);
    expect(m.otonAuftrag(x)).toEqual([
      { von: 20, bis: 20.5, ab: 1.2346, pegel: 1, ein: 0.25, aus: 0.005 },
      { von: 30, bis: 33, ab: 4, pegel: 0.5, ein: 0.005, aus: 0.5 },
    ]);
  });

  it("findet den Ton unter stummen Überlagerungen", () => {
    const x = sp([e("s1", 0, 6), e("s2", 10, 12, { tempo: 0.5 })], [o("s3", 20, 24, "s1", 4, { ton: "unten", anfang: "weich" })]);
    const f = m.flachMachen(x);
    const u = m.untenTon(x, f);
    expect(u).toEqual([{ von: 4, bis: 6, ab: 4, ein: 0.5, aus: 0 }]);
    expect(m.untenTonAuftrag(x, f, false)).toEqual([]);
    expect(m.untenTonAuftrag(x, f, true)).toEqual([{ von: 4, bis: 6, ab: 4, pegel: 1, ein: 0.5, aus: 0.005 }]);
    const y = sp([e("s1", 0, 3)], [o("s3", 20, 23, "s1", 0, { ton: "unten" })]);
    expect(m.untenTonAuftrag(y, m.flachMachen(y), true)).toEqual([{ von: 0, bis: 3, ab: 0, pegel: 1, ein: 0.4, aus: 0.75 }]);
    expect(m.untenTon(sp([e("s1", 0, 3)]), m.flachMachen(sp([e("s1", 0, 3)])))).toEqual([]);
  });
});
