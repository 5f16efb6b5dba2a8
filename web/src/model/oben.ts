// Overlays on tracks 2 and 3 and the original-sound pieces: laying, clearing a range, splitting,
// trimming, moving, copying and their properties. Clip positions are anchors to track-1 moments.
import type { Angelegt, EinsStueck, ObenStueck, OtonStueck, Rand, Spuren } from "./typen";
import {
  ankerBei, ankerZeit, begrenzen, einsBeiQuelle, einsDauer, endlich, EPS_CLIP, EPS_KANTE, gleicherAnker,
  hoechsteIdNummer, istTempo, KUERZESTE_S, naechsteId, neueKamera, stueckDauer,
} from "./spuren";
import { kameraZuschneiden } from "./kamera";
import { einsLoeschen, kameraKopie, punkteVerschieben } from "./eins";

const spurGueltig = (s: unknown): s is 2 | 3 => s === 2 || s === 3;

/** Clip time at which a piece laid at c starts: never after the last 1/30 s of track 1. */
export const anlegeZeit = (sp: Spuren, c: number): number => begrenzen(c, 0, Math.max(0, einsDauer(sp) - KUERZESTE_S));

const verankert = (eins: readonly EinsStueck[], c: number) => {
  const a = ankerBei(eins, c);
  return { anker: a.anker, quell: a.quell };
};

export function spurFrei(sp: Spuren, spur: number, a: number, b: number, ignorieren?: string | null): boolean {
  return sp.oben.every((o) => {
    if (o.spur !== spur || o.id === ignorieren) return true;
    const m = ankerZeit(sp.eins, o);
    return m + stueckDauer(o) <= a + EPS_KANTE || m >= b - EPS_KANTE;
  });
}

export function bereichFreimachen(
  sp: Spuren, spur: number, a: number, b: number, ignorieren?: string | null, auchBelegt: readonly { id: string }[] = [],
): Spuren {
  if (!endlich(a) || !endlich(b)) return sp;
  // Fresh ids count up from the tracks' next id; `auchBelegt` names ids that are about to return.
  let frei = hoechsteIdNummer([sp.eins, sp.oben, sp.oton, auchBelegt]);
  let geaendert = false;
  const oben: ObenStueck[] = [];
  for (const o of sp.oben) {
    const m = ankerZeit(sp.eins, o);
    const g = m + stueckDauer(o);
    if (o.spur !== spur || o.id === ignorieren || Math.min(g, b) - Math.max(m, a) <= EPS_KANTE) {
      oben.push(o);
      continue;
    }
    geaendert = true;
    const links = m < a - KUERZESTE_S;
    if (links) {
      const l = (a - m) * o.tempo;
      oben.push({ ...o, bis: o.von + l, ende: "hart", kamera: kameraZuschneiden(o.kamera, 0, l) });
    }
    if (g > b + KUERZESTE_S) {
      const x = (b - m) * o.tempo;
      oben.push({
        ...o,
        id: links ? "s" + ++frei : o.id,
        von: o.von + x,
        kamera: kameraZuschneiden(o.kamera, x, o.bis - o.von),
        anfang: "hart",
        ...verankert(sp.eins, b),
      });
    }
  }
  return geaendert ? { ...sp, oben } : sp;
}

export function obenAnlegen(
  sp: Spuren, von: number, bis: number, c: number, spur?: number | null, tempo = 1,
): Angelegt | null {
  if (!endlich(von) || !endlich(bis) || !endlich(c) || bis - von < KUERZESTE_S - EPS_CLIP || von < 0) return null;
  if (sp.eins.length === 0 || !istTempo(tempo)) return null;
  if (spur !== undefined && spur !== null && !spurGueltig(spur)) return null;
  const start = anlegeZeit(sp, c);
  const d = (bis - von) / tempo;
  const s: 2 | 3 = spurGueltig(spur) ? spur : spurFrei(sp, 2, start, start + d) ? 2 : spurFrei(sp, 3, start, start + d) ? 3 : 2;
  const frei = bereichFreimachen(sp, s, start, start + d);
  const id = naechsteId(frei);
  const neu: ObenStueck = {
    id, von, bis, tempo, kamera: neueKamera(), spur: s, anfang: "hart", ende: "hart", ...verankert(sp.eins, start),
  };
  return { spuren: { ...frei, oben: [...frei.oben, neu] }, id };
}

