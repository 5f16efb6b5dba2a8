// The controller's depth track and sharpening comparison: the track started at the playhead with its
// status and block cache, its priority request once the playhead stands still, and the before/after
// still of the selected piece.
import { abonnieren, fehlerText } from "../../zugang/nativ";
import { stueckZuWahl } from "../../model";
import { Fensterspeicher } from "../../tiefe/fensterspeicher";
import type { SpurQuelleStand } from "../../tiefe/typen";
import { SPUR_LEER, VERGLEICH_RUHE_MS, VORRANG_RUHE_MS, type SchaerfeSpur, type WerkstattZustand } from "./zustand";
import { quellPfad } from "./innen";
import type { SteuerungKern } from "./kern";

// The comparison closes when playback starts, a rendered clip opens, the selection or the open
// mark changes, or an export starts; a paused playhead that moved recomputes it after 250 ms.
export function vergleichPruefen(steu: SteuerungKern, vorher: WerkstattZustand): void {
  const z = steu.zustand;
  const wahlAnders = (z.wahl?.art ?? null) !== (vorher.wahl?.art ?? null) || (z.wahl?.id ?? null) !== (vorher.wahl?.id ?? null);
  if ((z.spielt && !vorher.spielt) || (z.vorschauClip && !vorher.vorschauClip) || wahlAnders ||
      z.offeneMarkId !== vorher.offeneMarkId || (z.gesperrt && !vorher.gesperrt)) {
    steu.innen.vergleichZaehler++;
    steu.zustand = { ...z, vergleich: null };
    return;
  }
  const v = z.vergleich!;
  if (!z.spielt && z.kopf !== vorher.kopf && Math.abs(z.kopf - v.zeit) > 1.5 / z.fps) {
    if (steu.innen.vergleichTimer !== null) steu.innen.uhrwerk.abbrechen(steu.innen.vergleichTimer);
    steu.innen.vergleichTimer = steu.innen.uhrwerk.planen(() => {
      steu.innen.vergleichTimer = null;
      const jetzt = steu.zustand;
      if (jetzt.vergleich && !jetzt.spielt && Math.abs(jetzt.kopf - jetzt.vergleich.zeit) > 1.5 / jetzt.fps)
        void vergleichRechnen(steu, jetzt.kopf, jetzt.vergleich.staerke);
    }, VERGLEICH_RUHE_MS);
  }
}

/** The inspector's comparison toggle for the selected piece: a strength opens it, null closes it. */
export function vergleichSetzen(steu: SteuerungKern, staerke: number | null): void {
  const z = steu.zustand;
  if (staerke === null) {
    steu.innen.vergleichZaehler++;
    steu.setzen({ vergleich: null });
    return;
  }
  const p = z.projekt;
  if (!p || !quellPfad(steu)) return;
  steu.innen.spieler?.pause();
  if (z.vorschauClip) steu.setzen({ vorschauClip: null });
  let zeit = z.vergleich?.zeit ?? z.kopf;
  const st = z.wahl ? stueckZuWahl(p.spuren, z.wahl) : null;
  if (!z.vergleich && st && (zeit < st.von || zeit > st.bis)) {
    zeit = (st.von + st.bis) / 2;
    steu.quelleSuchen(zeit);
  }
  void vergleichRechnen(steu, zeit, staerke);
}

export async function vergleichRechnen(steu: SteuerungKern, zeit: number, staerke: number): Promise<void> {
  const nummer = ++steu.innen.vergleichZaehler;
  const vorher = steu.zustand.vergleich?.bild ?? null;
  steu.setzen({ vergleich: { zeit, staerke, rechnet: true, bild: vorher, fehler: null } });
  try {
    const daten = await steu.innen.aufruf<unknown>("schaerfen_standbild", {
      mediaId: steu.zustand.eintrag.media_id, quellePfad: quellPfad(steu), zeit, staerke,
    });
    if (nummer !== steu.innen.vergleichZaehler || !steu.zustand.vergleich) return;
    steu.setzen({ vergleich: { zeit, staerke, rechnet: false, bild: { daten, staerke, zeit }, fehler: null } });
  } catch (e) {
    if (nummer !== steu.innen.vergleichZaehler || !steu.zustand.vergleich) return;
    steu.setzen({ vergleich: { zeit, staerke, rechnet: false, bild: vorher, fehler: fehlerText(e) } });
  }
}

