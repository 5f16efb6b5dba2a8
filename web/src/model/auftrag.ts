// From the flattened sequence to the render job `ClipAuftrag`: the cut form (simple pieces or a
// part sequence), depth-track pieces, coverage, the sound parts and the music placement. Native
// calls go through the `Aufruf` function the caller passes in (the page hands in its bridge).
import type { Aufruf, Bereich, FlachTeil, MaskeStufe, Spuren, Staerkewahl, Stuetzpunkt, TaktMethode } from "./typen";
import { ankerZeit, EPS_CLIP, einsDauer, musikBereich, eigeneBlendeAn } from "./spuren";
import { ohneZoom, punktBegrenzen, stueckPunkte, teilZoom } from "./kamera";
import { abdeckung, blendeBei, flachMachen, folgeDauer, teilStarts } from "./folge";
import { kanteImTakt } from "./fang";
import { MASKE_STANDARD, SCHAERFE_STANDARD } from "./effekte";
import type { Projekt } from "./projekt";

export type { Aufruf, Bereich } from "./typen";

export interface Kante {
  t: number;
  index: number;
  imTakt: boolean | null;
}

export interface RenderTeil {
  von: number;
  bis: number;
  tempo: number;
  uebergang: "hart" | "weich";
  zoom: Stuetzpunkt[];
  blende?: number;
  hintergrund?: number;
  stumm?: boolean;
  schaerfe?: number;
  nah?: boolean;
  maske?: MaskeStufe;
}

export interface Schnittform {
  start: number;
  end: number;
  stuecke: Bereich[] | null;
  zoom: Stuetzpunkt[] | null;
  folge: RenderTeil[] | null;
}

export interface OtonTeil {
  von: number;
  bis: number;
  ab: number;
  pegel: number;
  ein: number;
  aus: number;
}

export interface MusikLage {
  ab: number;
  bis: number;
  lied_ab: number;
}

export interface TaktAuftrag {
  start_sec: number;
  speed: number;
  method: TaktMethode;
}

export interface BlendeAuftrag {
  spur_pfad: string;
  breite: number;
  hoehe: number;
  fps: number;
  staerke_px: number;
  maske: MaskeStufe;
}

export interface ClipAuftrag {
  mark_id: string;
  media_id: string;
  quelle_pfad: string;
  start: number;
  end: number;
  original_ton: boolean;
  musik_pfad: string | null;
  musik_lautstaerke: number;
  blende: BlendeAuftrag | null;
  takt: TaktAuftrag | null;
  stuecke: Bereich[] | null;
  zoom: Stuetzpunkt[] | null;
  folge?: RenderTeil[];
  musik_lage?: MusikLage;
  o_ton?: OtonTeil[];
}

const runden4 = (x: number) => Math.round(x * 1e4) / 1e4;

export function kantenListe(folge: readonly FlachTeil[], schlaege: readonly number[] | null): Kante[] {
  return folge.slice(1).map((t, k) => {
    const i = k + 1;
    const r = schlaege ? kanteImTakt(folge, schlaege, i) : null;
    return { t: t.clipVon, index: i, imTakt: r ? r.imTakt : null };
  });
}

export function folgeBereich(folge: readonly FlachTeil[]): { start_sec: number; end_sec: number } | null {
  if (folge.length === 0) return null;
  return { start_sec: Math.min(...folge.map((t) => t.von)), end_sec: Math.max(...folge.map((t) => t.bis)) };
}

export function einfacheStuecke(folge: readonly FlachTeil[]): Bereich[] | null {
  if (folge.length === 0) return null;
  for (let i = 0; i < folge.length; i++) {
    const t = folge[i];
    if (t.tempo !== 1 || t.kamera.art === "folgt") return null;
    if (i > 0 && (t.uebergang === "weich" || t.von < folge[i - 1].bis - EPS_CLIP)) return null;
  }
  return folge.map((t) => ({ von: t.von, bis: t.bis }));
}

