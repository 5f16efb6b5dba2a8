// Every edit that finds nothing to do hands back its input itself (no undo step, no save), and
// every creating edit that is refused answers null. The inputs are frozen, so an edit that
// changes its input in place fails too.
import { describe, expect, it } from "vitest";
import type { Spuren } from "./typen";
import * as m from "./index";
import { e, eigen, einfrieren, o, sp, t } from "./testhilfen";

const X = einfrieren(
  sp(
    [
      e("s1", 10, 14, { kamera: eigen([[1, 2, 0.5, 0.5]]) }),
      e("s2", 14, 16, { uebergang: "weich", fx: { blende: { an: true, staerke: 12 }, maske: "schnell" } }),
    ],
    [o("s3", 30, 31, "s1", 11, { ton: "unten" })],
    [t("s4", 40, 42, "s1", 10, { pegel: 1.5 })],
  ),
);
const EINER = einfrieren(sp([e("s1", 0, 5)]));
const LEER: Spuren = einfrieren({ eins: [], oben: [], musik: { ab: null, bis: null, liedAb: 0 }, oton: [] });
const FEST = einfrieren(m.musikFestlegen(X, 1, { titel: "t1", speed: 1, method: "none", liedBeiEinsatz: 0 }));
const MIT_BLENDE = einfrieren(m.blendeInStuecke(X, { an: true, staerke: 3 }));
const W1 = { art: "eins", id: "s1" } as const;
const W2 = { art: "eins", id: "s2" } as const;
const WO = { art: "oben", id: "s3" } as const;
const WEG = { art: "eins", id: "s99" } as const;