export function spurSetzen(steu: SteuerungKern, teil: Partial<SchaerfeSpur>): void {
  steu.setzen({ schaerfeSpur: { ...steu.zustand.schaerfeSpur, ...teil } });
}

// The source's depth track: started at the playhead, its status from the progress events, its
// blocks read through a cache; a model download shows as the hint text.
export async function schaerfeSpurStarten(steu: SteuerungKern, gen: number): Promise<void> {
  const q = steu.zustand.quelle;
  if (q.art !== "bereit" || !q.breite || !q.hoehe) return;
  const mediaId = steu.zustand.eintrag.media_id;
  const aktuell = () => gen === steu.innen.quellGen && !steu.innen.geschlossen;
  spurSetzen(steu, SPUR_LEER);
  const abo = abonnieren<SpurQuelleStand>("spur-quelle-fortschritt", (p) => {
    if (!aktuell() || p?.media_id !== mediaId) return;
    steu.zustand.schaerfeSpur.fenster?.standSetzen(p);
    spurSetzen(steu, { stand: p });
  });
  const modellAbo = abonnieren<{ geladen?: number; gesamt?: number | null }>("modell-fortschritt", (p) => {
    if (!aktuell() || !p || steu.zustand.schaerfeSpur.fenster) return;
    const mb = (b: number) => Math.round(b / 1024 / 1024);
    let text = `Modell wird geladen: ${mb(p.geladen ?? 0)} MB`;
    if (typeof p.gesamt === "number" && p.gesamt > 0) text += ` von ${mb(p.gesamt)} MB`;
    spurSetzen(steu, { hinweis: text });
  });
  steu.innen.abos.push(abo, modellAbo);
  try {
    await Promise.all([abo.bereit, modellAbo.bereit]);
    const stand = await steu.innen.aufruf<SpurQuelleStand>("spur_quelle_starten", {
      mediaId, quellePfad: q.pfad, breite: q.breite, hoehe: q.hoehe, abSekunde: steu.zustand.kopf,
    });
    if (!aktuell()) return;
    const ereignis = steu.zustand.schaerfeSpur.stand;
    const jetzt = ereignis?.laeuft ? ereignis : stand;
    const fenster = new Fensterspeicher(jetzt, (m, vonBild, anzahl) => steu.innen.aufruf("spur_fenster", { mediaId: m, vonBild, anzahl }));
    spurSetzen(steu, { stand: jetzt, fenster, fehler: null, hinweis: null });
  } catch (e) {
    if (!aktuell()) return;
    const text = `Schärfe-Spur nicht möglich: ${fehlerText(e)}`;
    spurSetzen(steu, { stand: null, fenster: null, fehler: text, hinweis: text });
  } finally {
    modellAbo.beenden();
  }
}

// The depth track computes the blocks at the playhead first once it has stood still for 500 ms.
export function vorrangPlanen(steu: SteuerungKern): void {
  if (steu.innen.vorrangTimer !== null) steu.innen.uhrwerk.abbrechen(steu.innen.vorrangTimer);
  steu.innen.vorrangTimer = steu.innen.uhrwerk.planen(() => {
    steu.innen.vorrangTimer = null;
    if (steu.innen.geschlossen || steu.zustand.spielt || !steu.zustand.schaerfeSpur.stand?.laeuft) return;
    const mediaId = steu.zustand.eintrag.media_id;
    void steu.innen.aufruf("spur_quelle_vorrang", { mediaId, abSekunde: steu.zustand.kopf }).catch(() => undefined);
  }, VORRANG_RUHE_MS);
}
