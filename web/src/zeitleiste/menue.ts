// Context menus of the timeline: the entries per kind of thing under the pointer and what each
// does. An entry's change is computed when it is chosen, from the tracks of that moment. `hier`
// is the clip time under the pointer, clamped to [0, L].
import type { Spuren, Uebergang, Wahl } from "../model/typen";
import { ankerZeit, einsDauer, einsStarts, musikBereich, naechsteKante, stueckDauer } from "../model/spuren";
import { einsEinfuegen, einsTeilen, uebergangSetzen } from "../model/eins";
import {
  bereichFreimachen, nachEinsLegen, nachObenLegen, obenAnlegen, obenEigenschaft, obenKopieren, obenTeilen, obenVerschieben,
  otonAnlegen, otonEigenschaft, otonTeilen,
} from "../model/oben";
import { doppeln, entfernen } from "../model/stueck";
import { musikKante, musikVorneAuffuellen, vorneAuffuellenMoeglich } from "../model/musik";

export type Aenderung = { spuren: Spuren; wahl?: Wahl } | null;

export type Aktion =
  | { art: "aendern"; f: (sp: Spuren) => Aenderung }
  | { art: "teilen" }
  | { art: "spulen"; t: number }
  | { art: "fokus"; bereich: { von: number; bis: number } | null };

export type Eintrag = { trenner: true } | { trenner?: false; text: string; aus: boolean; titel?: string; aktion?: Aktion };

export type MenueZiel =
  | { art: "eins"; id: string; hier: number }
  | { art: "oben"; id: string; hier: number }
  | { art: "oton"; id: string; hier: number }
  | { art: "musik"; hier: number }
  | { art: "leer"; reihe: 1 | 2 | 3 | "oton"; hier: number };

export interface MenueKontext {
  spuren: Spuren;
  auswahl: { von: number; bis: number } | null;
  gesperrt: boolean;
  taktgenau: boolean;
}

const T: Eintrag = { trenner: true };
const AUSWAHL_FEHLT = "Erst oben in der Quelle einen Bereich wählen (über den Film ziehen oder I/O)";
const UEBERGANG_TEXT: Record<Uebergang, string> = { hart: "hart", weich: "weich", zoom: "Zoom aufs Gesicht" };

/** A plain change: the result or, for the unchanged state, nothing. */
const nurSpuren = (f: (sp: Spuren) => Spuren, wahl?: Wahl) => (sp: Spuren): Aenderung => {
  const neu = f(sp);
  return neu === sp ? null : { spuren: neu, wahl };
};
const angelegt = (art: Wahl["art"], f: (sp: Spuren) => { spuren: Spuren; id: string } | null) => (sp: Spuren): Aenderung => {
  const r = f(sp);
  return r ? { spuren: r.spuren, wahl: { art, id: r.id } } : null;
};

function eintrag(text: string, aktion?: Aktion, aus = false, titel?: string): Eintrag {
  return { text, aus: aus || !aktion, aktion, titel };
}

export function menueEintraege(z: MenueZiel, k: MenueKontext): Eintrag[] {
  const roh = eintraegeOhneSperre(z, k);
  return k.gesperrt ? roh.map((e) => (e.trenner ? e : { ...e, aus: true })) : roh;
}

