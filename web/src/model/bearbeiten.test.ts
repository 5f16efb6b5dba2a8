// Worked examples of the edit model: splitting with anchors, trimming joined cuts, inserting,
// deleting under anchored things, overlays and their clearing, music edges, key points.
import { describe, expect, it } from "vitest";
import * as m from "./index";
import { e, eigen, einfrieren, o, sp, t } from "./testhilfen";

const nah = (a: number, b: number) => Math.abs(a - b) < 1e-9;

describe("Teilen", () => {
  it("teilt ein 1-s-Stück in der Mitte in zwei halbe mit gleichem Tempo und fx", () => {
    const fx = { maske: "schnell" as const };
    const x = einfrieren(sp([e("s1", 0, 2), e("s7", 5, 6, { tempo: 0.5, uebergang: "weich", fx })]));
    const y = m.einsTeilen(x, 1, 5.5);
    expect(y.eins.map((s) => [s.id, s.von, s.bis, s.tempo, s.uebergang])).toEqual([
      ["s1", 0, 2, 1, "hart"],
      ["s7", 5, 5.5, 0.5, "weich"],
      ["s8", 5.5, 6, 0.5, "hart"],
    ]);
    expect(y.eins[2].fx).toEqual(fx);
    expect(y.eins[2].id).toMatch(/^s\d+$/);
  });

  it.each([
    ["genau 1/30 s nach dem Anfang", 10 + 1 / 30, true],
    ["genau 1/30 s vor dem Ende", 11 - 1 / 30, true],
    ["weniger als 1/30 s nach dem Anfang", 10.03, false],
    ["weniger als 1/30 s vor dem Ende", 10.97, false],
  ])("%s", (_, q, geteilt) => {
    const x = sp([e("s1", 10, 11)]);
    expect(m.einsTeilen(x, 0, q) !== x).toBe(geteilt);
  });

  it("hängt Anker hinter der Schnittstelle an die rechte Hälfte, ohne dass sich im Clip etwas bewegt", () => {
    const x = einfrieren(
      sp([e("s1", 0, 20)], [o("s2", 40, 41, "s1", 12), o("s3", 50, 51, "s1", 5)], [t("s4", 60, 61, "s1", 10)], {
        ab: { anker: "s1", quell: 3 },
        bis: { anker: "s1", quell: 15 },
        liedAb: 0,
      }),
    );
    const y = m.einsTeilen(x, 0, 10);
    expect(y.oben[0]).toMatchObject({ anker: "s5", quell: 12 });
    expect(y.oben[1]).toMatchObject({ anker: "s1", quell: 5 });
    expect(y.oton[0]).toMatchObject({ anker: "s5", quell: 10 });
    expect(y.musik.bis).toEqual({ anker: "s5", quell: 15 });
    expect(y.musik.ab).toBe(x.musik.ab);
    for (const [a, b] of [[x.oben[0], y.oben[0]], [x.oton[0], y.oton[0]]]) expect(m.ankerZeit(y.eins, b)).toBe(m.ankerZeit(x.eins, a));
  });

  it("teilt die Stützpunkte mit einem gemeinsamen Punkt an der Schnittstelle", () => {
    const x = sp([e("s1", 0, 4, { kamera: eigen([[0, 1, 0.5, 0.5], [4, 3, 0.7, 0.5]]) })]);
    const y = m.einsTeilen(x, 0, 2);
    expect(y.eins[0].kamera.stuetzpunkte).toEqual([{ t: 0, faktor: 1, x: 0.5, y: 0.5 }, { t: 2, faktor: 2, x: 0.6, y: 0.5 }]);
    expect(y.eins[1].kamera.stuetzpunkte).toEqual([{ t: 0, faktor: 2, x: 0.6, y: 0.5 }, { t: 2, faktor: 3, x: 0.7, y: 0.5 }]);
  });

  it.each([
    ["Gesichtskamera (bis 12×)", { ziel: "gesicht" as const }, 6],
    ["Paarkamera (bis 3×)", {}, 3],
  ])("hält an der Schnittstelle den höchsten Faktor der %s", (_, ziel, soll) => {
    const x = sp([e("s1", 0, 4, { kamera: eigen([[0, 6, 0.5, 0.5], [4, 6, 0.5, 0.5]], ziel) })]);
    const y = m.einsTeilen(x, 0, 2);
    expect(y.eins[0].kamera.stuetzpunkte.at(-1)).toEqual({ t: 2, faktor: soll, x: 0.5, y: 0.5 });
    expect(y.eins[1].kamera.stuetzpunkte[0]).toEqual({ t: 0, faktor: soll, x: 0.5, y: 0.5 });
  });

  it("teilt Überlagerung und O-Ton mit neuem Anker der rechten Hälfte", () => {
    const x = sp([e("s1", 0, 10)], [o("s2", 20, 24, "s1", 2, { tempo: 0.5, ende: "weich" })], [t("s3", 30, 34, "s1", 1, { anfang: "weich" })]);
    const y = m.obenTeilen(x, "s2", 21);
    expect(y.oben.map((p) => [p.id, p.von, p.bis, p.anfang, p.ende, p.anker, p.quell])).toEqual([
      ["s2", 20, 21, "hart", "hart", "s1", 2],
      ["s4", 21, 24, "hart", "weich", "s1", 4],
    ]);
    const z = m.otonTeilen(x, "s3", 31);
    expect(z.oton.map((p) => [p.id, p.von, p.bis, p.anfang, p.ende, p.quell])).toEqual([
      ["s3", 30, 31, "weich", "hart", 1],
      ["s4", 31, 34, "hart", "hart", 2],
    ]);
  });
});

