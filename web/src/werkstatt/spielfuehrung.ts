// Drives the two stacked video elements of the editor's player for the controller: the clip clock on
// every painted frame, seeks on the clip and in the source, play and pause, frame steps, the switch
// between the clip and the source view, opacities and muting, the seek grace, the forced swap and the
// frame-rate measurement. The engine (`Doppelspieler`) decides; this module wires it to the elements.
// A seek asked for before the front video has its first frame (the time field right after a source
// opens, or even before the player exists) is kept as pending and applied once the element can seek;
// until then frames of other times do not move the playhead.
//
// The time of a painted frame: while the element stands paused where an own seek put it, its
// current time (the time a seek or step asked for; engines differ in what they report as the
// frame's media time then: its start, or the time asked for). Otherwise the frame's media time
// less the delay learned from this engine: WebKitGTK's engine reports every frame's media time
// later than the frame's own time by the file's presentation delay (two frames for an H.264 file
// with B-frames); after a seek its current time and the picture agree with the source's times,
// after a pause its current time lags the frame on show by a frame or two. The delay is the media
// time minus the current time of the first frame painted after loading or an own seek, paused.
import {
  begrenzen, bildBei, bildMitte, clipZuQuelle, folgeDauer, quelleZuClip, sichtAbschnitte, stueckZuWahl,
  type FlachTeil,
} from "../model";
import { BildrateMessung, Doppelspieler, protokollZeile, type Video } from "./doppelspieler";
import type { Ansicht, SpielerSteuerung, Steuerung } from "./steuerung";

export interface SpielVideo extends Video {
  duration: number;
  volume: number;
  muted: boolean;
  error?: { code: number; message?: string } | null;
  style: { opacity: string };
  requestVideoFrameCallback?(cb: (jetzt: number, meta: { mediaTime: number }) => void): number;
  cancelVideoFrameCallback?(h: number): void;
  addEventListener(art: string, f: () => void): void;
  removeEventListener(art: string, f: () => void): void;
}

export interface Takt {
  planen(f: () => void, ms: number): unknown;
  zeit(): number;
}

const GNADE_MS = 1500;
const TAUSCH_MS = 250;
// readyState: metadata known (the element can seek), and the current frame available
const HAT_METADATEN = 1;
const HAT_BILD = 2;
// how often a pending seek is given again when loading sets the element back to another time
const NACHSPULEN_MAX = 3;

const fensterTakt: Takt = {
  planen: (f, ms) => setTimeout(f, ms),
  zeit: () => performance.now(),
};

export class Spielfuehrung implements SpielerSteuerung {
  readonly spieler: Doppelspieler;
  private gnade: { video: SpielVideo; bis: number } | null = null;
  private ausstehend: { video: SpielVideo; zeit: number; versuche: number } | null = null;
  private rueckrufe = new Map<SpielVideo, number>();
  private loeser: (() => void)[] = [];
  private messung = new BildrateMessung();
  private protokollGesehen = 0;
  private letzteFolge: readonly FlachTeil[] | null = null;
  private beendet = false;
  /** How much later than the frame's own time this engine reports a painted frame's media time. */
  private versatz = 0;
  /** Elements whose next frame painted while paused tells the delay (after loading, after own seeks). */
  private versatzOffen = new Set<SpielVideo>();
  /** Elements standing where an own seek put them (until they play). */
  private gehalten = new Set<SpielVideo>();

  constructor(
    private readonly s: Steuerung,
    private readonly videos: readonly [SpielVideo, SpielVideo],
    private readonly takt: Takt = fensterTakt,
  ) {
    this.spieler = new Doppelspieler(videos, (f, ms) => takt.planen(f, ms), () => takt.zeit());
    for (const v of videos) {
      this.versatzOffen.add(v);
      this.an(v, "play", () => this.beiPlay(v));
      this.an(v, "pause", () => this.beiPause(v));
      this.an(v, "seeked", () => this.beiSeeked(v));
      this.an(v, "loadedmetadata", () => {
        if (v === this.vorne && Number.isFinite(v.duration)) this.s.spielerMelden({ dauer: v.duration });
        this.beiLaden(v);
      });
      this.an(v, "loadeddata", () => this.beiLaden(v));
      this.an(v, "canplay", () => this.beiLaden(v));
      this.an(v, "error", () => {
        if (v === this.videos[0]) this.s.quelleUnspielbar(videoFehlerText(v));
      });
      this.rueckrufAnmelden(v);
    }
    this.letzteFolge = this.folge;
    const ab = s.abonnieren(() => this.zustandGeaendert());
    this.loeser.push(ab);
    this.tonRegel();
    this.deckkraftSetzen();
    // a time typed while the source was still loading, before there was a player
    const kopf = this.z.kopf;
    if (kopf > 0 && Math.abs(this.vorne.currentTime - kopf) > 1e-4) this.spulen(this.vorne, kopf);
  }