const gleich: [string, Spuren, () => Spuren][] = [
  ["einsTeilen: Index außerhalb", X, () => m.einsTeilen(X, 2, 12)],
  ["einsTeilen: gebrochener Index", X, () => m.einsTeilen(X, 0.5, 12)],
  ["einsTeilen: Zeit nicht endlich", X, () => m.einsTeilen(X, 0, NaN)],
  ["einsTeilen: weniger als 1/30 s vor dem Ende", X, () => m.einsTeilen(X, 0, 14 - 0.02)],
  ["einsTeilen: außerhalb des Stücks", X, () => m.einsTeilen(X, 0, 20)],
  ["einsKante: Index außerhalb", X, () => m.einsKante(X, -1, "von", 11)],
  ["einsKante: Zeit unendlich", X, () => m.einsKante(X, 0, "bis", Infinity)],
  ["einsKante: gleiche Zeit", X, () => m.einsKante(X, 0, "von", 10)],
  ["einsKante: unbekannte Kante", X, () => m.einsKante(X, 0, "mitte" as "von", 11)],
  ["einsLoeschen: das einzige Stück", EINER, () => m.einsLoeschen(EINER, "s1")],
  ["einsLoeschen: unbekannte id", X, () => m.einsLoeschen(X, "s99")],
  ["einsVerschieben: Index außerhalb", X, () => m.einsVerschieben(X, 5, 0)],
  ["einsVerschieben: gleicher Platz", X, () => m.einsVerschieben(X, 1, 1.2)],
  ["uebergangSetzen: erstes Stück", X, () => m.uebergangSetzen(X, 0, "weich")],
  ["uebergangSetzen: gleicher Wert", X, () => m.uebergangSetzen(X, 1, "weich")],
  ["uebergangSetzen: unbekannter Wert", X, () => m.uebergangSetzen(X, 1, "sanft" as "weich")],
  ["bereichFreimachen: nichts darunter", X, () => m.bereichFreimachen(X, 3, 0, 6)],
  ["bereichFreimachen: Zeit nicht endlich", X, () => m.bereichFreimachen(X, 2, NaN, 6)],
  ["bereichFreimachen: sich selbst ignoriert", X, () => m.bereichFreimachen(X, 2, 0, 6, "s3")],
  ["obenTeilen: unbekannte id", X, () => m.obenTeilen(X, "s99", 30.5)],
  ["obenTeilen: Hälfte kürzer als 1/30 s", X, () => m.obenTeilen(X, "s3", 30.01)],
  ["obenKante: gleiches Ende", X, () => m.obenKante(X, "s3", "bis", 31)],
  ["obenKante: Zeit nicht endlich", X, () => m.obenKante(X, "s3", "von", NaN)],
  ["obenVerschieben: gleicher Ort", X, () => m.obenVerschieben(X, "s3", 1, 2)],
  ["obenVerschieben: Spur 4", X, () => m.obenVerschieben(X, "s3", 2, 4)],
  ["obenLoeschen: unbekannte id", X, () => m.obenLoeschen(X, "s99")],
  ["obenEigenschaft: gleicher Wert", X, () => m.obenEigenschaft(X, "s3", "ende", "hart")],
  ["obenTon: schon unten", X, () => m.obenTon(X, "s3", "unten")],
  ["obenTon: unbekannte id", X, () => m.obenTon(X, "s99", "eigen")],
  ["stueckAendern: Funktion ändert nichts", X, () => m.stueckAendern(X, W1, (p) => p)],
  ["stueckAendern: unbekannte id", X, () => m.stueckAendern(X, WEG, (p) => ({ ...p, von: 0 }))],
  ["entfernen: Musik", X, () => m.entfernen(X, { art: "musik" })],
  ["tempoSetzen: Tempo außerhalb der Liste", X, () => m.tempoSetzen(X, W1, 0.3)],
  ["tempoSetzen: gleiches Tempo", X, () => m.tempoSetzen(X, WO, 1)],
  ["tempoSetzen: O-Ton hat kein Tempo", X, () => m.tempoSetzen(X, { art: "oton", id: "s4" }, 0.5)],
  ["kameraArtSetzen: gleiche Art", X, () => m.kameraArtSetzen(X, W1, "eigen")],
  ["paarSetzen: nicht endlich", X, () => m.paarSetzen(X, W1, NaN)],
  ["gesichtSetzen: unbekannte id", X, () => m.gesichtSetzen(X, WEG, 0.3)],
  ["fahrtSekSetzen: nicht endlich", X, () => m.fahrtSekSetzen(X, W1, Infinity)],
  ["zielSetzen: Paar ist schon das Ziel", X, () => m.zielSetzen(X, W1, "paar")],
  ["werSetzen: leer und schon leer", X, () => m.werSetzen(X, W1, "")],
  ["fahrtSetzen: leer und schon leer", X, () => m.fahrtSetzen(X, W1, null)],
  ["blendeSetzen: gleiche Werte", X, () => m.blendeSetzen(X, W2, { an: true, staerke: 12 })],
  ["blendeSetzen: nichts zu entfernen", X, () => m.blendeSetzen(X, W1, null)],
  ["schaerfeSetzen: nichts zu entfernen", X, () => m.schaerfeSetzen(X, W2, null)],
  ["maskeSetzen: gleiche Stufe", X, () => m.maskeSetzen(X, W2, "schnell")],
  ["musikKante: Zeit nicht endlich", X, () => m.musikKante(X, "bis", NaN)],
  ["musikKante: Ende schon am Schluss", X, () => m.musikKante(X, "bis", 99)],
  ["musikSchieben: um 0", X, () => m.musikSchieben(X, 0)],
  ["musikSchieben: fest um fast 0", FEST, () => m.musikSchieben(FEST, 1e-12)],
  ["musikVorneAuffuellen: Musik beginnt bei 0", X, () => m.musikVorneAuffuellen(X, false)],
  ["musikFestlegen: speed 0", X, () => m.musikFestlegen(X, 1, { titel: "t", speed: 0, method: "none", liedBeiEinsatz: 0 })],
  ["musikFestlegen: Einsatz nicht endlich", X, () => m.musikFestlegen(X, 1, { titel: "t", speed: 1, method: "none", liedBeiEinsatz: NaN })],
  ["musikFestlegen: leere Spur 1", LEER, () => m.musikFestlegen(LEER, 1, { titel: "t", speed: 1, method: "none", liedBeiEinsatz: 0 })],
  ["musikZuruecksetzen: schon Standard", X, () => m.musikZuruecksetzen(X)],
  ["otonFreimachen: nichts darunter", X, () => m.otonFreimachen(X, 3, 4)],
  ["otonVerschieben: Zeit nicht endlich", X, () => m.otonVerschieben(X, "s4", NaN)],
  ["otonVerschieben: gleicher Ort", X, () => m.otonVerschieben(X, "s4", 0)],
  ["otonKante: unbekannte id", X, () => m.otonKante(X, "s99", "von", 40.5)],
  ["otonKante: gleicher Anfang", X, () => m.otonKante(X, "s4", "von", 40)],
  ["otonTeilen: Hälfte kürzer als 1/30 s", X, () => m.otonTeilen(X, "s4", 41.99)],
  ["otonPegel: nicht endlich", X, () => m.otonPegel(X, "s4", NaN)],
  ["otonPegel: über 1,5 begrenzt ist gleich", X, () => m.otonPegel(X, "s4", 3)],
  ["otonEigenschaft: gleicher Wert", X, () => m.otonEigenschaft(X, "s4", "anfang", "hart")],
  ["otonLoeschen: unbekannte id", X, () => m.otonLoeschen(X, "s99")],
  ["blendeInStuecke: alle haben eigene Blende", MIT_BLENDE, () => m.blendeInStuecke(MIT_BLENDE, { an: false, staerke: 1 })],
];

