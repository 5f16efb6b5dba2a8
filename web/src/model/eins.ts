// Edits of track 1: split, trim, insert, delete, move, copy and the edge type. Each returns its
// input itself when it changes nothing; creating edits return {spuren, id} or null.
import type { Angelegt, EinsStueck, Spuren, Stuetzpunkt, Uebergang } from "./typen";
import {
  ankerBei, ankerUmlegen, ankerZeit, begrenzen, einsStarts, endlich, EPS_CLIP, EPS_KANTE, KUERZESTE_S,
  naechsteId, naechsteKante, neueKamera, stueckDauer,
} from "./spuren";
import { hoechsterZoom, kameraBei } from "./kamera";

export const gueltigerIndex = (liste: readonly unknown[], i: number): boolean =>
  Number.isInteger(i) && i >= 0 && i < liste.length;

/** Splits key points at a (seconds from `von`): the left and right lists. `max`: the camera's
 * highest factor, so the cut point keeps a face camera's zoom. */
export function punkteTeilen(punkte: readonly Stuetzpunkt[], a: number, max = 3): [Stuetzpunkt[], Stuetzpunkt[]] {
  if (punkte.length === 0) return [[], []];
  const g = kameraBei(punkte, a, max);
  const links = [...punkte.filter((p) => p.t < a - EPS_CLIP).map((p) => ({ ...p })), { t: a, ...g }];
  const rechts = [{ t: 0, ...g }, ...punkte.filter((p) => p.t > a + EPS_CLIP).map((p) => ({ ...p, t: p.t - a }))];
  return [links, rechts];
}

export const punkteVerschieben = (punkte: readonly Stuetzpunkt[], d: number): Stuetzpunkt[] =>
  punkte.map((p) => ({ ...p, t: p.t + d }));

export function einsTeilen(sp: Spuren, i: number, q: number): Spuren {
  if (!gueltigerIndex(sp.eins, i) || !endlich(q)) return sp;
  const p = sp.eins[i];
  if (!(p.von < q && q < p.bis) || q - p.von < KUERZESTE_S - EPS_CLIP || p.bis - q < KUERZESTE_S - EPS_CLIP) return sp;
  const [links, rechts] = punkteTeilen(p.kamera.stuetzpunkte, q - p.von, hoechsterZoom(p.kamera));
  const id = naechsteId(sp);
  const l: EinsStueck = { ...p, bis: q, kamera: { ...p.kamera, stuetzpunkte: links } };
  const r: EinsStueck = { id, von: q, bis: p.bis, tempo: p.tempo, kamera: { ...p.kamera, stuetzpunkte: rechts }, uebergang: "hart" };
  if (p.fx) r.fx = p.fx;
  const eins = sp.eins.slice();
  eins.splice(i, 1, l, r);
  return ankerUmlegen({ ...sp, eins }, (a) => (a.anker === p.id && a.quell >= q - EPS_CLIP ? { anker: id, quell: a.quell } : a));
}

const verbunden = (a: EinsStueck, b: EinsStueck) => Math.abs(a.bis - b.von) < EPS_KANTE && a.tempo === b.tempo;

function vonSetzen(p: EinsStueck, von: number): EinsStueck {
  const d = von - p.von;
  return { ...p, von, kamera: { ...p.kamera, stuetzpunkte: punkteVerschieben(p.kamera.stuetzpunkte, -d) } };
}

export function einsKante(sp: Spuren, i: number, kante: "von" | "bis", q: number): Spuren {
  if (!gueltigerIndex(sp.eins, i) || !endlich(q)) return sp;
  const p = sp.eins[i];
  const eins = sp.eins.slice();
  if (kante === "von") {
    const vor = i > 0 && verbunden(sp.eins[i - 1], p) ? sp.eins[i - 1] : null;
    const lo = vor ? vor.von + KUERZESTE_S : 0;
    const hi = p.bis - KUERZESTE_S;
    if (hi < lo) return sp;
    const neu = begrenzen(q, lo, hi);
    if (neu === p.von) return sp;
    eins[i] = vonSetzen(p, neu);
    if (vor) eins[i - 1] = { ...vor, bis: neu };
  } else if (kante === "bis") {
    const nach = i + 1 < sp.eins.length && verbunden(p, sp.eins[i + 1]) ? sp.eins[i + 1] : null;
    const lo = p.von + KUERZESTE_S;
    const hi = nach ? nach.bis - KUERZESTE_S : Infinity;
    if (hi < lo) return sp;
    const neu = begrenzen(q, lo, hi);
    if (neu === p.bis) return sp;
    eins[i] = { ...p, bis: neu };
    if (nach) eins[i + 1] = vonSetzen(nach, neu);
  } else return sp;
  return { ...sp, eins };
}