  private an(v: SpielVideo, art: string, f: () => void): void {
    v.addEventListener(art, f);
    this.loeser.push(() => v.removeEventListener(art, f));
  }

  private rueckrufAnmelden(v: SpielVideo): void {
    if (this.beendet || !v.requestVideoFrameCallback) return;
    const h = v.requestVideoFrameCallback((jetzt, meta) => {
      this.rueckrufe.delete(v);
      this.rueckrufAnmelden(v);
      this.versatzLernen(v, meta.mediaTime);
      this.bild(v, jetzt, this.bildZeit(v, meta.mediaTime));
    });
    this.rueckrufe.set(v, h);
  }

  beenden(): void {
    this.beendet = true;
    for (const [v, h] of this.rueckrufe) v.cancelVideoFrameCallback?.(h);
    this.rueckrufe.clear();
    this.loeser.forEach((f) => f());
    this.loeser = [];
    for (const v of this.videos) v.pause();
  }

  private get z() {
    return this.s.zustand;
  }

  private get folge(): readonly FlachTeil[] {
    return this.z.projekt?.folge ?? [];
  }

  private get fps(): number {
    return this.z.fps || 30;
  }

  get vorne(): SpielVideo {
    return this.spieler.vorne as SpielVideo;
  }

  private imGnade(jetzt: number): boolean {
    if (!this.gnade) return false;
    if (jetzt >= this.gnade.bis) {
      this.gnade = null;
      return false;
    }
    return true;
  }

  /**
   * The source time of a frame the element painted with this media time (see the head of this
   * file); the preview's drawing takes its frame times from here too.
   */
  bildZeit(v: SpielVideo, medienZeit: number): number {
    return steht(v) && this.gehalten.has(v) ? v.currentTime : Math.max(0, medienZeit - this.versatz);
  }

  // Not at the very end: there the engine may report the last frame anywhere around the end.
  private versatzLernen(v: SpielVideo, medienZeit: number): void {
    if (!steht(v) || this.ausstehend?.video === v || v.currentTime > v.duration - 1 / this.fps) return;
    if (this.versatzOffen.delete(v))
      this.versatz = versatzAus(medienZeit - v.currentTime, this.fps, this.versatz);
  }

  private spulen(v: SpielVideo, t: number): void {
    this.versatzOffen.add(v);
    if (v.paused) this.gehalten.add(v);
    this.gnade = { video: v, bis: this.takt.zeit() + GNADE_MS };
    if (v.readyState < HAT_BILD) this.ausstehend = { video: v, zeit: t, versuche: 0 };
    else if (this.ausstehend?.video === v) this.ausstehend = null;
    v.currentTime = t;
  }

  // Seeks only when the element is elsewhere or still owes an earlier seek (the last request wins),
  // or `immer`. Answers whether it seeks.
  private spulenNoetig(v: SpielVideo, t: number, immer = false): boolean {
    if (!immer && this.ausstehend?.video !== v && Math.abs(v.currentTime - t) <= 1e-4) return false;
    this.spulen(v, t);
    return true;
  }

  /** The time the element is at, or is to be at once it can seek. */
  private zeitVon(v: SpielVideo): number {
    return this.ausstehend?.video === v ? this.ausstehend.zeit : v.currentTime;
  }

  // On a loading event, a seek's end or a painted frame (`bildZeit`): once the element can seek,
  // give the pending time again if it stands elsewhere (loading set it back); let it go once it
  // paints a frame there (or, without frame callbacks, has data there). Answers whether the seek is
  // still pending.
  private ausstehendAnwenden(v: SpielVideo, bildZeit?: number): boolean {
    const a = this.ausstehend;
    if (!a || a.video !== v) return false;
    if (v.readyState < HAT_METADATEN || v.seeking) return true;
    const ziel = Number.isFinite(v.duration) && v.duration > 0 ? Math.min(a.zeit, v.duration) : a.zeit;
    const t = bildZeit ?? v.currentTime;
    // a painted frame's time is that of the frame holding the time, up to one frame earlier
    const toleranz = bildZeit === undefined ? 1e-3 : 1.5 / this.fps;
    // playing (pressed while loading) it may have moved on from the time already
    if (Math.abs(t - ziel) <= toleranz || (!v.paused && t >= ziel && t <= ziel + 1)) {
      const gemalt = bildZeit !== undefined || !v.requestVideoFrameCallback;
      if (!gemalt || v.readyState < HAT_BILD) return true;
      this.ausstehendLoesen(v);
      return false;
    }
    if (a.versuche >= NACHSPULEN_MAX) {
      this.ausstehendLoesen(v);
      return false;
    }
    a.versuche++;
    this.gnade = { video: v, bis: this.takt.zeit() + GNADE_MS };
    v.currentTime = ziel;
    return true;
  }