describe("Kanten", () => {
  const verbunden = () => einfrieren(sp([e("s1", 0, 10), e("s2", 10, 20, { kamera: eigen([[1, 2, 0.5, 0.5]]) }), e("s3", 30, 40)]));

  it.each([
    ["Anfang nach rechts rollt den Schnitt", 1, "von", 12, [[0, 12], [12, 20], [30, 40]], 1 - 2],
    ["Anfang nicht näher als 1/30 s an den Anfang davor", 1, "von", -5, [[0, 1 / 30], [1 / 30, 20], [30, 40]], 1 + 10 - 1 / 30],
    ["Ende rollt in das folgende verbundene Stück", 0, "bis", 11, [[0, 11], [11, 20], [30, 40]], 0],
    ["Ende nicht näher als 1/30 s an dessen Ende", 0, "bis", 25, [[0, 20 - 1 / 30], [20 - 1 / 30, 20], [30, 40]], 1 - (10 - 1 / 30)],
    ["ein nicht verbundener Anfang bewegt nur das Stück", 2, "von", 25, [[0, 10], [10, 20], [25, 40]], 1],
    ["Ende ohne verbundenes Stück ist nach oben offen", 2, "bis", 99, [[0, 10], [10, 20], [30, 99]], 1],
  ] as const)("%s", (_, i, kante, q, bereiche, punktT) => {
    const y = m.einsKante(verbunden(), i, kante, q);
    y.eins.forEach((s, k) => {
      expect(nah(s.von, bereiche[k][0]) && nah(s.bis, bereiche[k][1])).toBe(true);
    });
    // Key points stay on their source moments.
    if (i === 1 || (i === 0 && kante === "bis")) expect(y.eins[1].kamera.stuetzpunkte[0].t).toBeCloseTo(punktT, 9);
  });

  it("rollt nicht über Stücke mit anderem Tempo", () => {
    const x = sp([e("s1", 0, 10), e("s2", 10, 20, { tempo: 0.5 })]);
    expect(m.einsKante(x, 1, "von", 5).eins.map((s) => [s.von, s.bis])).toEqual([[0, 10], [5, 20]]);
  });

  it("verschiebt beim Anfang einer Überlagerung den Clip-Anfang mit, der Rest bleibt stehen", () => {
    const x = sp([e("s1", 0, 10)], [o("s2", 20, 24, "s1", 2, { tempo: 0.5 })]);
    const y = m.obenKante(x, "s2", "von", 21);
    expect(y.oben[0]).toMatchObject({ von: 21, anker: "s1", quell: 4 });
    const ende = (s: typeof x) => m.ankerZeit(s.eins, s.oben[0]) + m.stueckDauer(s.oben[0]);
    expect(ende(y)).toBeCloseTo(ende(x), 9);
  });
});

