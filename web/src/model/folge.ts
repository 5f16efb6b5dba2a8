// The flattened render sequence (`folge`): flattening the tracks (topmost overlay wins, soft
// edges become crossfades of at most 0.5 s) and the time mappings on the sequence.
import type { Bereich, EinsStueck, FlachTeil, Kamera, ObenStueck, SichtAbschnitt, Spuren } from "./typen";
import { ankerZeit, begrenzen, einsDauer, einsStarts, endlich, EPS_CLIP, EPS_KANTE, LAENGSTE_BLENDE_S, stueckDauer } from "./spuren";
import { kameraZuschneiden } from "./kamera";

export function blendeBei(folge: readonly FlachTeil[], i: number): number {
  if (i <= 0 || i >= folge.length || folge[i].uebergang !== "weich") return 0;
  const t = folge[i];
  if (t.blende !== undefined) return t.blende;
  return Math.min(LAENGSTE_BLENDE_S, stueckDauer(folge[i - 1]) / 2, stueckDauer(t) / 2);
}

export function teilStarts(folge: readonly FlachTeil[]): number[] {
  const starts: number[] = [];
  let p = 0;
  folge.forEach((t, i) => {
    p -= blendeBei(folge, i);
    starts.push(p);
    p += stueckDauer(t);
  });
  return starts;
}

export function folgeDauer(folge: readonly FlachTeil[]): number {
  let d = 0;
  folge.forEach((t, i) => {
    d += stueckDauer(t);
    const b = blendeBei(folge, i);
    if (b > 0) d -= b;
  });
  return d;
}

export function sichtAbschnitte(folge: readonly FlachTeil[]): SichtAbschnitt[] {
  const starts = teilStarts(folge);
  return folge.map((t, i) => {
    const hEin = blendeBei(folge, i) / 2;
    const hAus = blendeBei(folge, i + 1) / 2;
    return {
      index: i,
      von: t.von + hEin * t.tempo,
      bis: t.bis - hAus * t.tempo,
      clipVon: starts[i] + hEin,
      clipBis: starts[i] + stueckDauer(t) - hAus,
      tempo: t.tempo,
    };
  });
}

export function clipZuQuelle(folge: readonly FlachTeil[], c: number): { index: number; quellZeit: number } | null {
  if (folge.length === 0 || !endlich(c)) return null;
  const ab = sichtAbschnitte(folge);
  const s = begrenzen(c, 0, ab[ab.length - 1].clipBis);
  let a = ab[0];
  for (const x of ab) if (x.clipVon <= s + EPS_CLIP) a = x;
  return { index: a.index, quellZeit: Math.min(a.von + (s - a.clipVon) * a.tempo, a.bis) };
}

export function quelleZuClip(
  folge: readonly FlachTeil[], q: number, bevorzugt?: number | null,
): { index: number; clipZeit: number } | null {
  if (!endlich(q)) return null;
  const ab = sichtAbschnitte(folge);
  const enthaelt = (a: SichtAbschnitt) =>
    q >= a.von - EPS_CLIP && (q < a.bis - EPS_CLIP || (a.index === ab.length - 1 && q <= a.bis + EPS_CLIP));
  let a: SichtAbschnitt | undefined =
    bevorzugt !== undefined && bevorzugt !== null && ab[bevorzugt] && enthaelt(ab[bevorzugt]) ? ab[bevorzugt] : undefined;
  a ??= ab.find(enthaelt);
  return a ? { index: a.index, clipZeit: a.clipVon + (q - a.von) / a.tempo } : null;
}

interface Gewinner {
  art: "eins" | "oben";
  index: number;
}

interface Strecke {
  w: Gewinner;
  x: number;
  y: number;
  von: number;
  bis: number;
  uebergang: "hart" | "weich";
  blende?: number;
}

/**
 * Flattens the tracks into the render sequence. `quellLaenge` (seconds of the recording), when
 * given, also limits the material a crossfade adds after a stretch's end; the editor leaves it out.
 */