function eintraegeOhneSperre(z: MenueZiel, k: MenueKontext): Eintrag[] {
  const sp = k.spuren;
  const L = einsDauer(sp);
  const aendern = (f: (sp: Spuren) => Aenderung): Aktion => ({ art: "aendern", f });

  if (z.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === z.id);
    if (i < 0) return [];
    const p = sp.eins[i];
    const start = einsStarts(sp.eins)[i];
    const bereich = { von: start, bis: start + stueckDauer(p) };
    const einzig = sp.eins.length <= 1;
    const q = p.von + (z.hier - start) * p.tempo;
    const uebergaenge: Eintrag[] =
      i === 0
        ? [eintrag("Übergang davor (erstes Stück — keiner)", undefined, true)]
        : (["hart", "weich", "zoom"] as const)
            .filter((u) => u !== p.uebergang)
            .map((u) => eintrag(`Übergang davor: ${UEBERGANG_TEXT[u]}`, aendern((s) => {
              const j = s.eins.findIndex((x) => x.id === p.id);
              return nurSpuren((t) => uebergangSetzen(t, j, u))(s);
            })));
    return [
      eintrag("Hier teilen", aendern((s) => nurSpuren((t) => einsTeilen(t, t.eins.findIndex((x) => x.id === p.id), q))(s))),
      eintrag("Am Abspielkopf teilen (S)", { art: "teilen" }),
      T,
      eintrag("Kopie auf Spur 2 legen", aendern(angelegt("oben", (s) => nachObenLegen(s, p.id, start, 2, true)))),
      eintrag("Kopie auf Spur 3 legen", aendern(angelegt("oben", (s) => nachObenLegen(s, p.id, start, 3, true)))),
      eintrag(
        "Auf Spur 2 verschieben", aendern(angelegt("oben", (s) => nachObenLegen(s, p.id, start, 2))), einzig,
        einzig ? "Das letzte Stück von Spur 1 bleibt — nur kopieren" : undefined,
      ),
      T,
      ...uebergaenge,
      eintrag("Doppeln", aendern(angelegt("eins", (s) => doppeln(s, { art: "eins", id: p.id })))),
      eintrag("Darauf zoomen (F)", { art: "fokus", bereich }),
      T,
      eintrag("Löschen (⌫)", aendern(nurSpuren((s) => entfernen(s, { art: "eins", id: p.id }))), einzig),
    ];
  }

  if (z.art === "oben") {
    const o = sp.oben.find((x) => x.id === z.id);
    if (!o) return [];
    const start = ankerZeit(sp.eins, o);
    const dauer = stueckDauer(o);
    const andere = o.spur === 2 ? 3 : 2;
    const q = o.von + (z.hier - start) * o.tempo;
    const w: Wahl = { art: "oben", id: o.id };
    return [
      eintrag("Hier teilen", aendern(nurSpuren((s) => obenTeilen(s, o.id, q)))),
      eintrag("Am Abspielkopf teilen (S)", { art: "teilen" }),
      T,
      eintrag(o.anfang === "weich" ? "Anfang: hart" : "Anfang: weich einblenden",
        aendern(nurSpuren((s) => obenEigenschaft(s, o.id, "anfang", o.anfang === "weich" ? "hart" : "weich"), w))),
      eintrag(o.ende === "weich" ? "Ende: hart" : "Ende: weich ausblenden",
        aendern(nurSpuren((s) => obenEigenschaft(s, o.id, "ende", o.ende === "weich" ? "hart" : "weich"), w))),
      T,
      eintrag(`Auf Spur ${andere} verschieben`, aendern(nurSpuren((s) => {
        const v = obenVerschieben(s, o.id, start, andere);
        if (v === s) return s;
        const b = v.oben.find((x) => x.id === o.id)!;
        const a = ankerZeit(v.eins, b);
        return bereichFreimachen(v, andere, a, a + dauer, o.id);
      }, w))),
      eintrag(`Kopie auf Spur ${andere} legen`, aendern(angelegt("oben", (s) => obenKopieren(s, o.id, start, andere)))),
      eintrag("In Spur 1 einfügen (an der nächsten Kante)", aendern(angelegt("eins", (s) => nachEinsLegen(s, o.id, naechsteKante(s, start))))),
      eintrag("Doppeln", aendern(angelegt("oben", (s) => doppeln(s, w)))),
      eintrag("Darauf zoomen (F)", { art: "fokus", bereich: { von: start, bis: start + dauer } }),
      T,
      eintrag("Löschen (⌫)", aendern(nurSpuren((s) => entfernen(s, w)))),
    ];
  }

  if (z.art === "oton") {
    const o = sp.oton.find((x) => x.id === z.id);
    if (!o) return [];
    const start = ankerZeit(sp.eins, o);
    const w: Wahl = { art: "oton", id: o.id };
    return [
      eintrag("Hier teilen", aendern(nurSpuren((s) => otonTeilen(s, o.id, o.von + (z.hier - start))))),
      T,
      eintrag(o.anfang === "weich" ? "Anfang: hart" : "Anfang: weich einblenden",
        aendern(nurSpuren((s) => otonEigenschaft(s, o.id, "anfang", o.anfang === "weich" ? "hart" : "weich"), w))),
      eintrag(o.ende === "weich" ? "Ende: hart" : "Ende: weich ausblenden",
        aendern(nurSpuren((s) => otonEigenschaft(s, o.id, "ende", o.ende === "weich" ? "hart" : "weich"), w))),
      T,
      eintrag("Doppeln", aendern(angelegt("oton", (s) => doppeln(s, w)))),
      eintrag("Darauf zoomen (F)", { art: "fokus", bereich: { von: start, bis: start + (o.bis - o.von) } }),
      T,
      eintrag("Löschen (⌫)", aendern(nurSpuren((s) => entfernen(s, w)))),
    ];
  }

  if (z.art === "musik") {
    const r = musikBereich(sp);
    const w: Wahl = { art: "musik" };
    return [
      eintrag("Vorn auffüllen", aendern(nurSpuren((s) => musikVorneAuffuellen(s, k.taktgenau), w)), !vorneAuffuellenMoeglich(sp, k.taktgenau)),
      eintrag("Bis zum Clip-Ende", aendern(nurSpuren((s) => musikKante(s, "bis", einsDauer(s)), w)), r.bis >= L - 0.01),
      eintrag("Darauf zoomen (F)", { art: "fokus", bereich: { von: r.ab, bis: r.bis } }),
    ];
  }

  const a = k.auswahl;
  const spulen = eintrag("Abspielkopf hierher", { art: "spulen", t: z.hier });
  if (z.reihe === "oton") {
    return [
      spulen,
      a
        ? eintrag("Ton der Auswahl hier als O-Ton legen", aendern(angelegt("oton", (s) => otonAnlegen(s, a.von, a.bis, z.hier))))
        : eintrag("Ton aus der Quelle hier ablegen", undefined, true, AUSWAHL_FEHLT),
    ];
  }
  const spur = z.reihe;
  let legen: Eintrag;
  if (!a) legen = eintrag("Material aus der Quelle hier ablegen", undefined, true, AUSWAHL_FEHLT);
  else if (spur === 1)
    legen = eintrag("Auswahl der Quelle hier einfügen", aendern(angelegt("eins", (s) => einsEinfuegen(s, naechsteKante(s, z.hier), a.von, a.bis))));
  else legen = eintrag(`Auswahl der Quelle hier auf Spur ${spur} legen`, aendern(angelegt("oben", (s) => obenAnlegen(s, a.von, a.bis, z.hier, spur))));
  return [spulen, legen, T, eintrag("Den ganzen Clip zeigen (⇧F)", { art: "fokus", bereich: null })];
}