describe("Einfügen, Löschen, Verschieben auf Spur 1", () => {
  it("fügt in der Mitte eines Stücks nach einem Schnitt dort ein", () => {
    const x = sp([e("s1", 0, 10), e("s2", 20, 30)]);
    const r = m.einsEinfuegenBei(x, 4, 50, 52)!;
    expect(r.spuren.eins.map((s) => [s.id, s.von, s.bis])).toEqual([["s1", 0, 4], ["s4", 50, 52], ["s3", 4, 10], ["s2", 20, 30]]);
    expect(r.id).toBe("s4");
  });

  it("fügt nahe einer Kante an der nächsten Kante ein", () => {
    const x = sp([e("s1", 0, 10), e("s2", 20, 30)]);
    expect(m.einsEinfuegenBei(x, 10.01, 50, 52)!.spuren.eins.map((s) => s.id)).toEqual(["s1", "s3", "s2"]);
    expect(m.einsEinfuegenBei(x, 99, 50, 52)!.spuren.eins.map((s) => s.id)).toEqual(["s1", "s2", "s3"]);
  });

  it("löscht ein Stück; was daran hing, bleibt im Clip stehen, anderes rückt mit", () => {
    const x = einfrieren(sp([e("s1", 0, 4), e("s2", 10, 14), e("s3", 20, 24)], [o("s4", 50, 51, "s2", 11), o("s5", 60, 61, "s3", 21)]));
    const y = m.einsLoeschen(x, "s2");
    expect(m.ankerZeit(y.eins, y.oben[0])).toBeCloseTo(5, 9);
    expect(y.oben[0].anker).toBe("s3");
    expect(y.oben[1]).toBe(x.oben[1]);
    expect(m.ankerZeit(y.eins, y.oben[1])).toBeCloseTo(5, 9);
  });

  it.each([
    [0, 2, ["s2", "s3", "s1"]],
    [2, -4, ["s3", "s1", "s2"]],
    [0, 9, ["s2", "s3", "s1"]],
  ])("verschiebt %i nach %i", (von, nach, ids) => {
    const x = sp([e("s1", 0, 1), e("s2", 1, 2), e("s3", 2, 3)]);
    expect(m.einsVerschieben(x, von, nach).eins.map((s) => s.id)).toEqual(ids);
  });

  it("kopiert hinter das Ziel und hart angeschnitten", () => {
    const x = einfrieren(sp([e("s1", 0, 1, { kamera: eigen([[0, 2, 0.5, 0.5]]) }), e("s2", 1, 2, { uebergang: "weich" })]));
    const r = m.einsKopieren(x, 1, 0)!;
    expect(r.spuren.eins.map((s) => [s.id, s.uebergang])).toEqual([["s3", "hart"], ["s1", "hart"], ["s2", "weich"]]);
    const k = m.einsKopieren(x, 0, 1)!;
    expect(k.spuren.eins.map((s) => s.id)).toEqual(["s1", "s2", "s3"]);
    expect(k.spuren.eins[2].kamera.stuetzpunkte).not.toBe(x.eins[0].kamera.stuetzpunkte);
  });

  it("findet Zielindex und nächste Kante", () => {
    const x = sp([e("s1", 0, 2), e("s2", 0, 4), e("s3", 0, 2)]);
    expect(m.einsZielIndex(x, 0, 3.5)).toBe(0);
    expect(m.einsZielIndex(x, 0, 4.5)).toBe(1);
    expect(m.einsZielIndex(x, 0, 99)).toBe(2);
    expect(m.naechsteKante(x, 4)).toBe(1);
    expect(m.naechsteKante(x, 7)).toBe(2);
    expect(m.naechsteKante(x, 7.5)).toBe(3);
  });
});

