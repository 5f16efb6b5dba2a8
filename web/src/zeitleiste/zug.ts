// Drags on the timeline as pure functions: what a grabbed piece, edge or the music does for a
// pointer position, what the release commits, and where the source selection or a music title
// dragged in from the source strip would land. The tracks, the axis span, the content width and
// the edge candidates are frozen at the drag's start; the beat grid, the music and the source
// beats are the latest inputs. Times are clip seconds unless named source (`quell…`).
import type { Spuren, Wahl } from "../model/typen";
import {
  ankerZeit, begrenzen, einsDauer, einsStarts, naechsteKante, einsZielIndex, stueckDauer,
} from "../model/spuren";
import { fangStellen, aufNaechstenSchlag } from "../model/fang";
import { einsKante, einsKopieren, einsVerschieben, einsEinfuegen } from "../model/eins";
import {
  bereichFreimachen, nachEinsLegen, nachObenLegen, obenAnlegen, obenKante, obenKopieren, obenVerschieben,
  otonAnlegen, otonFreimachen, otonKante, otonVerschieben,
} from "../model/oben";
import { musikKante, musikSchieben } from "../model/musik";
import { musikBereich } from "../model/spuren";
import { sekundenText, zehntelText } from "../model/texte";
import { fangen, fangRadius, koerperFangen, schlagAbstand } from "./achse";

export type ZugArt = "eins" | "oben" | "oton" | "musik";
export type ZugTeil = "koerper" | "links" | "rechts";
/** The row under the pointer: tracks 1–3, the original-sound row, the music row, or none. */
export type Reihe = 1 | 2 | 3 | "oton" | "musik" | null;

/** A grabbed item, frozen at the press. */
export interface StueckZug {
  art: ZugArt;
  teil: ZugTeil;
  id: string | null;
  startX: number;
  startY: number;
  startZeit: number;
  spuren: Spuren;
  spanne: number;
  breitePx: number;
  stellen: number[];
  aktiv: boolean;
}

/** The latest inputs a drag reads at each event. */
export interface ZugUmgebung {
  raster: readonly number[];
  quellBeats: readonly number[] | null;
  musik: { schlaege: readonly number[]; taktgenau: boolean } | null;
}

/** The pointer at one event: clip time under it, the row under it and the modifiers. */
export interface ZugLage {
  zeit: number;
  reihe: Reihe;
  frei: boolean;
  kopie: boolean;
}

/** Where a drop would land: a bar at a track-1 boundary, or a box on a row. */
export type Ziel =
  | { art: "kante"; index: number; t: number }
  | { art: "box"; reihe: 2 | 3 | "oton"; t: number; dauer: number };

export interface ZugBild {
  /** the tracks to display now (sent uncommitted when they differ from the start) */
  live: Spuren;
  /** what a release commits, with the item to select; null = nothing */
  ende: { spuren: Spuren; wahl?: Wahl } | null;
  versatz: number;
  ziel: Ziel | null;
  etikett: string | null;
}

export function zugBeginnen(
  art: ZugArt, teil: ZugTeil, id: string | null, x: number, y: number, zeit: number,
  sp: Spuren, spanne: number, breitePx: number, kopfClip: number | null,
): StueckZug {
  const stellen = fangStellen(sp, [kopfClip ?? 0], art === "oben" ? id : null);
  return { art, teil, id, startX: x, startY: y, startZeit: zeit, spuren: sp, spanne, breitePx, stellen, aktiv: false };
}

