// The timeline's shared types: its props and the drag display the rows draw. Kept apart from the
// components so the timeline and its rows can both read them without importing each other.
import type { MutableRefObject } from "react";
import type { Bereich, FlachTeil, Spuren, Staerkewahl, Stuetzpunkt, Wahl } from "../model/typen";
import type { InspektorZeile } from "./beschriftung";
import type { HereinBild, ZugArt, ZugBild, ZugTeil } from "./zug";

export interface ZeitleisteMusik {
  titel: string;
  schlaege: readonly number[];
  taktgenau: boolean;
  liedanfang: boolean;
}

export type AuswahlZug = (x: number, y: number) => void;
export type TitelZug = (id: string, name: string, x: number, y: number) => void;

export interface ZeitleisteProps {
  spuren: Spuren;
  flach: readonly FlachTeil[];
  gewaehlt: Wahl | null;
  clipUhr: number | null;
  beats: readonly number[] | null;
  taktanfaenge: readonly number[] | null;
  /** the beat measurement's failure text, shown in the beat row in place of "being measured" */
  taktFehler?: string | null;
  musik: ZeitleisteMusik | null;
  auswahl: Bereich | null;
  bilder: readonly string[];
  quelleDauer: number;
  gesperrt: boolean;
  gross?: boolean;
  onGross?: () => void;
  welle: { spitzen: ArrayLike<number>; proSek: number } | null;
  zweifel: readonly (Bereich & { grund?: string })[];
  maskeZweifel: readonly Bereich[];
  quelleBlendeAn: boolean;
  quelleSchaerfe: Staerkewahl | null;
  bereichQuelle: Bereich | null;
  zoomPunkte: readonly Stuetzpunkt[] | null;
  onAendern: (sp: Spuren, commit: boolean, wahl?: Wahl) => void;
  onWaehlen: (w: Wahl | null) => void;
  onSpulen: (clipSek: number) => void;
  onTeilen: () => void;
  onDoppeln: () => void;
  onLoeschen: () => void;
  onMusikAblegen: (titelId: string, clipSek: number) => void;
  onPlakette: (w: Wahl, zeile: InspektorZeile) => void;
  onZweifel: (index: number, w: Wahl) => void;
  onZoomPunkt: (index: number) => void;
  onZoomVerschieben: (index: number, t: number, commit: boolean) => void;
  auswahlZugRef?: MutableRefObject<AuswahlZug | null>;
  titelZugRef?: MutableRefObject<TitelZug | null>;
}

export interface Anzeige {
  zugArt: ZugArt | "auswahl" | "titel" | "punkt" | null;
  teil?: ZugTeil;
  id?: string | null;
  aktiv: boolean;
  bild: ZugBild | null;
  herein: HereinBild | null;
  x: number;
  y: number;
}
