// The media library's pure logic: video state, filters and their counts, search, day groups and
// texts, the marks batches, and the load sequence (which drops answers of an outdated load).
import type { Markierung, Video } from "../zugang/plattform";
import { sortierDatum } from "../zugang/plattform";

export type Zustand = "aussortiert" | "veroeffentlicht" | "stufe" | "inbox";
export type FilterSchluessel = "alle" | "inbox" | "stufe" | "veroeffentlicht" | "werbung" | "aussortiert";

export const ZUSTAND_TEXT: Record<Zustand, string> = {
  aussortiert: "Aussortiert",
  veroeffentlicht: "Veröffentlicht",
  stufe: "Für Stufe frei",
  inbox: "Inbox",
};

export const FILTER: { schluessel: FilterSchluessel; text: string }[] = [
  { schluessel: "alle", text: "Alle" },
  { schluessel: "inbox", text: "Inbox" },
  { schluessel: "stufe", text: "Für Stufe frei" },
  { schluessel: "veroeffentlicht", text: "Veröffentlicht" },
  { schluessel: "werbung", text: "Werbemittel" },
  { schluessel: "aussortiert", text: "Aussortiert" },
];

export type MarksKarte = Record<string, Markierung[]>;

export function videoMediaId(v: Video): string | null {
  return v.source_media_id || v.media_id || null;
}

/** The tile's tooltip: why a tile cannot be opened, or what a click does. */
export function kachelTitel(v: Video): string {
  if (v.public_url && videoMediaId(v)) return "In der Werkstatt öffnen";
  if (v.adresseVerworfen) return "Mediathek-Datei nicht abspielbar: ihre Adresse ist kein https-Link";
  return "Keine Mediathek-Datei verknüpft";
}

export function videoZustand(v: Video): Zustand {
  if (v.skipped_at) return "aussortiert";
  if (v.status === "published") return "veroeffentlicht";
  if (v.visible_by_level) return "stufe";
  return "inbox";
}

export function marksVon(v: Video, marks: MarksKarte): Markierung[] {
  const id = videoMediaId(v);
  return (id && marks[id]) || [];
}

export function bestehtFilter(v: Video, filter: FilterSchluessel, markAnzahl: number): boolean {
  if (filter === "alle") return true;
  if (filter === "werbung") return !!v.marketing_approved_at || markAnzahl > 0;
  return videoZustand(v) === filter;
}

export function filterZahlen(videos: Video[], marks: MarksKarte): Record<FilterSchluessel, number> {
  const zahlen = { alle: 0, inbox: 0, stufe: 0, veroeffentlicht: 0, werbung: 0, aussortiert: 0 };
  for (const v of videos) {
    const n = marksVon(v, marks).length;
    for (const f of FILTER) if (bestehtFilter(v, f.schluessel, n)) zahlen[f.schluessel]++;
  }
  return zahlen;
}

const WOCHENTAGE = ["So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"];
const MONATE = ["Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."];

