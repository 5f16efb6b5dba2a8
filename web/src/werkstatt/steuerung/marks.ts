// The controller's marks: opening a mark's project (with its effects document), new, renamed,
// deleted and aligned marks; a late answer for a mark no longer open is dropped (`markGen`).
import type { Markierung, NeueMarkierung } from "../../zugang/plattform";
import {
  bildBei, bildMitte, effekteAblegen, effekteAbgleichen, effekteHolen, projektLesen, projektNeu, type Projekt, type Bereich,
} from "../../model";
import { MARK_AENDERUNG_S, KUERZESTE_MARK_S } from "./zustand";
import { fehler, quellPfad, quellTon } from "./innen";
import type { SteuerungKern } from "./kern";
import { autosave } from "./bearbeiten";

/** Opens the mark `offeneMarkId` (after a pending save of the previous mark has been written). */
export async function markLaden(steu: SteuerungKern): Promise<void> {
  const gen = ++steu.innen.markGen;
  const markId = steu.zustand.offeneMarkId;
  const mark = steu.zustand.marks.find((m) => m.id === markId);
  const pfad = quellPfad(steu);
  steu.innen.undo = [];
  steu.innen.ziehStart = null;
  if (!pfad || !mark) {
    steu.setzen({ projekt: null, projektLaedt: false, wahl: null, undoTiefe: 0, quellWahl: null });
    return;
  }
  steu.setzen({ projekt: null, projektLaedt: true, wahl: null, undoTiefe: 0, quellWahl: null });
  const mediaId = steu.zustand.eintrag.media_id;
  const aktuell = () => gen === steu.innen.markGen && !steu.innen.geschlossen;
  let projekt: Projekt;
  let neu = false;
  let beiseite = false;
  // Both documents are asked for at once; the effects answer is used after the project's.
  const effekteFrage = effekteHolen(mediaId, steu.innen.aufruf);
  effekteFrage.catch(() => undefined);
  try {
    const roh = await steu.innen.aufruf<unknown>("projekt_laden", { markId: mark.id });
    if (!aktuell()) return;
    const gelesen = roh === null || roh === undefined ? null : projektLesen(roh);
    if (roh !== null && roh !== undefined && !gelesen) {
      // The stored document is there but this page cannot use it: keep it aside before the
      // first save replaces it.
      beiseite = true;
      steu.setzen({ meldung: "Projekt nicht gelesen: Projektdatei unbrauchbar (sie wird beim Speichern beiseitegelegt)" });
    }
    neu = !gelesen;
    projekt = gelesen ?? projektNeu(mediaId, mark, quellTon(steu), steu.innen.jetzt());
  } catch (e) {
    if (!aktuell()) return;
    fehler(steu, "Projekt nicht gelesen", e);
    projekt = projektNeu(mediaId, mark, quellTon(steu), steu.innen.jetzt());
    neu = true;
  }
  if (beiseite) steu.innen.beiseiteFuer.add(mark.id);
  let geaendert = false;
  try {
    const doc = await effekteFrage;
    if (!aktuell()) return;
    const r = effekteAbgleichen(projekt, doc);
    projekt = r.projekt;
    geaendert = r.projektGeaendert;
    steu.setzen({ effekte: r.effekte });
    if (r.effekteNeu) void effekteAblegen(r.effekte, steu.innen.aufruf).catch(() => undefined);
  } catch (e) {
    if (!aktuell()) return;
    console.warn("[effekte] Effekte der Quelle nicht gelesen:", e);
  }
  if (!aktuell()) return;
  steu.setzen({ projekt, projektLaedt: false, wahl: null, teilIndex: 0, uhr: projekt.folge.length ? 0 : null });
  void steu.kameraSuchen();
  if (neu) autosave(steu, projekt, true);
  else if (geaendert) autosave(steu, projekt);
  const aktion = steu.innen.wartendeAktion;
  steu.innen.wartendeAktion = null;
  aktion?.();
  if (steu.zustand.ansicht === "clip") steu.innen.spieler?.clipSuchen(0);
}

export function markOeffnen(steu: SteuerungKern, id: string | null): void {
  if (steu.zustand.gesperrt || steu.zustand.marksSpeichern) return;
  void steu.sichern();
  const mark = steu.zustand.marks.find((m) => m.id === id);
  steu.setzen({ offeneMarkId: id, vorschauClip: null, neuerBereich: null, quellWahl: null, wahl: null });
  if (steu.zustand.ansicht === "quelle" && mark) steu.innen.spieler?.quelleSuchen(bildMitte(bildBei(mark.start_sec, steu.zustand.fps), steu.zustand.fps));
  void markLaden(steu);
}

export async function marksSichern(steu: SteuerungKern, neue: NeueMarkierung[]): Promise<Markierung[] | null> {
  const gen = steu.innen.quellGen;
  steu.setzen({ marksSpeichern: true });
  try {
    const liste = marksReihenfolge(await steu.innen.speicher.speichern(neue));
    if (gen !== steu.innen.quellGen) return null;
    steu.setzen({ marks: liste, marksSpeichern: false });
    return liste;
  } catch (e) {
    steu.setzen({ marksSpeichern: false });
    throw e;
  }
}

