// A clock and timer pair for tests: time moves only when the test calls `vor(ms)`, which runs every
// timer that falls due, in order.
export class FalscheUhr {
  jetzt = 0;
  private timer: { wann: number; f: () => void; id: number }[] = [];
  private naechste = 1;

  planen = (f: () => void, ms: number): number => {
    const id = this.naechste++;
    this.timer.push({ wann: this.jetzt + Math.max(0, ms), f, id });
    return id;
  };

  abbrechen = (h: unknown): void => {
    this.timer = this.timer.filter((t) => t.id !== h);
  };

  zeit = (): number => this.jetzt;

  get offen(): number {
    return this.timer.length;
  }

  vor(ms: number): void {
    const ziel = this.jetzt + ms;
    for (;;) {
      this.timer.sort((a, b) => a.wann - b.wann || a.id - b.id);
      const t = this.timer[0];
      if (!t || t.wann > ziel) break;
      this.timer.shift();
      this.jetzt = t.wann;
      t.f();
    }
    this.jetzt = ziel;
  }
}

export const ruhe = async (runden = 10): Promise<void> => {
  for (let i = 0; i < runden; i++) await new Promise((r) => setTimeout(r, 0));
};