function lesbaresDatum(text: string | null | undefined): Date | null {
  if (!text) return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

// Day heading in local time, e.g. "Mo 3. März 2026"; empty for an unreadable date.
export function tagUeberschrift(text: string | null | undefined): string {
  const d = lesbaresDatum(text);
  if (!d) return "";
  return `${WOCHENTAGE[d.getDay()]} ${d.getDate()}. ${MONATE[d.getMonth()]} ${d.getFullYear()}`;
}

const zwei = (n: number) => String(n).padStart(2, "0");

export function datumZeile(v: Video): string {
  const d = lesbaresDatum(sortierDatum(v));
  if (!d) return "";
  const vorsatz = v.recorded_at ? "Aufgenommen " : "Hochgeladen ";
  return `${vorsatz}${zwei(d.getDate())}.${zwei(d.getMonth() + 1)}.${d.getFullYear()} · ${zwei(d.getHours())}:${zwei(d.getMinutes())}`;
}

export function passtSuche(v: Video, suche: string): boolean {
  const s = suche.trim().toLowerCase();
  if (s === "") return true;
  const felder = [
    v.title,
    v.course_name,
    v.series_name,
    v.level_name,
    v.original_filename,
    v.uploaded_by_name,
    datumZeile(v),
    tagUeberschrift(sortierDatum(v)),
  ];
  return felder.some((f) => typeof f === "string" && f.toLowerCase().includes(s));
}

export interface Sicht {
  filter: FilterSchluessel;
  suche: string;
  nurMitMarkierung: boolean;
}

export function sichtbareVideos(videos: Video[], marks: MarksKarte, sicht: Sicht): Video[] {
  return videos.filter((v) => {
    const n = marksVon(v, marks).length;
    return bestehtFilter(v, sicht.filter, n) && passtSuche(v, sicht.suche) && (!sicht.nurMitMarkierung || n > 0);
  });
}

export interface Tagesgruppe {
  ueberschrift: string;
  videos: Video[];
}

export function tagesGruppen(videos: Video[]): Tagesgruppe[] {
  const gruppen: Tagesgruppe[] = [];
  for (const v of videos) {
    const u = tagUeberschrift(sortierDatum(v));
    const letzte = gruppen[gruppen.length - 1];
    if (letzte && letzte.ueberschrift === u) letzte.videos.push(v);
    else gruppen.push({ ueberschrift: u, videos: [v] });
  }
  return gruppen;
}

export const STAPEL = 60;

export function inStapeln<T>(liste: T[], groesse = STAPEL): T[][] {
  const stapel: T[][] = [];
  for (let i = 0; i < liste.length; i += groesse) stapel.push(liste.slice(i, i + groesse));
  return stapel;
}

export function verschiedeneMediaIds(videos: Video[]): string[] {
  const ids = new Set<string>();
  for (const v of videos) {
    const id = videoMediaId(v);
    if (id) ids.add(id);
  }
  return [...ids];
}

export interface LadeZiel {
  // false once a newer load (or another studio) took over; its answers are then dropped
  aktuell(): boolean;
  videos(liste: Video[] | null): void;
  marks(karte: MarksKarte): void;
  fehler(text: string | null): void;
}

export interface LadeQuellen {
  videosLaden(tenantId: string): Promise<Video[]>;
  marksLaden(tenantId: string, ids: string[]): Promise<MarksKarte>;
}

export async function mediathekLaden(tenantId: string, quellen: LadeQuellen, ziel: LadeZiel): Promise<void> {
  ziel.fehler(null);
  ziel.videos(null);
  let videos: Video[];
  try {
    videos = await quellen.videosLaden(tenantId);
  } catch (e) {
    if (!ziel.aktuell()) return;
    const text = e instanceof Error ? e.message : e == null ? "" : String(e);
    ziel.fehler(text || "Unbekannter Fehler");
    ziel.videos([]);
    return;
  }
  if (!ziel.aktuell()) return;
  ziel.videos(videos);
  const karte: MarksKarte = {};
  for (const stapel of inStapeln(verschiedeneMediaIds(videos))) {
    try {
      Object.assign(karte, await quellen.marksLaden(tenantId, stapel));
    } catch {
      // a failing batch leaves its videos without marks
    }
    if (!ziel.aktuell()) return;
  }
  ziel.marks(karte);
}

// Marks a preview loops through: those with a positive length, by start.
export function brauchbareMarks(marks: Markierung[]): Markierung[] {
  return marks.filter((m) => m.end_sec > m.start_sec).sort((a, b) => a.start_sec - b.start_sec);
}

// One time update of the preview player with current mark `index`: the next index and where to
// jump (null: keep playing).
export function vorschauSchritt(
  zeit: number,
  marks: Markierung[],
  index: number,
): { index: number; sprung: number | null } {
  const a = marks[index];
  if (!a) return { index, sprung: null };
  if (zeit >= a.end_sec || zeit < a.start_sec - 1) {
    const naechster = (index + 1) % marks.length;
    return { index: naechster, sprung: marks[naechster].start_sec };
  }
  return { index, sprung: null };
}
