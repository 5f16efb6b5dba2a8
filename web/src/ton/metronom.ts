// The metronome: a short click on every source beat, scheduled on the audio clock a little ahead
// of the picture. A higher, louder click marks a downbeat.

export const VORLAUF_S = 0.3;
const KLICK_S = 0.03;
const KLICK_ENDE_S = 0.035;
const ANSTIEG_S = 0.002;

interface Klick {
  osc: OscillatorNode;
  gain: GainNode;
  start: number;
}

/** Index of the first value ≥ x in a sorted list. */
function abIndex(liste: readonly number[], x: number): number {
  let lo = 0;
  let hi = liste.length;
  while (lo < hi) {
    const m = (lo + hi) >> 1;
    if (liste[m] < x) lo = m + 1;
    else hi = m;
  }
  return lo;
}

export function istDownbeat(b: number, downbeats: readonly number[]): boolean {
  const i = abIndex(downbeats, b - 0.01);
  return i < downbeats.length && downbeats[i] <= b + 0.01;
}

export class Metronom {
  private fensterEnde: number | null = null;
  private klicks = new Set<Klick>();

  constructor(readonly ctx: BaseAudioContext) {}

  /**
   * One painted frame while playing: schedules the beats from the end of the last window (or the
   * source time) up to 0.3 s ahead, in clip mode at most to `bisQuelle` (the part's visible end).
   */
  tick(quellZeit: number, beats: readonly number[], downbeats: readonly number[], bisQuelle?: number | null): void {
    const von = Math.max(quellZeit, this.fensterEnde ?? -Infinity);
    let bis = quellZeit + VORLAUF_S;
    if (bisQuelle !== undefined && bisQuelle !== null) bis = Math.min(bis, bisQuelle);
    if (!(bis > von)) return;
    const jetzt = this.ctx.currentTime;
    for (let i = abIndex(beats, von); i < beats.length && beats[i] < bis; i++)
      this.klicken(jetzt + (beats[i] - quellZeit), istDownbeat(beats[i], downbeats));
    this.fensterEnde = bis;
  }

  private klicken(t: number, eins: boolean): void {
    const osc = this.ctx.createOscillator();
    const gain = this.ctx.createGain();
    osc.type = "sine";
    osc.frequency.value = eins ? 1200 : 880;
    gain.gain.setValueAtTime(0, t);
    gain.gain.linearRampToValueAtTime(eins ? 0.6 : 0.35, t + ANSTIEG_S);
    gain.gain.exponentialRampToValueAtTime(0.001, t + KLICK_S);
    osc.connect(gain);
    gain.connect(this.ctx.destination);
    const k: Klick = { osc, gain, start: t };
    osc.onended = () => {
      osc.disconnect();
      gain.disconnect();
      this.klicks.delete(k);
    };
    osc.start(t);
    osc.stop(t + KLICK_ENDE_S);
    this.klicks.add(k);
  }

  /** Silences every click not yet started and starts a fresh window (seek, pause, off). */
  neuStart(): void {
    const jetzt = this.ctx.currentTime;
    for (const k of [...this.klicks])
      if (k.start > jetzt) {
        try {
          k.osc.stop(jetzt);
        } catch {
          // already stopped
        }
        k.osc.disconnect();
        k.gain.disconnect();
        this.klicks.delete(k);
      }
    this.fensterEnde = null;
  }

  geplant(): number {
    return this.klicks.size;
  }
}
