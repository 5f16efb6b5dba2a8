// The controller's source: download, probe, the ready state that starts the mark, the beat
// measurement and the depth track; a late answer for a source the screen has left is dropped (`quellGen`).
import { quelleLaden } from "../../mediathek/lokal";
import { abonnieren, fehlerText } from "../../zugang/nativ";
import { convertFileSrc } from "../../bruecke";
import { TEXTE, type TaktMessung } from "./zustand";
import type { SteuerungKern } from "./kern";
import { markLaden } from "./marks";
import { schaerfeSpurStarten } from "./schaerfe";

/** Starts loading the source; call once after construction (the screen does it on mount). */
export async function starten(steu: SteuerungKern): Promise<void> {
  const gen = ++steu.innen.quellGen;
  const { eintrag } = steu.zustand;
  const aktuell = () => gen === steu.innen.quellGen && !steu.innen.geschlossen;
  steu.setzen({ quelle: { art: "laedt", geladen: 0, gesamt: null } });
  let datei: { pfad: string; groesse: number };
  try {
    if (!eintrag.public_url) throw new Error("Die Quelle hat keine Adresse");
    datei = await quelleLaden(eintrag.media_id, eintrag.public_url, (p) => {
      if (aktuell()) steu.setzen({ quelle: { art: "laedt", geladen: p.geladen, gesamt: p.gesamt } });
    });
  } catch (e) {
    if (aktuell()) steu.setzen({ quelle: { art: "fehler", text: fehlerText(e) } });
    return;
  }
  if (!aktuell()) return;
  let ton = true;
  let breite = eintrag.width;
  let hoehe = eintrag.height;
  let fps: number | null = null;
  try {
    const info = await steu.innen.aufruf<{ fps: number; breite: number; hoehe: number; dauer: number; ton: boolean }>(
      "quelle_info", { pfad: datei.pfad },
    );
    if (!aktuell()) return;
    if (info.fps > 0) fps = Math.round(info.fps * 1000) / 1000;
    ton = info.ton !== false;
    if (info.breite > 0 && info.hoehe > 0) {
      breite = info.breite;
      hoehe = info.hoehe;
    }
    if (info.dauer > 0 && !steu.zustand.dauer) steu.setzen({ dauer: info.dauer });
  } catch (e) {
    if (!aktuell()) return;
    // A file the probe cannot read is not a playable video: say so instead of an empty player.
    const text = fehlerText(e);
    if (/Keine Videospur|ffprobe|Invalid data|moov atom|No such file/i.test(text)) {
      steu.setzen({ quelle: { art: "fehler", text: `Die Datei lässt sich nicht abspielen: ${probeGrund(text)}` } });
      return;
    }
  }
  if (!aktuell()) return;
  steu.setzen({
    quelle: { art: "bereit", url: convertFileSrc(datei.pfad), pfad: datei.pfad, groesse: datei.groesse, ton, breite, hoehe },
    ...(fps ? { fps, fpsBekannt: true } : {}),
  });
  void markLaden(steu);
  void taktMessen(steu, gen);
  void schaerfeSpurStarten(steu, gen);
}

export async function taktMessen(steu: SteuerungKern, gen: number): Promise<void> {
  const q = steu.zustand.quelle;
  if (q.art !== "bereit") return;
  const mediaId = steu.zustand.eintrag.media_id;
  const aktuell = () => gen === steu.innen.quellGen && !steu.innen.geschlossen;
  steu.setzen({ takt: { art: "misst", text: TEXTE.taktMisst } });
  const abo = abonnieren<{ media_id?: string; text?: string }>("takt-fortschritt", (p) => {
    if (aktuell() && p?.media_id === mediaId && typeof p.text === "string" && p.text !== "fertig")
      steu.setzen({ takt: { art: "misst", text: p.text } });
  });
  const modellAbo = abonnieren<{ datei?: string; geladen?: number; gesamt?: number | null }>("takt-modell-fortschritt", (p) => {
    if (!aktuell() || !p) return;
    const mb = (b: number) => Math.round(b / 1024 / 1024);
    let text = `Takt-Modell wird geladen (${p.datei ?? ""}): ${mb(p.geladen ?? 0)} MB`;
    if (typeof p.gesamt === "number") text += ` von ${mb(p.gesamt)} MB`;
    steu.setzen({ takt: { art: "misst", text } });
  });
  steu.innen.abos.push(abo, modellAbo);
  try {
    await Promise.all([abo.bereit, modellAbo.bereit]);
    const messung = await steu.innen.aufruf<TaktMessung>("takt_quelle", { mediaId, quellePfad: q.pfad });
    if (aktuell()) {
      const schlaege = Array.isArray(messung?.beats) ? [...messung.beats].sort((a, b) => a - b) : [];
      steu.setzen({ takt: { art: "fertig", messung }, schlaege });
    }
  } catch (e) {
    if (aktuell()) steu.setzen({ takt: { art: "fehler", text: `Takt der Quelle nicht gemessen: ${fehlerText(e)}` } });
  } finally {
    abo.beenden();
    modellAbo.beenden();
  }
}

/** The cause of a failed probe in one line: the last line of ffprobe's text without the file name. */
export function probeGrund(text: string): string {
  const zeilen = text.split("\n").map((z) => z.trim()).filter(Boolean);
  const letzte = zeilen.at(-1) ?? text;
  return letzte.replace(/^ffprobe:\s*/, "").replace(/^(file:)?\/[^:]*:\s*/, "");
}
