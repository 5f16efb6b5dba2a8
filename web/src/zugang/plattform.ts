// The maker platform's REST routes, called through the shell's HTTP fetch (never the web view's
// own network). Every call carries the session's bearer token and the studio's tenant id and
// ends after PLATTFORM_ZEITLIMIT_MS at the latest.
import { bruecke } from "../bruecke";
import { einstellungen, PLATTFORM_ZEITLIMIT_MS, CLIENT_VERSION } from "../einstellungen";
import { zugangsToken } from "./backend";
import { aufrufen, fehlerText } from "./nativ";

export { CLIENT_VERSION };

export interface Video {
  id: string;
  media_id?: string | null;
  source_media_id?: string | null;
  title?: string | null;
  public_url?: string | null;
  thumbnail_url?: string | null;
  duration_seconds?: number | null;
  width?: number | null;
  height?: number | null;
  recorded_at?: string | null;
  created_at?: string | null;
  status?: string | null;
  skipped_at?: string | null;
  visible_by_level?: unknown;
  marketing_approved_at?: string | null;
  course_name?: string | null;
  series_name?: string | null;
  level_name?: string | null;
  original_filename?: string | null;
  uploaded_by_name?: string | null;
  /** Set by the page: the row had a `public_url` that was dropped as unsafe (not https). */
  adresseVerworfen?: boolean;
}

export interface Markierung {
  id: string;
  media_id: string;
  start_sec: number;
  end_sec: number;
  title: string | null;
  description: string | null;
  audio_kind: string | null;
  sort_order: number;
  clip_media_id: string | null;
  created_at?: string;
}

// A mark handed to a save: without `id` it is created, with `id` it is updated.
export type NeueMarkierung = Partial<Omit<Markierung, "start_sec" | "end_sec">> & {
  start_sec: number;
  end_sec: number;
};

export interface ClipZeile {
  media_id: string;
  name: string;
  public_url: string | null;
  created_at: string | null;
  marketing_approved_at: string | null;
  start_sec: number | null;
  end_sec: number | null;
  recipe: string | null;
  mark_id: string | null;
}

export const NICHT_ANGEMELDET = "Nicht angemeldet — bitte neu anmelden";
export const ZEITUEBERSCHREITUNG = `Tarvelo antwortet nicht (nach ${PLATTFORM_ZEITLIMIT_MS / 1000} s abgebrochen)`;

export async function anfrageHeader(tenantId: string): Promise<Record<string, string>> {
  const token = await zugangsToken();
  if (!token) throw new Error(NICHT_ANGEMELDET);
  return {
    Authorization: `Bearer ${token}`,
    "x-tenant-id": tenantId,
    "Content-Type": "application/json",
  };
}

function mitZeitlimit<T>(arbeit: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const abbruch = new AbortController();
  let uhr: ReturnType<typeof setTimeout> | undefined;
  const zeit = new Promise<never>((_, ablehnen) => {
    uhr = setTimeout(() => {
      abbruch.abort();
      ablehnen(new Error(ZEITUEBERSCHREITUNG));
    }, PLATTFORM_ZEITLIMIT_MS);
  });
  return Promise.race([arbeit(abbruch.signal), zeit]).finally(() => clearTimeout(uhr));
}

export async function plattformAnfrage<T = unknown>(
  methode: "GET" | "POST" | "DELETE",
  pfad: string,
  tenantId: string,
  koerper?: unknown,
): Promise<T> {
  const headers = await anfrageHeader(tenantId);
  const url = einstellungen().plattformUrsprung + pfad;
  const mitKoerper = koerper !== undefined && methode !== "GET" && methode !== "DELETE";
  const { status, ok, daten } = await mitZeitlimit(async (signal) => {
    const antwort = await bruecke().httpFetch(url, {
      method: methode,
      headers,
      body: mitKoerper ? JSON.stringify(koerper) : undefined,
      signal,
    });
    const text = await antwort.text();
    let daten: unknown = null;
    try {
      daten = text.trim() === "" ? null : JSON.parse(text);
    } catch {
      daten = null;
    }
    return { status: antwort.status, ok: antwort.status >= 200 && antwort.status < 300, daten };
  });
  const satz = daten && typeof daten === "object" ? (daten as Record<string, unknown>) : undefined;
  if (!ok || satz?.success === false) {
    const fehler = satz?.error;
    throw new Error(typeof fehler === "string" && fehler !== "" ? fehler : `Server-Fehler (HTTP ${status})`);
  }
  return daten as T;
}

// Sort date text of a video: `recorded_at`, else `created_at`.
export function sortierDatum(v: Video): string {
  return v.recorded_at ?? v.created_at ?? "";
}

function adressenPruefen(v: Video): Video {
  const public_url = sichereAdresse(v.public_url);
  const verworfen = public_url === null && typeof v.public_url === "string" && v.public_url.trim() !== "";
  return { ...v, public_url, thumbnail_url: sichereAdresse(v.thumbnail_url), ...(verworfen ? { adresseVerworfen: true } : {}) };
}

