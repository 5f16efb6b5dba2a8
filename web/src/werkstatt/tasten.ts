// The editor's keyboard: which key does what, and the key card. ⌘ is Ctrl on this platform (either
// counts), ⌥ is Alt.
import type { Steuerung } from "./steuerung";

export interface Taste {
  key: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export type Tastenbefehl =
  | "karte" | "abspielen" | "bildZurueck" | "bildVor" | "sekundeZurueck" | "sekundeVor" | "anfang" | "ende"
  | "ansicht" | "ton" | "metronom" | "teilen" | "teilenOhneRasten" | "loeschen" | "zurueck" | "schiebenZurueck"
  | "schiebenVor" | "anfangSetzen" | "endeSetzen" | "darueber" | "gleich" | "eins" | "oton" | "markAnlegen"
  | "punktSetzen" | "punktEntfernen" | "bereich" | "fokus" | "nachrechnen" | "esc";

/** The command of a key, or null. `projekt`: a project is open; `bereit`: the source is ready. */
export function tasteZuBefehl(t: Taste, lage: { projekt: boolean; bereit: boolean }): Tastenbefehl | null {
  const cmd = t.ctrlKey || t.metaKey;
  const k = t.key;
  if (k === "?" && !cmd) return "karte";
  if (!lage.bereit) return null;
  const buchstabe = k.length === 1 ? k.toLowerCase() : "";
  if (k === "Enter") {
    if (cmd && t.altKey && t.shiftKey) return "gleich";
    if (cmd && t.shiftKey) return "eins";
    if (cmd && t.altKey) return "oton";
    if (cmd) return "darueber";
    return "markAnlegen";
  }
  if (cmd) return buchstabe === "z" && !t.shiftKey && !t.altKey ? "zurueck" : null;
  switch (k) {
    case " ":
      return "abspielen";
    case "ArrowLeft":
      if (t.altKey) return lage.projekt ? "schiebenZurueck" : null;
      return t.shiftKey ? "sekundeZurueck" : "bildZurueck";
    case "ArrowRight":
      if (t.altKey) return lage.projekt ? "schiebenVor" : null;
      return t.shiftKey ? "sekundeVor" : "bildVor";
    case "Home":
      return "anfang";
    case "End":
      return "ende";
    case "Tab":
      return lage.projekt ? "ansicht" : null;
    case "Backspace":
    case "Delete":
      return "loeschen";
    case "Escape":
      return "esc";
  }
  switch (buchstabe) {
    case "m":
      return "ton";
    case "k":
      return "metronom";
    case "s":
      return t.altKey ? "teilenOhneRasten" : "teilen";
    case "i":
      return "anfangSetzen";
    case "o":
      return "endeSetzen";
    case "z":
      return t.shiftKey ? "punktEntfernen" : "punktSetzen";
    case "b":
      return "bereich";
    case "p":
      return "fokus";
    case "n":
      return "nachrechnen";
  }
  // ⌥ changes the character of a letter on some layouts: fall back to the physical key
  return null;
}

/** Runs a key's command on the controller. The rework keys (B, P, N) are handed to `nacharbeit`. */
export function befehlAusfuehren(s: Steuerung, b: Tastenbefehl, nacharbeit?: (b: "bereich" | "fokus" | "nachrechnen") => void): void {
  const z = s.zustand;
  switch (b) {
    case "karte":
      return s.layoutSetzen({ tastenOffen: !z.layout.tastenOffen }, false);
    case "abspielen":
      return s.abspielenPause();
    case "bildZurueck":
      return s.bildSchritt(-1);
    case "bildVor":
      return s.bildSchritt(1);
    case "sekundeZurueck":
      return s.springen("sekunde-");
    case "sekundeVor":
      return s.springen("sekunde+");
    case "anfang":
      return s.springen("anfang");
    case "ende":
      return s.springen("ende");
    case "ansicht":
      return s.ansichtWechseln();
    case "ton":
      return s.tonUmschalten();
    case "metronom":
      return s.metronomUmschalten();
    case "teilen":
      return s.teilen(false);
    case "teilenOhneRasten":
      return s.teilen(true);
    case "loeschen":
      return s.loeschen();
    case "zurueck":
      return s.zurueck();
    case "schiebenZurueck":
      return s.schieben(-1);
    case "schiebenVor":
      return s.schieben(1);
    case "anfangSetzen":
      return s.anfangEnde("I");
    case "endeSetzen":
      return s.anfangEnde("O");
    case "darueber":
    case "gleich":
    case "eins":
    case "oton":
      return s.auswahlLegen(b);
    case "markAnlegen":
      if (!z.projekt && z.neuerBereich) void s.markNeu();
      return;
    case "punktSetzen":
      return s.punktSetzen();
    case "punktEntfernen":
      return s.punktEntfernen();
    case "bereich":
    case "fokus":
    case "nachrechnen":
      return nacharbeit?.(b);
    case "esc":
      return s.esc();
  }
}

/** Keys are ignored while the focus is in a text field. */
export { inTextfeld as inEingabe, bedienelementLoslassen } from "../shell/textfeld";
