// The export sheet's work without the screen: render through `clip_erzeugen` with progress, upload
// in five steps (poster, pre-signed targets, clip, poster, media-library row), the default title,
// the progress line, and the texts about the clips already on the platform.
import { aufrufen, gleicheMarkId, mitFortschritt, abonnieren, fehlerText } from "../../zugang/nativ";
import { ablageplatzAnfragen, mediathekZeileAnlegen, type ClipZeile, type Markierung, type MediathekZeile } from "../../zugang/plattform";
import { CLIENT_VERSION } from "../../einstellungen";
import { minSek, sekundenText, type ClipAuftrag, type FlachTeil, type UploadDaten } from "../../model";

export const RENDERER = CLIENT_VERSION;

export interface ClipErgebnis {
  mark_id: string;
  pfad: string;
  groesse: number;
  dauer: number;
  breite: number;
  hoehe: number;
  encoder: string;
  maske_zweifel?: { von: number; bis: number }[];
  /** Why the person masks the job asked for were not computed. */
  maske_fehler?: string;
}

// ---- render ---------------------------------------------------------------------------------------

export function clipRechnen(auftrag: ClipAuftrag, onFortschritt?: (anteil: number, text: string | null) => void): Promise<ClipErgebnis> {
  return mitFortschritt<ClipErgebnis, { mark_id?: unknown; anteil?: unknown; text?: unknown }>(
    "clip-fortschritt",
    gleicheMarkId(auftrag.mark_id),
    onFortschritt && ((p) => onFortschritt(typeof p.anteil === "number" ? p.anteil : 0, typeof p.text === "string" && p.text !== "" ? p.text : null)),
    () => aufrufen<ClipErgebnis>("clip_erzeugen", { auftrag }),
  );
}

// ---- upload -------------------------------------------------------------------------------------

export type HochladenSchritt = "poster" | "presign" | "clip" | "poster-upload" | "finalize";
export const SCHRITT_TEXTE: Record<HochladenSchritt, string> = {
  poster: "Poster …",
  presign: "Ablageplatz anfragen …",
  clip: "Clip hochladen …",
  "poster-upload": "Poster hochladen …",
  finalize: "Mediathek-Zeile anlegen …",
};

export const UPLOAD_ROUTEN_FEHLEN =
  "Die Upload-Routen fehlen noch in Tarvelo (clip-upload/presign) — Auftrag liegt im Takt-Eingang von tarvelo_base.";

export const hochladenFehlerText = (text: string): string => (text.includes("HTTP 404") ? UPLOAD_ROUTEN_FEHLEN : text);

export interface HochladenAnfrage extends UploadDaten {
  tenantId: string;
  markId: string;
  pfad: string;
  dauer: number;
  groesse: number;
  breite: number;
  hoehe: number;
  renderer: string;
  titel: string | null;
}

/** The finalize body in the platform's key order. */
export function finalizeKoerper(a: HochladenAnfrage, ziel: { key: string; poster_key: string }): Record<string, unknown> {
  const koerper: Record<string, unknown> = {
    mark_id: a.markId,
    key: ziel.key,
    poster_key: ziel.poster_key,
    width: a.breite,
    height: a.hoehe,
    duration: Math.round(a.dauer * 100) / 100,
    size: a.groesse,
    keep_original_audio: a.originalTon,
    music: a.musik,
    focus: a.blende ? { blur_px: a.blende.blur_px, variant: "tiefe" } : null,
    renderer: a.renderer,
  };
  if (a.segments) koerper.segments = a.segments;
  if (a.titel) koerper.title = a.titel;
  return koerper;
}

