// Records of the edit model: the tracks of one clip, their pieces, cameras and effect overrides,
// and the flattened render sequence. Times are seconds (source seconds unless a name says clip).
// Pure data: no module of this folder imports React or the bridge.
import type { Befehl } from "../befehle";

export type Tempo = number; // only 1, 0.5, 0.25, 0.125 (see TEMPI)
export type Uebergang = "hart" | "weich" | "zoom";
export type Rand = "hart" | "weich";
export type MaskeStufe = "schnell" | "genau";
export type KameraArt = "fest" | "folgt" | "eigen";

export interface Stuetzpunkt {
  t: number; // seconds from the piece's `von`, source time
  faktor: number;
  x: number;
  y: number;
}

export interface Ansicht {
  faktor: number;
  x: number;
  y: number;
}

export interface Kamera {
  art: KameraArt;
  zoom: number;
  stuetzpunkte: Stuetzpunkt[];
  paar?: number;
  ziel?: "gesicht";
  gesicht?: number;
  wer?: "links" | "rechts" | "beide";
  fahrt?: "heran" | "zurueck" | "beides";
  fahrtSek?: number;
}

export interface Staerkewahl {
  an: boolean;
  staerke: number;
}

export interface StueckEffekte {
  blende?: Staerkewahl;
  nachschaerfen?: Staerkewahl;
  maske?: MaskeStufe;
}

export interface Anker {
  anker: string;
  quell: number;
}

export interface EinsStueck {
  id: string;
  von: number;
  bis: number;
  tempo: Tempo;
  kamera: Kamera;
  uebergang: Uebergang;
  fx?: StueckEffekte;
}

export interface ObenStueck {
  id: string;
  von: number;
  bis: number;
  tempo: Tempo;
  kamera: Kamera;
  fx?: StueckEffekte;
  spur: 2 | 3;
  anfang: Rand;
  ende: Rand;
  ton?: "unten";
  anker: string;
  quell: number;
}

export interface OtonStueck {
  id: string;
  von: number;
  bis: number;
  pegel: number;
  anfang: Rand;
  ende: Rand;
  anker: string;
  quell: number;
}

export type TaktMethode = "none" | "asetrate" | "rubberband";

export interface FesteMusik {
  titel: string;
  speed: number;
  method: TaktMethode;
  haken: Anker;
  liedAmHaken: number;
}

export interface MusikSpur {
  ab: Anker | null;
  bis: Anker | null;
  liedAb: number;
  fest?: FesteMusik;
}

export interface Spuren {
  eins: EinsStueck[];
  oben: ObenStueck[];
  musik: MusikSpur;
  oton: OtonStueck[];
}

export interface Herkunft {
  art: "eins" | "oben";
  id: string;
}

export interface FlachTeil {
  id: string;
  von: number;
  bis: number;
  tempo: Tempo;
  kamera: Kamera;
  uebergang: "hart" | "weich";
  herkunft: Herkunft;
  clipVon: number;
  clipBis: number;
  fx?: StueckEffekte;
  stumm?: boolean;
  blende?: number; // crossfade seconds in front of this part
}

export interface SichtAbschnitt {
  index: number;
  von: number;
  bis: number;
  clipVon: number;
  clipBis: number;
  tempo: Tempo;
}

export type WahlArt = "eins" | "oben" | "oton" | "musik";

export interface Wahl {
  art: WahlArt;
  id?: string | null;
}

/** A created thing: the new tracks and the id of the new piece. */
export interface Angelegt {
  spuren: Spuren;
  id: string;
}

/** A range of a source in seconds. */
export interface Bereich {
  von: number;
  bis: number;
}

/** A native command call, as the bridge offers it. */
export type Aufruf = <T>(befehl: Befehl, args: Record<string, unknown>) => Promise<T>;
