// A video element for the player's tests, loading and seeking in steps the test drives.
import type { SpielVideo } from "../werkstatt/spielfuehrung";

// How an element treats a seek asked for before it knows its metadata (readyState 0).
export type Frueh = "vergisst" | "merkt";

// A video element that loads in steps the test drives: `laden(1)` metadata, `laden(2)` the first
// frame, `laden(4)` enough to play; a seek runs until `spulenFertig()`; `malen()` paints the
// frame on show through the frame callback (until a seek ends, the one from before it: at first 0).
export class LadendesVideo implements SpielVideo {
  readyState = 0;
  paused = true;
  seeking = false;
  playbackRate = 1;
  duration = Number.NaN;
  volume = 1;
  muted = false;
  style = { opacity: "1" };
  spulungen: number[] = [];
  /** How much later than the frame on show the frame callback reports its media time. */
  meldeVersatz = 0;
  private t = 0;
  private gezeigt = 0;
  private ziel: number | null = null;
  private hoerer = new Map<string, Set<() => void>>();
  private rueckruf: ((jetzt: number, meta: { mediaTime: number }) => void) | null = null;

  constructor(private readonly frueh: Frueh) {}

  get currentTime() {
    return this.t;
  }
  set currentTime(x: number) {
    this.spulungen.push(x);
    if (this.readyState === 0) {
      if (this.frueh === "merkt") this.t = x;
      return;
    }
    this.t = x;
    this.ziel = x;
    this.seeking = true;
  }
  /** Loading sets the element back without a seek (as a late load event can). */
  zurueck(t: number) {
    this.t = t;
    this.gezeigt = t;
  }
  /** Paused with the frame at `gezeigt` on show while its current time says `zeit` (WebKitGTK lags so). */
  angehaltenBei(zeit: number, gezeigt: number) {
    this.pause();
    this.t = zeit;
    this.gezeigt = gezeigt;
  }
  laden(stufe: 1 | 2 | 4) {
    const vorher = this.readyState;
    this.readyState = stufe;
    if (vorher < 1) {
      this.duration = 60;
      // an element that kept the early time seeks there now
      if (this.frueh === "merkt" && this.t > 0) {
        this.ziel = this.t;
        this.seeking = true;
      }
      this.feuern("loadedmetadata");
    }
    if (vorher < 2 && stufe >= 2) this.feuern("loadeddata");
    if (stufe >= 4) this.feuern("canplay");
  }
  spulenFertig() {
    if (this.ziel === null) return;
    this.ziel = null;
    this.seeking = false;
    this.gezeigt = this.t;
    this.feuern("seeked");
  }
  malen(jetzt = 0) {
    const r = this.rueckruf;
    this.rueckruf = null;
    r?.(jetzt, { mediaTime: this.gezeigt + this.meldeVersatz });
  }
  play() {
    this.paused = false;
    this.feuern("play");
    return Promise.resolve();
  }
  pause() {
    if (this.paused) return;
    this.paused = true;
    this.feuern("pause");
  }
  requestVideoFrameCallback(cb: (jetzt: number, meta: { mediaTime: number }) => void) {
    this.rueckruf = cb;
    return 1;
  }
  cancelVideoFrameCallback() {
    this.rueckruf = null;
  }
  addEventListener(art: string, f: () => void) {
    if (!this.hoerer.has(art)) this.hoerer.set(art, new Set());
    this.hoerer.get(art)!.add(f);
  }
  removeEventListener(art: string, f: () => void) {
    this.hoerer.get(art)?.delete(f);
  }
  private feuern(art: string) {
    for (const f of [...(this.hoerer.get(art) ?? [])]) f();
  }
}
