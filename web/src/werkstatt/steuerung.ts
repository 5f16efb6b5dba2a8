// The editor's controller: the one place where the workshop's state changes, native calls start
// and their answers come back. Plain TypeScript, no React; the screen's components only read the
// state and call the commands below.
//
// Reading the state
//   const s = new Steuerung({ mandant, eintrag, marksAnfang, zurueck });
//   s.zustand            the current `WerkstattZustand` (an immutable snapshot; a new object
//                        after every change, so `===` tells whether anything changed)
//   s.abonnieren(f)      f() after every change; returns the unsubscribe function
//   useWerkstatt(s)      (in `useWerkstatt.ts`) the React hook over the two above
//   Derived values in the snapshot: `projekt.spuren` (tracks), `projekt.folge` (flattened
//   sequence), `wahl` (selection), `kopf` (playhead: source time of the front video), `uhr`
//   (clip clock in the clip view), `teilIndex`, `ansicht`, `quellWahl`, `schlaege` (source
//   beats), `filmstreifen` (thumbnail data URLs of the source), `gesperrt` (an export runs).
//
// Commands (every edit ends in `spurenAendern`, the one edit routine: undo, autosave, alignment)
//   spurenAendern(spuren, final, undo?, wahl?)   timeline drags pass final=false until release
//   projektAendern(f)     changes outside the tracks (sound, level, blur): saved, no undo step
//   zurueck()  waehlen(w)  teilen(ohneRasten)  loeschen()  schieben(richtung)  doppeln()
//   auswahlLegen(art)  ersetzen()  anfangEnde("I"|"O")  punktSetzen(werte?)  punktEntfernen()
//   zentrumBeginnen() zentrumBewegen(zug, dx, dy, b, h) zentrumEnde()   the view-centre drag on the player
//   musikEntfernen()  musikAblegen(titel, t, plan)  musikFestUebernehmen(plan)
//   markOeffnen(id)  markNeu(von?, bis?)  ganzesVideo()  markUmbenennen(id, titel)  markLoeschen(id)
//   markAngleichen()  quellWahlSetzen(b)  neuerBereichSetzen(b)
//   blendeVorgabe(w)  schaerfeVorgabe(w)  maskeVorgabe(m)
//   exportLaeuftSetzen(b)  clipErgebnisSetzen(markId, r)  vorschauClipSetzen(v)  clipMediaIdSetzen(markId, id)
//   tonEinstellungenSetzen(x)  layoutSetzen(teil)  meldungSetzen(text|null)  vergleichSetzen(staerke|null)
//   Player: abspielenPause()  pause()  bildSchritt(±1)  springen("sekunde-"|"sekunde+"|"anfang"|"ende")
//           clipSuchen(t, rasten?)  quelleSuchen(t)  ansichtWechseln()  — delegated to the player
//           attached with `spielerSetzen` (the screen's `Spielfuehrung`); it reports back through
//           `spielerMelden`.
//   sichern()   writes a pending autosave now (page hide, close handshake)
//   schliessen()   leaving the screen: writes what is pending, ends every subscription, returns the marks
//
// Every asynchronous start belongs to the source and mark it was started for; its late answer is
// dropped when either has changed since (`quellGen`, `markGen`).
import type { Mandant } from "../zugang/backend";
import type { Markierung, NeueMarkierung } from "../zugang/plattform";
import { marksSortieren, marksSpeicher, quelleLaden, type Eintrag, type MarksSpeicher } from "../mediathek/lokal";
import { abonnieren, aufrufen, fehlerText, type Abo } from "../zugang/nativ";
import { convertFileSrc } from "../bruecke";
import {
  ankerBei, begrenzen, bildBei, bildMitte, bildZuSekunden, doppeln, effekteAblegen, effekteAbgleichen, effekteHolen,
  einsDauer, einsEinfuegenBei, einsKante, einsTeilen, einsVerschieben, entfernen, folgeDauer, kameraBei, mitSpuren,
  musikFestlegen, naechsterWert, obenAnlegen, obenGleichAnlegen, obenKante, obenTeilen,
  obenVerschieben, otonAnlegen, otonTeilen, otonVerschieben, projektLesen, projektNeu, projektZumSpeichern,
  punktEntfernen, punktSetzen, punkteOrdnen, quelleZuClip, stueckZuWahl, teilenBei, wahlGibtEs, ankerZeit,
  einsStarts, hoechsterZoom, deckt, einsNachbarn, geplanteFolge, gesichtBereiche, kameraDateienHolen, kameraPunkte, kameraStatus,
  paarBereiche, type FlachTeil, type GesichterDatei, type KameraStatus, type RahmenDatei, type Suche,
  type Aufruf, type MaskeStufe, type MusikPlan, type Projekt, type QuelleEffekte, type Spuren,
  type Staerkewahl, type Stuetzpunkt, type Wahl,
} from "../model";
import { musikEntfernen, planFestmachen } from "../musik/ablegen";
import { mitKameraProbe } from "./vorschauEingaben";
import { layoutLesen, layoutSchreiben, type Layout } from "./layout";
import { Fensterspeicher } from "../tiefe/fensterspeicher";
import { NACHARBEIT_LEER, type Nacharbeit, type SpurQuelleStand } from "../tiefe/typen";

// ---- constants ----
export const STANDARD_FPS = 30;
export const AUTOSAVE_MS = 400;
export const UNDO_TIEFE = 50;
export const MARK_AENDERUNG = 0.002;
export const KUERZESTE_MARK = 0.04;
export const MARK_STANDARD = 15;
export const MARK_RAND = 0.5;
export const SCHLAG_FANG = 0.12;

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

export interface Bereich {
  von: number;
  bis: number;
}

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

const SPUR_LEER: SchaerfeSpur = { stand: null, fehler: null, hinweis: null, fenster: null };

export type Ansicht = "clip" | "quelle";

/** The camera planner's inputs: the person-box and face files of the source and their searches. */
export interface KameraZustand {
  rahmen: RahmenDatei | null;
  gesichter: GesichterDatei | null;
  paar: Suche;
  gesicht: Suche;
  probe: number | null; // a share slider being dragged: replaces the piece's share for the status
}

const KEINE_SUCHE: Suche = { laeuft: false, fehler: null, fortschritt: null };
const KAMERA_LEER: KameraZustand = { rahmen: null, gesichter: null, paar: KEINE_SUCHE, gesicht: KEINE_SUCHE, probe: null };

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

// The preview sound's hooks on the controller (see `tonHakenSetzen`).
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

