// The editor's controller: the one place where the workshop's state changes, native calls start
// and their answers come back (this facade, its rooms under `steuerung/`, and the two bindings
// beside it, `nacharbeit.ts` and `tonbindung.ts`). Plain TypeScript, no React; the screen's
// components only read the state and call the commands below.
//
// Reading the state
//   const s = new Steuerung({ mandant, eintrag, marksAnfang, zurueck });
//   s.zustand            the current `WerkstattZustand` (an immutable snapshot; a new object
//                        after every change, so `===` tells whether anything changed)
//   s.abonnieren(f)      f() after every change (the playing player's playhead moves at most every
//                        100 ms); returns the unsubscribe function
//   s.kopfAbonnieren(f)  f() on every move of the playhead (every frame while playing)
//   useWerkstatt(s)      (in `useWerkstatt.ts`) the React hook over the first two; `useKopf` over
//                        the playhead's own subscription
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
//   renderLaufAnlegen(markId)  exportLaeuftSetzen(b)  clipErgebnisSetzen(markId, r)  vorschauClipSetzen(v)  clipAnsehen(url, titel)
//   clipMediaIdSetzen(markId, id)
//   tonEinstellungenSetzen(x)  tonMelden(signal)  layoutSetzen(teil)  meldungSetzen(text|null)  vergleichSetzen(staerke|null)
//   Player: abspielenPause()  pause()  bildSchritt(±1)  springen("sekunde-"|"sekunde+"|"anfang"|"ende")
//           clipSuchen(t, rasten?)  quelleSuchen(t)  ansichtWechseln()  — delegated to the player
//           attached with `spielerSetzen` (the screen's `Spielfuehrung`); it reports back through
//           `spielerMelden`.
//   sichern()   writes a pending autosave now (page hide, close handshake)
//   schliessen()   leaving the screen: writes what is pending, ends every subscription, returns the marks
//
// Every asynchronous start belongs to the source and mark it was started for; its late answer is
// dropped when either has changed since (`quellGen`, `markGen`).
//
// This class is the facade: it holds the state and its subscribers and hands each command to its room
// under `steuerung/` — `zustand` (the snapshot's types, constants, texts), `quelle` (source, probe,
// beats), `marks`, `bearbeiten` (the edit routine, undo, autosave, source defaults), `schnitt` (the
// editing commands), `kamera` (the camera that follows and its key points), `schaerfe` (the depth
// track and the sharpening comparison), `spieler` (the hand-off to the player), `ton` (music and
// sound), `rendern` (the render of the open mark from start to upload). The rooms share the working
// memory in `innen`, which nothing outside the controller reads, and see the controller only as the
// `SteuerungKern` of `kern` (which this class implements), so that no room imports this file.
import type { Markierung } from "../zugang/plattform";
import { marksSortieren } from "../mediathek/lokal";
import {
  einsStarts, type Aufruf, type Bereich, type FlachTeil, type KameraStatus, type MaskeStufe, type MusikPlan, type Projekt,
  type Spuren, type Staerkewahl, type Stuetzpunkt, type Wahl,
} from "../model";
import { layoutSchreiben, type Layout } from "./layout";
import type { Nacharbeit } from "../tiefe/typen";
import {
  anfangsZustand, type Ansicht, type LegeArt, type SpielerMeldung, type SpielerSteuerung, type SteuerungOptionen, type TonHaken,
  type TonSignal, type WerkstattZustand, type ZentrumZug,
} from "./steuerung/zustand";
import { innenAnlegen, type Innen } from "./steuerung/innen";
import type { SteuerungKern } from "./steuerung/kern";
import * as quelle from "./steuerung/quelle";
import * as markierungen from "./steuerung/marks";
import * as bearbeiten from "./steuerung/bearbeiten";
import * as schnitt from "./steuerung/schnitt";
import * as kamera from "./steuerung/kamera";
import * as schaerfe from "./steuerung/schaerfe";
import * as spieler from "./steuerung/spieler";
import * as ton from "./steuerung/ton";
import { renderLaufAnlegen, type RenderLauf } from "./steuerung/rendern";

export * from "./steuerung/zustand";
export { probeGrund } from "./steuerung/quelle";
export { bereichWeicht, folgeBereich, marksReihenfolge } from "./steuerung/marks";

/** How often the whole screen follows the playhead of a playing player (see `kopfSetzen`). */
export const KOPF_NACHHOLEN_MS = 100;