export function einsEinfuegen(sp: Spuren, i: number, von: number, bis: number): Angelegt | null {
  if (!endlich(von) || !endlich(bis) || !endlich(i) || bis - von < KUERZESTE_S - EPS_CLIP || von < 0) return null;
  const id = naechsteId(sp);
  const k = begrenzen(Math.round(i), 0, sp.eins.length);
  const eins = sp.eins.slice();
  eins.splice(k, 0, { id, von, bis, tempo: 1, kamera: neueKamera(), uebergang: "hart" });
  return { spuren: { ...sp, eins }, id };
}

export function einsEinfuegenBei(sp: Spuren, c: number, von: number, bis: number): Angelegt | null {
  if (!endlich(c)) return null;
  let index = naechsteKante(sp, c);
  let basis = sp;
  const starts = einsStarts(sp.eins);
  const k = sp.eins.findIndex((s, j) => c > starts[j] + KUERZESTE_S && c < starts[j] + stueckDauer(s) - KUERZESTE_S);
  if (k >= 0) {
    const s = sp.eins[k];
    const geteilt = einsTeilen(sp, k, s.von + (c - starts[k]) * s.tempo);
    if (geteilt !== sp) {
      basis = geteilt;
      index = k + 1;
    }
  }
  return einsEinfuegen(basis, index, von, bis);
}

export function einsLoeschen(sp: Spuren, id: string): Spuren {
  if (sp.eins.length <= 1) return sp;
  const i = sp.eins.findIndex((s) => s.id === id);
  if (i < 0) return sp;
  const eins = sp.eins.filter((_, k) => k !== i);
  // Things anchored to the removed piece keep their clip position; the rest moves with its piece.
  return ankerUmlegen({ ...sp, eins }, (a) => (a.anker === id ? ankerBei(eins, ankerZeit(sp.eins, a)) : a));
}

export function einsVerschieben(sp: Spuren, von: number, nach: number): Spuren {
  if (!gueltigerIndex(sp.eins, von) || !endlich(nach)) return sp;
  const ziel = begrenzen(Math.round(nach), 0, sp.eins.length - 1);
  if (ziel === von) return sp;
  const eins = sp.eins.slice();
  const [p] = eins.splice(von, 1);
  eins.splice(ziel, 0, p);
  return { ...sp, eins };
}

export function kameraKopie<K extends { stuetzpunkte: Stuetzpunkt[] }>(k: K): K {
  return { ...k, stuetzpunkte: k.stuetzpunkte.map((p) => ({ ...p })) };
}

export function einsKopieren(sp: Spuren, i: number, ziel: number): Angelegt | null {
  if (!gueltigerIndex(sp.eins, i) || !endlich(ziel)) return null;
  const p = sp.eins[i];
  const id = naechsteId(sp);
  const z = Math.round(ziel);
  const k = begrenzen(z >= i ? z + 1 : z, 0, sp.eins.length);
  const eins = sp.eins.slice();
  eins.splice(k, 0, { ...p, id, kamera: kameraKopie(p.kamera), uebergang: "hart" });
  return { spuren: { ...sp, eins }, id };
}

export function uebergangSetzen(sp: Spuren, i: number, v: Uebergang): Spuren {
  if (!Number.isInteger(i) || i < 1 || i >= sp.eins.length) return sp;
  if (v !== "hart" && v !== "weich" && v !== "zoom") return sp;
  if (sp.eins[i].uebergang === v) return sp;
  const eins = sp.eins.slice();
  eins[i] = { ...eins[i], uebergang: v };
  return { ...sp, eins };
}