describe("Überlagerungen", () => {
  const grund = () => einfrieren(sp([e("s1", 0, 20)]));

  it("legt über dieselbe Zeit erst auf Spur 2, dann 3, dann schneidend auf 2", () => {
    let x = grund();
    const spuren: number[] = [];
    for (let k = 0; k < 3; k++) {
      const r = m.obenAnlegen(x, 30, 32, 4)!;
      x = einfrieren(r.spuren);
      spuren.push(x.oben.find((p) => p.id === r.id)!.spur);
    }
    expect(spuren).toEqual([2, 3, 2]);
    // The first overlay was covered exactly: its remnants are shorter than 1/30 s and vanish.
    expect(x.oben.map((p) => p.id)).toEqual(["s3", "s4"]);
  });

  it("schneidet eine überspannende Überlagerung: links behält die id, rechts bekommt eine neue", () => {
    const x = sp([e("s1", 0, 20)], [o("s2", 30, 40, "s1", 2), o("s3", 50, 51, "s1", 9, { spur: 3 })]);
    const y = m.bereichFreimachen(x, 2, 4, 6);
    expect(y.oben.map((p) => [p.id, p.von, p.bis, p.anker, p.quell])).toEqual([
      ["s2", 30, 32, "s1", 2],
      ["s4", 34, 40, "s1", 6],
      ["s3", 50, 51, "s1", 9],
    ]);
    expect(y.oben[0].ende).toBe("hart");
    expect(y.oben[1].anfang).toBe("hart");
  });

  it("legt gleich über die Stelle, an der Spur 1 dieselbe Quelle spielt", () => {
    const x = sp([e("s1", 0, 2), e("s2", 10, 14, { tempo: 0.5 })]);
    const r = m.obenGleichAnlegen(x, 11, 12)!;
    const p = r.spuren.oben[0];
    expect(p.tempo).toBe(0.5);
    expect(m.ankerZeit(r.spuren.eins, p)).toBeCloseTo(4, 9);
  });

  it("legt ein Stück von Spur 1 nach oben und zurück", () => {
    const x = einfrieren(sp([e("s1", 0, 4), e("s2", 10, 12, { fx: { maske: "schnell" } })]));
    const r = m.nachObenLegen(x, "s2", 1, 3)!;
    expect(r.id).toBe("s2");
    expect(r.spuren.eins.map((s) => s.id)).toEqual(["s1"]);
    expect(r.spuren.oben[0]).toMatchObject({ id: "s2", spur: 3, von: 10, bis: 12, anker: "s1", quell: 1, fx: { maske: "schnell" } });
    const z = m.nachEinsLegen(r.spuren, "s2", 0)!;
    expect(z.spuren.eins.map((s) => s.id)).toEqual(["s2", "s1"]);
    expect(z.spuren.oben).toEqual([]);
    expect(z.spuren.eins[0]).not.toHaveProperty("spur");
    const k = m.nachObenLegen(x, "s1", 99, 2, true)!;
    expect(k.id).toBe("s3");
    expect(m.ankerZeit(k.spuren.eins, k.spuren.oben[0])).toBeCloseTo(6 - 1 / 30, 9);
  });

  it("ein nach oben gelegtes Stück behält seine id, ein Rest der Freiräumung bekommt eine andere", () => {
    const x = sp([e("s1", 0, 4), e("s3", 4, 8)], [o("s2", 20, 28, "s1", 0)]);
    const r = m.nachObenLegen(x, "s3", 2, 2)!;
    expect(r.spuren.oben.map((p) => [p.id, p.von, p.bis])).toEqual([["s2", 20, 22], ["s4", 26, 28], ["s3", 4, 8]]);
  });

  it("doppelt eine Überlagerung hinter ihr Ende und räumt dort frei", () => {
    const x = sp([e("s1", 0, 20)], [o("s2", 30, 32, "s1", 2, { anfang: "weich" }), o("s3", 50, 53, "s1", 5)]);
    const r = m.doppeln(x, { art: "oben", id: "s2" })!;
    expect(r.id).toBe("s4");
    const kopie = r.spuren.oben.find((p) => p.id === "s4")!;
    expect(kopie).toMatchObject({ von: 30, bis: 32, anfang: "hart", quell: 4 });
    expect(r.spuren.oben.find((p) => p.id === "s3")).toMatchObject({ von: 51, quell: 6 });
  });

  it("setzt beim Tempo einer Überlagerung ihren neuen Bereich frei", () => {
    const x = sp([e("s1", 0, 20)], [o("s2", 30, 32, "s1", 2), o("s3", 50, 54, "s1", 4)]);
    const y = m.tempoSetzen(x, { art: "oben", id: "s2" }, 0.5);
    expect(y.oben.find((p) => p.id === "s3")).toMatchObject({ von: 52, quell: 6 });
  });
});