export class Steuerung implements SteuerungKern {
  zustand: WerkstattZustand;
  /** The rooms' working memory (see `steuerung/innen.ts`). */
  readonly innen: Innen;
  private hoerer = new Set<() => void>();
  private kopfHoerer = new Set<() => void>();
  private nachholen: unknown = null;

  constructor(o: SteuerungOptionen) {
    this.innen = innenAnlegen(o);
    this.zustand = anfangsZustand(o, markierungen.marksReihenfolge(o.marksAnfang));
  }

  // ---- subscription ----
  abonnieren(f: () => void): () => void {
    this.hoerer.add(f);
    return () => this.hoerer.delete(f);
  }

  /** f() whenever the playhead (`kopf`, `uhr`, `teilIndex`) may have moved: every frame while playing. */
  kopfAbonnieren(f: () => void): () => void {
    this.kopfHoerer.add(f);
    return () => this.kopfHoerer.delete(f);
  }

  /** Every change of the state goes through here (the rooms call it too); the subscribers hear of it. */
  setzen(teil: Partial<WerkstattZustand>): void {
    if (this.innen.geschlossen) return;
    const vorher = this.zustand;
    this.zustand = { ...vorher, ...teil };
    if (vorher.vergleich && this.zustand.vergleich === vorher.vergleich) schaerfe.vergleichPruefen(this, vorher);
    if (this.nachholen !== null) {
      this.innen.uhrwerk.abbrechen(this.nachholen);
      this.nachholen = null;
    }
    this.hoerer.forEach((f) => f());
    this.kopfHoerer.forEach((f) => f());
  }

  /**
   * The playhead of the playing player, every painted frame: the snapshot takes it at once and the
   * playhead's own subscribers (the time field) hear of it; the other subscribers (the whole screen)
   * at most every `KOPF_NACHHOLEN_MS`. A render of the whole screen on every frame held the page's
   * one thread so long on a slow machine that a key or a click waited seconds.
   */
  kopfSetzen(teil: Pick<Partial<WerkstattZustand>, "kopf" | "uhr" | "teilIndex">): void {
    if (this.innen.geschlossen) return;
    this.zustand = { ...this.zustand, ...teil };
    this.kopfHoerer.forEach((f) => f());
    if (this.nachholen !== null) return;
    this.nachholen = this.innen.uhrwerk.planen(() => {
      this.nachholen = null;
      if (!this.innen.geschlossen) this.hoerer.forEach((f) => f());
    }, KOPF_NACHHOLEN_MS);
  }

  /** The inspector's comparison toggle for the selected piece: a strength opens it, null closes it. */
  vergleichSetzen(staerke: number | null): void {
    schaerfe.vergleichSetzen(this, staerke);
  }

  meldungSetzen(text: string | null): void {
    this.setzen({ meldung: text });
  }

  /** Starts loading the source; call once after construction (the screen does it on mount). */
  starten(): Promise<void> {
    return quelle.starten(this);
  }

  /** The player could not play the ready file (decoder error, file gone). */
  quelleUnspielbar(text: string): void {
    this.setzen({ quelle: { art: "fehler", text } });
  }

  /** The rework state (the rework binding changes it; see `nacharbeit.ts`). */
  nacharbeitSetzen(teil: Partial<Nacharbeit>): void {
    this.setzen({ nacharbeit: { ...this.zustand.nacharbeit, ...teil } });
  }

  /** A native call with the controller's caller (the rework binding's recomputes). */
  befehl<T>(name: Parameters<Aufruf>[0], args: Record<string, unknown>): Promise<T> {
    return this.innen.aufruf<T>(name, args);
  }

  /** The blur strength slider is dragged (its value) or let go (null). */
  blendeProbeSetzen(wert: number | null): void {
    if (wert !== this.zustand.blendeProbe) this.setzen({ blendeProbe: wert });
  }

  /**
   * Fetches the person boxes and faces that the project's following cameras need and the current
   * files do not cover, with the searching states fed by the progress events of this source.
   */
  kameraSuchen(): Promise<void> {
    return kamera.kameraSuchen(this);
  }

  /** The render's camera step: missing files fetched, following cameras frozen, flattened. */
  kameraFolge = (p: Projekt): Promise<FlachTeil[]> => kamera.kameraFolge(this, p);

  /** A share slider of the camera panel is dragged (its value), or let go (null). */
  kameraProbe(wert: number | null): void {
    kamera.kameraProbe(this, wert);
  }