export function einfacherZoom(folge: readonly FlachTeil[]): Stuetzpunkt[] | null {
  const punkte: Stuetzpunkt[] = [];
  let versatz = 0;
  folge.forEach((t, i) => {
    for (const p of stueckPunkte(t, i === folge.length - 1)) punkte.push({ ...p, t: p.t + versatz });
    versatz += t.bis - t.von;
  });
  if (ohneZoom(punkte)) return null;
  return punkte.map((p) => ({ t: p.t, ...punktBegrenzen(p, 3) })).sort((a, b) => a.t - b.t);
}

const staerkeOderNull = (w: Staerkewahl | undefined | null) => (w && w.an ? w.staerke : 0);

export function auftragsForm(
  folge: readonly FlachTeil[],
  blende: Staerkewahl | null | undefined,
  schaerfe?: Staerkewahl | null,
  maske?: MaskeStufe | null,
): Schnittform | null {
  const bereich = folgeBereich(folge);
  if (!bereich) return null;
  const quellSchaerfe = schaerfe ?? SCHAERFE_STANDARD;
  const quellMaske = maske ?? MASKE_STANDARD;
  const b = (t: FlachTeil) => staerkeOderNull(t.fx?.blende ?? blende);
  const projektB = blende ? staerkeOderNull(blende) : 0;
  const blendeGemischt = !!blende && folge.some((t) => t.fx?.blende && b(t) !== projektB);
  const s = (t: FlachTeil) => {
    const w = t.fx?.nachschaerfen ?? quellSchaerfe;
    return w.an ? w.staerke : undefined;
  };
  const nah = (t: FlachTeil) => t.kamera.ziel === "gesicht" && teilZoom(t).some((p) => p.faktor > 1);
  const maskeGemischt = folge.some((t) => t.fx?.maske !== undefined && t.fx.maske !== quellMaske);
  const einfach =
    !blendeGemischt && !folge.some((t) => s(t) !== undefined || t.stumm || nah(t)) && !maskeGemischt
      ? einfacheStuecke(folge)
      : null;
  if (einfach) {
    return { start: folge[0].von, end: folge[folge.length - 1].bis, stuecke: einfach, zoom: einfacherZoom(folge), folge: null };
  }
  const teile = folge.map((t): RenderTeil => {
    const r: RenderTeil = { von: t.von, bis: t.bis, tempo: t.tempo, uebergang: t.uebergang === "weich" ? "weich" : "hart", zoom: teilZoom(t) };
    if (r.uebergang === "weich" && t.blende !== undefined) r.blende = t.blende;
    if (blendeGemischt) r.hintergrund = b(t);
    if (t.stumm) r.stumm = true;
    const st = s(t);
    if (st !== undefined) r.schaerfe = st;
    if (nah(t)) r.nah = true;
    if (maskeGemischt) r.maske = t.fx?.maske ?? quellMaske;
    return r;
  });
  return { start: bereich.start_sec, end: bereich.end_sec, stuecke: null, zoom: null, folge: teile };
}

export function spurStuecke(folge: readonly FlachTeil[]): { von: number; bis: number; tempo?: number }[] {
  return folge.map((t) => (t.tempo === 1 ? { von: t.von, bis: t.bis } : { von: t.von, bis: t.bis, tempo: t.tempo }));
}

export function clipBlenden(d: number): { ein: number; aus: number } {
  return { ein: Math.min(0.4, d / 6), aus: Math.min(0.8, d / 4) };
}

export function otonAuftrag(sp: Spuren): OtonTeil[] {
  return sp.oton.map((o) => {
    const h = (o.bis - o.von) / 2;
    return {
      von: o.von,
      bis: o.bis,
      ab: runden4(ankerZeit(sp.eins, o)),
      pegel: o.pegel,
      ein: Math.min(o.anfang === "weich" ? 0.5 : 0.005, h),
      aus: Math.min(o.ende === "weich" ? 0.5 : 0.005, h),
    };
  });
}

export interface UntenTon {
  von: number;
  bis: number;
  ab: number;
  ein: number;
  aus: number;
}

const nahe = (a: number, b: number) => Math.abs(a - b) < 1e-6;