describe("Musik", () => {
  const x = () => einfrieren(sp([e("s1", 0, 10)]));

  it.each([
    ["Ende nicht näher als 1 s am Anfang", "bis", 0.5, false, 0, 1, 0],
    ["Anfang nicht näher als 1 s am Ende", "ab", 9.8, true, 9, 10, 0],
    ["Anfang ohne Schieben deckt den Kopf des Titels auf", "ab", 3, false, 3, 10, 3],
  ] as const)("%s", (_, kante, zeit, schieben, ab, bis, liedAb) => {
    const y = m.musikKante(x(), kante, zeit, schieben);
    expect(m.musikBereich(y)).toEqual({ ab, bis });
    expect(y.musik.liedAb).toBeCloseTo(liedAb, 9);
  });

  it("schiebt freie Musik höchstens bis 1 s vor das Ende", () => {
    const y = m.musikSchieben(m.musikKante(x(), "bis", 4), 99);
    expect(m.musikBereich(y)).toEqual({ ab: 9, bis: 10 });
    expect(y.musik.bis).toBeNull();
  });

  it("füllt vorne auf: frei über den Titelkopf, taktgenau ab Clip-Anfang", () => {
    const y = m.musikKante(x(), "ab", 3);
    expect(m.vorneAuffuellenMoeglich(y, false)).toBe(true);
    expect(m.musikBereich(m.musikVorneAuffuellen(y, false))).toEqual({ ab: 0, bis: 10 });
    const z = m.musikKante(x(), "ab", 3, true);
    expect(m.vorneAuffuellenMoeglich(z, false)).toBe(false);
    expect(m.musikVorneAuffuellen(z, true).musik.ab).toBeNull();
  });

  it("legt Musik fest, rechnet Titelzeiten und schiebt den Haken", () => {
    const f = m.musikFestlegen(x(), 2, { titel: "t", speed: 2, method: "rubberband", liedBeiEinsatz: 6 });
    expect(f.musik.fest?.haken).toEqual({ anker: "s1", quell: 2 });
    expect(m.liedStart(f)).toBeCloseTo(-1, 9);
    expect(m.liedZeitBei(f, 4)).toBeCloseTo(10, 9);
    expect(m.musikBereich(f)).toEqual({ ab: 2, bis: 10 });
    const g = m.musikSchieben(f, 1);
    expect(g.musik.fest?.haken.quell).toBeCloseTo(3, 9);
    expect(m.musikBereich(g).ab).toBeCloseTo(3, 9);
    // The front can be filled only up to the title's start (here before clip 0).
    expect(m.musikBereich(m.musikVorneAuffuellen(g, true)).ab).toBe(0);
    expect(m.musikZuruecksetzen(g).musik).toEqual(m.musikStandard(g.eins));
  });
});

describe("O-Ton", () => {
  it("legt an, macht frei und doppelt", () => {
    const x = sp([e("s1", 0, 10)], [], [t("s2", 20, 26, "s1", 0, { ende: "weich" })]);
    const r = m.otonAnlegen(x, 40, 42, 2)!;
    expect(r.spuren.oton.map((p) => [p.id, p.von, p.bis, p.quell])).toEqual([
      ["s2", 20, 22, 0],
      ["s3", 24, 26, 4],
      ["s4", 40, 42, 2],
    ]);
    expect(r.spuren.oton[2]).toMatchObject({ pegel: 1, anfang: "hart", ende: "hart" });
    expect(m.otonPegel(x, "s2", -2).oton[0].pegel).toBe(0);
  });
});