export function obenGleichAnlegen(sp: Spuren, von: number, bis: number, spur?: number | null): Angelegt | null {
  const e = einsBeiQuelle(sp.eins, von);
  return e ? obenAnlegen(sp, von, bis, e.clipZeit, spur, e.tempo) : null;
}

function obenErsetzen(sp: Spuren, id: string, neu: ObenStueck[]): Spuren {
  const i = sp.oben.findIndex((o) => o.id === id);
  const oben = sp.oben.slice();
  oben.splice(i, 1, ...neu);
  return { ...sp, oben };
}

export function obenTeilen(sp: Spuren, id: string, q: number): Spuren {
  const o = sp.oben.find((x) => x.id === id);
  if (!o || !endlich(q) || q - o.von < KUERZESTE_S - EPS_CLIP || o.bis - q < KUERZESTE_S - EPS_CLIP) return sp;
  const a = q - o.von;
  const l: ObenStueck = { ...o, bis: q, ende: "hart", kamera: kameraZuschneiden(o.kamera, 0, a) };
  const r: ObenStueck = {
    ...o, id: naechsteId(sp), von: q, anfang: "hart", kamera: kameraZuschneiden(o.kamera, a, o.bis - o.von),
    ...verankert(sp.eins, ankerZeit(sp.eins, o) + a / o.tempo),
  };
  return obenErsetzen(sp, id, [l, r]);
}

export function obenKante(sp: Spuren, id: string, kante: "von" | "bis", q: number): Spuren {
  const o = sp.oben.find((x) => x.id === id);
  if (!o || !endlich(q)) return sp;
  if (kante === "bis") {
    const neu = Math.max(q, o.von + KUERZESTE_S);
    if (Math.abs(neu - o.bis) < EPS_CLIP) return sp;
    return obenErsetzen(sp, id, [{ ...o, bis: neu }]);
  }
  if (kante !== "von") return sp;
  const neu = begrenzen(q, 0, o.bis - KUERZESTE_S);
  const d = neu - o.von;
  if (Math.abs(d) < EPS_CLIP) return sp;
  return obenErsetzen(sp, id, [{
    ...o,
    von: neu,
    kamera: { ...o.kamera, stuetzpunkte: punkteVerschieben(o.kamera.stuetzpunkte, -d) },
    ...verankert(sp.eins, ankerZeit(sp.eins, o) + d / o.tempo),
  }]);
}

export function obenVerschieben(sp: Spuren, id: string, c: number, spur: number): Spuren {
  const o = sp.oben.find((x) => x.id === id);
  if (!o || !endlich(c) || !spurGueltig(spur)) return sp;
  const a = verankert(sp.eins, anlegeZeit(sp, c));
  if (o.spur === spur && gleicherAnker(a, o)) return sp;
  return obenErsetzen(sp, id, [{ ...o, spur, ...a }]);
}

export function obenLoeschen(sp: Spuren, id: string): Spuren {
  return sp.oben.some((o) => o.id === id) ? { ...sp, oben: sp.oben.filter((o) => o.id !== id) } : sp;
}

export function obenKopieren(sp: Spuren, id: string, c: number, spur: number): Angelegt | null {
  const o = sp.oben.find((x) => x.id === id);
  if (!o || !endlich(c) || !spurGueltig(spur)) return null;
  const start = anlegeZeit(sp, c);
  const frei = bereichFreimachen(sp, spur, start, start + stueckDauer(o), id);
  const neuId = naechsteId(frei);
  const kopie: ObenStueck = { ...o, id: neuId, kamera: kameraKopie(o.kamera), spur, ...verankert(sp.eins, start) };
  return { spuren: { ...frei, oben: [...frei.oben, kopie] }, id: neuId };
}