export async function videosLaden(tenantId: string): Promise<Video[]> {
  const antwort = await plattformAnfrage<{ data?: unknown }>("GET", "/api/kurse/videos", tenantId);
  const liste = Array.isArray(antwort?.data) ? (antwort.data as Video[]) : [];
  return liste.map(adressenPruefen).sort((a, b) => {
    const x = sortierDatum(a);
    const y = sortierDatum(b);
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

export async function marksLaden(tenantId: string, mediaIds: string[]): Promise<Record<string, Markierung[]>> {
  if (mediaIds.length === 0) return {};
  const pfad = "/api/media/clip-marks?media_ids=" + encodeURIComponent(mediaIds.join(","));
  const antwort = await plattformAnfrage<{ data?: unknown }>("GET", pfad, tenantId);
  const daten = antwort?.data;
  return daten && typeof daten === "object" && !Array.isArray(daten) ? (daten as Record<string, Markierung[]>) : {};
}

export async function marksSpeichern(tenantId: string, mediaId: string, marks: NeueMarkierung[]): Promise<Markierung[]> {
  const antwort = await plattformAnfrage<{ marks?: unknown }>("POST", "/api/media/clip-marks", tenantId, {
    media_id: mediaId,
    marks,
  });
  if (!Array.isArray(antwort?.marks)) throw new Error("Unerwartete Antwort beim Speichern der Markierung");
  return antwort.marks as Markierung[];
}

export async function markLoeschen(tenantId: string, markId: string): Promise<void> {
  await plattformAnfrage("DELETE", "/api/media/clip-marks?id=" + encodeURIComponent(markId), tenantId);
}

export async function clipsLaden(tenantId: string, quelleMediaId: string): Promise<ClipZeile[]> {
  let antwort: { clips?: unknown };
  try {
    antwort = await plattformAnfrage("GET", "/api/media/clips?source_media_id=" + encodeURIComponent(quelleMediaId), tenantId);
  } catch (e) {
    if (fehlerText(e).includes("HTTP 404")) {
      throw new Error("Die Route /api/media/clips fehlt in Tarvelo — die Clips dieser Quelle lassen sich nicht laden.");
    }
    throw e;
  }
  if (!Array.isArray(antwort?.clips)) throw new Error("Unerwartete Antwort beim Laden der Clips");
  return antwort.clips.map(clipZeile).filter((z): z is ClipZeile => z !== null);
}

export interface AblageplatzAnfrage {
  mark_id: string;
  file_size: number;
  poster_size: number;
}
export interface Ablageplatz {
  upload_url: string;
  poster_upload_url: string;
  key: string;
  poster_key: string;
}
export function ablageplatzAnfragen(tenantId: string, anfrage: AblageplatzAnfrage): Promise<Ablageplatz> {
  return plattformAnfrage("POST", "/api/media/clip-upload/presign", tenantId, anfrage);
}

export interface MediathekZeile {
  media_id: string;
  name: string;
  warnings?: string[];
}
// `anfrage` carries the finalize body in its key order (mark_id, key, poster_key, width, …).
export function mediathekZeileAnlegen(tenantId: string, anfrage: Record<string, unknown>): Promise<MediathekZeile> {
  return plattformAnfrage("POST", "/api/media/clip-upload/finalize", tenantId, anfrage);
}

function textOderNull(wert: unknown): string | null {
  return typeof wert === "string" && wert.trim() !== "" ? wert : null;
}
function zahlOderNull(wert: unknown): number | null {
  return typeof wert === "number" && Number.isFinite(wert) ? wert : null;
}

export function clipZeile(zeile: unknown): ClipZeile | null {
  if (!zeile || typeof zeile !== "object" || Array.isArray(zeile)) return null;
  const z = zeile as Record<string, unknown>;
  if (typeof z.id !== "string" || z.id === "") return null;
  const name = typeof z.name === "string" ? z.name.trim() : "";
  return {
    media_id: z.id,
    name: name === "" ? "Clip" : name,
    public_url: sichereAdresse(textOderNull(z.public_url)),
    created_at: textOderNull(z.created_at),
    marketing_approved_at: textOderNull(z.marketing_approved_at),
    start_sec: zahlOderNull(z.start_sec),
    end_sec: zahlOderNull(z.end_sec),
    recipe: textOderNull(z.recipe),
    mark_id: textOderNull(z.mark_id),
  };
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function mediathekLink(ursprung: string, mediaId: string, reiter?: string): string {
  const basis = ursprung.replace(/\/+$/, "");
  const id = mediaId.trim().toLowerCase();
  if (!UUID.test(id)) return `${basis}/admin/media?type=video`;
  const anhang = reiter && reiter !== "uebersicht" ? `?tab=${reiter}` : "";
  return `${basis}/admin/media/${id}${anhang}`;
}

export async function mediathekOeffnen(mediaId: string, reiter?: string): Promise<void> {
  try {
    await aufrufen("im_browser_oeffnen", { url: mediathekLink(einstellungen().plattformUrsprung, mediaId, reiter) });
  } catch (e) {
    throw new Error("Nicht geöffnet: " + fehlerText(e));
  }
}

// Addresses from platform rows reach media elements only as https or as the app's asset scheme;
// anything else (http, file, javascript, data, relative text) counts as no address.
export function sichereAdresse(wert: unknown): string | null {
  if (typeof wert !== "string") return null;
  const text = wert.trim();
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === "https:" || url.protocol === "asset:" ? text : null;
}