/** The sound of what lies below silent overlays, on the clip. */
export function untenTon(sp: Spuren, folge: readonly FlachTeil[]): UntenTon[] {
  if (!folge.some((t) => t.stumm)) return [];
  const unten = flachMachen({ ...sp, oben: sp.oben.filter((o) => o.ton !== "unten") });
  const starts = teilStarts(folge);
  const untenStarts = teilStarts(unten);
  const raus: UntenTon[] = [];
  folge.forEach((d, di) => {
    if (!d.stumm) return;
    const m = starts[di];
    const g = m + (d.bis - d.von) / d.tempo;
    unten.forEach((w, wi) => {
      if (w.tempo !== 1) return;
      const v = untenStarts[wi];
      const z = v + (w.bis - w.von);
      const A = Math.max(m, v);
      const N = Math.min(g, z);
      if (N - A <= 0.001) return;
      const ein = nahe(A, m) ? blendeBei(folge, di) : nahe(A, v) ? blendeBei(unten, wi) : 0;
      const aus = nahe(N, g) ? blendeBei(folge, di + 1) : nahe(N, z) ? blendeBei(unten, wi + 1) : 0;
      raus.push({ von: w.von + (A - v), bis: w.von + (N - v), ab: A, ein, aus });
    });
  });
  return raus;
}

export function untenTonAuftrag(sp: Spuren, folge: readonly FlachTeil[], gewollt: boolean): OtonTeil[] {
  if (!gewollt) return [];
  const D = folgeDauer(folge);
  const F = clipBlenden(D);
  return untenTon(sp, folge).map((u) => {
    const h = (u.bis - u.von) / 2;
    let ein = u.ein || 0.005;
    if (u.ab < 0.001) ein = Math.max(ein, F.ein);
    let aus = u.aus || 0.005;
    if (Math.abs(u.ab + (u.bis - u.von) - D) <= 0.001) aus = Math.max(aus, F.aus);
    return { von: runden4(u.von), bis: runden4(u.bis), ab: runden4(u.ab), pegel: 1, ein: Math.min(ein, h), aus: Math.min(aus, h) };
  });
}

export function musikLageBauen(sp: Spuren, taktgenau: boolean): MusikLage | null {
  const r = musikBereich(sp);
  const T = einsDauer(sp);
  const l = taktgenau ? 0 : sp.musik.liedAb;
  if (r.ab <= 1e-4 && r.bis >= T - 1e-4 && l <= 1e-4) return null;
  return { ab: runden4(r.ab), bis: runden4(r.bis), lied_ab: runden4(l) };
}

// ---- building the job ----

export interface TaktPlan {
  start_sec: number;
  speed: number;
  method: TaktMethode;
}

/** The sound settings the job reads (the sound panel's report). */
export interface Mischung {
  originalTon: boolean;
  /** The chosen title (a backend `MusikTitel` or a local one): only its id, name and address are read. */
  titel: { id: string; name?: string; public_url: string } | null;
  pegel: number;
  plan: TaktPlan | null;
  fehler?: string | null;
}

export interface AuftragEingabe {
  projekt: Projekt;
  /** The camera step: the flattening of the tracks with planned cameras. Required when a piece
   * follows the pair (`KAMERA_PLANUNG_FEHLT` otherwise). */
  kameraFolge?: (p: Projekt) => FlachTeil[] | Promise<FlachTeil[]>;
  mischung: Mischung;
  quellePfad: string;
  quelleSchaerfe?: Staerkewahl | null;
  quelleMaske?: MaskeStufe | null;
  /** Status text while a step runs, null when it is over. */
  melden?: (text: string | null) => void;
}

/** What the export sheet keeps of a render for the later upload. */
export interface UploadDaten {
  originalTon: boolean;
  musik: { media_id: string; volume: number; start_sec?: number; speed?: number; method?: TaktMethode } | null;
  blende: { blur_px: number } | null;
  segments: { start_sec: number; end_sec: number }[];
}

interface ClipSpur {
  spur_pfad: string;
  breite: number;
  hoehe: number;
  fps: number;
}

