// Geometry of the timeline: the axis span in clip seconds, ruler ticks, following the playhead,
// focusing a range, thumbnails per piece, piece colours, the beat grid for snapping and the
// placement of context menus. Pure functions without DOM; pixels are content pixels of the
// scrolled track area unless a name says window.
import type { Spuren } from "../model/typen";
import { ankerZeit, begrenzen, einsDauer, stueckDauer } from "../model/spuren";
import { einrasten } from "../model/fang";

export const LABEL_BREITE_PX = 92;
export const FANG_RADIUS_PX = 8;
export const KLICK_SCHWELLE_PX = 4;
export const ROLL_RAND_PX = 30;
export const ROLL_SCHRITT_PX = 24;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 80;
export const HOEHE_MIN = 1;
export const HOEHE_MAX = 3;
export const BILD_ABSTAND_S = 0.5;
export const BILDER_HOECHSTENS = 60;
export const WEICHE_KANTE_S = 0.5;

/** Axis span S in clip seconds: the clip, a margin, every overlay and sound piece plus 0.5 s. */
export function achsenSpanne(sp: Spuren): number {
  const L = einsDauer(sp);
  let s = Math.max(L + Math.max(1, 0.04 * L), 1);
  for (const o of sp.oben) s = Math.max(s, ankerZeit(sp.eins, o) + stueckDauer(o) + 0.5);
  for (const t of sp.oton) s = Math.max(s, ankerZeit(sp.eins, t) + (t.bis - t.von) + 0.5);
  return s;
}

/** Ruler step in seconds for v visible seconds. */
export function tickSchritt(sichtbarSek: number): number {
  if (sichtbarSek > 120) return 10;
  if (sichtbarSek > 40) return 5;
  if (sichtbarSek > 12) return 1;
  return 0.5;
}

export interface Tick {
  t: number;
  gross: boolean;
}

/** Ticks from 0 to S for the given zoom; major ticks carry a label. */
export function linealTicks(spanne: number, zoom: number): Tick[] {
  const schritt = tickSchritt(spanne / Math.max(zoom, ZOOM_MIN));
  const ticks: Tick[] = [];
  const n = Math.floor(spanne / schritt + 1e-9);
  for (let k = 0; k <= n; k++) {
    const t = k * schritt;
    const r = Math.round(t);
    let gross: boolean;
    if (schritt === 0.5) gross = Math.abs(t - r) < 1e-9;
    else gross = r % (schritt === 1 ? 5 : 2 * schritt) === 0;
    ticks.push({ t, gross });
  }
  return ticks;
}

/**
 * Scroll position that keeps the playhead in view while zoomed in, or null when the view may stay.
 * p is the playhead in content pixels.
 */
export function kopfFolgen(p: number, scrollPx: number, sichtbarPx: number): number | null {
  if (!(sichtbarPx > 0)) return null;
  if (p >= scrollPx + 20 && p <= scrollPx + sichtbarPx - 20) return null;
  return Math.max(0, p - sichtbarPx / 3);
}

/** Zoom and scroll that show the range {von, bis} of an axis of span S centred. */
export function fokus(
  bereich: { von: number; bis: number } | null, spanne: number, sichtbarPx: number,
): { zoom: number; scrollPx: number } {
  if (!bereich) return { zoom: 1, scrollPx: 0 };
  const zoom = begrenzen((0.7 * spanne) / Math.max(bereich.bis - bereich.von, 0.2), ZOOM_MIN, ZOOM_MAX);
  const mitte = (bereich.von + bereich.bis) / 2;
  return { zoom, scrollPx: Math.max(0, (mitte / spanne) * zoom * sichtbarPx - sichtbarPx / 2) };
}

/** Indices into the source thumbnail list for one piece (none without thumbnails or length). */
export function stueckBilder(von: number, bis: number, clipDauer: number, quelleDauer: number, anzahl: number): number[] {
  if (!(anzahl > 0) || !(quelleDauer > 0)) return [];
  const n = begrenzen(Math.round(clipDauer / BILD_ABSTAND_S), 1, BILDER_HOECHSTENS);
  const raus: number[] = [];
  for (let i = 0; i < n; i++) {
    const t = von + ((i + 0.5) * (bis - von)) / n;
    raus.push(begrenzen(Math.floor((t / quelleDauer) * anzahl), 0, anzahl - 1));
  }
  return raus;
}

