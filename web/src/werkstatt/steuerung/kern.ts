// What the rooms under `steuerung/` and the bindings beside the controller (`nacharbeit.ts`) use of
// the controller: its state, its working memory and the commands they hand work on to. The facade
// `Steuerung` implements it; the rooms depend on this instead of the facade, which imports them.
import type { Aufruf, FlachTeil, Projekt, Spuren, Stuetzpunkt, Wahl } from "../../model";
import type { Nacharbeit } from "../../tiefe/typen";
import type { Ansicht, WerkstattZustand } from "./zustand";
import type { Innen } from "./innen";

export interface SteuerungKern {
  /** The current snapshot; a new object after every change. */
  zustand: WerkstattZustand;
  /** The rooms' working memory (see `innen.ts`). */
  readonly innen: Innen;
  abonnieren(f: () => void): () => void;
  setzen(teil: Partial<WerkstattZustand>): void;
  /** The playhead of the playing player (the whole screen follows at a slower pace). */
  kopfSetzen(teil: Pick<Partial<WerkstattZustand>, "kopf" | "uhr" | "teilIndex">): void;
  meldungSetzen(text: string | null): void;
  nacharbeitSetzen(teil: Partial<Nacharbeit>): void;
  befehl<T>(name: Parameters<Aufruf>[0], args: Record<string, unknown>): Promise<T>;

  // sources, marks, edits
  markOeffnen(id: string | null): void;
  markNeu(von?: number, bis?: number): Promise<void>;
  markAngleichen(p?: Projekt | null): Promise<void>;
  clipMediaIdSetzen(markId: string, clipMediaId: string): void;
  spurenAendern(spuren: Spuren, final: boolean, undo?: boolean, wahl?: Wahl | null): void;
  projektAendern(f: (p: Projekt) => Projekt): void;
  sichern(): Promise<void>;

  // camera and sound
  kameraSuchen(): Promise<void>;
  kameraFolge: (p: Projekt) => Promise<FlachTeil[]>;
  kameraPunkte(w: Wahl, punkte: Stuetzpunkt[], final: boolean): void;
  musikEntfernen(): void;

  // player and render
  pause(): void;
  clipSuchen(t: number, rasten?: boolean): void;
  quelleSuchen(t: number): void;
  ansichtSetzen(a: Ansicht): void;
  vorschauClipSetzen(v: { url: string; titel: string } | null): void;
  /** The finished clip over the player, from its start, with the export sheet closed. */
  clipAnsehen(url: string, titel: string): void;
  exportLaeuftSetzen(b: boolean): void;
  clipErgebnisSetzen(markId: string, r: unknown): void;
}