export const LEERE_FOLGE = "Die Clip-Folge ist leer — es gibt nichts zu erzeugen.";
export const TAKT_FEHLT = "Der Takt ist noch nicht gemessen.";

export function kameraPlanNoetig(sp: Spuren): boolean {
  return (
    [...sp.eins, ...sp.oben].some((s) => s.kamera.art === "folgt") || sp.eins.some((s, i) => i > 0 && s.uebergang === "zoom")
  );
}

export const KAMERA_PLANUNG_FEHLT =
  "Clip-Auftrag: Ein Stück folgt dem Paar, aber die Kamera-Planung wurde nicht mitgegeben.";

export async function auftragBauen(e: AuftragEingabe, aufruf: Aufruf): Promise<{ auftrag: ClipAuftrag; ablage: UploadDaten }> {
  const { projekt, mischung } = e;
  const spuren = projekt.spuren;
  const melden = e.melden ?? (() => {});
  const blendeGewollt = projekt.blende.an || eigeneBlendeAn(spuren);

  let folge = projekt.folge;
  if (kameraPlanNoetig(spuren)) {
    if (!e.kameraFolge) throw new Error(KAMERA_PLANUNG_FEHLT);
    melden("Kamera sucht das Paar …");
    folge = await e.kameraFolge(projekt);
    melden(null);
  }

  const form = auftragsForm(folge, projekt.blende, e.quelleSchaerfe, e.quelleMaske);
  if (!form) throw new Error(LEERE_FOLGE);

  let musikPfad: string | null = null;
  if (mischung.titel) {
    melden("Musik wird geholt …");
    const q = await aufruf<{ pfad: string }>("musik_laden", { mediaId: mischung.titel.id, url: mischung.titel.public_url });
    musikPfad = q.pfad;
    melden(null);
  }

  let takt: TaktAuftrag | null = null;
  if (projekt.ton.taktgenau && mischung.titel) {
    if (!mischung.plan) throw new Error(mischung.fehler || TAKT_FEHLT);
    takt = { start_sec: mischung.plan.start_sec, speed: mischung.plan.speed, method: mischung.plan.method };
  }

  const musikLage = mischung.titel ? musikLageBauen(spuren, takt !== null) : null;
  const oTon = [...otonAuftrag(spuren), ...untenTonAuftrag(spuren, folge, mischung.originalTon && !takt)];

  let blende: BlendeAuftrag | null = null;
  if (blendeGewollt) {
    const s = await aufruf<ClipSpur>("spur_clip_bereitstellen", {
      mediaId: projekt.media_id,
      markId: projekt.mark_id,
      stuecke: spurStuecke(projekt.folge),
    });
    blende = {
      spur_pfad: s.spur_pfad,
      breite: s.breite,
      hoehe: s.hoehe,
      fps: s.fps,
      staerke_px: projekt.blende.staerke,
      maske: e.quelleMaske ?? MASKE_STANDARD,
    };
  }

  const auftrag: ClipAuftrag = {
    mark_id: projekt.mark_id,
    media_id: projekt.media_id,
    quelle_pfad: e.quellePfad,
    start: form.start,
    end: form.end,
    original_ton: mischung.originalTon,
    musik_pfad: musikPfad,
    musik_lautstaerke: mischung.pegel,
    blende,
    takt,
    stuecke: form.stuecke,
    zoom: form.zoom,
  };
  if (form.folge) auftrag.folge = form.folge;
  if (musikLage) auftrag.musik_lage = musikLage;
  if (oTon.length) auftrag.o_ton = oTon;

  const ablage: UploadDaten = {
    originalTon: mischung.originalTon,
    musik: mischung.titel ? { media_id: mischung.titel.id, volume: mischung.pegel, ...(takt ?? {}) } : null,
    blende: blende ? { blur_px: blende.staerke_px } : null,
    segments: abdeckung(projekt.folge).map((b) => ({ start_sec: b.von, end_sec: b.bis })),
  };
  return { auftrag, ablage };
}

