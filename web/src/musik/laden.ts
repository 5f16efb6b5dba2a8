// Native calls of the music views: the source's beat measurement with its progress texts, the
// tempo methods of the packaged ffmpeg, and the local titles with their measurement.
import { abonnieren, aufrufen, fehlerText } from "../zugang/nativ";
import type { LokaleDatei } from "../mediathek/lokal";
import { type Messung, titelAusMessung, type TitelEintrag } from "./titel";

export interface TaktMessung extends Messung {
  dauer_ms?: number;
  engine?: string;
}

interface ModellFortschritt {
  datei?: unknown;
  geladen?: unknown;
  gesamt?: unknown;
}

const mb = (bytes: number) => Math.round(bytes / 1024 / 1024);

export function modellText(p: ModellFortschritt): string {
  const geladen = typeof p.geladen === "number" ? p.geladen : 0;
  let t = `Takt-Modell wird geladen (${String(p.datei ?? "")}): ${mb(geladen)} MB`;
  if (typeof p.gesamt === "number" && p.gesamt > 0) t += ` von ${mb(p.gesamt)} MB`;
  return t;
}

/** Beats of a whole source; `text` receives the progress texts of this media id and the model download. */
export async function taktMessen(mediaId: string, pfad: string, text?: (t: string) => void): Promise<TaktMessung> {
  const abos = text
    ? [
        abonnieren<{ media_id?: unknown; text?: unknown }>("takt-fortschritt", (p) => {
          if (p?.media_id === mediaId && typeof p.text === "string") text(p.text);
        }),
        abonnieren<ModellFortschritt>("takt-modell-fortschritt", (p) => text(modellText(p ?? {}))),
      ]
    : [];
  try {
    await Promise.all(abos.map((a) => a.bereit));
    return await aufrufen<TaktMessung>("takt_quelle", { mediaId, quellePfad: pfad });
  } finally {
    abos.forEach((a) => a.beenden());
  }
}

/** Whether the packaged ffmpeg stretches with rubberband; a failure counts as no. */
export async function rubberbandDa(): Promise<boolean> {
  try {
    const v = await aufrufen<{ rubberband?: unknown }>("takt_verfahren");
    return v?.rubberband === true;
  } catch {
    return false;
  }
}

export function lokalerEintrag(d: LokaleDatei): TitelEintrag {
  return { id: d.id, name: d.name, public_url: d.pfad, track: null, lokal: true };
}

/** The present local music titles, still without beat descriptions. */
export async function lokaleTitelLaden(): Promise<TitelEintrag[]> {
  const liste = await aufrufen<unknown>("lokal_liste", { art: "musik" });
  if (!Array.isArray(liste)) return [];
  return (liste as LokaleDatei[]).filter((d) => d && d.vorhanden && d.art === "musik").map(lokalerEintrag);
}

/** Measures one local title (beats and length); null when it has no usable beat. */
export async function lokalenTitelMessen(e: TitelEintrag): Promise<TitelEintrag> {
  const pfad = e.public_url;
  const messung = await taktMessen(e.id, pfad).catch(() => null);
  if (!messung) return e;
  let dauer: number | null = null;
  try {
    const info = await aufrufen<{ dauer?: unknown }>("quelle_info", { pfad });
    if (typeof info?.dauer === "number" && info.dauer > 0) dauer = info.dauer;
  } catch {
    dauer = null;
  }
  return { ...e, track: titelAusMessung(e.id, e.name, pfad, messung, dauer) };
}

/** Opens a music file from disk ("musik" dialog); null when cancelled. */
export async function musikOeffnen(): Promise<TitelEintrag | null> {
  try {
    const d = await aufrufen<LokaleDatei | null>("lokal_oeffnen", { art: "musik" });
    return d ? lokalerEintrag(d) : null;
  } catch (err) {
    throw new Error(`Musik nicht geöffnet: ${fehlerText(err)}`);
  }
}
