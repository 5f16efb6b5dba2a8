// The local library (files opened from the computer and their marks on disk), the marks store a
// workshop saves through, and the wrappers that get a source file onto the disk.
import type { Markierung, NeueMarkierung } from "../zugang/plattform";
import { marksSpeichern, markLoeschen } from "../zugang/plattform";
import type { Mandant } from "../zugang/backend";
import { aufrufen, gleicheMediaId, mitFortschritt } from "../zugang/nativ";

export interface LokaleDatei {
  id: string;
  pfad: string;
  name: string;
  art: "video" | "musik";
  zuletzt: number;
  vorhanden: boolean;
}

export interface Quelle {
  media_id: string;
  pfad: string;
  groesse: number;
}

export interface QuelleFortschritt {
  media_id: string;
  geladen: number;
  gesamt: number | null;
}

// The media entry the workshop opens.
export interface Eintrag {
  media_id: string;
  name: string;
  public_url: string | null;
  source: string | null;
  kind: string;
  state: string;
  thumbnail_url: string | null;
  duration_seconds: number | null;
  width: number | null;
  height: number | null;
  selectable: boolean;
}

export function eintragAusLokal(d: LokaleDatei): Eintrag {
  return {
    media_id: d.id,
    name: d.name,
    public_url: d.pfad,
    source: "lokal",
    kind: "marketing",
    state: "ready",
    thumbnail_url: null,
    duration_seconds: null,
    width: null,
    height: null,
    selectable: true,
  };
}

export function lokalerTitel(d: LokaleDatei, track: unknown = null) {
  return { id: d.id, name: d.name, public_url: d.pfad, track, lokal: true as const };
}

export function marksSortieren(marks: Markierung[]): Markierung[] {
  return [...marks].sort((a, b) => a.sort_order - b.sort_order || a.start_sec - b.start_sec);
}

export async function lokaleMarksLaden(mediaId: string): Promise<Markierung[]> {
  const wert = await aufrufen<unknown>("lokal_marks_laden", { mediaId });
  return Array.isArray(wert) ? marksSortieren(wert as Markierung[]) : [];
}

// Merges the given marks into the stored list as the platform's save route would; throws without
// a partial result when one mark is invalid.
export function marksZusammenfuehren(
  gespeichert: Markierung[],
  neue: NeueMarkierung[],
  mediaId: string,
  neueId: () => string = () => crypto.randomUUID(),
): Markierung[] {
  const liste = [...gespeichert];
  for (const m of neue) {
    if (!(m.end_sec > m.start_sec)) throw new Error("Das Ende muss hinter dem Anfang liegen");
    if (m.id) {
      const i = liste.findIndex((x) => x.id === m.id);
      if (i < 0) throw new Error("Diese Markierung gibt es nicht mehr");
      const alt = liste[i];
      liste[i] = {
        ...alt,
        start_sec: m.start_sec,
        end_sec: m.end_sec,
        title: "title" in m ? (m.title ?? null) : alt.title,
        description: "description" in m ? (m.description ?? null) : alt.description,
        audio_kind: "audio_kind" in m ? (m.audio_kind ?? null) : alt.audio_kind,
        sort_order: m.sort_order != null ? m.sort_order : alt.sort_order,
      };
    } else {
      liste.push({
        id: neueId(),
        media_id: mediaId,
        start_sec: m.start_sec,
        end_sec: m.end_sec,
        title: m.title ?? null,
        description: m.description ?? null,
        audio_kind: m.audio_kind ?? null,
        sort_order: m.sort_order ?? 0,
        clip_media_id: null,
      });
    }
  }
  return marksSortieren(liste);
}

// One read-merge-write at a time per source: a second save waits for the first, so it merges into
// the list the first one wrote instead of overwriting it.
const warteschlangen = new Map<string, Promise<unknown>>();

function nacheinander<T>(mediaId: string, arbeit: () => Promise<T>): Promise<T> {
  const vorher = warteschlangen.get(mediaId) ?? Promise.resolve();
  const diese = vorher.then(arbeit, arbeit);
  const ende = diese.catch(() => undefined);
  warteschlangen.set(mediaId, ende);
  void ende.then(() => {
    if (warteschlangen.get(mediaId) === ende) warteschlangen.delete(mediaId);
  });
  return diese;
}

export function lokaleMarksSpeichern(mediaId: string, marks: NeueMarkierung[]): Promise<Markierung[]> {
  return nacheinander(mediaId, async () => {
    const liste = marksZusammenfuehren(await lokaleMarksLaden(mediaId), marks, mediaId);
    await aufrufen("lokal_marks_speichern", { mediaId, marks: liste });
    return liste;
  });
}

export function lokaleMarkLoeschen(mediaId: string, markId: string): Promise<void> {
  return nacheinander(mediaId, async () => {
    const liste = await lokaleMarksLaden(mediaId);
    await aufrufen("lokal_marks_speichern", { mediaId, marks: liste.filter((m) => m.id !== markId) });
  });
}

export interface MarksSpeicher {
  speichern(marks: NeueMarkierung[]): Promise<Markierung[]>;
  loeschen(markId: string): Promise<void>;
}

export function marksSpeicher(eintrag: Pick<Eintrag, "media_id" | "source">, mandant: Mandant | null): MarksSpeicher {
  const mediaId = eintrag.media_id;
  if (eintrag.source === "lokal" || !mandant) {
    return {
      speichern: (marks) => lokaleMarksSpeichern(mediaId, marks),
      loeschen: (markId) => lokaleMarkLoeschen(mediaId, markId),
    };
  }
  return {
    speichern: async (marks) => marksSortieren(await marksSpeichern(mandant.tenant_id, mediaId, marks)),
    loeschen: (markId) => markLoeschen(mandant.tenant_id, markId),
  };
}

export function quelleLaden(
  mediaId: string,
  url: string,
  onFortschritt?: (p: QuelleFortschritt) => void,
): Promise<Quelle> {
  return mitFortschritt<Quelle, QuelleFortschritt>(
    "quelle-fortschritt",
    gleicheMediaId(mediaId),
    onFortschritt,
    () => aufrufen<Quelle>("quelle_laden", { mediaId, url }),
  );
}

export function quelleVorhanden(mediaId: string, url: string): Promise<Quelle | null> {
  return aufrufen<Quelle | null>("quelle_vorhanden", { mediaId, url });
}

export function groesseText(bytes: number): string {
  if (bytes >= 1024 ** 3) return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
  if (bytes >= 1024 ** 2) return `${Math.round(bytes / 1024 ** 2)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}
