// Random sequences of edits (seeded, so a failure repeats) must keep the tracks sound: unique
// ids, allowed tempos, no piece shorter than 1/30 s, anchors on existing track-1 pieces, inputs
// untouched, and a flattened sequence exactly as long as track 1.
import { describe, expect, it } from "vitest";
import type { Angelegt, Spuren, Wahl } from "./typen";
import * as m from "./index";
import { e, einfrieren, sp, zufall } from "./testhilfen";

type Zug = (s: Spuren, z: Zufall) => Spuren | Angelegt | null;

class Zufall {
  constructor(private r: () => number) {}
  zahl(lo: number, hi: number) {
    return lo + (hi - lo) * this.r();
  }
  ganz(lo: number, hi: number) {
    return Math.floor(this.zahl(lo, hi + 1));
  }
  wahl<T>(liste: readonly T[]): T {
    return liste[Math.floor(this.r() * liste.length)];
  }
  /** Mostly sensible values, sometimes nonsense (NaN, far out, tiny steps). */
  zeit(lo: number, hi: number) {
    const w = this.r();
    if (w < 0.03) return NaN;
    if (w < 0.06) return this.wahl([-50, 1e6, lo + 0.01, hi - 0.01]);
    return this.zahl(lo, hi);
  }
}

const idVon = (s: Spuren, z: Zufall, art: "eins" | "oben" | "oton") => {
  const liste: readonly { id: string }[] = s[art];
  return liste.length && z.zahl(0, 1) < 0.9 ? z.wahl(liste).id : "s999";
};
const wahl = (s: Spuren, z: Zufall): Wahl => {
  const art = z.wahl(["eins", "oben", "oton", "musik"] as const);
  return art === "musik" ? { art } : { art, id: idVon(s, z, art) };
};
const T = (s: Spuren) => m.einsDauer(s);
const tempo = (z: Zufall) => z.wahl([1, 0.5, 0.25, 0.125, 1, 0.3]);

const ZUEGE: [string, Zug][] = [
  ["einsTeilen", (s, z) => {
    const i = z.ganz(-1, s.eins.length);
    const p = s.eins[i];
    return m.einsTeilen(s, i, p ? z.zeit(p.von, p.bis) : 1);
  }],
  ["einsKante", (s, z) => {
    const i = z.ganz(0, s.eins.length - 1);
    return m.einsKante(s, i, z.wahl(["von", "bis"] as const), z.zeit(s.eins[i].von - 5, s.eins[i].bis + 5));
  }],
  ["einsEinfuegen", (s, z) => m.einsEinfuegen(s, z.ganz(-1, s.eins.length + 1), ...zweiZeiten(z))],
  ["einsEinfuegenBei", (s, z) => m.einsEinfuegenBei(s, z.zeit(0, T(s)), ...zweiZeiten(z))],
  ["einsLoeschen", (s, z) => m.einsLoeschen(s, idVon(s, z, "eins"))],
  ["einsVerschieben", (s, z) => m.einsVerschieben(s, z.ganz(0, s.eins.length - 1), z.ganz(-1, s.eins.length))],
  ["einsKopieren", (s, z) => m.einsKopieren(s, z.ganz(0, s.eins.length - 1), z.ganz(0, s.eins.length))],
  ["uebergangSetzen", (s, z) => m.uebergangSetzen(s, z.ganz(0, s.eins.length - 1), z.wahl(["hart", "weich", "zoom"] as const))],
  ["bereichFreimachen", (s, z) => {
    const a = z.zeit(0, T(s));
    return m.bereichFreimachen(s, z.wahl([2, 3]), a, a + z.zahl(0, 3));
  }],
  ["obenAnlegen", (s, z) => m.obenAnlegen(s, ...zweiZeiten(z), z.zeit(-1, T(s) + 1), z.wahl([2, 3, null]), tempo(z))],
  ["obenGleichAnlegen", (s, z) => {
    const p = z.wahl(s.eins);
    const von = z.zeit(p.von, p.bis);
    return m.obenGleichAnlegen(s, von, von + z.zahl(0, 3), z.wahl([2, 3, null]));
  }],
  ["obenTeilen", (s, z) => m.obenTeilen(s, idVon(s, z, "oben"), z.zeit(0, 60))],
  ["obenKante", (s, z) => m.obenKante(s, idVon(s, z, "oben"), z.wahl(["von", "bis"] as const), z.zeit(0, 60))],
  ["obenVerschieben", (s, z) => m.obenVerschieben(s, idVon(s, z, "oben"), z.zeit(-1, T(s) + 1), z.wahl([2, 3]))],
  ["obenKopieren", (s, z) => m.obenKopieren(s, idVon(s, z, "oben"), z.zeit(0, T(s)), z.wahl([2, 3]))],
  ["nachObenLegen", (s, z) => m.nachObenLegen(s, idVon(s, z, "eins"), z.zeit(0, T(s)), z.wahl([2, 3]), z.zahl(0, 1) < 0.5)],
  ["nachEinsLegen", (s, z) => m.nachEinsLegen(s, idVon(s, z, "oben"), z.ganz(0, s.eins.length), z.zahl(0, 1) < 0.5)],
  ["obenEigenschaft", (s, z) => m.obenEigenschaft(s, idVon(s, z, "oben"), z.wahl(["anfang", "ende"] as const), z.wahl(["hart", "weich"] as const))],
  ["obenTon", (s, z) => m.obenTon(s, idVon(s, z, "oben"), z.wahl(["unten", "eigen"]))],
  ["doppeln", (s, z) => m.doppeln(s, wahl(s, z))],
  ["entfernen", (s, z) => m.entfernen(s, wahl(s, z))],
  ["tempoSetzen", (s, z) => m.tempoSetzen(s, wahl(s, z), tempo(z))],
  ["kameraArtSetzen", (s, z) => m.kameraArtSetzen(s, wahl(s, z), z.wahl(["fest", "folgt", "eigen"] as const))],
  ["blendeSetzen", (s, z) => m.blendeSetzen(s, wahl(s, z), z.zahl(0, 1) < 0.3 ? null : { an: z.zahl(0, 1) < 0.5, staerke: 18 })],
  ["musikKante", (s, z) => m.musikKante(s, z.wahl(["ab", "bis"] as const), z.zeit(-1, T(s) + 1), z.zahl(0, 1) < 0.5)],
  ["musikSchieben", (s, z) => m.musikSchieben(s, z.zeit(-5, 5))],
  ["musikVorneAuffuellen", (s, z) => m.musikVorneAuffuellen(s, z.zahl(0, 1) < 0.5)],
  ["musikFestlegen", (s, z) => m.musikFestlegen(s, z.zeit(0, T(s)), { titel: "t", speed: z.wahl([1, 1.05, 0.5]), method: "none", liedBeiEinsatz: z.zahl(0, 20) })],
  ["musikZuruecksetzen", (s) => m.musikZuruecksetzen(s)],
  ["otonAnlegen", (s, z) => m.otonAnlegen(s, ...zweiZeiten(z), z.zeit(-1, T(s) + 1))],
  ["otonVerschieben", (s, z) => m.otonVerschieben(s, idVon(s, z, "oton"), z.zeit(-1, T(s) + 1))],
  ["otonKante", (s, z) => m.otonKante(s, idVon(s, z, "oton"), z.wahl(["von", "bis"] as const), z.zeit(0, 60))],
  ["otonTeilen", (s, z) => m.otonTeilen(s, idVon(s, z, "oton"), z.zeit(0, 60))],
  ["otonPegel", (s, z) => m.otonPegel(s, idVon(s, z, "oton"), z.zeit(-1, 3))],
];

