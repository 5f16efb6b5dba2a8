// The controller's state: the snapshot the screen reads (`WerkstattZustand`) with its parts, the
// records the player and the screen hand over, the constants and the texts, and the state a new
// controller starts with. Times are seconds of the source unless a name says otherwise.
import type { Mandant } from "../../zugang/backend";
import type { Markierung } from "../../zugang/plattform";
import type { Eintrag, MarksSpeicher } from "../../mediathek/lokal";
import type { Aufruf, Bereich, GesichterDatei, Projekt, QuelleEffekte, RahmenDatei, Suche, Wahl } from "../../model";
import { layoutLesen, type Layout } from "../layout";
import type { Fensterspeicher } from "../../tiefe/fensterspeicher";
import { NACHARBEIT_LEER, type Nacharbeit, type SpurQuelleStand } from "../../tiefe/typen";

export type { Bereich };

// ---- constants ----
export const STANDARD_FPS = 30;
export const AUTOSAVE_MS = 400;
export const UNDO_TIEFE = 50;
export const MARK_AENDERUNG_S = 0.002;
export const KUERZESTE_MARK_S = 0.04;
export const MARK_STANDARD_S = 15;
export const MARK_RAND_S = 0.5;
export const SCHLAG_FANG_S = 0.12;
/** A still playhead that moved recomputes the sharpening comparison after this pause. */
export const VERGLEICH_RUHE_MS = 250;
/** The depth track is asked for the blocks at the playhead once it has stood still this long. */
export const VORRANG_RUHE_MS = 500;

export const TEXTE = {
  nichtsZurueck: "Nichts mehr zurückzunehmen.",
  keinStueckTeilen: "Der Abspielkopf steht in keinem Stück des Clips — dort gibt es nichts zu teilen.",
  keinStueckPunkt: "Der Abspielkopf steht in keinem Stück des Clips — Stützpunkte gehören zu einem Stück.",
  letztesStueck: "Das letzte Stück von Spur 1 bleibt — ein Clip braucht eins.",
  taktMisst: "Takt der Quelle wird gemessen …",
  quelleNichtDa: "Die Quelle ist noch nicht geladen.",
} as const;

// ---- state ----
export type QuellZustand =
  | { art: "laedt"; geladen: number; gesamt: number | null }
  | { art: "bereit"; url: string; pfad: string; groesse: number; ton: boolean; breite: number | null; hoehe: number | null }
  | { art: "fehler"; text: string };

export interface TaktMessung {
  beats: number[];
  downbeats: number[];
  measured_range?: { start_sec: number; end_sec: number };
  dauer_ms?: number;
  engine?: string;
}

export type TaktZustand =
  | { art: "misst"; text: string }
  | { art: "fertig"; messung: TaktMessung }
  | { art: "fehler"; text: string };

/** The source's depth track: its status, its block cache, and the hint text while it is set up. */
export interface SchaerfeSpur {
  stand: SpurQuelleStand | null;
  fehler: string | null;
  hinweis: string | null;
  fenster: Fensterspeicher | null;
}

export const SPUR_LEER: SchaerfeSpur = { stand: null, fehler: null, hinweis: null, fenster: null };

export type Ansicht = "clip" | "quelle";

/** The camera planner's inputs: the person-box and face files of the source and their searches. */
export interface KameraZustand {
  rahmen: RahmenDatei | null;
  gesichter: GesichterDatei | null;
  paar: Suche;
  gesicht: Suche;
  probe: number | null; // a share slider being dragged: replaces the piece's share for the status
}

export const KEINE_SUCHE: Suche = { laeuft: false, fehler: null, fortschritt: null };
export const KAMERA_LEER: KameraZustand = { rahmen: null, gesichter: null, paar: KEINE_SUCHE, gesicht: KEINE_SUCHE, probe: null };

