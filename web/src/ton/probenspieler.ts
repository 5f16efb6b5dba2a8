// Plays the mixed clip sound from a position, with short gain ramps against clicks and the output
// latency taken into account, and tells where in the buffer it is.

export const RAMPE_S = 0.005;
export const HOECHSTE_LATENZ_S = 0.2;

/** The audio context's delay to the speaker: base plus output latency, clamped to [0, 0.2]. */
export function latenz(ctx: BaseAudioContext): number {
  const c = ctx as AudioContext;
  const l = (c.baseLatency ?? 0) + (c.outputLatency ?? 0);
  return Number.isFinite(l) ? Math.min(Math.max(l, 0), HOECHSTE_LATENZ_S) : 0;
}

export class Probenspieler {
  puffer: AudioBuffer | null = null;
  quelle: AudioBufferSourceNode | null = null;
  gain: GainNode | null = null;
  startCtx = 0;
  startStelle = 0;

  constructor(readonly ctx: BaseAudioContext) {}

  setzen(puffer: AudioBuffer | null): void {
    if (puffer === this.puffer) return;
    this.anhalten();
    this.puffer = puffer;
  }

  hatPuffer(): boolean {
    return this.puffer !== null;
  }

  dauer(): number {
    return this.puffer?.duration ?? 0;
  }

  laeuft(): boolean {
    return this.quelle !== null;
  }

  spielen(p: number): void {
    this.anhalten();
    const puffer = this.puffer;
    if (!puffer) return;
    const s = Math.max(0, p + latenz(this.ctx));
    if (s >= puffer.duration) return;
    const jetzt = this.ctx.currentTime;
    const gain = this.ctx.createGain();
    gain.gain.setValueAtTime(0, jetzt);
    gain.gain.linearRampToValueAtTime(1, jetzt + RAMPE_S);
    gain.connect(this.ctx.destination);
    const quelle = this.ctx.createBufferSource();
    quelle.buffer = puffer;
    quelle.connect(gain);
    quelle.onended = () => {
      quelle.disconnect();
      gain.disconnect();
      if (this.quelle === quelle) {
        this.quelle = null;
        this.gain = null;
      }
    };
    quelle.start(jetzt, s);
    this.quelle = quelle;
    this.gain = gain;
    this.startCtx = jetzt;
    this.startStelle = p;
  }

  anhalten(): void {
    const { quelle, gain } = this;
    if (!quelle || !gain) return;
    const jetzt = this.ctx.currentTime;
    gain.gain.cancelScheduledValues(jetzt);
    gain.gain.setValueAtTime(gain.gain.value, jetzt);
    gain.gain.linearRampToValueAtTime(0, jetzt + RAMPE_S);
    try {
      quelle.stop(jetzt + RAMPE_S);
    } catch {
      // already stopped
    }
    this.quelle = null;
    this.gain = null;
  }

  stelle(): number | null {
    return this.quelle ? this.startStelle + (this.ctx.currentTime - this.startCtx) : null;
  }
}