/** A new mark from the drawn range, the source selection or the given range. */
export async function markNeu(steu: SteuerungKern, von?: number, bis?: number): Promise<void> {
  const b = von !== undefined && bis !== undefined ? { von, bis } : (steu.zustand.neuerBereich ?? steu.zustand.quellWahl);
  if (!b || b.bis - b.von < KUERZESTE_MARK_S || steu.zustand.gesperrt) return;
  const vorher = new Set(steu.zustand.marks.map((m) => m.id));
  const sortOrder = steu.zustand.marks.length ? Math.max(...steu.zustand.marks.map((m) => m.sort_order)) + 1 : 0;
  let liste: Markierung[] | null;
  try {
    liste = await marksSichern(steu, [
      { start_sec: b.von, end_sec: b.bis, title: null, description: null, audio_kind: null, sort_order: sortOrder },
    ]);
  } catch (e) {
    fehler(steu, "Markierung nicht gespeichert", e);
    return;
  }
  if (!liste) return;
  const neu =
    liste.find((m) => !vorher.has(m.id)) ??
    liste.find((m) => !bereichWeicht({ von: m.start_sec, bis: m.end_sec }, b));
  steu.setzen({ neuerBereich: null, quellWahl: null });
  if (neu) steu.markOeffnen(neu.id);
}

export function ganzesVideo(steu: SteuerungKern): Promise<void> {
  return steu.markNeu(0, steu.zustand.dauer);
}

export async function markUmbenennen(steu: SteuerungKern, id: string, titel: string): Promise<void> {
  const m = steu.zustand.marks.find((x) => x.id === id);
  if (!m) return;
  const neu = titel.trim() === "" ? null : titel.trim();
  if (neu === m.title) return;
  try {
    await marksSichern(steu, [{ ...m, title: neu }]);
  } catch (e) {
    fehler(steu, "Titel nicht gespeichert", e);
  }
}

export async function markLoeschen(steu: SteuerungKern, id: string): Promise<void> {
  try {
    await steu.innen.speicher.loeschen(id);
  } catch (e) {
    fehler(steu, "Markierung nicht gelöscht", e);
    return;
  }
  const clipErgebnisse = { ...steu.zustand.clipErgebnisse };
  delete clipErgebnisse[id];
  if (steu.innen.ausstehend?.projekt.mark_id === id) {
    steu.innen.uhrwerk.abbrechen(steu.innen.ausstehend.handle);
    steu.innen.ausstehend = null;
  }
  steu.setzen({ marks: steu.zustand.marks.filter((m) => m.id !== id), clipErgebnisse });
  if (steu.zustand.offeneMarkId === id) {
    steu.setzen({ offeneMarkId: null });
    void markLaden(steu);
  }
}

/** Aligns the open mark with its clip when they differ (also the "Angleichen" button). */
export async function markAngleichen(steu: SteuerungKern, p: Projekt | null = steu.zustand.projekt): Promise<void> {
  if (!p) return;
  const m = steu.zustand.marks.find((x) => x.id === p.mark_id);
  const b = folgeBereich(p);
  if (!m || !b || b.bis - b.von < KUERZESTE_MARK_S) return;
  if (!bereichWeicht({ von: m.start_sec, bis: m.end_sec }, b)) return;
  try {
    await marksSichern(steu, [
      { id: m.id, start_sec: b.von, end_sec: b.bis, title: m.title, description: m.description, audio_kind: m.audio_kind, sort_order: m.sort_order },
    ]);
  } catch (e) {
    fehler(steu, "Markierung nicht gespeichert", e);
  }
}

/** Whether the open mark's range differs from its clip (the tab's hint). */
export function markWeicht(steu: SteuerungKern): boolean {
  const p = steu.zustand.projekt;
  const m = p && steu.zustand.marks.find((x) => x.id === p.mark_id);
  const b = p && folgeBereich(p);
  return !!(m && b && (Math.abs(m.start_sec - b.von) > MARK_AENDERUNG_S || Math.abs(m.end_sec - b.bis) > MARK_AENDERUNG_S));
}

export function marksReihenfolge(marks: readonly Markierung[]): Markierung[] {
  return [...marks].sort(
    (a, b) =>
      a.sort_order - b.sort_order || (a.created_at ?? "").localeCompare(b.created_at ?? "") || a.start_sec - b.start_sec,
  );
}

export function bereichWeicht(a: Bereich, b: Bereich, tol = MARK_AENDERUNG_S): boolean {
  return Math.abs(a.von - b.von) >= tol || Math.abs(a.bis - b.bis) >= tol;
}

export function folgeBereich(p: Projekt): Bereich | null {
  if (p.folge.length === 0) return null;
  const von = Math.min(...p.folge.map((t) => t.von));
  const bis = Math.max(...p.folge.map((t) => t.bis));
  return { von, bis };
}