export function flachMachen(sp: Spuren, quellLaenge?: number): FlachTeil[] {
  const eins = sp.eins;
  if (eins.length === 0) return [];
  const S = einsStarts(eins);
  const T = einsDauer(sp);
  const oben = sp.oben
    .map((o, k) => {
      const a = ankerZeit(eins, o);
      return { o, k, a, e: a + stueckDauer(o) };
    })
    .filter(({ a, e }) => e > a + EPS_KANTE && a < T - EPS_KANTE && e > EPS_KANTE);

  const roh = [0, T, ...S.slice(1)];
  for (const { a, e } of oben) roh.push(begrenzen(a, 0, T), begrenzen(e, 0, T));
  roh.sort((p, q) => p - q);
  const punkte: number[] = [];
  for (const p of roh) if (!punkte.length || p - punkte[punkte.length - 1] > EPS_KANTE) punkte.push(p);

  const strecken: Strecke[] = [];
  for (let j = 0; j + 1 < punkte.length; j++) {
    const x = punkte[j];
    const y = punkte[j + 1];
    const m = (x + y) / 2;
    let w: Gewinner | null = null;
    let spur = 0;
    for (const { o, k, a, e } of oben)
      if (a <= m && m < e && o.spur >= spur) {
        w = { art: "oben", index: k };
        spur = o.spur;
      }
    if (!w) {
      let i = eins.findIndex((s, k) => S[k] <= m && m < S[k] + stueckDauer(s));
      if (i < 0) i = eins.length - 1;
      w = { art: "eins", index: i };
    }
    const vor = strecken[strecken.length - 1];
    if (vor && vor.w.art === w.art && vor.w.index === w.index && Math.abs(vor.y - x) <= EPS_KANTE) {
      vor.y = y;
      continue;
    }
    strecken.push({ w, x, y, von: 0, bis: 0, uebergang: "hart" });
  }

  const stueck = (w: Gewinner): EinsStueck | ObenStueck => (w.art === "eins" ? eins[w.index] : sp.oben[w.index]);
  const startVon = (w: Gewinner) => (w.art === "eins" ? S[w.index] : ankerZeit(eins, sp.oben[w.index]));
  for (const s of strecken) {
    const p = stueck(s.w);
    const P = startVon(s.w);
    s.von = p.von + (s.x - P) * p.tempo;
    s.bis = p.von + (s.y - P) * p.tempo;
  }

  for (let j = 1; j < strecken.length; j++) {
    const u = strecken[j - 1];
    const v = strecken[j];
    const pu = stueck(u.w);
    const pv = stueck(v.w);
    const c = v.x;
    let art: "ein" | "aus" | "mitte" | null = null;
    if (v.w.art === "oben" && Math.abs(startVon(v.w) - c) < EPS_KANTE && (pv as ObenStueck).anfang === "weich") art = "ein";
    else if (u.w.art === "oben" && Math.abs(startVon(u.w) + stueckDauer(pu) - c) < EPS_KANTE && (pu as ObenStueck).ende === "weich")
      art = "aus";
    else if (u.w.art === "eins" && v.w.art === "eins" && v.w.index === u.w.index + 1 && (pv as EinsStueck).uebergang === "weich")
      art = "mitte";
    if (!art) continue;
    let L = Math.min(LAENGSTE_BLENDE_S, (u.y - u.x) / 2, (v.y - v.x) / 2);
    const vorher = v.von / pv.tempo;
    if (art === "aus") L = Math.min(L, vorher);
    if (art === "mitte") L = Math.min(L, 2 * vorher);
    if (quellLaenge !== undefined) {
      const nachher = (quellLaenge - u.bis) / pu.tempo;
      if (art === "ein") L = Math.min(L, nachher);
      if (art === "mitte") L = Math.min(L, 2 * nachher);
    }
    if (!(L > 0.001)) continue;
    if (art === "ein") u.bis += L * pu.tempo;
    else if (art === "aus") v.von -= L * pv.tempo;
    else {
      u.bis += (L / 2) * pu.tempo;
      v.von -= (L / 2) * pv.tempo;
    }
    v.uebergang = "weich";
    v.blende = L;
  }

  const zaehler = new Map<string, number>();
  return strecken.map((s) => {
    const p = stueck(s.w);
    const schluessel = s.w.art + s.w.index;
    const n = (zaehler.get(schluessel) ?? 0) + 1;
    zaehler.set(schluessel, n);
    const ganz = Math.abs(s.von - p.von) < EPS_KANTE && Math.abs(s.bis - p.bis) < EPS_KANTE;
    const kamera: Kamera = ganz ? p.kamera : kameraZuschneiden(p.kamera, s.von - p.von, s.bis - p.von);
    const teil: FlachTeil = {
      id: n === 1 ? p.id : `${p.id}~${n}`,
      von: s.von,
      bis: s.bis,
      tempo: p.tempo,
      kamera,
      uebergang: s.uebergang,
      herkunft: { art: s.w.art, id: p.id },
      clipVon: s.x,
      clipBis: s.y,
    };
    if (p.fx) teil.fx = p.fx;
    if (s.w.art === "oben" && (p as ObenStueck).ton === "unten") teil.stumm = true;
    if (s.blende !== undefined) teil.blende = s.blende;
    return teil;
  });
}

/** The source ranges a sequence covers: sorted, touching and overlapping ranges joined. */
export function abdeckung(folge: readonly { von: number; bis: number }[]): Bereich[] {
  const b = folge
    .filter((t) => Number.isFinite(t.von) && Number.isFinite(t.bis) && t.von < t.bis)
    .map((t) => ({ von: t.von, bis: t.bis }))
    .sort((p, q) => p.von - q.von || p.bis - q.bis);
  const raus: Bereich[] = [];
  for (const x of b) {
    const l = raus[raus.length - 1];
    if (l && x.von <= l.bis + EPS_CLIP) l.bis = Math.max(l.bis, x.bis);
    else raus.push(x);
  }
  return raus;
}
