// Time mapping between source and clip time on the tracks, ids, anchors and the selection.
// Pure functions; an empty track 1 maps every anchor to clip time 0.
import type { Anker, EinsStueck, Kamera, MusikSpur, ObenStueck, OtonStueck, Spuren, Wahl } from "./typen";

export const KUERZESTE_S = 1 / 30;
export const EPS_CLIP = 1e-9;
export const EPS_KANTE = 1e-6;
export const TEMPI: readonly number[] = [1, 0.5, 0.25, 0.125];
export const LAENGSTE_BLENDE_S = 0.5;
export const HOECHSTER_PEGEL = 1.5;
export const KUERZESTE_MUSIK_S = 1;

export const istTempo = (v: unknown): v is number => typeof v === "number" && TEMPI.includes(v);
export const endlich = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const begrenzen = (x: number, lo: number, hi: number): number => Math.min(Math.max(x, lo), hi);

export function neueKamera(): Kamera {
  return { art: "fest", zoom: 1, stuetzpunkte: [] };
}

export function stueckDauer(p: { von: number; bis: number; tempo?: number }): number {
  return (p.bis - p.von) / (p.tempo ?? 1);
}

export function einsStarts(eins: readonly EinsStueck[]): number[] {
  const starts: number[] = [];
  let p = 0;
  for (const s of eins) {
    starts.push(p);
    p += stueckDauer(s);
  }
  return starts;
}

export function einsDauerListe(eins: readonly EinsStueck[]): number {
  let d = 0;
  for (const s of eins) d += stueckDauer(s);
  return d;
}

export function einsDauer(sp: Spuren): number {
  return einsDauerListe(sp.eins);
}

export function ankerZeit(eins: readonly EinsStueck[], a: Anker): number {
  if (eins.length === 0) return 0;
  const starts = einsStarts(eins);
  let i = eins.findIndex((s) => s.id === a.anker);
  if (i < 0) i = 0;
  const s = eins[i];
  return starts[i] + (a.quell - s.von) / s.tempo;
}

export function ankerBei(eins: readonly EinsStueck[], c: number): Anker {
  if (eins.length === 0) return { anker: "", quell: c };
  const starts = einsStarts(eins);
  let i: number;
  if (c < 0) i = 0;
  else {
    i = eins.findIndex((s, k) => starts[k] + stueckDauer(s) > c + EPS_CLIP);
    if (i < 0) i = eins.length - 1;
  }
  const s = eins[i];
  return { anker: s.id, quell: s.von + (c - starts[i]) * s.tempo };
}

export const gleicherAnker = (a: Anker | null | undefined, b: Anker | null | undefined): boolean =>
  a === b || (!!a && !!b && a.anker === b.anker && a.quell === b.quell);

export function musikStandard(eins: readonly EinsStueck[]): MusikSpur {
  return { ab: eins.length ? { anker: eins[0].id, quell: eins[0].von } : null, bis: null, liedAb: 0 };
}

export function musikBereich(sp: Spuren): { ab: number; bis: number } {
  const T = einsDauer(sp);
  const ab = begrenzen(sp.musik.ab ? ankerZeit(sp.eins, sp.musik.ab) : 0, 0, T);
  const bis = begrenzen(sp.musik.bis ? ankerZeit(sp.eins, sp.musik.bis) : T, ab, T);
  return { ab, bis };
}

const ID_FORM = /^s(\d+)$/;

function idNummer(id: string): number {
  const m = ID_FORM.exec(id);
  return m ? Number(m[1]) : 0;
}

/** Largest number n among ids of the form "s<digits>" (0 when none). */
export function hoechsteIdNummer(listen: readonly (readonly { id: string }[])[]): number {
  let n = 0;
  for (const l of listen) for (const s of l) n = Math.max(n, idNummer(s.id));
  return n;
}

export function naechsteId(sp: Spuren | readonly { id: string }[]): string {
  const listen = Array.isArray(sp) ? [sp as readonly { id: string }[]] : [(sp as Spuren).eins, (sp as Spuren).oben, (sp as Spuren).oton];
  return "s" + (hoechsteIdNummer(listen) + 1);
}

