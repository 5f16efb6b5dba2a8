// Camera key points: interpolation, clamping, editing of point lists and cutting a camera to a
// stretch of its piece. `t` of a key point is seconds from the piece's `von` in source time;
// `teilZoom` turns them into clip time of one flattened part.
import type { Ansicht, FlachTeil, Kamera, Stuetzpunkt } from "./typen";
import { begrenzen, endlich, EPS_CLIP, KUERZESTE_S } from "./spuren";

export const NEUTRAL: Readonly<Ansicht> = { faktor: 1, x: 0.5, y: 0.5 };
const ZOOM_EPS = 1e-6;

export const hoechsterZoom = (k: Kamera): number => (k.ziel === "gesicht" ? 12 : 3);

export const punktGueltig = (p: Stuetzpunkt): boolean =>
  endlich(p.t) && endlich(p.faktor) && endlich(p.x) && endlich(p.y);

const nachZeit = (a: Stuetzpunkt, b: Stuetzpunkt) => a.t - b.t;

export function punktBegrenzen(p: Ansicht, max = 3): Ansicht {
  return { faktor: begrenzen(p.faktor, 1, max), x: begrenzen(p.x, 0, 1), y: begrenzen(p.y, 0, 1) };
}

export function kameraBei(punkte: readonly Stuetzpunkt[], t: number, max = 3): Ansicht {
  let vor: Stuetzpunkt | null = null;
  let nach: Stuetzpunkt | null = null;
  for (const p of punkte) {
    if (!punktGueltig(p)) continue;
    if (p.t <= t && (!vor || p.t >= vor.t)) vor = p;
    if (p.t >= t && (!nach || p.t < nach.t)) nach = p;
  }
  if (!vor && !nach) return { ...NEUTRAL };
  if (!vor) return punktBegrenzen(nach!, max);
  if (!nach || nach.t - vor.t <= 0) return punktBegrenzen(vor, max);
  const u = (t - vor.t) / (nach.t - vor.t);
  return punktBegrenzen(
    {
      faktor: vor.faktor + (nach.faktor - vor.faktor) * u,
      x: vor.x + (nach.x - vor.x) * u,
      y: vor.y + (nach.y - vor.y) * u,
    },
    max,
  );
}

export function punktBeiIndex(punkte: readonly Stuetzpunkt[], t: number, tol = KUERZESTE_S): number | null {
  if (!endlich(t)) return null;
  let best: number | null = null;
  let abstand = Infinity;
  punkte.forEach((p, i) => {
    const d = Math.abs(p.t - t);
    if (d <= tol && d <= abstand) {
      best = i;
      abstand = d;
    }
  });
  return best;
}

/** `max`: the camera's highest factor (`hoechsterZoom`). */
export function punktSetzen(punkte: Stuetzpunkt[], p: Stuetzpunkt, tol = KUERZESTE_S, max = 3): Stuetzpunkt[] {
  if (!punktGueltig(p)) return punkte;
  const q: Stuetzpunkt = { t: p.t, ...punktBegrenzen(p, max) };
  const i = punktBeiIndex(punkte, p.t, tol);
  if (i !== null) {
    const alt = punkte[i];
    if (alt.t === q.t && alt.faktor === q.faktor && alt.x === q.x && alt.y === q.y) return punkte;
    const neu = punkte.slice();
    neu[i] = q;
    return neu.sort(nachZeit);
  }
  const k = punkte.findIndex((x) => x.t > q.t);
  const neu = punkte.slice();
  neu.splice(k < 0 ? neu.length : k, 0, q);
  return neu;
}

export function punktEntfernen(punkte: Stuetzpunkt[], t: number, tol = KUERZESTE_S): Stuetzpunkt[] {
  const i = punktBeiIndex(punkte, t, tol);
  if (i === null) return punkte;
  return punkte.filter((_, k) => k !== i);
}

export function punkteOrdnen(punkte: readonly Stuetzpunkt[], d = KUERZESTE_S, max = 3): Stuetzpunkt[] {
  const sortiert = punkte.filter(punktGueltig).sort(nachZeit);
  const raus: Stuetzpunkt[] = [];
  for (const p of sortiert) {
    const q = { t: p.t, ...punktBegrenzen(p, max) };
    if (raus.length && q.t - raus[raus.length - 1].t <= d) raus[raus.length - 1] = q;
    else raus.push(q);
  }
  return raus;
}

export function kameraZuschneiden(k: Kamera, a: number, b: number): Kamera {
  if (k.art !== "eigen" || k.stuetzpunkte.length === 0)
    return k.stuetzpunkte.length === 0 ? k : { ...k, stuetzpunkte: [] };
  const max = hoechsterZoom(k);
  const punkte = k.stuetzpunkte.filter(punktGueltig).sort(nachZeit);
  const innen = punkte.filter((p) => a + 1e-6 < p.t && p.t < b - 1e-6).map((p) => ({ ...p, t: p.t - a }));
  return {
    ...k,
    stuetzpunkte: [{ t: 0, ...kameraBei(punkte, a, max) }, ...innen, { t: b - a, ...kameraBei(punkte, b, max) }],
  };
}

export function ohneZoom(punkte: readonly { faktor: number }[]): boolean {
  return !punkte.some((p) => p.faktor > 1 + ZOOM_EPS);
}

export function hoechsterFaktor(punkte: readonly { faktor: number }[], max = 3): number {
  let f = 1;
  for (const p of punkte) if (endlich(p.faktor)) f = Math.max(f, p.faktor);
  return Math.min(f, max);
}

/** Key points of a part on its own clip time, framed by points at 0 and at its end. */
export function stueckPunkte(
  teil: { von: number; bis: number; tempo: number; kamera: Kamera },
  letzter: boolean,
): Stuetzpunkt[] {
  const n = teil.bis - teil.von;
  const max = hoechsterZoom(teil.kamera);
  const alle = teil.kamera.art === "eigen" ? teil.kamera.stuetzpunkte.filter(punktGueltig).sort(nachZeit) : [];
  const innen = alle.filter((p) => p.t >= 0 && (letzter ? p.t <= n : p.t < n));
  const raus: Stuetzpunkt[] = innen.map((p) => ({ ...p }));
  if (!(raus.length && Math.abs(raus[0].t) <= EPS_CLIP)) raus.unshift({ t: 0, ...kameraBei(alle, 0, max) });
  if (!(Math.abs(raus[raus.length - 1].t - n) <= EPS_CLIP)) raus.push({ t: n, ...kameraBei(alle, n, max) });
  if (teil.tempo !== 1) for (const p of raus) p.t /= teil.tempo;
  return raus;
}

export function teilZoom(teil: FlachTeil): Stuetzpunkt[] {
  const max = hoechsterZoom(teil.kamera);
  return stueckPunkte(teil, true).map((p) => ({ t: p.t, ...punktBegrenzen(p, max) }));
}

/** "1,5× · Mitte 40 % / 60 %" */
export function punktText(p: Ansicht): string {
  return `${p.faktor.toFixed(1).replace(".", ",")}× · Mitte ${Math.round(p.x * 100)} % / ${Math.round(p.y * 100)} %`;
}