export async function clipHochladen(
  a: HochladenAnfrage, onSchritt: (schritt: HochladenSchritt, anteil: number) => void,
): Promise<MediathekZeile> {
  onSchritt("poster", 0);
  const poster = await aufrufen<string>("poster_erzeugen", { clipPfad: a.pfad, dauer: a.dauer });
  let posterGroesse = 0;
  try {
    posterGroesse = await aufrufen<number>("datei_groesse", { pfad: poster });
  } catch {
    posterGroesse = 0;
  }
  onSchritt("presign", 0);
  const ziel = await ablageplatzAnfragen(a.tenantId, { mark_id: a.markId, file_size: a.groesse, poster_size: posterGroesse });
  const abo = abonnieren<{ schluessel?: unknown; geladen?: unknown; gesamt?: unknown }>("hochladen-fortschritt", (p) => {
    if (!p || typeof p !== "object") return;
    const geladen = typeof p.geladen === "number" ? p.geladen : 0;
    const gesamt = typeof p.gesamt === "number" ? p.gesamt : 0;
    onSchritt(p.schluessel === "clip" ? "clip" : "poster-upload", gesamt > 0 ? geladen / gesamt : 0);
  });
  try {
    await abo.bereit;
    onSchritt("clip", 0);
    await aufrufen("datei_hochladen", { pfad: a.pfad, url: ziel.upload_url, contentType: "video/mp4", schluessel: "clip" });
    onSchritt("poster-upload", 0);
    await aufrufen("datei_hochladen", { pfad: poster, url: ziel.poster_upload_url, contentType: "image/jpeg", schluessel: "poster" });
  } finally {
    abo.beenden();
  }
  onSchritt("finalize", 0);
  return mediathekZeileAnlegen(a.tenantId, finalizeKoerper(a, ziel));
}

// ---- title --------------------------------------------------------------------------------------

export function standardTitel(quelleName: string, folge: readonly FlachTeil[], markStart: number | null | undefined): string {
  const name = quelleName.trim() || "Clip";
  const t = folge.length > 0 ? Math.min(...folge.map((f) => f.von)) : (markStart ?? 0);
  return `${name} · Ausschnitt ab ${minSek(Math.max(0, Number.isFinite(t) ? t : 0))}`;
}

// ---- progress line ------------------------------------------------------------------------------

export type RenderZustand =
  | { art: "bereit" }
  | { art: "laeuft"; anteil: number; start: number; schritt: "spur" | "render"; text: string | null }
  | { art: "fertig"; ergebnis: ClipErgebnis; sekunden: number }
  | { art: "fehler"; text: string };

export interface FortschrittsZeile {
  text: string;
  anteil: number | null; // null: indeterminate bar
}

export function fortschrittsZeile(
  z: Extract<RenderZustand, { art: "laeuft" }>, bloecke: { fertig: number; gesamt: number } | null,
): FortschrittsZeile {
  const bar = (a: number) => (a > 0 ? a : null);
  if (z.schritt === "render" && z.text) return { text: z.text, anteil: bar(z.anteil) };
  if (z.text) return { text: z.text, anteil: null };
  if (z.schritt === "spur") {
    if (bloecke && bloecke.gesamt > 0) {
      return { text: `Schärfe-Spur · ${bloecke.fertig} von ${bloecke.gesamt} Blöcken`, anteil: bar(bloecke.fertig / bloecke.gesamt) };
    }
    return { text: "Schärfe-Spur …", anteil: null };
  }
  return { text: "Schneiden …", anteil: bar(z.anteil) };
}

/** What the file lacks of the job, why, and what it has instead; null when it has everything. */
export const fehltText = (e: ClipErgebnis): string | null =>
  e.maske_fehler ? `Maske nicht gerechnet: ${e.maske_fehler} — die Unschärfe folgt nur der Schärfe-Spur` : null;

export const encoderText = (encoder: string): string =>
  encoder === "h264_videotoolbox" || encoder === "h264_vaapi" ? "Hardware" : "Software";

// ---- clips on the platform ----------------------------------------------------------------------

export const REZEPTE: Record<string, string> = {
  roh: "Original-Ton", sprache: "Sprache mit Musik", demo: "Musik", still: "stumm", sprache_musik: "Sprache + Musik",
};
export const rezeptLabel = (r: string | null | undefined): string | null => (r ? (REZEPTE[r] ?? r) : null);

const zwei = (n: number) => String(n).padStart(2, "0");
/** "DD.MM.YYYY, HH:MM" in local time, or null when the text is no date. */
export function datumText(iso: string | null | undefined): string | null {
  if (!iso) return null;
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return null;
  return `${zwei(d.getDate())}.${zwei(d.getMonth() + 1)}.${d.getFullYear()}, ${zwei(d.getHours())}:${zwei(d.getMinutes())}`;
}