export function nachObenLegen(sp: Spuren, id: string, c: number, spur: number, kopie = false): Angelegt | null {
  const p = sp.eins.find((s) => s.id === id);
  if (!p || !endlich(c) || !spurGueltig(spur) || (!kopie && sp.eins.length <= 1)) return null;
  const basis = kopie ? sp : einsLoeschen(sp, id);
  const start = anlegeZeit(basis, c);
  // A moved piece keeps its id, so the remnants of the clearing must not take it.
  const frei = bereichFreimachen(basis, spur, start, start + stueckDauer(p), null, kopie ? [] : [p]);
  const neuId = kopie ? naechsteId(frei) : p.id;
  const neu: ObenStueck = {
    id: neuId, von: p.von, bis: p.bis, tempo: p.tempo, kamera: kameraKopie(p.kamera), ...(p.fx ? { fx: p.fx } : {}),
    spur, anfang: "hart", ende: "hart", ...verankert(basis.eins, start),
  };
  return { spuren: { ...frei, oben: [...frei.oben, neu] }, id: neuId };
}

export function nachEinsLegen(sp: Spuren, id: string, i: number, kopie = false): Angelegt | null {
  const o = sp.oben.find((x) => x.id === id);
  if (!o || !endlich(i)) return null;
  const basis = kopie ? sp : obenLoeschen(sp, id);
  const neuId = kopie ? naechsteId(basis) : o.id;
  const p: EinsStueck = { id: neuId, von: o.von, bis: o.bis, tempo: o.tempo, kamera: kameraKopie(o.kamera), uebergang: "hart" };
  if (o.fx) p.fx = o.fx;
  const eins = basis.eins.slice();
  eins.splice(begrenzen(Math.round(i), 0, eins.length), 0, p);
  return { spuren: { ...basis, eins }, id: neuId };
}

export function obenEigenschaft(sp: Spuren, id: string, schluessel: "anfang" | "ende", v: Rand): Spuren {
  const o = sp.oben.find((x) => x.id === id);
  if (!o || (schluessel !== "anfang" && schluessel !== "ende") || (v !== "hart" && v !== "weich") || o[schluessel] === v) return sp;
  return obenErsetzen(sp, id, [{ ...o, [schluessel]: v }]);
}

export function obenTon(sp: Spuren, id: string, v: string): Spuren {
  const o = sp.oben.find((x) => x.id === id);
  if (!o) return sp;
  const unten = v === "unten";
  if ((o.ton === "unten") === unten) return sp;
  const neu = { ...o };
  if (unten) neu.ton = "unten";
  else delete neu.ton;
  return obenErsetzen(sp, id, [neu]);
}

// ---- original-sound pieces ----

export function otonFreimachen(sp: Spuren, a: number, b: number, ignorieren?: string | null): Spuren {
  if (!endlich(a) || !endlich(b)) return sp;
  let frei = hoechsteIdNummer([sp.eins, sp.oben, sp.oton]);
  let geaendert = false;
  const oton: OtonStueck[] = [];
  for (const o of sp.oton) {
    const m = ankerZeit(sp.eins, o);
    const g = m + (o.bis - o.von);
    if (o.id === ignorieren || Math.min(g, b) - Math.max(m, a) <= EPS_KANTE) {
      oton.push(o);
      continue;
    }
    geaendert = true;
    const links = m < a - KUERZESTE_S;
    if (links) oton.push({ ...o, bis: o.von + (a - m), ende: "hart" });
    if (g > b + KUERZESTE_S)
      oton.push({ ...o, id: links ? "s" + ++frei : o.id, von: o.von + (b - m), anfang: "hart", ...verankert(sp.eins, b) });
  }
  return geaendert ? { ...sp, oton } : sp;
}

export function otonAnlegen(sp: Spuren, von: number, bis: number, c: number): Angelegt | null {
  if (!endlich(von) || !endlich(bis) || !endlich(c) || bis - von < KUERZESTE_S - EPS_CLIP || von < 0 || sp.eins.length === 0)
    return null;
  const start = anlegeZeit(sp, c);
  const frei = otonFreimachen(sp, start, start + (bis - von));
  const id = naechsteId(frei);
  const neu: OtonStueck = { id, von, bis, pegel: 1, anfang: "hart", ende: "hart", ...verankert(sp.eins, start) };
  return { spuren: { ...frei, oton: [...frei.oton, neu] }, id };
}