  // The pending seek arrived (or is given up): its grace ends with it, painted frames lead again.
  private ausstehendLoesen(v: SpielVideo): void {
    this.ausstehend = null;
    if (this.gnade?.video === v) this.gnade = null;
  }

  // A loading event of an element that owed a seek: once it arrived, the playhead follows it.
  private beiLaden(v: SpielVideo): void {
    if (this.ausstehend?.video !== v || this.ausstehendAnwenden(v) || v !== this.vorne) return;
    this.gespultNach(v);
  }

  // ---- frames ----
  bild(v: SpielVideo, jetzt: number, medienZeit: number): void {
    if (v !== this.vorne) {
      this.spieler.bildAnderes(v, jetzt);
      return;
    }
    // a frame painted before the pending seek took effect (the first frame at 0 while loading)
    if (this.ausstehendAnwenden(v, medienZeit)) return;
    const gnade = this.imGnade(jetzt);
    // a frame painted while a seek runs shows a time from before it (late on a busy machine): the
    // playhead stays where the seek goes, and the seek's end sets it
    if (!gnade) this.s.spielerMelden({ kopf: medienZeit });
    this.tick(jetzt, medienZeit, gnade);
    if (v !== this.vorne) return this.rateMessen(medienZeit);
    if (this.z.ansicht === "clip") this.uebergabeMessen(v, jetzt, gnade);
    // while its own seek runs, the sound goes by the clock that seek set, not by the frame
    this.s.tonMelden({ art: "bild", quellZeit: medienZeit, gnadeUhr: gnade ? this.z.uhr : null });
    this.rateMessen(medienZeit);
  }

  private uebergabeMessen(v: SpielVideo, jetzt: number, gnade: boolean): void {
    const uhr = this.z.uhr ?? 0;
    if (this.spieler.bildVorne(v, jetzt, uhr, !v.paused, !gnade, this.fps)) this.deckkraftSetzen();
    const p = this.spieler.protokoll;
    if (p.length < this.protokollGesehen) this.protokollGesehen = 0;
    for (; this.protokollGesehen < p.length; this.protokollGesehen++)
      console.log(protokollZeile(p[this.protokollGesehen], this.spieler.anlaufSek));
  }

  private rateMessen(medienZeit: number): void {
    if (this.vorne.paused || this.messung.ergebnis !== null || this.z.fpsBekannt) return;
    const r = this.messung.bild(medienZeit);
    if (r !== null) this.s.spielerMelden({ fps: r });
  }

  private tick(jetzt: number, quellZeit: number, gnade: boolean): void {
    const folge = this.folge;
    if (this.z.ansicht === "quelle") {
      this.spieler.ruhen();
      const sel = this.z.projekt && this.z.wahl ? stueckZuWahl(this.z.projekt.spuren, this.z.wahl) : null;
      const bevorzugt = sel ? folge.findIndex((t) => t.herkunft.id === sel.id) : -1;
      const c = folge.length ? quelleZuClip(folge, quellZeit, bevorzugt >= 0 ? bevorzugt : null) : null;
      this.s.spielerMelden({ uhr: c ? c.clipZeit : null });
      return;
    }
    if (folge.length === 0) {
      this.s.spielerMelden({ uhr: null });
      return;
    }
    if (gnade) return;
    const vorher = this.vorne;
    const spielt = !vorher.paused;
    const schritt = this.spieler.meister(folge, this.z.teilIndex, quellZeit, this.fps, spielt, jetzt);
    this.s.spielerMelden({ teilIndex: schritt.index, uhr: schritt.uhr });
    if (schritt.ende) vorher.pause();
    if (schritt.springen !== null) {
      vorher.playbackRate = folge[schritt.index].tempo;
      this.spulen(vorher, schritt.springen);
    }
    if (this.vorne !== vorher) {
      this.tonRegel();
      this.deckkraftSetzen();
      this.takt.planen(() => {
        if (this.beendet || !this.spieler.wechselt()) return;
        this.spieler.wechselErzwingen();
        this.deckkraftSetzen();
      }, TAUSCH_MS);
    }
  }