function zweiZeiten(z: Zufall): [number, number] {
  const von = z.zeit(0, 60);
  return [von, von + z.wahl([0.02, 1 / 30, 0.5, 2, 5])];
}

/** The broken rules of a state, as texts (empty when sound). */
function verstoesse(s: Spuren): string[] {
  const raus: string[] = [];
  const ids = [...s.eins, ...s.oben, ...s.oton].map((p) => p.id);
  if (new Set(ids).size !== ids.length) raus.push(`doppelte ids ${ids}`);
  if (s.eins.length === 0) raus.push("Spur 1 leer");
  const einsIds = new Set(s.eins.map((p) => p.id));
  for (const p of [...s.eins, ...s.oben]) {
    if (!m.TEMPI.includes(p.tempo)) raus.push(`Tempo ${p.tempo} von ${p.id}`);
    if (m.stueckDauer(p) < 1 / 30 - 1e-9) raus.push(`${p.id} kürzer als 1/30 s`);
    if (p.von < 0) raus.push(`${p.id} beginnt vor 0`);
  }
  for (const p of s.oton) if (p.bis - p.von < 1 / 30 - 1e-9) raus.push(`${p.id} kürzer als 1/30 s`);
  for (const a of [...s.oben, ...s.oton, s.musik.ab, s.musik.bis, s.musik.fest?.haken])
    if (a && !einsIds.has(a.anker)) raus.push(`Anker auf fehlendes ${a.anker}`);
  const folge = m.flachMachen(s);
  if (Math.abs(m.folgeDauer(folge) - m.einsDauer(s)) >= 1e-6) raus.push(`Folge ${m.folgeDauer(folge)} statt ${m.einsDauer(s)} s`);
  for (const t of folge) if (!(t.bis > t.von) || t.von < -1e-9) raus.push(`Teil ${t.id} ${t.von}..${t.bis}`);
  return raus;
}

describe("Zufällige Bearbeitungen", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])("Saat %i", (saat) => {
    const z = new Zufall(zufall(saat));
    let s = einfrieren(sp([e("s1", 10, 20), e("s2", 30, 34)]));
    for (let schritt = 0; schritt < 300; schritt++) {
      const [name, zug] = z.wahl(ZUEGE);
      const r = zug(s, z);
      if (r === null) continue;
      const neu = "spuren" in r && "id" in r && !("eins" in r) ? (r as Angelegt).spuren : (r as Spuren);
      const fehler = verstoesse(neu);
      if (fehler.length) expect(fehler, `Saat ${saat}, Schritt ${schritt}, ${name}`).toEqual([]);
      // Undo depends on the old state staying as it was; frozen inputs make any write throw.
      s = einfrieren(neu);
    }
  }, 60_000);
});