function otonErsetzen(sp: Spuren, id: string, neu: OtonStueck[]): Spuren {
  const i = sp.oton.findIndex((o) => o.id === id);
  const oton = sp.oton.slice();
  oton.splice(i, 1, ...neu);
  return { ...sp, oton };
}

export function otonVerschieben(sp: Spuren, id: string, c: number): Spuren {
  const o = sp.oton.find((x) => x.id === id);
  if (!o || !endlich(c)) return sp;
  const a = verankert(sp.eins, anlegeZeit(sp, c));
  return gleicherAnker(a, o) ? sp : otonErsetzen(sp, id, [{ ...o, ...a }]);
}

export function otonKante(sp: Spuren, id: string, kante: "von" | "bis", q: number): Spuren {
  const o = sp.oton.find((x) => x.id === id);
  if (!o || !endlich(q)) return sp;
  if (kante === "bis") {
    const neu = Math.max(q, o.von + KUERZESTE_S);
    return Math.abs(neu - o.bis) < EPS_CLIP ? sp : otonErsetzen(sp, id, [{ ...o, bis: neu }]);
  }
  if (kante !== "von") return sp;
  const neu = begrenzen(q, 0, o.bis - KUERZESTE_S);
  const d = neu - o.von;
  if (Math.abs(d) < EPS_CLIP) return sp;
  return otonErsetzen(sp, id, [{ ...o, von: neu, ...verankert(sp.eins, ankerZeit(sp.eins, o) + d) }]);
}

export function otonTeilen(sp: Spuren, id: string, q: number): Spuren {
  const o = sp.oton.find((x) => x.id === id);
  if (!o || !endlich(q) || q - o.von < KUERZESTE_S - EPS_CLIP || o.bis - q < KUERZESTE_S - EPS_CLIP) return sp;
  const l: OtonStueck = { ...o, bis: q, ende: "hart" };
  const r: OtonStueck = { ...o, id: naechsteId(sp), von: q, anfang: "hart", ...verankert(sp.eins, ankerZeit(sp.eins, o) + (q - o.von)) };
  return otonErsetzen(sp, id, [l, r]);
}

export function otonDoppeln(sp: Spuren, id: string): Angelegt | null {
  const o = sp.oton.find((x) => x.id === id);
  if (!o) return null;
  const e = ankerZeit(sp.eins, o) + (o.bis - o.von);
  const frei = otonFreimachen(sp, e, e + (o.bis - o.von));
  const neuId = naechsteId(frei);
  const kopie: OtonStueck = { ...o, id: neuId, anfang: "hart", ...verankert(sp.eins, e) };
  return { spuren: { ...frei, oton: [...frei.oton, kopie] }, id: neuId };
}

export function otonPegel(sp: Spuren, id: string, p: number): Spuren {
  const o = sp.oton.find((x) => x.id === id);
  if (!o || !endlich(p)) return sp;
  const neu = begrenzen(p, 0, 1.5);
  return Math.abs(neu - o.pegel) < EPS_CLIP ? sp : otonErsetzen(sp, id, [{ ...o, pegel: neu }]);
}

export function otonEigenschaft(sp: Spuren, id: string, schluessel: "anfang" | "ende", v: Rand): Spuren {
  const o = sp.oton.find((x) => x.id === id);
  if (!o || (schluessel !== "anfang" && schluessel !== "ende") || (v !== "hart" && v !== "weich") || o[schluessel] === v) return sp;
  return otonErsetzen(sp, id, [{ ...o, [schluessel]: v }]);
}

export function otonLoeschen(sp: Spuren, id: string): Spuren {
  return sp.oton.some((o) => o.id === id) ? { ...sp, oton: sp.oton.filter((o) => o.id !== id) } : sp;
}
