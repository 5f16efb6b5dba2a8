// What the preview draws for the controller's state: the current part's effective blur (a dragged
// strength shows at once), its mask stage and sharpening, and the planned camera's zoom at a source time.
import {
  einsNachbarn, kameraZoomBei, MASKE_STANDARD, quelleZuClip, staerkeText, stueckZuWahl, type FlachTeil, type Kamera, type Staerkewahl,
} from "../model";
import type { Zoom } from "../tiefe/vorschaumathe";
import { wirksam } from "./eigenschaften/logik";
import { frageSichtbar } from "./nacharbeit";
import type { WerkstattZustand } from "./steuerung/zustand";

export function aktuellerTeil(z: WerkstattZustand): number | null {
  const p = z.projekt;
  if (!p || p.folge.length === 0) return null;
  if (z.ansicht === "clip") return Math.min(Math.max(0, z.teilIndex), p.folge.length - 1);
  return quelleZuClip(p.folge, z.kopf)?.index ?? null;
}

export function teilBlende(z: WerkstattZustand, teil: FlachTeil | null): { an: boolean; staerke: number } {
  const p = z.projekt;
  const quelle = p?.blende ?? { an: false, staerke: 18 };
  const eigen = teil?.fx?.blende;
  if (eigen) return { an: eigen.an, staerke: eigen.staerke };
  return { an: quelle.an, staerke: z.blendeProbe ?? quelle.staerke };
}

export function teilMaske(z: WerkstattZustand, teil: FlachTeil | null): string {
  return teil?.fx?.maske ?? z.effekte?.maske ?? MASKE_STANDARD;
}

/** The part's sharpening: its own setting, else the source default (as the inspector sums it up). */
export function teilSchaerfe(z: WerkstattZustand, teil: FlachTeil | null): Staerkewahl {
  const standards = { blende: z.projekt?.blende ?? { an: false, staerke: 18 }, schaerfe: z.effekte?.nachschaerfen ?? null, maske: null };
  return wirksam(teil?.fx, standards).schaerfe;
}

/** The player's sharpening badge for the part at the playhead; none over a comparison or a preview clip. */
export function scharfMarke(z: WerkstattZustand, teil: FlachTeil | null): string | null {
  if (!teil || z.vergleich || z.vorschauClip) return null;
  const w = teilSchaerfe(z, teil);
  return w.an ? `scharf ${staerkeText(w.staerke)}` : null;
}

/** A piece with the dragged share slider of its camera panel in place of its stored share (the
 *  face size when the camera aims at a face, else the pair's). */
export function mitKameraProbe<T extends { kamera: Kamera }>(s: T, probe: number | null): T {
  if (probe === null) return s;
  const anteil = s.kamera.ziel === "gesicht" ? "gesicht" : "paar";
  return { ...s, kamera: { ...s.kamera, [anteil]: probe } };
}

/** The planned camera's zoom of part i at source time t (none while the rework question is up); the
 *  selected piece shows a dragged share slider at once. */
export function teilZoom(z: WerkstattZustand, i: number | null, t: number): Zoom | null {
  const p = z.projekt;
  if (!p || i === null || frageSichtbar(z)) return null;
  const teil = p.folge[i];
  if (!teil) return null;
  const gespeichert = stueckZuWahl(p.spuren, { art: teil.herkunft.art, id: teil.herkunft.id });
  if (!gespeichert) return null;
  const gewaehlt = z.wahl?.art === teil.herkunft.art && z.wahl.id === teil.herkunft.id;
  const s = gewaehlt ? mitKameraProbe(gespeichert, z.kamera.probe ?? null) : gespeichert;
  const k = teil.herkunft.art === "eins" ? p.spuren.eins.findIndex((x) => x.id === s.id) : -1;
  const nb = k >= 0 ? einsNachbarn(p.spuren.eins, k) : {};
  const v = kameraZoomBei(s, z.kamera.rahmen, t, z.kamera.gesichter, nb);
  return v && v.faktor > 1 ? { faktor: v.faktor, x: v.x, y: v.y } : null;
}