export interface WerkstattZustand {
  mandant: Mandant | null;
  eintrag: Eintrag;
  quelle: QuellZustand;
  dauer: number;
  kopf: number;
  spielt: boolean;
  fps: number;
  fpsBekannt: boolean; // the probe told the rate; otherwise playback measures it
  marks: Markierung[];
  offeneMarkId: string | null;
  neuerBereich: Bereich | null;
  projekt: Projekt | null;
  projektLaedt: boolean;
  wahl: Wahl | null;
  ansicht: Ansicht;
  quellWahl: Bereich | null;
  uhr: number | null;
  teilIndex: number;
  undoTiefe: number;
  meldung: string | null;
  effekte: QuelleEffekte | null;
  clipErgebnisse: Record<string, unknown>;
  vorschauClip: { url: string; titel: string } | null;
  tonEinstellungen: unknown;
  gesperrt: boolean;
  marksSpeichern: boolean;
  takt: TaktZustand;
  schlaege: number[];
  schaerfeSpur: SchaerfeSpur;
  /** The depth-track rework: range, range start, focus question, running recomputes, results. */
  nacharbeit: Nacharbeit;
  /** A blur strength being dragged: the preview shows it before the effects document is written. */
  blendeProbe: number | null;
  kamera: KameraZustand;
  tonAn: boolean;
  metronom: boolean;
  /** Where the played sound comes from (set by the preview sound); the videos sound only for "video". */
  tonQuelle?: "stumm" | "probe" | "video";
  filmstreifen: string[];
  vergleich: Vergleich | null;
  layout: Layout;
}

// The sharpening comparison: a still at `zeit` before and after sharpening with `staerke`.
export interface Vergleich {
  zeit: number;
  staerke: number;
  rechnet: boolean;
  bild: { daten: unknown; staerke: number; zeit: number } | null;
  fehler: string | null;
}

// What the player reports back (see `spielerMelden`).
export interface SpielerMeldung {
  kopf?: number;
  spielt?: boolean;
  dauer?: number;
  fps?: number;
  uhr?: number | null;
  teilIndex?: number;
  ansicht?: Ansicht;
  filmstreifen?: string[];
}

// What the player tells the preview sound (see `tonMelden`): every painted front frame with its
// source time (and, while a seek of the controller's own runs, the clip time it goes to), and the
// end of each seek of the front video.
export type TonSignal = { art: "bild"; quellZeit: number; gnadeUhr: number | null } | { art: "spulen"; quellZeit: number };

// The preview sound's hooks on the controller (see `tonHakenSetzen`): it takes the M and K keys over
// (retries, missing audio) and hears the player's frames and seeks.
export interface TonHaken {
  tonTaste(): boolean;
  metronomTaste(): string | null;
  melden(m: TonSignal): void;
}

// The player as the controller drives it (implemented by the screen's `Spielfuehrung`).
export interface SpielerSteuerung {
  abspielenPause(): void;
  pause(): void;
  bildSchritt(richtung: 1 | -1): void;
  clipSuchen(t: number, rasten?: boolean): void;
  quelleSuchen(t: number): void;
  ansichtSetzen(a: Ansicht): void;
  /** Empties the hand-over log (a new listening starts). */
  protokollLeeren(): void;
}

export interface Uhrwerk {
  planen(f: () => void, ms: number): unknown;
  abbrechen(h: unknown): void;
}

export interface SteuerungOptionen {
  mandant: Mandant | null;
  eintrag: Eintrag;
  marksAnfang: Markierung[];
  zurueck?: (marks: Markierung[]) => void;
  uhrwerk?: Uhrwerk;
  speicher?: MarksSpeicher;
  aufruf?: Aufruf;
  jetzt?: () => Date;
}

export interface ZentrumZug {
  w: Wahl;
  t: number;
  faktor: number;
  x: number;
  y: number;
}

export type LegeArt = "darueber" | "gleich" | "eins" | "oton";

/** The state of a new controller: the source loading, the first mark open, nothing measured yet. */
export function anfangsZustand(o: SteuerungOptionen, marks: Markierung[]): WerkstattZustand {
  return {
    mandant: o.mandant,
    eintrag: o.eintrag,
    quelle: { art: "laedt", geladen: 0, gesamt: null },
    dauer: o.eintrag.duration_seconds ?? 0,
    kopf: 0,
    spielt: false,
    fps: STANDARD_FPS,
    fpsBekannt: false,
    marks,
    offeneMarkId: marks[0]?.id ?? null,
    neuerBereich: null,
    projekt: null,
    projektLaedt: false,
    wahl: null,
    ansicht: "clip",
    quellWahl: null,
    uhr: null,
    teilIndex: 0,
    undoTiefe: 0,
    meldung: null,
    effekte: null,
    clipErgebnisse: {},
    vorschauClip: null,
    tonEinstellungen: null,
    gesperrt: false,
    marksSpeichern: false,
    takt: { art: "misst", text: TEXTE.taktMisst },
    schlaege: [],
    schaerfeSpur: SPUR_LEER,
    nacharbeit: NACHARBEIT_LEER,
    blendeProbe: null,
    kamera: KAMERA_LEER,
    tonAn: true,
    metronom: false,
    filmstreifen: [],
    vergleich: null,
    layout: layoutLesen(),
  };
}
