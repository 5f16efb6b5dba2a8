// Snapping on the timeline and source beats laid onto the clip. Times are clip seconds unless
// named source beats.
import type { FlachTeil, Spuren } from "./typen";
import { ankerZeit, einsDauer, einsStarts, endlich, stueckDauer } from "./spuren";
import { folgeDauer, sichtAbschnitte, teilStarts } from "./folge";

export function fangStellen(sp: Spuren, extra: readonly number[], ignorieren?: string | null): number[] {
  const raus = [0, einsDauer(sp), ...einsStarts(sp.eins), ...extra];
  for (const o of sp.oben) {
    if (o.id === ignorieren) continue;
    const a = ankerZeit(sp.eins, o);
    raus.push(a, a + stueckDauer(o));
  }
  return raus.filter(endlich);
}

export function naechsterWert(t: number, liste: readonly number[]): number | null {
  if (liste.length === 0) return null;
  let lo = 0;
  let hi = liste.length - 1;
  if (liste[hi] < t) lo = hi;
  else
    while (lo < hi) {
      const m = (lo + hi) >> 1;
      if (liste[m] >= t) hi = m;
      else lo = m + 1;
    }
  if (lo > 0 && Math.abs(liste[lo - 1] - t) <= Math.abs(liste[lo] - t)) return liste[lo - 1];
  return liste[lo];
}

export function einrasten(t: number, stellen: readonly number[], schlaege: readonly number[], tol: number): number {
  if (!(tol > 0)) return t;
  let best: number | null = null;
  let abstand = tol;
  for (const s of stellen) {
    const d = Math.abs(s - t);
    if (d < abstand) {
      best = s;
      abstand = d;
    }
  }
  if (best !== null) return best;
  return naechsterWert(t, schlaege) ?? t;
}

export function aufNaechstenSchlag(t: number, schlaege: readonly number[]): number {
  return naechsterWert(t, schlaege) ?? t;
}

export function schlaegeImClip(schlaege: readonly number[], folge: readonly FlachTeil[], rand = 3): number[] {
  if (folge.length === 0) return [];
  const b = schlaege.filter(endlich);
  const raus: number[] = [];
  const erster = folge[0];
  const letzter = folge[folge.length - 1];
  if (erster.tempo === 1) for (const x of b) if (x >= erster.von - rand && x < erster.von) raus.push(x - erster.von);
  if (letzter.tempo === 1) {
    const D = folgeDauer(folge);
    for (const x of b) if (x > letzter.bis && x <= letzter.bis + rand) raus.push(D + (x - letzter.bis));
  }
  const starts = teilStarts(folge);
  const ab = sichtAbschnitte(folge);
  ab.forEach((a, i) => {
    if (folge[i].tempo !== 1) return;
    const letzt = i === ab.length - 1;
    for (const x of b) if (x >= a.von && (x < a.bis || (letzt && x <= a.bis))) raus.push(starts[i] + (x - folge[i].von));
  });
  return raus.sort((p, q) => p - q);
}

function median(werte: number[]): number | null {
  if (werte.length === 0) return null;
  const s = [...werte].sort((a, b) => a - b);
  const h = s.length >> 1;
  return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
}

function phase(zeiten: readonly number[], d: number): number {
  let c = 0;
  let s = 0;
  for (const t of zeiten) {
    const w = (2 * Math.PI * t) / d;
    c += Math.cos(w);
    s += Math.sin(w);
  }
  let a = Math.atan2(s, c);
  if (a < 0) a += 2 * Math.PI;
  return (a / (2 * Math.PI)) * d;
}

/** Is the cut in front of part i on the beat? `versatz` in beats. */
export function kanteImTakt(
  folge: readonly FlachTeil[], schlaege: readonly number[], i: number,
): { versatz: number; imTakt: boolean } | null {
  if (!Number.isInteger(i) || i <= 0 || i >= folge.length) return null;
  const a = folge[i - 1];
  const b = folge[i];
  if (a.tempo !== 1 || b.tempo !== 1) return null;
  const sortiert = schlaege.filter(endlich).sort((p, q) => p - q);
  const inA = sortiert.filter((x) => x >= a.von && x <= a.bis);
  const inB = sortiert.filter((x) => x >= b.von && x <= b.bis);
  if (inA.length < 2 || inB.length < 2) return null;
  const luecken: number[] = [];
  for (const l of [inA, inB]) for (let k = 1; k < l.length; k++) if (l[k] - l[k - 1] > 0.05) luecken.push(l[k] - l[k - 1]);
  const d = median(luecken);
  if (d === null) return null;
  const starts = teilStarts(folge);
  const pa = phase(inA.map((x) => starts[i - 1] + (x - a.von)), d);
  const pb = phase(inB.map((x) => starts[i] + (x - b.von)), d);
  const w = (pb - pa) / d;
  const versatz = w - Math.round(w);
  return { versatz, imTakt: Math.abs(versatz) <= 0.05 };
}