  /** The camera panel's status of the selected piece (null when its camera does not follow). */
  kameraStand(w: Wahl | null = this.zustand.wahl): KameraStatus | null {
    return kamera.kameraStand(this, w);
  }

  markOeffnen(id: string | null): void {
    markierungen.markOeffnen(this, id);
  }

  /** A new mark from the drawn range, the source selection or the given range. */
  markNeu(von?: number, bis?: number): Promise<void> {
    return markierungen.markNeu(this, von, bis);
  }

  ganzesVideo(): Promise<void> {
    return markierungen.ganzesVideo(this);
  }

  markUmbenennen(id: string, titel: string): Promise<void> {
    return markierungen.markUmbenennen(this, id, titel);
  }

  markLoeschen(id: string): Promise<void> {
    return markierungen.markLoeschen(this, id);
  }

  clipMediaIdSetzen(markId: string, clipMediaId: string): void {
    this.setzen({ marks: this.zustand.marks.map((m) => (m.id === markId ? { ...m, clip_media_id: clipMediaId } : m)) });
  }

  /** Aligns the open mark with its clip when they differ (also the "Angleichen" button). */
  markAngleichen(p: Projekt | null = this.zustand.projekt): Promise<void> {
    return markierungen.markAngleichen(this, p);
  }

  /** Whether the open mark's range differs from its clip (the tab's hint). */
  get markWeicht(): boolean {
    return markierungen.markWeicht(this);
  }

  spurenAendern(spuren: Spuren, final: boolean, undo = true, wahl: Wahl | null | undefined = this.zustand.wahl): void {
    bearbeiten.spurenAendern(this, spuren, final, undo, wahl);
  }

  zurueck(): void {
    bearbeiten.zurueck(this);
  }

  projektAendern(f: (p: Projekt) => Projekt): void {
    bearbeiten.projektAendern(this, f);
  }

  waehlen(w: Wahl | null): void {
    bearbeiten.waehlen(this, w);
  }

  /** Writes a pending autosave now; resolves when every save so far has ended. */
  sichern(): Promise<void> {
    return bearbeiten.sichern(this);
  }

  /** An edit drag is in progress (non-final changes since the last final one). */
  get zieht(): boolean {
    return this.innen.ziehStart !== null;
  }

  get hatAusstehendes(): boolean {
    return this.innen.ausstehend !== null;
  }

  blendeVorgabe(w: Staerkewahl): Promise<void> {
    return bearbeiten.blendeVorgabe(this, w);
  }

  schaerfeVorgabe(w: Staerkewahl): Promise<void> {
    return bearbeiten.schaerfeVorgabe(this, w);
  }

  maskeVorgabe(m: MaskeStufe): Promise<void> {
    return bearbeiten.maskeVorgabe(this, m);
  }

  spielerSetzen(s: SpielerSteuerung | null): void {
    this.innen.spieler = s;
  }

  spielerMelden(m: SpielerMeldung): void {
    spieler.spielerMelden(this, m);
  }

  abspielenPause(): void {
    this.innen.spieler?.abspielenPause();
  }

  pause(): void {
    this.innen.spieler?.pause();
  }

  bildSchritt(richtung: 1 | -1): void {
    this.innen.spieler?.bildSchritt(richtung);
  }

  clipSuchen(t: number, rasten = false): void {
    spieler.clipSuchen(this, t, rasten);
  }

  /** Seek in the source (source strip, inspector, time field). */
  quelleSuchen(t: number): void {
    spieler.quelleSuchen(this, t);
  }

  springen(wohin: "sekunde-" | "sekunde+" | "anfang" | "ende"): void {
    spieler.springen(this, wohin);
  }

  ansichtSetzen(a: Ansicht): void {
    spieler.ansichtSetzen(this, a);
  }

  ansichtWechseln(): void {
    spieler.ansichtWechseln(this);
  }

  teilen(ohneRasten = false): void {
    schnitt.teilen(this, ohneRasten);
  }

  loeschen(): void {
    schnitt.loeschen(this);
  }

  schieben(richtung: 1 | -1): void {
    schnitt.schieben(this, richtung);
  }

  doppeln(): void {
    schnitt.doppeln(this);
  }

  auswahlLegen(art: LegeArt): void {
    schnitt.auswahlLegen(this, art);
  }

  /** Replaces the selected piece's source range by the source selection. */
  ersetzen(): void {
    schnitt.ersetzen(this);
  }

  quellWahlSetzen(b: Bereich | null): void {
    this.setzen({ quellWahl: b });
  }