const neuesteZuerst = (a: ClipZeile, b: ClipZeile) => {
  const x = a.created_at ?? "";
  const y = b.created_at ?? "";
  return x < y ? 1 : x > y ? -1 : 0;
};
export const clipsSortiert = (clips: readonly ClipZeile[]): ClipZeile[] => [...clips].sort(neuesteZuerst);

/** The mark a platform clip was made from, or none. */
export function herkunft(clip: ClipZeile, marks: readonly Markierung[]): Markierung | null {
  return marks.find((m) => m.clip_media_id === clip.media_id) ?? (clip.mark_id ? (marks.find((m) => m.id === clip.mark_id) ?? null) : null);
}

export function herkunftText(clip: ClipZeile, marks: readonly Markierung[], offenId: string): string | null {
  const m = herkunft(clip, marks);
  if (!m) return null;
  return m.id === offenId ? "aus dieser Markierung" : `aus Markierung ${marks.indexOf(m) + 1}`;
}

export function clipsDerMarkierung(mark: Markierung, clips: readonly ClipZeile[]): ClipZeile[] {
  return clipsSortiert(clips.filter((c) => (mark.clip_media_id !== null && c.media_id === mark.clip_media_id) || c.mark_id === mark.id));
}

export function hochladenWarnung(mark: Markierung, clips: readonly ClipZeile[] | null): string | null {
  if (clips) {
    const eigene = clipsDerMarkierung(mark, clips);
    if (eigene.length === 0) return null;
    const c = eigene[0];
    const datum = datumText(c.created_at);
    const name = `„${c.name}"` + (datum ? ` vom ${datum}` : "");
    return eigene.length === 1
      ? `Hochladen legt einen zweiten Clip an, der alte bleibt in der Mediathek (${name}).`
      : `Hochladen legt einen weiteren Clip an, die ${eigene.length} vorhandenen bleiben in der Mediathek (zuletzt ${name}).`;
  }
  return mark.clip_media_id
    ? "Diese Markierung hat schon einen Clip in der Mediathek — Hochladen legt einen zweiten an, der alte bleibt."
    : null;
}

export function detailZeile(clip: ClipZeile, marks: readonly Markierung[], offenId: string): string {
  const teile: (string | null)[] = [datumText(clip.created_at)];
  if (clip.start_sec !== null && clip.end_sec !== null) {
    teile.push(`${minSek(clip.start_sec)}–${minSek(clip.end_sec)} (${sekundenText(clip.end_sec - clip.start_sec)})`);
  }
  teile.push(rezeptLabel(clip.recipe), herkunftText(clip, marks, offenId));
  return teile.filter((t): t is string => !!t).join(" · ");
}

// ---- the clip list with its request counter --------------------------------------------------------

export interface ClipListeZustand {
  clips: ClipZeile[] | null;
  laedt: boolean;
  fehler: string | null;
}

/** Loads the source's clips; only the latest request's answer counts, none after `beenden`. */
export class ClipListe {
  zustand: ClipListeZustand = { clips: null, laedt: false, fehler: null };
  private nummer = 0;
  private beendet = false;

  constructor(private laden: () => Promise<ClipZeile[]>, private onAendern: (z: ClipListeZustand) => void) {}

  private setzen(z: ClipListeZustand) {
    this.zustand = z;
    if (!this.beendet) this.onAendern(z);
  }

  async neuLaden(): Promise<void> {
    const meine = ++this.nummer;
    this.setzen({ ...this.zustand, laedt: true, fehler: null });
    try {
      const clips = await this.laden();
      if (meine !== this.nummer || this.beendet) return;
      this.setzen({ clips: clipsSortiert(clips), laedt: false, fehler: null });
    } catch (e) {
      if (meine !== this.nummer || this.beendet) return;
      this.setzen({ ...this.zustand, laedt: false, fehler: fehlerText(e) });
    }
  }

  beenden(): void {
    this.beendet = true;
  }
}