  // ---- element events ----
  private beiPlay(v: SpielVideo): void {
    this.gehalten.delete(v);
    if (this.spieler.internerStart(v)) return;
    if (v === this.vorne) this.s.spielerMelden({ spielt: true });
  }

  private beiPause(v: SpielVideo): void {
    if (v !== this.vorne) return;
    this.spieler.angehalten();
    this.deckkraftSetzen();
    this.s.spielerMelden({ spielt: false });
  }

  private beiSeeked(v: SpielVideo): void {
    if (v !== this.vorne) {
      this.deckkraftSetzen();
      return;
    }
    this.spieler.gespult();
    if (this.ausstehendAnwenden(v)) return;
    this.gespultNach(v);
  }

  private gespultNach(v: SpielVideo): void {
    if (this.gnade?.video === v) this.gnade = null;
    this.s.spielerMelden({ kopf: v.currentTime });
    this.tick(this.takt.zeit(), v.currentTime, false);
    this.deckkraftSetzen();
    if (v === this.vorne) this.s.tonMelden({ art: "spulen", quellZeit: v.currentTime });
  }

  private zustandGeaendert(): void {
    const folge = this.folge;
    if (folge !== this.letzteFolge) {
      this.letzteFolge = folge;
      if (this.z.ansicht === "clip" && this.vorne.paused && !this.s.zieht && folge.length)
        this.clipSuchen(Math.min(this.z.uhr ?? 0, folgeDauer(folge)));
    }
    this.tonRegel();
  }

  // ---- rules ----
  deckkraftSetzen(): void {
    const [erstes, zweites] = this.videos;
    const sicht = this.spieler.sicht();
    erstes.style.opacity = "1";
    let o: number;
    if (zweites === sicht.vorne) o = sicht.oben ? 1 - sicht.deckkraft : 1;
    else o = sicht.oben === zweites ? sicht.deckkraft : 0;
    zweites.style.opacity = String(Math.round(o * 1000) / 1000);
  }

  private tonRegel(): void {
    const q = this.z.tonQuelle;
    const stumm = this.z.vorschauClip !== null || !this.z.tonAn || (q !== undefined && q !== "video");
    for (const v of this.videos) {
      if (v.muted !== stumm) v.muted = stumm;
      const lautstaerke = v === this.vorne ? 1 : 0;
      if (v.volume !== lautstaerke) v.volume = lautstaerke;
    }
  }

  // ---- commands ----
  protokollLeeren(): void {
    this.spieler.protokollLeeren();
    this.protokollGesehen = 0;
  }

  abspielenPause(): void {
    if (this.vorne.paused) this.abspielen();
    else this.pause();
  }

  abspielen(): void {
    const folge = this.folge;
    if (this.z.ansicht === "clip" && folge.length) {
      const d = folgeDauer(folge);
      const uhr = this.z.uhr ?? 0;
      if (uhr >= d - 1.5 / this.fps) this.clipSuchen(0);
      else {
        const a = sichtAbschnitte(folge)[begrenzen(this.z.teilIndex, 0, folge.length - 1)];
        const t = this.zeitVon(this.vorne);
        if (t < a.von - 0.1 || t > a.bis) this.clipSuchen(uhr);
      }
      const i = begrenzen(this.z.teilIndex, 0, folge.length - 1);
      this.vorne.playbackRate = folge[i].tempo;
    }
    const r = this.vorne.play();
    if (r && typeof (r as Promise<void>).catch === "function") (r as Promise<void>).catch(() => undefined);
  }

  pause(): void {
    const v = this.vorne;
    if (v.paused) return;
    v.pause();
    // The element's "pause" event comes once its media pipeline has stopped: on a busy machine a
    // second or more later. The element is paused now, so the controls say so now.
    this.s.spielerMelden({ spielt: false });
    this.einrasten();
  }

  // Playing stopped: the picture, the time field and the preview settle on one frame. A paused
  // element's picture may be frames ahead of the last frame it reported (on a busy machine its
  // frame callbacks come late, and the last one may not come at all), and its current time lags
  // that picture; a seek to the clock's frame makes all three that frame. The next step counts from it.
  private einrasten(): void {
    if (this.z.ansicht === "clip" && this.folge.length) this.clipSuchen(this.z.uhr ?? 0, true, true);
    else this.quelleSuchen(this.quellMitte(bildBei(this.z.kopf, this.fps)), true);
  }

  /** The middle of source frame `k`, not beyond the end. */
  private quellMitte(k: number): number {
    const m = bildMitte(k, this.fps);
    return Math.min(m, Number.isFinite(this.vorne.duration) ? this.vorne.duration : m);
  }

