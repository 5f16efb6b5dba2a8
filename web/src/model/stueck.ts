// Edits of any piece chosen by a selection (`Wahl`): change, duplicate, remove, tempo, camera
// settings and effect overrides.
import type { Angelegt, EinsStueck, Kamera, KameraArt, MaskeStufe, ObenStueck, Spuren, Staerkewahl, StueckEffekte, Wahl } from "./typen";
import { ankerBei, ankerZeit, begrenzen, endlich, istTempo, naechsteId, stueckDauer } from "./spuren";
import { einsLoeschen, kameraKopie } from "./eins";
import { bereichFreimachen, obenLoeschen, otonDoppeln, otonLoeschen } from "./oben";

type Stueck = EinsStueck | ObenStueck;

export function stueckAendern(sp: Spuren, w: Wahl, f: (p: Stueck) => Stueck): Spuren {
  if (w.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === w.id);
    if (i < 0) return sp;
    const neu = f(sp.eins[i]);
    if (neu === sp.eins[i]) return sp;
    const eins = sp.eins.slice();
    eins[i] = neu as EinsStueck;
    return { ...sp, eins };
  }
  if (w.art === "oben") {
    const i = sp.oben.findIndex((s) => s.id === w.id);
    if (i < 0) return sp;
    const neu = f(sp.oben[i]);
    if (neu === sp.oben[i]) return sp;
    const oben = sp.oben.slice();
    oben[i] = neu as ObenStueck;
    return { ...sp, oben };
  }
  return sp;
}

export function doppeln(sp: Spuren, w: Wahl): Angelegt | null {
  if (w.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === w.id);
    if (i < 0) return null;
    const p = sp.eins[i];
    const id = naechsteId(sp);
    const eins = sp.eins.slice();
    eins.splice(i + 1, 0, { ...p, id, kamera: kameraKopie(p.kamera), uebergang: "hart" });
    return { spuren: { ...sp, eins }, id };
  }
  if (w.art === "oben") {
    const o = sp.oben.find((s) => s.id === w.id);
    if (!o) return null;
    const e = ankerZeit(sp.eins, o) + stueckDauer(o);
    const frei = bereichFreimachen(sp, o.spur, e, e + stueckDauer(o));
    const id = naechsteId(frei);
    const a = ankerBei(sp.eins, e);
    const kopie: ObenStueck = { ...o, id, kamera: kameraKopie(o.kamera), anfang: "hart", anker: a.anker, quell: a.quell };
    return { spuren: { ...frei, oben: [...frei.oben, kopie] }, id };
  }
  if (w.art === "oton" && typeof w.id === "string") return otonDoppeln(sp, w.id);
  return null;
}

export function entfernen(sp: Spuren, w: Wahl): Spuren {
  if (typeof w.id !== "string") return sp;
  if (w.art === "eins") return einsLoeschen(sp, w.id);
  if (w.art === "oben") return obenLoeschen(sp, w.id);
  if (w.art === "oton") return otonLoeschen(sp, w.id);
  return sp;
}

export function tempoSetzen(sp: Spuren, w: Wahl, v: number): Spuren {
  if (!istTempo(v)) return sp;
  const neu = stueckAendern(sp, w, (p) => (p.tempo === v ? p : { ...p, tempo: v }));
  if (neu === sp || w.art !== "oben") return neu;
  const o = neu.oben.find((s) => s.id === w.id)!;
  const a = ankerZeit(neu.eins, o);
  return bereichFreimachen(neu, o.spur, a, a + stueckDauer(o), o.id);
}

function kameraAendern(sp: Spuren, w: Wahl, f: (k: Kamera) => Kamera): Spuren {
  return stueckAendern(sp, w, (p) => {
    const k = f(p.kamera);
    return k === p.kamera ? p : { ...p, kamera: k };
  });
}

export function kameraArtSetzen(sp: Spuren, w: Wahl, art: KameraArt): Spuren {
  if (art !== "fest" && art !== "folgt" && art !== "eigen") return sp;
  return kameraAendern(sp, w, (k) => (k.art === art ? k : { ...k, art }));
}

function zahlSetzen(schluessel: "paar" | "gesicht" | "fahrtSek", lo: number, hi: number) {
  return (sp: Spuren, w: Wahl, v: number): Spuren => {
    if (!endlich(v)) return sp;
    const neu = begrenzen(v, lo, hi);
    return kameraAendern(sp, w, (k) => (k[schluessel] === neu ? k : { ...k, [schluessel]: neu }));
  };
}

export const paarSetzen = zahlSetzen("paar", 0.4, 0.85);
export const gesichtSetzen = zahlSetzen("gesicht", 0.2, 0.6);
export const fahrtSekSetzen = zahlSetzen("fahrtSek", 0.5, 5);

function textSetzen<K extends "ziel" | "wer" | "fahrt">(k: Kamera, schluessel: K, v: Kamera[K] | undefined): Kamera {
  if (k[schluessel] === v) return k;
  const neu = { ...k };
  if (v === undefined) delete neu[schluessel];
  else neu[schluessel] = v;
  return neu;
}

export function zielSetzen(sp: Spuren, w: Wahl, v: string | null | undefined): Spuren {
  return kameraAendern(sp, w, (k) => textSetzen(k, "ziel", v === "gesicht" ? "gesicht" : undefined));
}

export function werSetzen(sp: Spuren, w: Wahl, v: Kamera["wer"] | "" | null): Spuren {
  if (v && v !== "links" && v !== "rechts" && v !== "beide") return sp;
  return kameraAendern(sp, w, (k) => textSetzen(k, "wer", v || undefined));
}

export function fahrtSetzen(sp: Spuren, w: Wahl, v: Kamera["fahrt"] | "" | null): Spuren {
  if (v && v !== "heran" && v !== "zurueck" && v !== "beides") return sp;
  return kameraAendern(sp, w, (k) => textSetzen(k, "fahrt", v || undefined));
}

function fxSetzen<K extends keyof StueckEffekte>(
  sp: Spuren, w: Wahl, schluessel: K, v: StueckEffekte[K] | null, gleich: (a: NonNullable<StueckEffekte[K]>) => boolean,
): Spuren {
  return stueckAendern(sp, w, (p) => {
    const alt = p.fx?.[schluessel];
    if (v === null || v === undefined) {
      if (alt === undefined) return p;
      const fx = { ...p.fx };
      delete fx[schluessel];
      const neu: Stueck = { ...p, fx };
      if (Object.keys(fx).length === 0) delete neu.fx;
      return neu;
    }
    if (alt !== undefined && gleich(alt as NonNullable<StueckEffekte[K]>)) return p;
    return { ...p, fx: { ...p.fx, [schluessel]: v } };
  });
}

const wahlKopie = (v: Staerkewahl | null): Staerkewahl | null => (v ? { an: v.an, staerke: v.staerke } : null);

export function blendeSetzen(sp: Spuren, w: Wahl, v: Staerkewahl | null): Spuren {
  const k = wahlKopie(v);
  return fxSetzen(sp, w, "blende", k, (a) => !!k && a.an === k.an && a.staerke === k.staerke);
}

export function schaerfeSetzen(sp: Spuren, w: Wahl, v: Staerkewahl | null): Spuren {
  const k = wahlKopie(v);
  return fxSetzen(sp, w, "nachschaerfen", k, (a) => !!k && a.an === k.an && a.staerke === k.staerke);
}

export function maskeSetzen(sp: Spuren, w: Wahl, v: MaskeStufe | null): Spuren {
  if (v !== null && v !== "schnell" && v !== "genau") return sp;
  return fxSetzen(sp, w, "maske", v, (a) => a === v);
}