const nichts: [string, () => unknown][] = [
  ["einsEinfuegen: kürzer als 1/30 s", () => m.einsEinfuegen(X, 0, 5, 5.02)],
  ["einsEinfuegen: von unter 0", () => m.einsEinfuegen(X, 0, -1, 5)],
  ["einsEinfuegen: Index nicht endlich", () => m.einsEinfuegen(X, NaN, 1, 5)],
  ["einsEinfuegenBei: Zeit nicht endlich", () => m.einsEinfuegenBei(X, NaN, 1, 5)],
  ["einsKopieren: Index außerhalb", () => m.einsKopieren(X, 7, 0)],
  ["obenAnlegen: Tempo außerhalb der Liste", () => m.obenAnlegen(X, 1, 5, 0, null, 0.3)],
  ["obenAnlegen: leere Spur 1", () => m.obenAnlegen(LEER, 1, 5, 0)],
  ["obenAnlegen: kürzer als 1/30 s", () => m.obenAnlegen(X, 1, 1.01, 0)],
  ["obenGleichAnlegen: Quelle wird nicht gespielt", () => m.obenGleichAnlegen(X, 50, 52)],
  ["obenKopieren: unbekannte id", () => m.obenKopieren(X, "s99", 0, 2)],
  ["nachObenLegen: das einzige Stück", () => m.nachObenLegen(EINER, "s1", 0, 2)],
  ["nachObenLegen: unbekannte id", () => m.nachObenLegen(X, "s99", 0, 2, true)],
  ["nachEinsLegen: unbekannte id", () => m.nachEinsLegen(X, "s99", 0)],
  ["doppeln: Musik", () => m.doppeln(X, { art: "musik" })],
  ["doppeln: unbekannte id", () => m.doppeln(X, WEG)],
  ["otonAnlegen: kürzer als 1/30 s", () => m.otonAnlegen(X, 1, 1.01, 0)],
  ["otonAnlegen: leere Spur 1", () => m.otonAnlegen(LEER, 1, 2, 0)],
  ["otonDoppeln: unbekannte id", () => m.otonDoppeln(X, "s99")],
];

describe("Bearbeitung ohne Wirkung", () => {
  it.each(gleich)("%s → dasselbe Objekt", (_, vorher, op) => {
    expect(op()).toBe(vorher);
  });
  it.each(nichts)("%s → null", (_, op) => {
    expect(op()).toBeNull();
  });

  it("Stützpunkt-Listen und Projekt bleiben dieselben Objekte", () => {
    const punkte = einfrieren([{ t: 0, faktor: 2, x: 0.5, y: 0.5 }]);
    expect(m.punktSetzen(punkte, { t: NaN, faktor: 2, x: 0.5, y: 0.5 })).toBe(punkte);
    expect(m.punktSetzen(punkte, { t: 0.01, faktor: 2, x: 0.5, y: 0.5 })).not.toBe(punkte);
    expect(m.punktSetzen(punkte, { t: 0, faktor: 2, x: 0.5, y: 0.5 })).toBe(punkte);
    expect(m.punktEntfernen(punkte, 1)).toBe(punkte);
    const p = einfrieren(m.projektNeu("m", { id: "k", start_sec: 0, end_sec: 4 }));
    expect(m.mitSpuren(p, p.spuren)).toBe(p);
  });

  it("eine Bearbeitung mit Wirkung gibt ein neues Objekt und lässt die Eingabe stehen", () => {
    const neu = m.einsTeilen(X, 0, 12);
    expect(neu).not.toBe(X);
    expect(neu.eins).toHaveLength(3);
    expect(X.eins).toHaveLength(2);
  });
});