export function einsBeiQuelle(eins: readonly EinsStueck[], q: number): { clipZeit: number; tempo: number } | null {
  if (!endlich(q)) return null;
  const starts = einsStarts(eins);
  for (let i = 0; i < eins.length; i++) {
    const s = eins[i];
    const letztes = i === eins.length - 1;
    if (q >= s.von - EPS_KANTE && (q < s.bis - EPS_KANTE || (letztes && q <= s.bis + EPS_KANTE)))
      return { clipZeit: starts[i] + (q - s.von) / s.tempo, tempo: s.tempo };
  }
  return null;
}

export function naechsteKante(sp: Spuren, c: number): number {
  const kanten = [...einsStarts(sp.eins), einsDauer(sp)];
  let best = 0;
  for (let i = 1; i < kanten.length; i++) if (Math.abs(kanten[i] - c) < Math.abs(kanten[best] - c)) best = i;
  return best;
}

export function einsZielIndex(sp: Spuren, i: number, c: number): number {
  const starts = einsStarts(sp.eins);
  let n = 0;
  sp.eins.forEach((s, k) => {
    if (k !== i && starts[k] + stueckDauer(s) / 2 < c) n++;
  });
  return n;
}

export const obenStart = (sp: Spuren, o: ObenStueck | OtonStueck): number => ankerZeit(sp.eins, o);

export function stueckZuWahl(sp: Spuren, w: Wahl | null | undefined): EinsStueck | ObenStueck | null {
  if (!w) return null;
  if (w.art === "eins") return sp.eins.find((s) => s.id === w.id) ?? null;
  if (w.art === "oben") return sp.oben.find((s) => s.id === w.id) ?? null;
  return null;
}

export function wahlGibtEs(sp: Spuren, w: Wahl | null | undefined): boolean {
  if (!w) return false;
  if (w.art === "musik") return true;
  if (w.art === "oton") return sp.oton.some((s) => s.id === w.id);
  return stueckZuWahl(sp, w) !== null;
}

export function teilenBei(sp: Spuren, w: Wahl, c: number): number | null {
  if (!endlich(c) || w.art === "musik") return null;
  if (w.art === "oton") {
    const o = sp.oton.find((s) => s.id === w.id);
    if (!o) return null;
    const start = ankerZeit(sp.eins, o);
    const laenge = o.bis - o.von;
    return start + KUERZESTE_S < c && c < start + laenge - KUERZESTE_S ? o.von + (c - start) : null;
  }
  let start: number;
  let p: EinsStueck | ObenStueck | undefined;
  if (w.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === w.id);
    if (i < 0) return null;
    p = sp.eins[i];
    start = einsStarts(sp.eins)[i];
  } else {
    p = sp.oben.find((s) => s.id === w.id);
    if (!p) return null;
    start = ankerZeit(sp.eins, p);
  }
  return start + KUERZESTE_S < c && c < start + stueckDauer(p) - KUERZESTE_S ? p.von + (c - start) * p.tempo : null;
}

export function eigeneBlendeAn(sp: Spuren): boolean {
  return [...sp.eins, ...sp.oben].some((s) => s.fx?.blende?.an === true);
}

/**
 * Applies f to every anchor of the tracks (overlays, sound pieces, music edges and hook) and
 * returns the input itself when f changed none of them.
 */
export function ankerUmlegen(sp: Spuren, f: (a: Anker) => Anker): Spuren {
  let geaendert = false;
  const umlegen = <T extends Anker>(x: T): T => {
    const n = f({ anker: x.anker, quell: x.quell });
    if (gleicherAnker(n, x)) return x;
    geaendert = true;
    return { ...x, anker: n.anker, quell: n.quell };
  };
  const oben = sp.oben.map(umlegen);
  const oton = sp.oton.map(umlegen);
  const m = sp.musik;
  const ab = m.ab ? umlegen(m.ab) : null;
  const bis = m.bis ? umlegen(m.bis) : null;
  const haken = m.fest ? umlegen(m.fest.haken) : undefined;
  if (!geaendert) return sp;
  const musik: MusikSpur = { ...m, ab, bis };
  if (m.fest && haken) musik.fest = { ...m.fest, haken };
  return { ...sp, oben, oton, musik };
}
