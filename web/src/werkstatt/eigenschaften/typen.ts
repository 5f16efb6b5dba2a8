// The inspector's shared types: its props and what each panel works with. Kept apart from the
// components so the panel files and the inspector can all read them without importing each other.
import type { ReactNode } from "react";
import type { MaskeStufe, Spuren, Staerkewahl, Wahl } from "../../model";
import type { modus, MusikStand, ZeilenSchluessel } from "./logik";

export interface EigenschaftenProps {
  spuren: Spuren;
  wahl: Wahl | null;
  fps: number;
  gesperrt: boolean;
  quelleBlende: Staerkewahl;
  quelleSchaerfe: Staerkewahl | null;
  quelleMaske: MaskeStufe | null;
  tonBild: boolean;
  musik: MusikStand;
  clipName: string;
  exportText: string;
  offen: ZeilenSchluessel | null;
  onOffen: (z: ZeilenSchluessel | null) => void;
  kameraStand?: { art: string; text: string } | null;
  zoom?: ReactNode;
  zweifelAmStueck?: ((von: number, bis: number) => ReactNode) | null;
  blendeStandard?: ReactNode;
  tonClip?: ReactNode;
  clipHinweis?: ReactNode;
  vergleich: boolean;
  onVergleich: (staerke: number | null) => void;
  onAendern: (sp: Spuren) => void;
  onWaehlen: (w: Wahl | null) => void;
  onKameraProbe: (wert: number | null) => void;
  onDoppeln: () => void;
  onEntfernen: () => void;
  onSpulen: (clipSek: number) => void;
  onInQuelle: (von: number, bis: number) => void;
  onMusikPegel: (pegel: number) => void;
  onExport: () => void;
}

/** What every panel of the inspector works with: the props, the tracks, the selection, the lock, the mode, the edit hand-over. */
export interface PanelKontext {
  p: EigenschaftenProps;
  sp: Spuren;
  w: Wahl;
  g: boolean;
  m: ReturnType<typeof modus>;
  aendern: (neu: Spuren) => void;
}