export function zugAuswerten(z: StueckZug, lage: ZugLage, u: ZugUmgebung): ZugBild {
  const versatz = lage.zeit - z.startZeit;
  const radius = fangRadius(z.breitePx, z.spanne, lage.frei);
  const fang = (t: number) => fangen(t, z.stellen, u.raster, radius);
  const sp = z.spuren;
  const L = einsDauer(sp);
  const nichts: ZugBild = { live: sp, ende: null, versatz, ziel: null, etikett: null };
  const einfach = (neu: Spuren, wahl?: Wahl): ZugBild => ({ ...nichts, live: neu, ende: { spuren: neu, wahl } });

  if (z.art === "musik") {
    const taktgenau = u.musik?.taktgenau ?? false;
    if (z.teil === "koerper") {
      let d = versatz;
      const abstand = taktgenau && !lage.frei ? schlagAbstand(u.musik?.schlaege ?? []) : null;
      if (taktgenau && !lage.frei) {
        if (abstand) d = Math.round(versatz / abstand) * abstand;
      } else {
        const ab = musikBereich(sp).ab;
        d = fang(ab + versatz) - ab;
      }
      return einfach(musikSchieben(sp, d), { art: "musik" });
    }
    const r = musikBereich(sp);
    const kante = z.teil === "links" ? "ab" : "bis";
    const alt = kante === "ab" ? r.ab : r.bis;
    return einfach(musikKante(sp, kante, fang(alt + versatz), taktgenau), { art: "musik" });
  }

  if (z.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === z.id);
    if (i < 0) return nichts;
    const p = sp.eins[i];
    const start = einsStarts(sp.eins)[i];
    const dauer = stueckDauer(p);
    if (z.teil === "rechts") {
      const ende = fang(start + dauer + versatz);
      return einfach(einsKante(sp, i, "bis", p.von + (ende - start) * p.tempo), { art: "eins", id: p.id });
    }
    if (z.teil === "links") {
      let q = Math.max(0, p.von + versatz * p.tempo);
      if (!lage.frei) q = aufNaechstenSchlag(q, u.quellBeats ?? []);
      return einfach(einsKante(sp, i, "von", q), { art: "eins", id: p.id });
    }
    if (lage.reihe === 2 || lage.reihe === 3) {
      const t = begrenzen(fang(start + versatz), 0, L);
      const r = nachObenLegen(sp, p.id, t, lage.reihe, lage.kopie);
      return {
        ...nichts,
        ende: r ? { spuren: r.spuren, wahl: { art: "oben", id: r.id } } : null,
        ziel: { art: "box", reihe: lage.reihe, t, dauer },
        etikett: `${lage.kopie ? "Kopie" : "Verschieben"} · auf Spur ${lage.reihe}`,
      };
    }
    const idx = einsZielIndex(sp, i, start + dauer / 2 + versatz);
    const vorher = sp.eins.filter((_, k) => k !== i).slice(0, idx).reduce((s, x) => s + stueckDauer(x), 0);
    const balken = vorher + (lage.kopie && idx >= i ? dauer : 0);
    let ende: ZugBild["ende"];
    if (lage.kopie) {
      const r = einsKopieren(sp, i, idx);
      ende = r ? { spuren: r.spuren, wahl: { art: "eins", id: r.id } } : null;
    } else ende = { spuren: einsVerschieben(sp, i, idx), wahl: { art: "eins", id: p.id } };
    return {
      ...nichts,
      ende,
      ziel: { art: "kante", index: idx, t: balken },
      etikett: lage.kopie ? "Kopie · in Spur 1" : null,
    };
  }

  if (z.art === "oben") {
    const o = sp.oben.find((x) => x.id === z.id);
    if (!o) return nichts;
    const start = ankerZeit(sp.eins, o);
    const dauer = stueckDauer(o);
    if (z.teil !== "koerper") {
      const alt = z.teil === "links" ? start : start + dauer;
      const e = fang(alt + versatz);
      return einfach(obenKante(sp, o.id, z.teil === "links" ? "von" : "bis", o.von + (e - start) * o.tempo), { art: "oben", id: o.id });
    }
    const wort = lage.kopie ? "Kopie" : "Verschieben";
    if (lage.reihe === 1) {
      const idx = naechsteKante(sp, start + dauer / 2 + versatz);
      const r = nachEinsLegen(sp, o.id, idx, lage.kopie);
      const kanten = [...einsStarts(sp.eins), L];
      return {
        ...nichts,
        ende: r ? { spuren: r.spuren, wahl: { art: "eins", id: r.id } } : null,
        ziel: { art: "kante", index: idx, t: kanten[idx] },
        etikett: `${wort} · in Spur 1 einfügen`,
      };
    }
    const spur = lage.reihe === 2 || lage.reihe === 3 ? lage.reihe : o.spur;
    const t = koerperFangen(start + versatz, dauer, z.stellen, u.raster, radius, L);
    const etikett = `${wort} · auf Spur ${spur}`;
    if (lage.kopie) {
      const r = obenKopieren(sp, o.id, t, spur);
      return {
        ...nichts,
        ende: r ? { spuren: r.spuren, wahl: { art: "oben", id: r.id } } : null,
        ziel: { art: "box", reihe: spur, t, dauer },
        etikett,
      };
    }
    const live = obenVerschieben(sp, o.id, t, spur);
    const bewegt = live.oben.find((x) => x.id === o.id)!;
    const s = ankerZeit(live.eins, bewegt);
    const frei = live === sp ? sp : bereichFreimachen(live, spur, s, s + dauer, o.id);
    return { ...nichts, live, ende: { spuren: frei, wahl: { art: "oben", id: o.id } }, etikett };
  }

  const o = sp.oton.find((x) => x.id === z.id);
  if (!o) return nichts;
  const start = ankerZeit(sp.eins, o);
  const dauer = o.bis - o.von;
  if (z.teil !== "koerper") {
    const alt = z.teil === "links" ? start : start + dauer;
    const e = fang(alt + versatz);
    return einfach(otonKante(sp, o.id, z.teil === "links" ? "von" : "bis", o.von + (e - start)), { art: "oton", id: o.id });
  }
  const t = koerperFangen(start + versatz, dauer, z.stellen, u.raster, radius, L);
  const live = otonVerschieben(sp, o.id, t);
  const bewegt = live.oton.find((x) => x.id === o.id)!;
  const s = ankerZeit(live.eins, bewegt);
  const frei = live === sp ? sp : otonFreimachen(live, s, s + dauer, o.id);
  return { ...nichts, live, ende: { spuren: frei, wahl: { art: "oton", id: o.id } } };
}