  bildSchritt(richtung: 1 | -1): void {
    this.vorne.pause();
    const fps = this.fps;
    if (this.z.ansicht === "clip" && this.folge.length) {
      this.clipSuchen((this.z.uhr ?? 0) + richtung / fps, true);
      return;
    }
    // from the frame on show (the playhead), not the element's time: paused after playing, that lags
    const von = this.ausstehend?.video === this.vorne ? this.ausstehend.zeit : this.z.kopf;
    this.quelleSuchen(this.quellMitte(Math.max(0, bildBei(von, fps) + richtung)));
  }

  // With `rasten` the clip time goes to the middle of its frame of the clip (the last frame for the
  // clip's end): the time field then names the frame asked for at any tempo, ← always goes back,
  // and the video seeks into the middle of a source frame, never onto a frame's edge.
  clipSuchen(T: number, rasten = false, immer = false): void {
    const folge = this.folge;
    this.spieler.wechselErzwingen();
    const ab = sichtAbschnitte(folge);
    if (!ab.length) return;
    const ende = ab[ab.length - 1].clipBis;
    const c = clipZuQuelle(folge, rasten ? clipBildMitte(T, ende, this.fps) : T);
    if (!c) return;
    const a = ab[c.index];
    const q = c.quellZeit;
    const uhr = begrenzen(a.clipVon + (q - a.von) / a.tempo, 0, ende);
    const v = this.vorne;
    if (v.playbackRate !== a.tempo) v.playbackRate = a.tempo;
    const spult = this.spulenNoetig(v, q, immer);
    this.s.spielerMelden({ teilIndex: c.index, uhr, kopf: q });
    this.spieler.fuehren(folge, c.index, uhr, !v.paused, this.fps, this.takt.zeit());
    this.deckkraftSetzen();
    // the video already stands there (the same source moment in another part): the seek is done
    if (!spult) this.s.tonMelden({ art: "spulen", quellZeit: q });
  }

  quelleSuchen(t: number, immer = false): void {
    const v = this.vorne;
    this.spulenNoetig(v, t, immer);
    this.s.spielerMelden({ kopf: t });
  }

  ansichtSetzen(a: Ansicht): void {
    if (a === "quelle") {
      this.spieler.ruhen();
      this.vorne.playbackRate = 1;
      this.deckkraftSetzen();
      return;
    }
    this.vorne.pause();
    const folge = this.folge;
    if (!folge.length) return;
    const z = this.z;
    const sel = z.projekt && z.wahl ? stueckZuWahl(z.projekt.spuren, z.wahl) : null;
    const teil = sel ? folge.findIndex((t) => t.herkunft.id === sel.id) : -1;
    const c = quelleZuClip(folge, this.zeitVon(this.vorne), teil >= 0 ? teil : null);
    const ziel = c && (teil < 0 || c.index === teil) ? c.clipZeit : teil >= 0 ? sichtAbschnitte(folge)[teil].clipVon : 0;
    this.clipSuchen(ziel);
  }
}

/** Paused on a frame of its current time: no seek running, the frame there. */
const steht = (v: SpielVideo) => v.paused && !v.seeking && v.readyState >= HAT_BILD;

/** The middle of the clip frame that holds clip time `t`, at most that of the last frame before `ende`. */
export function clipBildMitte(t: number, ende: number, fps: number): number {
  const letztes = Math.max(0, Math.ceil(ende * fps - 1e-6) - 1);
  return Math.min(bildMitte(Math.min(bildBei(t, fps), letztes), fps), ende);
}

/**
 * The engine's frame time delay from one paused frame after a seek: its media time less the time
 * the element stands at. Later by more than a quarter frame (up to half a second): that is the
 * delay. Earlier or about equal: none (an engine that reports the frame's start). Anything else is
 * a frame from before the seek: the delay known so far stays.
 */
export function versatzAus(differenz: number, fps: number, bisher: number): number {
  if (differenz > 0.25 / fps && differenz <= 0.5) return differenz;
  if (differenz > -1.5 / fps && differenz <= 0.25 / fps) return 0;
  return bisher;
}

export function videoFehlerText(v: { error?: { code: number; message?: string } | null }): string {
  const code = v.error?.code;
  if (code === 4) return "Die Datei lässt sich nicht abspielen: kein lesbares Video";
  if (code === 3) return "Die Datei lässt sich nicht abspielen: das Video ist beschädigt";
  if (code === 2) return "Die Datei lässt sich nicht abspielen: die Datei ist nicht mehr lesbar";
  return "Die Datei lässt sich nicht abspielen";
}
