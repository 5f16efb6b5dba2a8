// The depth track's records as the native side sends them, and the page's own rework records.

export type ZweifelGrund = "keine_personen" | "gehalten" | "sprung" | string;

/** A doubtful stretch of track frames (both ends inclusive). */
export interface SpurZweifel {
  von_bild: number;
  bis_bild: number;
  grund: ZweifelGrund;
}

/** A stored focus hint: the pair was shown at (`x`, `y`) of frame `bild`, valid for its range. */
export interface SpurHinweis {
  von_bild: number;
  bis_bild: number;
  bild: number;
  x: number;
  y: number;
}

export interface SpurQuelleStand {
  media_id: string;
  quelle_pfad?: string;
  breite: number;
  hoehe: number;
  klein_breite: number;
  klein_hoehe: number;
  fps: number;
  bilder: number;
  block_bilder: number;
  bloecke_fertig: boolean[];
  laeuft: boolean;
  zweifel: SpurZweifel[];
  beschleuniger: string;
  sekunden_je_block: number;
  fehler: string | null;
  hinweise: SpurHinweis[];
  /** The block the job computes now (null between blocks) and its frames computed so far. */
  laufender_block?: number | null;
  laufender_block_bilder?: number;
}

/** A range of track frames, both ends inclusive. */
export interface Bildbereich {
  von_bild: number;
  bis_bild: number;
}

export interface BereichErgebnisNativ {
  zweifel_vorher: number;
  zweifel_nachher: number;
  zweifel_bilder_vorher: number;
  zweifel_bilder_nachher: number;
  sekunden: number;
  beschleuniger: string;
}

export interface BereichFortschritt {
  media_id: string;
  von_bild: number;
  bis_bild: number;
  bild: number;
  gesamt: number;
  text: string;
}

export interface Laufend extends Bildbereich {
  mitHinweis: boolean;
  fortschritt: BereichFortschritt | null;
}

export type ErgebnisArt = "weg" | "unsicher" | "fehler";

export interface Ergebnis extends Bildbereich {
  art: ErgebnisArt;
  text: string;
}

/** The focus hint sent with a recompute: a track frame and a point of the picture in 0..1. */
export interface Fokus {
  bild: number;
  x: number;
  y: number;
}

/** The rework state the controller holds for the open source. */
export interface Nacharbeit {
  bereich: Bildbereich | null;
  anfang: number | null;
  fokusFrage: boolean;
  laufend: Record<string, Laufend>;
  ergebnisse: Ergebnis[];
}

export const NACHARBEIT_LEER: Nacharbeit = { bereich: null, anfang: null, fokusFrage: false, laufend: {}, ergebnisse: [] };