/** A drag that comes in from the source strip: the selection or a music title. */
export interface HereinZug {
  art: "auswahl" | "titel";
  titel?: { id: string; name: string };
  spanne: number;
  breitePx: number;
  stellen: number[];
}

export function hereinBeginnen(
  art: "auswahl" | "titel", sp: Spuren, spanne: number, breitePx: number, kopfClip: number | null,
  titel?: { id: string; name: string },
): HereinZug {
  return { art, titel, spanne, breitePx, stellen: fangStellen(sp, [kopfClip ?? 0], null) };
}

export interface HereinBild {
  ziel: Ziel | null;
  /** the drop time of a title over the music row */
  titelZeit: number | null;
  etikett: string;
}

export function hereinAuswerten(
  z: HereinZug, sp: Spuren, auswahl: { von: number; bis: number } | null, lage: ZugLage, u: ZugUmgebung,
): HereinBild {
  const L = einsDauer(sp);
  const radius = fangRadius(z.breitePx, z.spanne, lage.frei);
  const zeit = begrenzen(fangen(lage.zeit, z.stellen, u.raster, radius), 0, L);
  if (z.art === "titel") {
    const name = `♫ ${z.titel?.name ?? ""}`;
    if (lage.reihe !== "musik") return { ziel: null, titelZeit: null, etikett: `${name} · in die Musik-Spur ziehen` };
    return { ziel: null, titelZeit: zeit, etikett: `${name} · Einsatz bei ${sekundenText(zeit)} — einmal ziehen, dann fest` };
  }
  const bereich = auswahl ? `${zehntelText(auswahl.von)}–${zehntelText(auswahl.bis)}` : "";
  const dauer = auswahl ? auswahl.bis - auswahl.von : 0;
  if (lage.reihe === 1) {
    const index = naechsteKante(sp, lage.zeit);
    const t = [...einsStarts(sp.eins), L][index];
    return { ziel: { art: "kante", index, t }, titelZeit: null, etikett: `${bereich} · in Spur 1 einfügen` };
  }
  if (lage.reihe === 2 || lage.reihe === 3)
    return { ziel: { art: "box", reihe: lage.reihe, t: zeit, dauer }, titelZeit: null, etikett: `${bereich} · auf Spur ${lage.reihe} legen` };
  if (lage.reihe === "oton")
    return { ziel: { art: "box", reihe: "oton", t: zeit, dauer }, titelZeit: null, etikett: `${bereich} · als O-Ton legen` };
  return { ziel: null, titelZeit: null, etikett: `${bereich} · in eine Spur ziehen` };
}

/** What dropping the source selection on a target creates (null: nothing). */
export function auswahlAblegen(sp: Spuren, auswahl: { von: number; bis: number }, ziel: Ziel | null): { spuren: Spuren; wahl: Wahl } | null {
  if (!ziel) return null;
  if (ziel.art === "kante") {
    const r = einsEinfuegen(sp, ziel.index, auswahl.von, auswahl.bis);
    return r ? { spuren: r.spuren, wahl: { art: "eins", id: r.id } } : null;
  }
  if (ziel.reihe === "oton") {
    const r = otonAnlegen(sp, auswahl.von, auswahl.bis, ziel.t);
    return r ? { spuren: r.spuren, wahl: { art: "oton", id: r.id } } : null;
  }
  const r = obenAnlegen(sp, auswahl.von, auswahl.bis, ziel.t, ziel.reihe);
  return r ? { spuren: r.spuren, wahl: { art: "oben", id: r.id } } : null;
}

/**
 * New time of key point k (seconds from the piece's `von`, source time) dragged by a clip offset:
 * kept 0.05 s from its neighbours, and inside [0, piece length].
 */
export function punktZiehen(punkte: readonly { t: number }[], k: number, versatzClip: number, tempo: number, laenge: number): number {
  const lo = k > 0 ? punkte[k - 1].t + 0.05 : 0;
  const hi = k < punkte.length - 1 ? punkte[k + 1].t - 0.05 : laenge;
  return begrenzen(punkte[k].t + versatzClip * tempo, lo, Math.max(lo, hi));
}
