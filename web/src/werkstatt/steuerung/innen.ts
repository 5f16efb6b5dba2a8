// The controller's working memory that the screen never reads: undo steps, the pending save, the
// generations that drop late answers, subscriptions, timers, the attached player, and the injected
// clock, store and caller. Only the controller and its rooms under `steuerung/` touch it.
import type { Markierung } from "../../zugang/plattform";
import { marksSpeicher, type MarksSpeicher } from "../../mediathek/lokal";
import { aufrufen, fehlerText, type Abo } from "../../zugang/nativ";
import type { Aufruf, Projekt, ProjektTon, Spuren } from "../../model";
import type { SpielerSteuerung, SteuerungOptionen, TonHaken, Uhrwerk, WerkstattZustand } from "./zustand";

export interface Ausstehend {
  projekt: Projekt;
  handle: unknown;
  beiseite: boolean;
}

/** An undo step: the tracks before an edit, and the project's sound settings then (a music drop or
 *  removal changes both; undoing it takes the title back with its placement). */
export interface UndoSchritt {
  spuren: Spuren;
  ton: ProjektTon;
}

export interface Innen {
  undo: UndoSchritt[];
  ziehStart: Spuren | null;
  ausstehend: Ausstehend | null;
  speicherKette: Promise<void>;
  quellGen: number;
  markGen: number;
  abos: Abo[];
  spieler: SpielerSteuerung | null;
  wartendeAktion: (() => void) | null;
  beiseiteFuer: Set<string>;
  vergleichZaehler: number;
  vergleichTimer: unknown;
  vorrangTimer: unknown;
  geschlossen: boolean;
  tonHaken: TonHaken | null;
  readonly uhrwerk: Uhrwerk;
  readonly speicher: MarksSpeicher;
  readonly aufruf: Aufruf;
  readonly jetzt: () => Date;
  readonly zurueckAktion?: (marks: Markierung[]) => void;
}

const fensterUhr: Uhrwerk = {
  planen: (f, ms) => setTimeout(f, ms),
  abbrechen: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const standardAufruf: Aufruf = (befehl, args) => aufrufen(befehl, args);

export function innenAnlegen(o: SteuerungOptionen): Innen {
  return {
    undo: [],
    ziehStart: null,
    ausstehend: null,
    speicherKette: Promise.resolve(),
    quellGen: 0,
    markGen: 0,
    abos: [],
    spieler: null,
    wartendeAktion: null,
    beiseiteFuer: new Set<string>(),
    vergleichZaehler: 0,
    vergleichTimer: null,
    vorrangTimer: null,
    geschlossen: false,
    tonHaken: null,
    uhrwerk: o.uhrwerk ?? fensterUhr,
    speicher: o.speicher ?? marksSpeicher(o.eintrag, o.mandant),
    aufruf: o.aufruf ?? standardAufruf,
    jetzt: o.jetzt ?? (() => new Date()),
    zurueckAktion: o.zurueck,
  };
}

/** A failed step's message: the step, a colon, the cause. */
export function fehler(s: { setzen(teil: Partial<WerkstattZustand>): void }, praefix: string, e: unknown): void {
  s.setzen({ meldung: `${praefix}: ${fehlerText(e)}` });
}

export function quellPfad(s: { readonly zustand: WerkstattZustand }): string | null {
  const q = s.zustand.quelle;
  return q.art === "bereit" ? q.pfad : null;
}

export function quellTon(s: { readonly zustand: WerkstattZustand }): boolean {
  const q = s.zustand.quelle;
  return q.art === "bereit" ? q.ton : true;
}