describe("Kamera und Stützpunkte", () => {
  it.each([
    [[], 1, { faktor: 1, x: 0.5, y: 0.5 }],
    [[[2, 2, 0.2, 0.2]], 0, { faktor: 2, x: 0.2, y: 0.2 }],
    [[[0, 1, 0, 0], [2, 3, 1, 1]], 1, { faktor: 2, x: 0.5, y: 0.5 }],
    [[[0, 5, 0, 0]], 3, { faktor: 3, x: 0, y: 0 }],
    [[[1, 2, 0, 0], [1, 3, 1, 1]], 1, { faktor: 3, x: 1, y: 1 }],
  ] as [number[][], number, object][])("kameraBei %j bei %d", (punkte, zeit, soll) => {
    const p = punkte.map(([tt, faktor, xx, yy]) => ({ t: tt, faktor, x: xx, y: yy }));
    expect(m.kameraBei(p, zeit)).toEqual(soll);
  });

  it("Stücke mit Tempo ½ liegen doppelt so lang im Clip, die Punkte auf Clip-Zeit", () => {
    const x = sp([e("s1", 10, 12, { tempo: 0.5, kamera: eigen([[1, 2, 0.5, 0.5]]) })]);
    expect(m.einsDauer(x)).toBe(4);
    const teil = m.flachMachen(x)[0];
    expect(m.teilZoom(teil).map((p) => p.t)).toEqual([0, 2, 4]);
  });

  it("schneidet eine Kamera auf einen Abschnitt zu", () => {
    const k = eigen([[0, 1, 0.5, 0.5], [2, 3, 0.5, 0.5], [4, 1, 0.5, 0.5]]);
    expect(m.kameraZuschneiden(k, 1, 3).stuetzpunkte.map((p) => [p.t, p.faktor])).toEqual([[0, 2], [1, 3], [2, 2]]);
    expect(m.kameraZuschneiden({ ...k, art: "fest" }, 1, 3).stuetzpunkte).toEqual([]);
  });

  it("ordnet, setzt und entfernt Punkte", () => {
    const p = m.punkteOrdnen([
      { t: 1, faktor: 9, x: 2, y: 0.5 },
      { t: 0, faktor: 2, x: 0.5, y: 0.5 },
      { t: 1.01, faktor: 2, x: 0.5, y: 0.5 },
      { t: NaN, faktor: 2, x: 0.5, y: 0.5 },
    ]);
    expect(p).toEqual([{ t: 0, faktor: 2, x: 0.5, y: 0.5 }, { t: 1.01, faktor: 2, x: 0.5, y: 0.5 }]);
    const q = m.punktSetzen(p, { t: 0.5, faktor: 4, x: 0.5, y: 0.5 });
    expect(q.map((x) => [x.t, x.faktor])).toEqual([[0, 2], [0.5, 3], [1.01, 2]]);
    expect(m.punktEntfernen(q, 0.52).map((x) => x.t)).toEqual([0, 1.01]);
    expect(m.punktText({ faktor: 1.25, x: 0.404, y: 0.6 })).toBe("1,3× · Mitte 40 % / 60 %");
    expect(m.hoechsterFaktor([{ faktor: 7 }])).toBe(3);
    // A face camera passes its own highest factor.
    const gesicht = m.hoechsterZoom({ ...m.neueKamera(), ziel: "gesicht" });
    expect(m.punktSetzen(p, { t: 0.5, faktor: 6, x: 0.5, y: 0.5 }, undefined, gesicht)[1].faktor).toBe(6);
    expect(m.punkteOrdnen([{ t: 0, faktor: 14, x: 0.5, y: 0.5 }], undefined, gesicht)[0].faktor).toBe(12);
    expect(m.hoechsterFaktor([{ faktor: 7 }], gesicht)).toBe(7);
    expect(m.ohneZoom([{ faktor: 1 + 1e-7 }])).toBe(true);
  });
});

describe("Auswahl und Maße", () => {
  const x = sp([e("s1", 0, 4), e("s2", 10, 12, { tempo: 0.5 })], [o("s3", 30, 32, "s1", 1)], [t("s4", 40, 42, "s1", 2)]);

  it.each([
    [{ art: "eins", id: "s2" }, 6, 11],
    [{ art: "eins", id: "s2" }, 4.01, null],
    [{ art: "oben", id: "s3" }, 2, 31],
    [{ art: "oton", id: "s4" }, 3, 41],
    [{ art: "musik" }, 3, null],
  ] as const)("teilenBei %j bei %d", (w, c, q) => {
    const r = m.teilenBei(x, w, c);
    if (q === null) expect(r).toBeNull();
    else expect(r).toBeCloseTo(q, 9);
  });

  it("zählt ids, Anker und Quellzeiten", () => {
    expect(m.naechsteId(x)).toBe("s5");
    expect(m.naechsteId([{ id: "a9" }, { id: "s12x" }])).toBe("s1");
    expect(m.ankerBei(x.eins, 6)).toEqual({ anker: "s2", quell: 11 });
    expect(m.ankerBei(x.eins, -1)).toEqual({ anker: "s1", quell: -1 });
    expect(m.ankerBei(x.eins, 9)).toEqual({ anker: "s2", quell: 12.5 });
    expect(m.ankerZeit(x.eins, { anker: "weg", quell: 1 })).toBe(1);
    expect(m.einsBeiQuelle(x.eins, 12)).toEqual({ clipZeit: 8, tempo: 0.5 });
    expect(m.einsBeiQuelle(x.eins, 5)).toBeNull();
    expect(m.wahlGibtEs(x, { art: "oton", id: "s4" })).toBe(true);
    expect(m.wahlGibtEs(x, { art: "oben", id: "s4" })).toBe(false);
  });
});