export const STUECK_FARBEN = ["#10b981", "#8b5cf6", "#f59e0b", "#f43f5e", "#06b6d4", "#84cc16", "#ec4899", "#6366f1"];

/**
 * One of eight colours from a piece id, the same in the timeline, the inspector header and the
 * source strip: trailing digits n give (n − 1) mod 8, otherwise the sum of the character codes.
 */
export function stueckFarbe(id: string): string {
  const m = /(\d+)$/.exec(id);
  let i: number;
  if (m) i = (((Number(m[1]) - 1) % 8) + 8) % 8;
  else {
    i = 0;
    for (const ch of id) i += ch.codePointAt(0) ?? 0;
    i %= 8;
  }
  return STUECK_FARBEN[i];
}

/** Snapping grid: source beats on the clip and, when beat-locked, the music's beats; sorted. */
export function taktRaster(schlaegeImClip: readonly number[], musik: { schlaege: readonly number[]; taktgenau: boolean } | null): number[] {
  const alle = musik?.taktgenau ? [...schlaegeImClip, ...musik.schlaege] : [...schlaegeImClip];
  return alle.filter(Number.isFinite).sort((a, b) => a - b);
}

/** Snap radius in seconds for the content width and span frozen at a drag's start; 0 = free. */
export function fangRadius(breitePx: number, spanne: number, frei: boolean): number {
  if (frei || !(breitePx > 0)) return 0;
  return (FANG_RADIUS_PX / breitePx) * spanne;
}

/**
 * Snaps t to the nearest edge candidate within the radius, else to the nearest grid value at any
 * distance. A radius of 0 (snapping off) leaves t as it is.
 */
export function fangen(t: number, stellen: readonly number[], raster: readonly number[], radius: number): number {
  return einrasten(t, stellen, raster, radius);
}

/**
 * Start of a piece of clip length d that is moved to the raw start: of the snapped start and the
 * snapped end (minus d) the one nearer to the raw start wins (the start on ties), clamped to
 * [0, L]. A side that found nothing to snap to does not compete, otherwise an end that stays put
 * (distance 0) would keep the start from ever reaching an edge when no beats are known.
 */
export function koerperFangen(
  roh: number, dauer: number, stellen: readonly number[], raster: readonly number[], radius: number, L: number,
): number {
  const a = fangen(roh, stellen, raster, radius);
  const eRoh = fangen(roh + dauer, stellen, raster, radius);
  const e = eRoh - dauer;
  let t = roh;
  if (a !== roh && eRoh !== roh + dauer) t = Math.abs(e - roh) < Math.abs(a - roh) ? e : a;
  else if (a !== roh) t = a;
  else if (eRoh !== roh + dauer) t = e;
  return begrenzen(t, 0, L);
}

/** The title's beat interval: the median of the gaps over 0.05 s (index floor(n/2)), or null. */
export function schlagAbstand(schlaege: readonly number[]): number | null {
  const s = [...schlaege].sort((a, b) => a - b);
  const luecken: number[] = [];
  for (let i = 1; i < s.length; i++) if (s[i] - s[i - 1] > 0.05) luecken.push(s[i] - s[i - 1]);
  if (luecken.length === 0) return null;
  luecken.sort((a, b) => a - b);
  return luecken[Math.floor(luecken.length / 2)];
}

/** Window position of a context menu with n entries so that it stays on screen. */
export function menueLage(x: number, y: number, eintraege: number, fensterBreite: number, fensterHoehe: number): { links: number; oben: number } {
  return {
    links: Math.min(x, fensterBreite - 260),
    oben: Math.max(4, Math.min(y, fensterHoehe - 30 * eintraege - 12)),
  };
}

/** Row heights in px for the row-height factor h (track 3 collapsed or not). */
export function reihenHoehen(h: number, spur3Offen: boolean) {
  return {
    lineal: 22,
    takt: 16,
    spur3: spur3Offen ? Math.round(44 * h) : 16,
    spur2: Math.round(44 * h),
    spur1: Math.round(60 * h),
    oton: Math.round(34 * Math.min(h, 1.6)),
    musik: Math.round(30 * Math.min(h, 1.6)),
  };
}