const fensterUhr: Uhrwerk = {
  planen: (f, ms) => setTimeout(f, ms),
  abbrechen: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const standardAufruf: Aufruf = (befehl, args) => aufrufen(befehl, args);

export interface ZentrumZug {
  w: Wahl;
  t: number;
  faktor: number;
  x: number;
  y: number;
}

export type LegeArt = "darueber" | "gleich" | "eins" | "oton";

/** The cause of a failed probe in one line: the last line of ffprobe's text without the file name. */
export function probeGrund(text: string): string {
  const zeilen = text.split("\n").map((z) => z.trim()).filter(Boolean);
  const letzte = zeilen.at(-1) ?? text;
  return letzte.replace(/^ffprobe:\s*/, "").replace(/^(file:)?\/[^:]*:\s*/, "");
}

export function marksReihenfolge(marks: readonly Markierung[]): Markierung[] {
  return [...marks].sort(
    (a, b) =>
      a.sort_order - b.sort_order || (a.created_at ?? "").localeCompare(b.created_at ?? "") || a.start_sec - b.start_sec,
  );
}

export function bereichWeicht(a: Bereich, b: Bereich, tol = MARK_AENDERUNG): boolean {
  return Math.abs(a.von - b.von) >= tol || Math.abs(a.bis - b.bis) >= tol;
}

export function folgeBereich(p: Projekt): Bereich | null {
  if (p.folge.length === 0) return null;
  const von = Math.min(...p.folge.map((t) => t.von));
  const bis = Math.max(...p.folge.map((t) => t.bis));
  return { von, bis };
}

interface Ausstehend {
  projekt: Projekt;
  handle: unknown;
  beiseite: boolean;
}

export class Steuerung {
  zustand: WerkstattZustand;
  private hoerer = new Set<() => void>();
  private undo: Spuren[] = [];
  private ziehStart: Spuren | null = null;
  private ausstehend: Ausstehend | null = null;
  private speicherKette: Promise<void> = Promise.resolve();
  private quellGen = 0;
  private markGen = 0;
  private abos: Abo[] = [];
  private spieler: SpielerSteuerung | null = null;
  private wartendeAktion: (() => void) | null = null;
  private beiseiteFuer = new Set<string>();
  private vergleichZaehler = 0;
  private vergleichTimer: unknown = null;
  private vorrangTimer: unknown = null;
  private geschlossen = false;
  private readonly uhrwerk: Uhrwerk;
  private readonly speicher: MarksSpeicher;
  private readonly aufruf: Aufruf;
  private readonly jetzt: () => Date;
  private readonly zurueckAktion?: (marks: Markierung[]) => void;

  constructor(o: SteuerungOptionen) {
    this.uhrwerk = o.uhrwerk ?? fensterUhr;
    this.speicher = o.speicher ?? marksSpeicher(o.eintrag, o.mandant);
    this.aufruf = o.aufruf ?? standardAufruf;
    this.jetzt = o.jetzt ?? (() => new Date());
    this.zurueckAktion = o.zurueck;
    const marks = marksReihenfolge(o.marksAnfang);
    this.zustand = {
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

  // ---- subscription ----
  abonnieren(f: () => void): () => void {
    this.hoerer.add(f);
    return () => this.hoerer.delete(f);
  }

  private setzen(teil: Partial<WerkstattZustand>): void {
    if (this.geschlossen) return;
    const vorher = this.zustand;
    this.zustand = { ...vorher, ...teil };
    if (vorher.vergleich && this.zustand.vergleich === vorher.vergleich) this.vergleichPruefen(vorher);
    this.hoerer.forEach((f) => f());
  }

  // The comparison closes when playback starts, a rendered clip opens, the selection or the open
  // mark changes, or an export starts; a paused playhead that moved recomputes it after 250 ms.
  private vergleichPruefen(vorher: WerkstattZustand): void {
    const z = this.zustand;
    const wahlAnders = (z.wahl?.art ?? null) !== (vorher.wahl?.art ?? null) || (z.wahl?.id ?? null) !== (vorher.wahl?.id ?? null);
    if ((z.spielt && !vorher.spielt) || (z.vorschauClip && !vorher.vorschauClip) || wahlAnders ||
        z.offeneMarkId !== vorher.offeneMarkId || (z.gesperrt && !vorher.gesperrt)) {
      this.vergleichZaehler++;
      this.zustand = { ...z, vergleich: null };
      return;
    }
    const v = z.vergleich!;
    if (!z.spielt && z.kopf !== vorher.kopf && Math.abs(z.kopf - v.zeit) > 1.5 / z.fps) {
      if (this.vergleichTimer !== null) this.uhrwerk.abbrechen(this.vergleichTimer);
      this.vergleichTimer = this.uhrwerk.planen(() => {
        this.vergleichTimer = null;
        const jetzt = this.zustand;
        if (jetzt.vergleich && !jetzt.spielt && Math.abs(jetzt.kopf - jetzt.vergleich.zeit) > 1.5 / jetzt.fps)
          void this.vergleichRechnen(jetzt.kopf, jetzt.vergleich.staerke);
      }, 250);
    }
  }

  /** The inspector's comparison toggle for the selected piece: a strength opens it, null closes it. */
  vergleichSetzen(staerke: number | null): void {
    const z = this.zustand;
    if (staerke === null) {
      this.vergleichZaehler++;
      this.setzen({ vergleich: null });
      return;
    }
    const p = z.projekt;
    if (!p || !this.quellPfad) return;
    this.spieler?.pause();
    if (z.vorschauClip) this.setzen({ vorschauClip: null });
    let zeit = z.vergleich?.zeit ?? z.kopf;
    const st = z.wahl ? stueckZuWahl(p.spuren, z.wahl) : null;
    if (!z.vergleich && st && (zeit < st.von || zeit > st.bis)) {
      zeit = (st.von + st.bis) / 2;
      this.quelleSuchen(zeit);
    }
    void this.vergleichRechnen(zeit, staerke);
  }

  private async vergleichRechnen(zeit: number, staerke: number): Promise<void> {
    const nummer = ++this.vergleichZaehler;
    const vorher = this.zustand.vergleich?.bild ?? null;
    this.setzen({ vergleich: { zeit, staerke, rechnet: true, bild: vorher, fehler: null } });
    try {
      const daten = await this.aufruf<unknown>("schaerfen_standbild", {
        mediaId: this.zustand.eintrag.media_id, quellePfad: this.quellPfad, zeit, staerke,
      });
      if (nummer !== this.vergleichZaehler || !this.zustand.vergleich) return;
      this.setzen({ vergleich: { zeit, staerke, rechnet: false, bild: { daten, staerke, zeit }, fehler: null } });
    } catch (e) {
      if (nummer !== this.vergleichZaehler || !this.zustand.vergleich) return;
      this.setzen({ vergleich: { zeit, staerke, rechnet: false, bild: vorher, fehler: fehlerText(e) } });
    }
  }

  meldungSetzen(text: string | null): void {
    this.setzen({ meldung: text });
  }

  private fehler(praefix: string, e: unknown): void {
    this.setzen({ meldung: `${praefix}: ${fehlerText(e)}` });
  }

  // ---- the source ----
  /** Starts loading the source; call once after construction (the screen does it on mount). */
  async starten(): Promise<void> {
    const gen = ++this.quellGen;
    const { eintrag } = this.zustand;
    const aktuell = () => gen === this.quellGen && !this.geschlossen;
    this.setzen({ quelle: { art: "laedt", geladen: 0, gesamt: null } });
    let datei: { pfad: string; groesse: number };
    try {
      if (!eintrag.public_url) throw new Error("Die Quelle hat keine Adresse");
      datei = await quelleLaden(eintrag.media_id, eintrag.public_url, (p) => {
        if (aktuell()) this.setzen({ quelle: { art: "laedt", geladen: p.geladen, gesamt: p.gesamt } });
      });
    } catch (e) {
      if (aktuell()) this.setzen({ quelle: { art: "fehler", text: fehlerText(e) } });
      return;
    }
    if (!aktuell()) return;
    let ton = true;
    let breite = eintrag.width;
    let hoehe = eintrag.height;
    let fps: number | null = null;
    try {
      const info = await this.aufruf<{ fps: number; breite: number; hoehe: number; dauer: number; ton: boolean }>(
        "quelle_info", { pfad: datei.pfad },
      );
      if (!aktuell()) return;
      if (info.fps > 0) fps = Math.round(info.fps * 1000) / 1000;
      ton = info.ton !== false;
      if (info.breite > 0 && info.hoehe > 0) {
        breite = info.breite;
        hoehe = info.hoehe;
      }
      if (info.dauer > 0 && !this.zustand.dauer) this.setzen({ dauer: info.dauer });
    } catch (e) {
      if (!aktuell()) return;
      // A file the probe cannot read is not a playable video: say so instead of an empty player.
      const text = fehlerText(e);
      if (/Keine Videospur|ffprobe|Invalid data|moov atom|No such file/i.test(text)) {
        this.setzen({ quelle: { art: "fehler", text: `Die Datei lässt sich nicht abspielen: ${probeGrund(text)}` } });
        return;
      }
    }
    if (!aktuell()) return;
    this.setzen({
      quelle: { art: "bereit", url: convertFileSrc(datei.pfad), pfad: datei.pfad, groesse: datei.groesse, ton, breite, hoehe },
      ...(fps ? { fps, fpsBekannt: true } : {}),
    });
    void this.markLaden();
    void this.taktMessen(gen);
    void this.schaerfeSpurStarten(gen);
  }

  /** The player could not play the ready file (decoder error, file gone). */
  quelleUnspielbar(text: string): void {
    this.setzen({ quelle: { art: "fehler", text } });
  }

  private async taktMessen(gen: number): Promise<void> {
    const q = this.zustand.quelle;
    if (q.art !== "bereit") return;
    const mediaId = this.zustand.eintrag.media_id;
    const aktuell = () => gen === this.quellGen && !this.geschlossen;
    this.setzen({ takt: { art: "misst", text: TEXTE.taktMisst } });
    const abo = abonnieren<{ media_id?: string; text?: string }>("takt-fortschritt", (p) => {
      if (aktuell() && p?.media_id === mediaId && typeof p.text === "string" && p.text !== "fertig")
        this.setzen({ takt: { art: "misst", text: p.text } });
    });
    const modellAbo = abonnieren<{ datei?: string; geladen?: number; gesamt?: number | null }>("takt-modell-fortschritt", (p) => {
      if (!aktuell() || !p) return;
      const mb = (b: number) => Math.round(b / 1024 / 1024);
      let text = `Takt-Modell wird geladen (${p.datei ?? ""}): ${mb(p.geladen ?? 0)} MB`;
      if (typeof p.gesamt === "number") text += ` von ${mb(p.gesamt)} MB`;
      this.setzen({ takt: { art: "misst", text } });
    });
    this.abos.push(abo, modellAbo);
    try {
      await Promise.all([abo.bereit, modellAbo.bereit]);
      const messung = await this.aufruf<TaktMessung>("takt_quelle", { mediaId, quellePfad: q.pfad });
      if (aktuell()) {
        const schlaege = Array.isArray(messung?.beats) ? [...messung.beats].sort((a, b) => a - b) : [];
        this.setzen({ takt: { art: "fertig", messung }, schlaege });
      }
    } catch (e) {
      if (aktuell()) this.setzen({ takt: { art: "fehler", text: `Takt der Quelle nicht gemessen: ${fehlerText(e)}` } });
    } finally {
      abo.beenden();
      modellAbo.beenden();
    }
  }

  private spurSetzen(teil: Partial<SchaerfeSpur>): void {
    this.setzen({ schaerfeSpur: { ...this.zustand.schaerfeSpur, ...teil } });
  }

  // The source's depth track: started at the playhead, its status from the progress events, its
  // blocks read through a cache; a model download shows as the hint text.
  private async schaerfeSpurStarten(gen: number): Promise<void> {
    const q = this.zustand.quelle;
    if (q.art !== "bereit" || !q.breite || !q.hoehe) return;
    const mediaId = this.zustand.eintrag.media_id;
    const aktuell = () => gen === this.quellGen && !this.geschlossen;
    this.spurSetzen(SPUR_LEER);
    const abo = abonnieren<SpurQuelleStand>("spur-quelle-fortschritt", (p) => {
      if (!aktuell() || p?.media_id !== mediaId) return;
      this.zustand.schaerfeSpur.fenster?.standSetzen(p);
      this.spurSetzen({ stand: p });
    });
    const modellAbo = abonnieren<{ geladen?: number; gesamt?: number | null }>("modell-fortschritt", (p) => {
      if (!aktuell() || !p || this.zustand.schaerfeSpur.fenster) return;
      const mb = (b: number) => Math.round(b / 1024 / 1024);
      let text = `Modell wird geladen: ${mb(p.geladen ?? 0)} MB`;
      if (typeof p.gesamt === "number" && p.gesamt > 0) text += ` von ${mb(p.gesamt)} MB`;
      this.spurSetzen({ hinweis: text });
    });
    this.abos.push(abo, modellAbo);
    try {
      await Promise.all([abo.bereit, modellAbo.bereit]);
      const stand = await this.aufruf<SpurQuelleStand>("spur_quelle_starten", {
        mediaId, quellePfad: q.pfad, breite: q.breite, hoehe: q.hoehe, abSekunde: this.zustand.kopf,
      });
      if (!aktuell()) return;
      const ereignis = this.zustand.schaerfeSpur.stand;
      const jetzt = ereignis?.laeuft ? ereignis : stand;
      const fenster = new Fensterspeicher(jetzt, (m, vonBild, anzahl) => this.aufruf("spur_fenster", { mediaId: m, vonBild, anzahl }));
      this.spurSetzen({ stand: jetzt, fenster, fehler: null, hinweis: null });
    } catch (e) {
      if (!aktuell()) return;
      const text = `Schärfe-Spur nicht möglich: ${fehlerText(e)}`;
      this.spurSetzen({ stand: null, fenster: null, fehler: text, hinweis: text });
    } finally {
      modellAbo.beenden();
    }
  }

  /** The rework state (the rework binding changes it; see `nacharbeit.ts`). */
  nacharbeitSetzen(teil: Partial<Nacharbeit>): void {
    this.setzen({ nacharbeit: { ...this.zustand.nacharbeit, ...teil } });
  }

  /** A native call with the controller's caller (the rework binding's recomputes). */
  befehl<T>(name: Parameters<Aufruf>[0], args: Record<string, unknown>): Promise<T> {
    return this.aufruf<T>(name, args);
  }

  /** The blur strength slider is dragged (its value) or let go (null). */
  blendeProbeSetzen(wert: number | null): void {
    if (wert !== this.zustand.blendeProbe) this.setzen({ blendeProbe: wert });
  }

  // ---- the camera that follows ----
  private kameraQuelle() {
    const q = this.zustand.quelle;
    return {
      mediaId: this.zustand.eintrag.media_id,
      quellePfad: q.art === "bereit" ? q.pfad : null,
      breite: q.art === "bereit" ? q.breite ?? 0 : 0,
      hoehe: q.art === "bereit" ? q.hoehe ?? 0 : 0,
    };
  }

  private kameraSetzen(teil: Partial<KameraZustand>): void {
    this.setzen({ kamera: { ...this.zustand.kamera, ...teil } });
  }

  /**
   * Fetches the person boxes and faces that the project's following cameras need and the current
   * files do not cover, with the searching states fed by the progress events of this source.
   */
  async kameraSuchen(): Promise<void> {
    const p = this.zustand.projekt;
    const quelle = this.kameraQuelle();
    if (!p || !quelle.quellePfad || !quelle.breite || !quelle.hoehe) return;
    const gen = this.quellGen;
    const aktuell = () => gen === this.quellGen && !this.geschlossen;
    const k = this.zustand.kamera;
    const paar = paarBereiche(p.spuren);
    const gesicht = gesichtBereiche(p.spuren);
    const paarFehlt = !k.paar.laeuft && !k.gesicht.laeuft && !deckt(k.rahmen, paar);
    const gesichtFehlt = !k.gesicht.laeuft && !deckt(k.gesichter, gesicht);
    if (!paarFehlt && !gesichtFehlt) return;
    const rahmenAbo = abonnieren<{ media_id?: string; fertig: number; gesamt: number; bild: number; bilder: number }>(
      "rahmen-fortschritt",
      (f) => {
        if (aktuell() && f?.media_id === quelle.mediaId)
          this.kameraSetzen({ paar: { laeuft: true, fehler: null, fortschritt: f } });
      },
    );
    const gesichtAbo = abonnieren<{ media_id?: string; fertig: number; gesamt: number }>("gesichter-fortschritt", (f) => {
      if (aktuell() && f?.media_id === quelle.mediaId)
        this.kameraSetzen({ gesicht: { laeuft: true, fehler: null, fortschritt: f } });
    });
    this.abos.push(rahmenAbo, gesichtAbo);
    const args = (bereiche: Bereich[]) => ({ ...quelle, bereiche });
    try {
      await Promise.all([rahmenAbo.bereit, gesichtAbo.bereit]);
      if (paarFehlt) {
        this.kameraSetzen({ paar: { laeuft: true, fehler: null, fortschritt: null } });
        try {
          const rahmen = await this.aufruf<RahmenDatei>("rahmen_bereitstellen", args(paar));
          if (aktuell()) this.kameraSetzen({ rahmen, paar: KEINE_SUCHE });
        } catch (e) {
          if (aktuell()) this.kameraSetzen({ paar: { ...KEINE_SUCHE, fehler: `Paar nicht gefunden: ${fehlerText(e)}` } });
        }
      }
      if (gesichtFehlt && aktuell()) {
        this.kameraSetzen({ gesicht: { laeuft: true, fehler: null, fortschritt: null } });
        try {
          const gesichter = await this.aufruf<GesichterDatei>("gesichter_bereitstellen", args(gesicht));
          if (aktuell()) this.kameraSetzen({ gesichter, gesicht: KEINE_SUCHE, paar: { ...this.zustand.kamera.paar, laeuft: false } });
        } catch (e) {
          if (aktuell())
            this.kameraSetzen({
              gesicht: { ...KEINE_SUCHE, fehler: `Gesichter nicht gefunden: ${fehlerText(e)}` },
              paar: { ...this.zustand.kamera.paar, laeuft: false },
            });
        }
      }
    } finally {
      rahmenAbo.beenden();
      gesichtAbo.beenden();
    }
  }

  /** The render's camera step: missing files fetched, following cameras frozen, flattened. */
  kameraFolge = async (p: Projekt): Promise<FlachTeil[]> => {
    const k = this.zustand.kamera;
    const d = await kameraDateienHolen(p.spuren, this.kameraQuelle(), { rahmen: k.rahmen, gesichter: k.gesichter }, this.aufruf);
    if (d.rahmen !== k.rahmen || d.gesichter !== k.gesichter) this.kameraSetzen(d);
    return geplanteFolge(p.spuren, d.rahmen, d.gesichter, this.zustand.dauer || undefined);
  };

  /** A share slider of the camera panel is dragged (its value), or let go (null). */
  kameraProbe(wert: number | null): void {
    if (wert !== this.zustand.kamera.probe) this.kameraSetzen({ probe: wert });
  }

  /** The camera panel's status of the selected piece (null when its camera does not follow). */
  kameraStand(w: Wahl | null = this.zustand.wahl): KameraStatus | null {
    const p = this.zustand.projekt;
    if (!p || !w) return null;
    const gewaehlt = stueckZuWahl(p.spuren, w);
    if (!gewaehlt) return null;
    const k = this.zustand.kamera;
    const s = mitKameraProbe(gewaehlt, k.probe);
    const i = w.art === "eins" ? p.spuren.eins.findIndex((x) => x.id === s.id) : -1;
    const nb = i >= 0 ? einsNachbarn(p.spuren.eins, i) : {};
    return kameraStatus(s.kamera, kameraPunkte(s, k.rahmen, k.gesichter, nb), k.paar, k.gesicht, k.gesichter);
  }

  // ---- marks and projects ----
  private get quellPfad(): string | null {
    const q = this.zustand.quelle;
    return q.art === "bereit" ? q.pfad : null;
  }

  private get quellTon(): boolean {
    const q = this.zustand.quelle;
    return q.art === "bereit" ? q.ton : true;
  }

  /** Opens the mark `offeneMarkId` (after a pending save of the previous mark has been written). */
  private async markLaden(): Promise<void> {
    const gen = ++this.markGen;
    const markId = this.zustand.offeneMarkId;
    const mark = this.zustand.marks.find((m) => m.id === markId);
    const pfad = this.quellPfad;
    this.undo = [];
    this.ziehStart = null;
    if (!pfad || !mark) {
      this.setzen({ projekt: null, projektLaedt: false, wahl: null, undoTiefe: 0, quellWahl: null });
      return;
    }
    this.setzen({ projekt: null, projektLaedt: true, wahl: null, undoTiefe: 0, quellWahl: null });
    const mediaId = this.zustand.eintrag.media_id;
    const aktuell = () => gen === this.markGen && !this.geschlossen;
    let projekt: Projekt;
    let neu = false;
    let beiseite = false;
    // Both documents are asked for at once; the effects answer is used after the project's.
    const effekteFrage = effekteHolen(mediaId, this.aufruf);
    effekteFrage.catch(() => undefined);
    try {
      const roh = await this.aufruf<unknown>("projekt_laden", { markId: mark.id });
      if (!aktuell()) return;
      const gelesen = roh === null || roh === undefined ? null : projektLesen(roh);
      if (roh !== null && roh !== undefined && !gelesen) {
        // The stored document is there but this page cannot use it: keep it aside before the
        // first save replaces it.
        beiseite = true;
        this.setzen({ meldung: "Projekt nicht gelesen: Projektdatei unbrauchbar (sie wird beim Speichern beiseitegelegt)" });
      }
      neu = !gelesen;
      projekt = gelesen ?? projektNeu(mediaId, mark, this.quellTon, this.jetzt());
    } catch (e) {
      if (!aktuell()) return;
      this.fehler("Projekt nicht gelesen", e);
      projekt = projektNeu(mediaId, mark, this.quellTon, this.jetzt());
      neu = true;
    }
    if (beiseite) this.beiseiteFuer.add(mark.id);
    let geaendert = false;
    try {
      const doc = await effekteFrage;
      if (!aktuell()) return;
      const r = effekteAbgleichen(projekt, doc);
      projekt = r.projekt;
      geaendert = r.projektGeaendert;
      this.setzen({ effekte: r.effekte });
      if (r.effekteNeu) void effekteAblegen(r.effekte, this.aufruf).catch(() => undefined);
    } catch (e) {
      if (!aktuell()) return;
      console.warn("[effekte] Effekte der Quelle nicht gelesen:", e);
    }
    if (!aktuell()) return;
    this.setzen({ projekt, projektLaedt: false, wahl: null, teilIndex: 0, uhr: projekt.folge.length ? 0 : null });
    void this.kameraSuchen();
    if (neu) this.autosave(projekt, true);
    else if (geaendert) this.autosave(projekt);
    const aktion = this.wartendeAktion;
    this.wartendeAktion = null;
    aktion?.();
    if (this.zustand.ansicht === "clip") this.spieler?.clipSuchen(0);
  }

  markOeffnen(id: string | null): void {
    if (this.zustand.gesperrt || this.zustand.marksSpeichern) return;
    void this.sichern();
    const mark = this.zustand.marks.find((m) => m.id === id);
    this.setzen({ offeneMarkId: id, vorschauClip: null, neuerBereich: null, quellWahl: null, wahl: null });
    if (this.zustand.ansicht === "quelle" && mark) this.spieler?.quelleSuchen(bildMitte(bildBei(mark.start_sec, this.zustand.fps), this.zustand.fps));
    void this.markLaden();
  }

  private async marksSichern(neue: NeueMarkierung[]): Promise<Markierung[] | null> {
    const gen = this.quellGen;
    this.setzen({ marksSpeichern: true });
    try {
      const liste = marksReihenfolge(await this.speicher.speichern(neue));
      if (gen !== this.quellGen) return null;
      this.setzen({ marks: liste, marksSpeichern: false });
      return liste;
    } catch (e) {
      this.setzen({ marksSpeichern: false });
      throw e;
    }
  }

  /** A new mark from the drawn range, the source selection or the given range. */
  async markNeu(von?: number, bis?: number): Promise<void> {
    const b = von !== undefined && bis !== undefined ? { von, bis } : (this.zustand.neuerBereich ?? this.zustand.quellWahl);
    if (!b || b.bis - b.von < KUERZESTE_MARK || this.zustand.gesperrt) return;
    const vorher = new Set(this.zustand.marks.map((m) => m.id));
    const sortOrder = this.zustand.marks.length ? Math.max(...this.zustand.marks.map((m) => m.sort_order)) + 1 : 0;
    let liste: Markierung[] | null;
    try {
      liste = await this.marksSichern([
        { start_sec: b.von, end_sec: b.bis, title: null, description: null, audio_kind: null, sort_order: sortOrder },
      ]);
    } catch (e) {
      this.fehler("Markierung nicht gespeichert", e);
      return;
    }
    if (!liste) return;
    const neu =
      liste.find((m) => !vorher.has(m.id)) ??
      liste.find((m) => !bereichWeicht({ von: m.start_sec, bis: m.end_sec }, b));
    this.setzen({ neuerBereich: null, quellWahl: null });
    if (neu) this.markOeffnen(neu.id);
  }

  ganzesVideo(): Promise<void> {
    return this.markNeu(0, this.zustand.dauer);
  }

  async markUmbenennen(id: string, titel: string): Promise<void> {
    const m = this.zustand.marks.find((x) => x.id === id);
    if (!m) return;
    const neu = titel.trim() === "" ? null : titel.trim();
    if (neu === m.title) return;
    try {
      await this.marksSichern([{ ...m, title: neu }]);
    } catch (e) {
      this.fehler("Titel nicht gespeichert", e);
    }
  }

  async markLoeschen(id: string): Promise<void> {
    try {
      await this.speicher.loeschen(id);
    } catch (e) {
      this.fehler("Markierung nicht gelöscht", e);
      return;
    }
    const clipErgebnisse = { ...this.zustand.clipErgebnisse };
    delete clipErgebnisse[id];
    if (this.ausstehend?.projekt.mark_id === id) {
      this.uhrwerk.abbrechen(this.ausstehend.handle);
      this.ausstehend = null;
    }
    this.setzen({ marks: this.zustand.marks.filter((m) => m.id !== id), clipErgebnisse });
    if (this.zustand.offeneMarkId === id) {
      this.setzen({ offeneMarkId: null });
      void this.markLaden();
    }
  }

  clipMediaIdSetzen(markId: string, clipMediaId: string): void {
    this.setzen({ marks: this.zustand.marks.map((m) => (m.id === markId ? { ...m, clip_media_id: clipMediaId } : m)) });
  }

  /** Aligns the open mark with its clip when they differ (also the "Angleichen" button). */
  async markAngleichen(p: Projekt | null = this.zustand.projekt): Promise<void> {
    if (!p) return;
    const m = this.zustand.marks.find((x) => x.id === p.mark_id);
    const b = folgeBereich(p);
    if (!m || !b || b.bis - b.von < KUERZESTE_MARK) return;
    if (!bereichWeicht({ von: m.start_sec, bis: m.end_sec }, b)) return;
    try {
      await this.marksSichern([
        { id: m.id, start_sec: b.von, end_sec: b.bis, title: m.title, description: m.description, audio_kind: m.audio_kind, sort_order: m.sort_order },
      ]);
    } catch (e) {
      this.fehler("Markierung nicht gespeichert", e);
    }
  }

  /** Whether the open mark's range differs from its clip (the tab's hint). */
  get markWeicht(): boolean {
    const p = this.zustand.projekt;
    const m = p && this.zustand.marks.find((x) => x.id === p.mark_id);
    const b = p && folgeBereich(p);
    return !!(m && b && (Math.abs(m.start_sec - b.von) > MARK_AENDERUNG || Math.abs(m.end_sec - b.bis) > MARK_AENDERUNG));
  }

  // ---- the edit routine ----
  spurenAendern(spuren: Spuren, final: boolean, undo = true, wahl: Wahl | null | undefined = this.zustand.wahl): void {
    const p = this.zustand.projekt;
    if (!p || spuren.eins.length === 0) return;
    if (!final) this.ziehStart ??= p.spuren;
    else {
      const vorher = this.ziehStart ?? p.spuren;
      this.ziehStart = null;
      if (undo && vorher !== spuren) {
        this.undo.push(vorher);
        if (this.undo.length > UNDO_TIEFE) this.undo.shift();
      }
    }
    const neu = mitSpuren(p, spuren);
    this.setzen({ projekt: neu, wahl: wahl && wahlGibtEs(spuren, wahl) ? wahl : null, undoTiefe: this.undo.length });
    if (final) {
      this.autosave(neu);
      void this.markAngleichen(neu);
      void this.kameraSuchen();
    }
  }

  zurueck(): void {
    const vorher = this.undo.pop();
    if (!vorher) {
      this.setzen({ meldung: TEXTE.nichtsZurueck });
      return;
    }
    this.spurenAendern(vorher, true, false);
    this.setzen({ undoTiefe: this.undo.length });
  }

  projektAendern(f: (p: Projekt) => Projekt): void {
    const p = this.zustand.projekt;
    if (!p) return;
    const neu = f(p);
    if (neu === p) return;
    this.setzen({ projekt: neu });
    this.autosave(neu);
  }

  waehlen(w: Wahl | null): void {
    const p = this.zustand.projekt;
    this.setzen({ wahl: w && p && wahlGibtEs(p.spuren, w) ? w : null });
  }

  // ---- autosave ----
  private autosave(p: Projekt, sofort = false): void {
    const alt = this.ausstehend;
    if (alt) {
      this.uhrwerk.abbrechen(alt.handle);
      this.ausstehend = null;
      if (alt.projekt.mark_id !== p.mark_id) void this.schreiben(alt.projekt);
    }
    if (sofort) {
      void this.schreiben(p);
      return;
    }
    const eintrag: Ausstehend = { projekt: p, handle: null, beiseite: false };
    eintrag.handle = this.uhrwerk.planen(() => {
      if (this.ausstehend !== eintrag) return;
      this.ausstehend = null;
      void this.schreiben(p);
    }, AUTOSAVE_MS);
    this.ausstehend = eintrag;
  }

  /** Saves run one after another; a failure shows its message and the edit stays in memory. */
  private schreiben(p: Projekt): Promise<void> {
    const arbeit = async () => {
      const args: Record<string, unknown> = { markId: p.mark_id, projekt: projektZumSpeichern(p, this.jetzt()) };
      if (this.beiseiteFuer.has(p.mark_id)) args.beiseite = true;
      try {
        await this.aufruf("projekt_speichern", args);
        this.beiseiteFuer.delete(p.mark_id);
      } catch (e) {
        this.fehler("Projekt nicht gespeichert", e);
      }
    };
    this.speicherKette = this.speicherKette.then(arbeit, arbeit);
    return this.speicherKette;
  }

  /** Writes a pending autosave now; resolves when every save so far has ended. */
  sichern(): Promise<void> {
    const alt = this.ausstehend;
    if (alt) {
      this.uhrwerk.abbrechen(alt.handle);
      this.ausstehend = null;
      void this.schreiben(alt.projekt);
    }
    return this.speicherKette;
  }

  /** An edit drag is in progress (non-final changes since the last final one). */
  get zieht(): boolean {
    return this.ziehStart !== null;
  }

  get hatAusstehendes(): boolean {
    return this.ausstehend !== null;
  }

  // ---- source defaults ----
  private async effekteSchreiben(doc: QuelleEffekte): Promise<boolean> {
    try {
      await effekteAblegen(doc, this.aufruf);
      this.setzen({ effekte: doc });
      return true;
    } catch (e) {
      this.fehler("Effekte der Quelle nicht gespeichert", e);
      return false;
    }
  }

  private effekteBasis(): QuelleEffekte {
    const p = this.zustand.projekt;
    return (
      this.zustand.effekte ?? {
        version: 1,
        media_id: this.zustand.eintrag.media_id,
        blende: p ? { ...p.blende } : { an: false, staerke: 18 },
      }
    );
  }

  async blendeVorgabe(w: Staerkewahl): Promise<void> {
    const doc = { ...this.effekteBasis(), blende: { an: w.an, staerke: w.staerke } };
    if (!(await this.effekteSchreiben(doc))) return;
    this.projektAendern((p) => ({ ...p, blende: { ...doc.blende }, effekte_quelle: 1 }));
  }

  async schaerfeVorgabe(w: Staerkewahl): Promise<void> {
    const alt = this.zustand.effekte?.nachschaerfen;
    if (alt && alt.an === w.an && alt.staerke === w.staerke) return;
    await this.effekteSchreiben({ ...this.effekteBasis(), nachschaerfen: { ...w } });
  }

  async maskeVorgabe(m: MaskeStufe): Promise<void> {
    if ((this.zustand.effekte?.maske ?? "genau") === m) return;
    await this.effekteSchreiben({ ...this.effekteBasis(), maske: m });
  }

  // ---- the player ----
  spielerSetzen(s: SpielerSteuerung | null): void {
    this.spieler = s;
  }

  spielerMelden(m: SpielerMeldung): void {
    const kopfVorher = this.zustand.kopf;
    this.setzen(m);
    if (m.kopf !== undefined && m.kopf !== kopfVorher && this.zustand.schaerfeSpur.stand?.laeuft) this.vorrangPlanen();
  }

  // The depth track computes the blocks at the playhead first once it has stood still for 500 ms.
  private vorrangPlanen(): void {
    if (this.vorrangTimer !== null) this.uhrwerk.abbrechen(this.vorrangTimer);
    this.vorrangTimer = this.uhrwerk.planen(() => {
      this.vorrangTimer = null;
      if (this.geschlossen || this.zustand.spielt || !this.zustand.schaerfeSpur.stand?.laeuft) return;
      const mediaId = this.zustand.eintrag.media_id;
      void this.aufruf("spur_quelle_vorrang", { mediaId, abSekunde: this.zustand.kopf }).catch(() => undefined);
    }, 500);
  }

  abspielenPause(): void {
    this.spieler?.abspielenPause();
  }

  pause(): void {
    this.spieler?.pause();
  }

  bildSchritt(richtung: 1 | -1): void {
    this.spieler?.bildSchritt(richtung);
  }

  clipSuchen(t: number, rasten = false): void {
    if (this.spieler) this.spieler.clipSuchen(t, rasten);
    else this.setzen({ uhr: t });
  }

  /** Seek in the source (source strip, inspector, time field). */
  quelleSuchen(t: number): void {
    const z = this.zustand;
    this.spieler?.pause();
    const ziel = begrenzen(t, 0, z.dauer || Infinity);
    if (z.ansicht === "clip" && z.projekt) {
      const sel = z.wahl ? stueckZuWahl(z.projekt.spuren, z.wahl) : null;
      const bevorzugt = sel ? z.projekt.folge.findIndex((f) => f.herkunft.id === sel.id) : -1;
      const c = quelleZuClip(z.projekt.folge, ziel, bevorzugt >= 0 ? bevorzugt : null);
      if (c) {
        this.setzen({ teilIndex: c.index, uhr: c.clipZeit });
        if (this.spieler) this.spieler.clipSuchen(c.clipZeit);
        else this.setzen({ kopf: ziel });
        return;
      }
      this.ansichtSetzen("quelle");
    }
    if (this.spieler) this.spieler.quelleSuchen(ziel);
    else this.setzen({ kopf: ziel });
  }

  springen(wohin: "sekunde-" | "sekunde+" | "anfang" | "ende"): void {
    const z = this.zustand;
    if (z.ansicht === "clip" && z.projekt) {
      const d = folgeDauer(z.projekt.folge);
      const u = z.uhr ?? 0;
      const ziel = wohin === "anfang" ? 0 : wohin === "ende" ? d : u + (wohin === "sekunde+" ? 1 : -1);
      this.clipSuchen(begrenzen(ziel, 0, d));
      return;
    }
    const ziel = wohin === "anfang" ? 0 : wohin === "ende" ? z.dauer : z.kopf + (wohin === "sekunde+" ? 1 : -1);
    const t = begrenzen(ziel, 0, z.dauer || Infinity);
    if (this.spieler) this.spieler.quelleSuchen(t);
    else this.setzen({ kopf: t });
  }

  ansichtSetzen(a: Ansicht): void {
    if (a === this.zustand.ansicht) return;
    if (a === "clip" && !this.zustand.projekt) return;
    this.setzen({ ansicht: a });
    this.spieler?.ansichtSetzen(a);
  }

  ansichtWechseln(): void {
    if (!this.zustand.projekt) return;
    this.ansichtSetzen(this.zustand.ansicht === "clip" ? "quelle" : "clip");
  }

  // ---- editing commands ----
  private get istGesperrt(): boolean {
    return this.zustand.gesperrt;
  }

  /** The part that plays now: the part index in the clip view, the part of the playhead in the source view. */
  private aktuellerTeil(): number | null {
    const z = this.zustand;
    if (!z.projekt || z.projekt.folge.length === 0) return null;
    if (z.ansicht === "clip") return begrenzen(z.teilIndex, 0, z.projekt.folge.length - 1);
    const c = quelleZuClip(z.projekt.folge, z.kopf);
    return c ? c.index : null;
  }

  teilen(ohneRasten = false): void {
    const z = this.zustand;
    const p = z.projekt;
    if (!p || this.istGesperrt) return;
    let wahl: Wahl | null = null;
    let q: number | null = null;
    if (z.ansicht === "clip" && z.uhr !== null && z.wahl) {
      q = teilenBei(p.spuren, z.wahl, z.uhr);
      wahl = z.wahl;
    }
    if (q === null) {
      const i = this.aktuellerTeil();
      const teil = i === null ? null : p.folge[i];
      const inTeil = teil && z.kopf >= teil.von - 1e-6 && z.kopf <= teil.bis + 1e-6;
      if (!teil || !inTeil) {
        this.setzen({ meldung: TEXTE.keinStueckTeilen });
        return;
      }
      wahl = { art: teil.herkunft.art, id: teil.herkunft.id };
      q = z.kopf;
    }
    const roh = q;
    if (!ohneRasten) {
      const s = naechsterWert(q, z.schlaege);
      if (s !== null && Math.abs(s - q) <= SCHLAG_FANG) q = s;
    }
    const sp = p.spuren;
    let neu = sp;
    if (wahl!.art === "eins") neu = einsTeilen(sp, sp.eins.findIndex((s) => s.id === wahl!.id), q);
    else if (wahl!.art === "oben") neu = obenTeilen(sp, wahl!.id!, q);
    else if (wahl!.art === "oton") {
      const o = sp.oton.find((x) => x.id === wahl!.id);
      neu = o ? otonTeilen(sp, o.id, q) : sp;
    }
    if (neu === sp) return;
    this.spurenAendern(neu, true, true, z.wahl);
    const d = q - roh;
    if (Math.abs(d) > 1e-9) {
      if (z.ansicht === "clip" && z.uhr !== null) this.clipSuchen(Math.max(0, z.uhr + d));
      if (!this.spieler) this.setzen({ kopf: z.kopf + d });
      else if (z.ansicht !== "clip" || z.uhr === null) this.spieler.quelleSuchen(z.kopf + d);
    }
  }

  loeschen(): void {
    const z = this.zustand;
    const p = z.projekt;
    if (!p || !z.wahl || this.istGesperrt) return;
    if (z.wahl.art === "musik") {
      this.musikEntfernen();
      return;
    }
    if (z.wahl.art === "eins" && p.spuren.eins.length === 1) {
      this.setzen({ meldung: TEXTE.letztesStueck });
      return;
    }
    const neu = entfernen(p.spuren, z.wahl);
    if (neu !== p.spuren) this.spurenAendern(neu, true, true, null);
  }

  schieben(richtung: 1 | -1): void {
    const z = this.zustand;
    const p = z.projekt;
    if (!p || !z.wahl || this.istGesperrt) return;
    const sp = p.spuren;
    let neu = sp;
    if (z.wahl.art === "eins") {
      const i = sp.eins.findIndex((s) => s.id === z.wahl!.id);
      if (i >= 0) neu = einsVerschieben(sp, i, i + richtung);
    } else if (z.wahl.art === "oben") {
      const o = sp.oben.find((s) => s.id === z.wahl!.id);
      if (o) neu = obenVerschieben(sp, o.id, ankerZeit(sp.eins, o) + richtung / z.fps, o.spur);
    } else if (z.wahl.art === "oton") {
      const o = sp.oton.find((s) => s.id === z.wahl!.id);
      if (o) neu = otonVerschieben(sp, o.id, ankerZeit(sp.eins, o) + richtung / z.fps);
    }
    if (neu !== sp) this.spurenAendern(neu, true);
  }

  doppeln(): void {
    const z = this.zustand;
    if (!z.projekt || !z.wahl || this.istGesperrt) return;
    const r = doppeln(z.projekt.spuren, z.wahl);
    if (r) this.spurenAendern(r.spuren, true, true, { art: z.wahl.art, id: r.id });
  }

  auswahlLegen(art: LegeArt): void {
    const z = this.zustand;
    const p = z.projekt;
    const b = z.quellWahl;
    if (!p || !b || this.istGesperrt) return;
    const c = begrenzen(z.uhr ?? 0, 0, einsDauer(p.spuren));
    const sp = p.spuren;
    const r =
      art === "darueber" ? obenAnlegen(sp, b.von, b.bis, c)
      : art === "gleich" ? obenGleichAnlegen(sp, b.von, b.bis)
      : art === "oton" ? otonAnlegen(sp, b.von, b.bis, c)
      : einsEinfuegenBei(sp, c, b.von, b.bis);
    if (!r) return;
    const wahlArt = art === "eins" ? "eins" : art === "oton" ? "oton" : "oben";
    this.spurenAendern(r.spuren, true, true, { art: wahlArt, id: r.id });
    this.setzen({ quellWahl: null });
  }

  /** Replaces the selected piece's source range by the source selection. */
  ersetzen(): void {
    const z = this.zustand;
    const p = z.projekt;
    const b = z.quellWahl;
    if (!p || !b || !z.wahl || this.istGesperrt) return;
    const sp = p.spuren;
    const id = z.wahl.id;
    let neu = sp;
    if (z.wahl.art === "eins") {
      const i = sp.eins.findIndex((s) => s.id === id);
      if (i < 0) return;
      neu = einsKante(neu, i, "bis", Math.max(b.bis, neu.eins[i].von + 1 / 30));
      neu = einsKante(neu, i, "von", b.von);
      neu = einsKante(neu, i, "bis", b.bis);
    } else if (z.wahl.art === "oben" && id) {
      const o = sp.oben.find((s) => s.id === id);
      if (!o) return;
      neu = obenKante(neu, id, "bis", Math.max(b.bis, o.von + 1 / 30));
      neu = obenKante(neu, id, "von", b.von);
      neu = obenKante(neu, id, "bis", b.bis);
    } else return;
    if (neu !== sp) this.spurenAendern(neu, true);
    this.setzen({ quellWahl: null });
  }

  quellWahlSetzen(b: Bereich | null): void {
    this.setzen({ quellWahl: b });
  }

  neuerBereichSetzen(b: Bereich | null): void {
    this.setzen({ neuerBereich: b });
  }

  /** I and O at the playhead's frame. */
  anfangEnde(taste: "I" | "O"): void {
    const z = this.zustand;
    const bild = bildBei(z.kopf, z.fps);
    const t = taste === "I" ? bildZuSekunden(bild, z.fps) : bildZuSekunden(bild + 1, z.fps);
    const dauer = z.dauer || Infinity;
    const neuerBereich = (alt: Bereich | null): Bereich =>
      taste === "I"
        ? { von: t, bis: alt && alt.bis > t ? alt.bis : Math.min(t + MARK_STANDARD, dauer) }
        : { von: alt && alt.von < t ? alt.von : Math.max(t - MARK_STANDARD, 0), bis: t };
    if (z.projekt) {
      this.setzen({ quellWahl: neuerBereich(z.quellWahl) });
      return;
    }
    if (z.neuerBereich) {
      this.setzen({ neuerBereich: neuerBereich(z.neuerBereich) });
      return;
    }
    const mark = z.marks.find((m) => t >= m.start_sec - MARK_RAND && t <= m.end_sec + MARK_RAND);
    if (!mark) {
      this.setzen({ neuerBereich: neuerBereich(null) });
      return;
    }
    this.wartendeAktion = () => this.stueckKanteBei(taste, t);
    if (z.offeneMarkId !== mark.id || z.projektLaedt) {
      if (z.offeneMarkId !== mark.id) this.markOeffnen(mark.id);
      return;
    }
    const a = this.wartendeAktion;
    this.wartendeAktion = null;
    a();
  }

  private stueckKanteBei(taste: "I" | "O", t: number): void {
    const p = this.zustand.projekt;
    if (!p || p.folge.length === 0) return;
    const c = quelleZuClip(p.folge, t);
    const teil = p.folge[c ? c.index : 0];
    const kante = taste === "I" ? "von" : "bis";
    const sp = p.spuren;
    let neu = sp;
    if (teil.herkunft.art === "eins") neu = einsKante(sp, sp.eins.findIndex((s) => s.id === teil.herkunft.id), kante, t);
    else neu = obenKante(sp, teil.herkunft.id, kante, t);
    if (neu !== sp) this.spurenAendern(neu, true);
  }

  // ---- camera key points ----
  private aktuellesStueck() {
    const p = this.zustand.projekt;
    const i = this.aktuellerTeil();
    if (!p || i === null) return null;
    const teil = p.folge[i];
    const w: Wahl = { art: teil.herkunft.art, id: teil.herkunft.id };
    const s = stueckZuWahl(p.spuren, w);
    return s ? { w, s } : null;
  }

  punktSetzen(werte: Partial<Omit<Stuetzpunkt, "t">> = {}): void {
    const p = this.zustand.projekt;
    if (!p || this.istGesperrt) return;
    const a = this.aktuellesStueck();
    if (!a) {
      this.setzen({ meldung: TEXTE.keinStueckPunkt });
      return;
    }
    // the factor slider sets the point at a standing playhead
    if (werte.faktor !== undefined && this.zustand.spielt) this.spieler?.pause();
    const t = this.zustand.kopf - a.s.von;
    const eigene = a.s.kamera.art === "eigen" ? a.s.kamera.stuetzpunkte : [];
    const punkt = { t, ...kameraBei(a.s.kamera.stuetzpunkte, t, hoechsterZoom(a.s.kamera)), ...werte };
    const punkte = punktSetzen(eigene, punkt);
    if (punkte === eigene) return;
    this.kameraPunkte(a.w, punkteOrdnen(punkte), true);
  }

  punktEntfernen(): void {
    const p = this.zustand.projekt;
    if (!p || this.istGesperrt) return;
    const a = this.aktuellesStueck();
    if (!a) {
      this.setzen({ meldung: TEXTE.keinStueckPunkt });
      return;
    }
    const punkte = punktEntfernen(a.s.kamera.stuetzpunkte, this.zustand.kopf - a.s.von);
    if (punkte !== a.s.kamera.stuetzpunkte) this.kameraPunkte(a.w, punkte, true);
  }

  /**
   * Dragging the view centre on the player: `zentrumBeginnen` once the pointer moved 3 px (null when
   * the current piece has no own camera with a zoom above 1 at the playhead, or editing is locked),
   * `zentrumBewegen` with the movement since the press and the picture's size, `zentrumEnde` on release.
   */
  zentrumBeginnen(): ZentrumZug | null {
    if (this.istGesperrt || !this.zustand.projekt) return null;
    const a = this.aktuellesStueck();
    if (!a || a.s.kamera.art !== "eigen") return null;
    this.spieler?.pause();
    const t = this.zustand.kopf - a.s.von;
    const k = kameraBei(a.s.kamera.stuetzpunkte, t, hoechsterZoom(a.s.kamera));
    if (!(k.faktor > 1)) return null;
    const rand = 1 / (2 * k.faktor);
    return { w: a.w, t, faktor: k.faktor, x: begrenzen(k.x, rand, 1 - rand), y: begrenzen(k.y, rand, 1 - rand) };
  }

  zentrumBewegen(zug: ZentrumZug, dx: number, dy: number, breite: number, hoehe: number): void {
    const p = this.zustand.projekt;
    const st = p && stueckZuWahl(p.spuren, zug.w);
    if (!st || !(breite > 0) || !(hoehe > 0)) return;
    const f = zug.faktor;
    const rand = 1 / (2 * f);
    const punkt = {
      t: zug.t, faktor: f,
      x: begrenzen(zug.x - dx / (breite * f), rand, 1 - rand),
      y: begrenzen(zug.y - dy / (hoehe * f), rand, 1 - rand),
    };
    this.kameraPunkte(zug.w, punktSetzen(st.kamera.stuetzpunkte, punkt), false);
  }

  zentrumEnde(): void {
    const p = this.zustand.projekt;
    if (p && this.ziehStart) this.spurenAendern(p.spuren, true);
  }

  /** Sets the key points of a piece (the zoom-centre drag passes final=false while it moves). */
  kameraPunkte(w: Wahl, punkte: Stuetzpunkt[], final: boolean): void {
    const p = this.zustand.projekt;
    if (!p) return;
    const sp = p.spuren;
    const aendern = <T extends { id: string; kamera: Spuren["eins"][number]["kamera"] }>(s: T): T =>
      s.id === w.id ? { ...s, kamera: { ...s.kamera, art: "eigen", stuetzpunkte: punkte } } : s;
    const neu: Spuren =
      w.art === "eins" ? { ...sp, eins: sp.eins.map(aendern) } : w.art === "oben" ? { ...sp, oben: sp.oben.map(aendern) } : sp;
    if (neu !== sp) this.spurenAendern(neu, final);
  }

  // ---- music ----
  musikEntfernen(): void {
    const p = this.zustand.projekt;
    if (!p || !p.ton.musik_id || this.istGesperrt) return;
    const r = musikEntfernen(p.spuren, p.ton, this.quellTon);
    if (r.spuren !== p.spuren) this.spurenAendern(r.spuren, true, true, null);
    this.projektAendern((x) => ({ ...x, ton: r.ton }));
  }

  /** Drops a music title at clip time t; `plan` is the fitting's answer when the clip has a beat grid. */
  musikAblegen(titelId: string, t: number, plan: MusikPlan | null): void {
    const p = this.zustand.projekt;
    if (!p || this.istGesperrt) return;
    const c = begrenzen(t, 0, Math.max(0, einsDauer(p.spuren) - 1));
    const spuren = plan
      ? musikFestlegen(p.spuren, c, { ...plan, speed: plan.method === "none" ? 1 : plan.speed })
      : { ...p.spuren, musik: { ab: ankerBei(p.spuren.eins, c), bis: null, liedAb: 0 } };
    const ton = { musik_id: titelId, taktgenau: !!plan, original: false, pegel: 0.7 };
    this.spurenAendern(spuren, true, true, { art: "musik" });
    this.projektAendern((x) => ({ ...x, ton }));
  }

  /** A plan for the project's title arrived while the project is locked to the beat: fix it. */
  musikFestUebernehmen(plan: MusikPlan & { ausFest?: boolean }): void {
    const p = this.zustand.projekt;
    if (!p) return;
    const spuren = planFestmachen(p.spuren, p.ton, plan);
    if (spuren !== p.spuren) this.spurenAendern(spuren, true, false);
  }

  // ---- hand-over to and from the export sheet, sound panel, layout ----
  exportLaeuftSetzen(b: boolean): void {
    this.setzen({ gesperrt: b });
  }

  clipErgebnisSetzen(markId: string, r: unknown): void {
    this.setzen({ clipErgebnisse: { ...this.zustand.clipErgebnisse, [markId]: r } });
  }

  vorschauClipSetzen(v: { url: string; titel: string } | null): void {
    if (v) this.spieler?.pause();
    this.setzen({ vorschauClip: v });
  }

  tonEinstellungenSetzen(x: unknown): void {
    this.setzen({ tonEinstellungen: x });
  }

  /** The preview sound takes the M and K keys over (retries, missing audio); see `tonHakenSetzen`. */
  private tonHaken: TonHaken | null = null;

  tonHakenSetzen(h: TonHaken | null): void {
    this.tonHaken = h;
  }

  /** The player's frames and seeks for the preview sound. */
  tonMelden(m: TonSignal): void {
    this.tonHaken?.melden(m);
  }

  tonUmschalten(): void {
    this.spieler?.protokollLeeren();
    if (this.tonHaken?.tonTaste()) return;
    this.setzen({ tonAn: !this.zustand.tonAn });
  }

  /** Sets the sound state the preview sound decided (on/off, metronome, source of the sound). */
  tonStandSetzen(x: { tonAn?: boolean; metronom?: boolean; tonQuelle?: "stumm" | "probe" | "video" }): void {
    const z = this.zustand;
    if ((x.tonAn ?? z.tonAn) === z.tonAn && (x.metronom ?? z.metronom) === z.metronom && (x.tonQuelle ?? z.tonQuelle) === z.tonQuelle) return;
    this.setzen(x);
  }

  metronomUmschalten(): void {
    const meldung = this.tonHaken ? this.tonHaken.metronomTaste() : null;
    if (meldung) return this.meldungSetzen(meldung);
    this.setzen({ metronom: !this.zustand.metronom });
  }

  layoutSetzen(teil: Partial<Layout>, speichern = true): void {
    const layout = { ...this.zustand.layout, ...teil };
    this.setzen({ layout });
    if (speichern) layoutSchreiben(layout);
  }

  /** Esc: end the rework range, else close the source selection, the selection, the mark, and clear messages. */
  esc(): void {
    const z = this.zustand;
    const n = z.nacharbeit;
    if (n.bereich || n.anfang !== null || n.fokusFrage) this.nacharbeitSetzen({ bereich: null, anfang: null, fokusFrage: false });
    else if (z.quellWahl) this.setzen({ quellWahl: null });
    else if (z.neuerBereich) this.setzen({ neuerBereich: null });
    else if (z.wahl) this.setzen({ wahl: null });
    else {
      this.setzen({ meldung: null });
      if (z.offeneMarkId) this.markOeffnen(null);
    }
  }

  /** Leaving the screen: the pending save is written, subscriptions end, the back action gets the marks. */
  async schliessen(): Promise<Markierung[]> {
    const marks = this.zustand.marks;
    const sicher = this.sichern().catch(() => undefined);
    this.quellGen++;
    this.markGen++;
    this.abos.forEach((a) => a.beenden());
    this.abos = [];
    for (const t of [this.vorrangTimer, this.vergleichTimer]) if (t !== null) this.uhrwerk.abbrechen(t);
    const mediaId = this.zustand.eintrag.media_id;
    void this.aufruf("spur_quelle_stoppen", { mediaId }).catch(() => undefined);
    this.zustand.schaerfeSpur.fenster?.leeren();
    this.geschlossen = true;
    await sicher;
    this.zurueckAktion?.(marks);
    return marks;
  }
}

export { marksSortieren, einsStarts };
