// The controller's edit routine: every edit of the tracks ends in `spurenAendern` (undo steps, the
// drag as one step, autosave 400 ms after the last edit, alignment of the mark), saves one after
// another, and the source's effect defaults.
import {
  effekteAblegen, mitSpuren, projektZumSpeichern, wahlGibtEs, type MaskeStufe, type Projekt, type ProjektTon, type QuelleEffekte, type Spuren,
  type Staerkewahl, type Wahl,
} from "../../model";
import { AUTOSAVE_MS, UNDO_TIEFE, TEXTE } from "./zustand";
import { fehler, type Ausstehend, type UndoSchritt } from "./innen";
import type { SteuerungKern } from "./kern";

export function spurenAendern(steu: SteuerungKern, spuren: Spuren, final: boolean, undo = true, wahl: Wahl | null | undefined = steu.zustand.wahl): void {
  const p = steu.zustand.projekt;
  if (!p || spuren.eins.length === 0) return;
  if (!final) steu.innen.ziehStart ??= p.spuren;
  else {
    const vorher = steu.innen.ziehStart ?? p.spuren;
    steu.innen.ziehStart = null;
    if (undo && vorher !== spuren) undoMerken(steu, { spuren: vorher, ton: p.ton });
  }
  const neu = mitSpuren(p, spuren);
  steu.setzen({ projekt: neu, wahl: wahl && wahlGibtEs(spuren, wahl) ? wahl : null, undoTiefe: steu.innen.undo.length });
  if (final) {
    autosave(steu, neu);
    void steu.markAngleichen(neu);
    void steu.kameraSuchen();
  }
}

/** Pushes an undo step, keeping the latest `UNDO_TIEFE`. */
export function undoMerken(steu: SteuerungKern, schritt: UndoSchritt): void {
  steu.innen.undo.push(schritt);
  if (steu.innen.undo.length > UNDO_TIEFE) steu.innen.undo.shift();
}

const gleicheMusik = (a: ProjektTon, b: ProjektTon) => a.musik_id === b.musik_id && a.taktgenau === b.taktgenau;

/** Undo: the tracks of the latest step; its sound settings too when the step changed the music
 *  title (a later level or original-sound change stays). */
export function zurueck(steu: SteuerungKern): void {
  const vorher = steu.innen.undo.pop();
  if (!vorher) {
    steu.setzen({ meldung: TEXTE.nichtsZurueck });
    return;
  }
  const p = steu.zustand.projekt;
  if (p && !gleicheMusik(p.ton, vorher.ton)) steu.projektAendern((x) => ({ ...x, ton: vorher.ton }));
  steu.spurenAendern(vorher.spuren, true, false);
  steu.setzen({ undoTiefe: steu.innen.undo.length });
}

export function projektAendern(steu: SteuerungKern, f: (p: Projekt) => Projekt): void {
  const p = steu.zustand.projekt;
  if (!p) return;
  const neu = f(p);
  if (neu === p) return;
  steu.setzen({ projekt: neu });
  autosave(steu, neu);
}

export function waehlen(steu: SteuerungKern, w: Wahl | null): void {
  const p = steu.zustand.projekt;
  steu.setzen({ wahl: w && p && wahlGibtEs(p.spuren, w) ? w : null });
}

export function autosave(steu: SteuerungKern, p: Projekt, sofort = false): void {
  const alt = steu.innen.ausstehend;
  if (alt) {
    steu.innen.uhrwerk.abbrechen(alt.handle);
    steu.innen.ausstehend = null;
    if (alt.projekt.mark_id !== p.mark_id) void schreiben(steu, alt.projekt);
  }
  if (sofort) {
    void schreiben(steu, p);
    return;
  }
  const eintrag: Ausstehend = { projekt: p, handle: null, beiseite: false };
  eintrag.handle = steu.innen.uhrwerk.planen(() => {
    if (steu.innen.ausstehend !== eintrag) return;
    steu.innen.ausstehend = null;
    void schreiben(steu, p);
  }, AUTOSAVE_MS);
  steu.innen.ausstehend = eintrag;
}

/** Saves run one after another; a failure shows its message and the edit stays in memory. */
export function schreiben(steu: SteuerungKern, p: Projekt): Promise<void> {
  const arbeit = async () => {
    const args: Record<string, unknown> = { markId: p.mark_id, projekt: projektZumSpeichern(p, steu.innen.jetzt()) };
    if (steu.innen.beiseiteFuer.has(p.mark_id)) args.beiseite = true;
    try {
      await steu.innen.aufruf("projekt_speichern", args);
      steu.innen.beiseiteFuer.delete(p.mark_id);
    } catch (e) {
      fehler(steu, "Projekt nicht gespeichert", e);
    }
  };
  steu.innen.speicherKette = steu.innen.speicherKette.then(arbeit, arbeit);
  return steu.innen.speicherKette;
}

/** Writes a pending autosave now; resolves when every save so far has ended. */
export function sichern(steu: SteuerungKern): Promise<void> {
  const alt = steu.innen.ausstehend;
  if (alt) {
    steu.innen.uhrwerk.abbrechen(alt.handle);
    steu.innen.ausstehend = null;
    void schreiben(steu, alt.projekt);
  }
  return steu.innen.speicherKette;
}

export async function effekteSchreiben(steu: SteuerungKern, doc: QuelleEffekte): Promise<boolean> {
  try {
    await effekteAblegen(doc, steu.innen.aufruf);
    steu.setzen({ effekte: doc });
    return true;
  } catch (e) {
    fehler(steu, "Effekte der Quelle nicht gespeichert", e);
    return false;
  }
}

export function effekteBasis(steu: SteuerungKern): QuelleEffekte {
  const p = steu.zustand.projekt;
  return (
    steu.zustand.effekte ?? {
      version: 1,
      media_id: steu.zustand.eintrag.media_id,
      blende: p ? { ...p.blende } : { an: false, staerke: 18 },
    }
  );
}

export async function blendeVorgabe(steu: SteuerungKern, w: Staerkewahl): Promise<void> {
  const doc = { ...effekteBasis(steu), blende: { an: w.an, staerke: w.staerke } };
  if (!(await effekteSchreiben(steu, doc))) return;
  steu.projektAendern((p) => ({ ...p, blende: { ...doc.blende }, effekte_quelle: 1 }));
}

export async function schaerfeVorgabe(steu: SteuerungKern, w: Staerkewahl): Promise<void> {
  const alt = steu.zustand.effekte?.nachschaerfen;
  if (alt && alt.an === w.an && alt.staerke === w.staerke) return;
  await effekteSchreiben(steu, { ...effekteBasis(steu), nachschaerfen: { ...w } });
}

export async function maskeVorgabe(steu: SteuerungKern, m: MaskeStufe): Promise<void> {
  if ((steu.zustand.effekte?.maske ?? "genau") === m) return;
  await effekteSchreiben(steu, { ...effekteBasis(steu), maske: m });
}