  neuerBereichSetzen(b: Bereich | null): void {
    this.setzen({ neuerBereich: b });
  }

  /** I and O at the playhead's frame. */
  anfangEnde(taste: "I" | "O"): void {
    schnitt.anfangEnde(this, taste);
  }

  punktSetzen(werte: Partial<Omit<Stuetzpunkt, "t">> = {}): void {
    kamera.punktSetzen(this, werte);
  }

  punktEntfernen(): void {
    kamera.punktEntfernen(this);
  }

  /**
   * Dragging the view centre on the player: `zentrumBeginnen` once the pointer moved 3 px (null when
   * the current piece has no own camera with a zoom above 1 at the playhead, or editing is locked),
   * `zentrumBewegen` with the movement since the press and the picture's size, `zentrumEnde` on release.
   */
  zentrumBeginnen(): ZentrumZug | null {
    return kamera.zentrumBeginnen(this);
  }

  zentrumBewegen(zug: ZentrumZug, dx: number, dy: number, breite: number, hoehe: number): void {
    kamera.zentrumBewegen(this, zug, dx, dy, breite, hoehe);
  }

  zentrumEnde(): void {
    kamera.zentrumEnde(this);
  }

  /** Sets the key points of a piece (the zoom-centre drag passes final=false while it moves). */
  kameraPunkte(w: Wahl, punkte: Stuetzpunkt[], final: boolean): void {
    kamera.kameraPunkte(this, w, punkte, final);
  }

  musikEntfernen(): void {
    ton.musikEntfernen(this);
  }

  /** Drops a music title at clip time t; `plan` is the fitting's answer when the clip has a beat grid. */
  musikAblegen(titelId: string, t: number, plan: MusikPlan | null): void {
    ton.musikAblegen(this, titelId, t, plan);
  }

  /** A plan for the project's title arrived while the project is locked to the beat: fix it. */
  musikFestUebernehmen(plan: MusikPlan & { ausFest?: boolean }): void {
    ton.musikFestUebernehmen(this, plan);
  }

  /** A render run for the export sheet of the mark (one per sheet); see `steuerung/rendern.ts`. */
  renderLaufAnlegen(markId: string): RenderLauf {
    return renderLaufAnlegen(this, markId);
  }

  exportLaeuftSetzen(b: boolean): void {
    this.setzen({ gesperrt: b });
  }

  clipErgebnisSetzen(markId: string, r: unknown): void {
    this.setzen({ clipErgebnisse: { ...this.zustand.clipErgebnisse, [markId]: r } });
  }

  vorschauClipSetzen(v: { url: string; titel: string } | null): void {
    if (v) this.innen.spieler?.pause();
    this.setzen({ vorschauClip: v });
  }

  clipAnsehen(url: string, titel: string): void {
    this.layoutSetzen({ exportOffen: false }, false);
    this.vorschauClipSetzen({ url, titel });
  }

  tonEinstellungenSetzen(x: unknown): void {
    this.setzen({ tonEinstellungen: x });
  }

  /** The preview sound takes the M and K keys over (retries, missing audio). */
  tonHakenSetzen(h: TonHaken | null): void {
    this.innen.tonHaken = h;
  }

  /** The player's frames and seeks for the preview sound. */
  tonMelden(m: TonSignal): void {
    this.innen.tonHaken?.melden(m);
  }

  tonUmschalten(): void {
    ton.tonUmschalten(this);
  }

  /** Sets the sound state the preview sound decided (on/off, metronome, source of the sound). */
  tonStandSetzen(x: { tonAn?: boolean; metronom?: boolean; tonQuelle?: "stumm" | "probe" | "video" }): void {
    ton.tonStandSetzen(this, x);
  }

  metronomUmschalten(): void {
    ton.metronomUmschalten(this);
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
    this.innen.quellGen++;
    this.innen.markGen++;
    this.innen.abos.forEach((a) => a.beenden());
    this.innen.abos = [];
    for (const t of [this.innen.vorrangTimer, this.innen.vergleichTimer]) if (t !== null) this.innen.uhrwerk.abbrechen(t);
    const mediaId = this.zustand.eintrag.media_id;
    void this.innen.aufruf("spur_quelle_stoppen", { mediaId }).catch(() => undefined);
    this.zustand.schaerfeSpur.fenster?.leeren();
    this.innen.geschlossen = true;
    await sicher;
    this.innen.zurueckAktion?.(marks);
    return marks;
  }
}

export { marksSortieren, einsStarts };
