// The editor's music titles: local titles first (each measured once, one after another), then the
// studio's platform titles; whether rubberband stretching is available. A small store with a
// change callback; its late answers are dropped once it is closed.
import { fehlerText } from "../zugang/nativ";
import { lokalenTitelMessen, lokaleTitelLaden, musikOeffnen, rubberbandDa } from "./laden";
import type { TitelEintrag } from "./titel";

export interface TitelQuellen {
  lokal(): Promise<TitelEintrag[]>;
  messen(e: TitelEintrag): Promise<TitelEintrag>;
  plattform(tenantId: string): Promise<TitelEintrag[]>;
  oeffnen(): Promise<TitelEintrag | null>;
  rubberband(): Promise<boolean>;
}

export const lokaleQuellen = (plattform: (tenantId: string) => Promise<TitelEintrag[]>): TitelQuellen => ({
  lokal: lokaleTitelLaden,
  messen: lokalenTitelMessen,
  plattform,
  oeffnen: musikOeffnen,
  rubberband: rubberbandDa,
});

export class TitelListe {
  lokal: TitelEintrag[] = [];
  plattform: TitelEintrag[] = [];
  rubberband = false;
  liste: TitelEintrag[] = [];
  private zu = false;
  private hoerer = new Set<() => void>();
  private warteschlange: Promise<void> = Promise.resolve();

  constructor(private readonly q: TitelQuellen) {}

  abonnieren(f: () => void): () => void {
    this.hoerer.add(f);
    return () => this.hoerer.delete(f);
  }

  private neu(): void {
    if (this.zu) return;
    this.liste = [...this.lokal, ...this.plattform];
    for (const f of [...this.hoerer]) f();
  }

  /** Loads everything; `tenantId` null: local titles only. */
  async laden(tenantId: string | null): Promise<void> {
    const rb = this.q.rubberband().then((r) => {
      this.rubberband = r;
      this.neu();
    });
    const platt = tenantId
      ? this.q.plattform(tenantId).then(
          (l) => {
            this.plattform = l;
            this.neu();
          },
          () => undefined,
        )
      : Promise.resolve();
    const lokal = this.q.lokal().then(
      (l) => {
        this.lokal = l;
        this.neu();
        l.forEach((e) => this.messen(e.id));
      },
      () => undefined,
    );
    await Promise.all([rb, platt, lokal]);
    await this.warteschlange;
  }

  /** Measures a local title after the ones already waiting; a failure leaves it without description. */
  private messen(id: string): void {
    this.warteschlange = this.warteschlange.then(async () => {
      const e = this.lokal.find((x) => x.id === id);
      if (!e || e.track || this.zu) return;
      const gemessen = await this.q.messen(e).catch(() => e);
      this.lokal = this.lokal.map((x) => (x.id === id ? gemessen : x));
      this.neu();
    });
  }

  /** "Musik öffnen": the title goes first in the local list and is measured; throws "Musik nicht geöffnet: …". */
  async oeffnen(): Promise<TitelEintrag | null> {
    let e: TitelEintrag | null;
    try {
      e = await this.q.oeffnen();
    } catch (err) {
      const t = fehlerText(err);
      throw new Error(t.startsWith("Musik nicht geöffnet") ? t : `Musik nicht geöffnet: ${t}`);
    }
    if (!e) return null;
    const neu = e;
    this.lokal = [neu, ...this.lokal.filter((x) => x.id !== neu.id)];
    this.neu();
    this.messen(neu.id);
    return neu;
  }

  schliessen(): void {
    this.zu = true;
    this.hoerer.clear();
  }
}
