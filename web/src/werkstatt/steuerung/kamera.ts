// The controller's camera that follows: the person-box and face searches with their progress, the
// render's camera step, the camera panel's status, and the key points (Z, ⇧Z, the view-centre drag).
import { abonnieren, fehlerText } from "../../zugang/nativ";
import {
  begrenzen, kameraBei, punktEntfernen as punkteOhnePunkt, punktSetzen as punkteMitPunkt, punkteOrdnen, stueckZuWahl,
  hoechsterZoom, deckt, einsNachbarn, geplanteFolge, gesichtBereiche, kameraDateienHolen, kameraPunkte as punkteDerKamera,
  kameraStatus, paarBereiche, type FlachTeil, type GesichterDatei, type KameraStatus, type RahmenDatei, type Projekt,
  type Spuren, type Stuetzpunkt, type Wahl, type Bereich,
} from "../../model";
import { mitKameraProbe } from "../vorschauEingaben";
import { TEXTE, KEINE_SUCHE, type KameraZustand, type ZentrumZug } from "./zustand";
import type { SteuerungKern } from "./kern";
import { aktuellerTeil } from "./spieler";

export function kameraQuelle(steu: SteuerungKern) {
  const q = steu.zustand.quelle;
  return {
    mediaId: steu.zustand.eintrag.media_id,
    quellePfad: q.art === "bereit" ? q.pfad : null,
    breite: q.art === "bereit" ? q.breite ?? 0 : 0,
    hoehe: q.art === "bereit" ? q.hoehe ?? 0 : 0,
  };
}

export function kameraSetzen(steu: SteuerungKern, teil: Partial<KameraZustand>): void {
  steu.setzen({ kamera: { ...steu.zustand.kamera, ...teil } });
}

/**
 * Fetches the person boxes and faces that the project's following cameras need and the current
 * files do not cover, with the searching states fed by the progress events of this source.
 */
export async function kameraSuchen(steu: SteuerungKern): Promise<void> {
  const p = steu.zustand.projekt;
  const quelle = kameraQuelle(steu);
  if (!p || !quelle.quellePfad || !quelle.breite || !quelle.hoehe) return;
  const gen = steu.innen.quellGen;
  const aktuell = () => gen === steu.innen.quellGen && !steu.innen.geschlossen;
  const k = steu.zustand.kamera;
  const paar = paarBereiche(p.spuren);
  const gesicht = gesichtBereiche(p.spuren);
  const paarFehlt = !k.paar.laeuft && !k.gesicht.laeuft && !deckt(k.rahmen, paar);
  const gesichtFehlt = !k.gesicht.laeuft && !deckt(k.gesichter, gesicht);
  if (!paarFehlt && !gesichtFehlt) return;
  const rahmenAbo = abonnieren<{ media_id?: string; fertig: number; gesamt: number; bild: number; bilder: number }>(
    "rahmen-fortschritt",
    (f) => {
      if (aktuell() && f?.media_id === quelle.mediaId)
        kameraSetzen(steu, { paar: { laeuft: true, fehler: null, fortschritt: f } });
    },
  );
  const gesichtAbo = abonnieren<{ media_id?: string; fertig: number; gesamt: number }>("gesichter-fortschritt", (f) => {
    if (aktuell() && f?.media_id === quelle.mediaId)
      kameraSetzen(steu, { gesicht: { laeuft: true, fehler: null, fortschritt: f } });
  });
  steu.innen.abos.push(rahmenAbo, gesichtAbo);
  const args = (bereiche: Bereich[]) => ({ ...quelle, bereiche });
  try {
    await Promise.all([rahmenAbo.bereit, gesichtAbo.bereit]);
    if (paarFehlt) {
      kameraSetzen(steu, { paar: { laeuft: true, fehler: null, fortschritt: null } });
      try {
        const rahmen = await steu.innen.aufruf<RahmenDatei>("rahmen_bereitstellen", args(paar));
        if (aktuell()) kameraSetzen(steu, { rahmen, paar: KEINE_SUCHE });
      } catch (e) {
        if (aktuell()) kameraSetzen(steu, { paar: { ...KEINE_SUCHE, fehler: `Paar nicht gefunden: ${fehlerText(e)}` } });
      }
    }
    if (gesichtFehlt && aktuell()) {
      kameraSetzen(steu, { gesicht: { laeuft: true, fehler: null, fortschritt: null } });
      try {
        const gesichter = await steu.innen.aufruf<GesichterDatei>("gesichter_bereitstellen", args(gesicht));
        if (aktuell()) kameraSetzen(steu, { gesichter, gesicht: KEINE_SUCHE, paar: { ...steu.zustand.kamera.paar, laeuft: false } });
      } catch (e) {
        if (aktuell())
          kameraSetzen(steu, {
            gesicht: { ...KEINE_SUCHE, fehler: `Gesichter nicht gefunden: ${fehlerText(e)}` },
            paar: { ...steu.zustand.kamera.paar, laeuft: false },
          });
      }
    }
  } finally {
    rahmenAbo.beenden();
    gesichtAbo.beenden();
  }
}

/** The render's camera step: missing files fetched, following cameras frozen, flattened. */
export async function kameraFolge(steu: SteuerungKern, p: Projekt): Promise<FlachTeil[]> {
  const k = steu.zustand.kamera;
  const d = await kameraDateienHolen(p.spuren, kameraQuelle(steu), { rahmen: k.rahmen, gesichter: k.gesichter }, steu.innen.aufruf);
  if (d.rahmen !== k.rahmen || d.gesichter !== k.gesichter) kameraSetzen(steu, d);
  return geplanteFolge(p.spuren, d.rahmen, d.gesichter, steu.zustand.dauer || undefined);
}

/** A share slider of the camera panel is dragged (its value), or let go (null). */
export function kameraProbe(steu: SteuerungKern, wert: number | null): void {
  if (wert !== steu.zustand.kamera.probe) kameraSetzen(steu, { probe: wert });
}

/** The camera panel's status of the selected piece (null when its camera does not follow). */
export function kameraStand(steu: SteuerungKern, w: Wahl | null = steu.zustand.wahl): KameraStatus | null {
  const p = steu.zustand.projekt;
  if (!p || !w) return null;
  const gewaehlt = stueckZuWahl(p.spuren, w);
  if (!gewaehlt) return null;
  const k = steu.zustand.kamera;
  const s = mitKameraProbe(gewaehlt, k.probe);
  const i = w.art === "eins" ? p.spuren.eins.findIndex((x) => x.id === s.id) : -1;
  const nb = i >= 0 ? einsNachbarn(p.spuren.eins, i) : {};
  return kameraStatus(s.kamera, punkteDerKamera(s, k.rahmen, k.gesichter, nb), k.paar, k.gesicht, k.gesichter);
}

export function aktuellesStueck(steu: SteuerungKern) {
  const p = steu.zustand.projekt;
  const i = aktuellerTeil(steu);
  if (!p || i === null) return null;
  const teil = p.folge[i];
  const w: Wahl = { art: teil.herkunft.art, id: teil.herkunft.id };
  const s = stueckZuWahl(p.spuren, w);
  return s ? { w, s } : null;
}

export function punktSetzen(steu: SteuerungKern, werte: Partial<Omit<Stuetzpunkt, "t">> = {}): void {
  const p = steu.zustand.projekt;
  if (!p || steu.zustand.gesperrt) return;
  const a = aktuellesStueck(steu);
  if (!a) {
    steu.setzen({ meldung: TEXTE.keinStueckPunkt });
    return;
  }
  // the factor slider sets the point at a standing playhead
  if (werte.faktor !== undefined && steu.zustand.spielt) steu.innen.spieler?.pause();
  const t = steu.zustand.kopf - a.s.von;
  const eigene = a.s.kamera.art === "eigen" ? a.s.kamera.stuetzpunkte : [];
  const punkt = { t, ...kameraBei(a.s.kamera.stuetzpunkte, t, hoechsterZoom(a.s.kamera)), ...werte };
  const punkte = punkteMitPunkt(eigene, punkt);
  if (punkte === eigene) return;
  steu.kameraPunkte(a.w, punkteOrdnen(punkte), true);
}

export function punktEntfernen(steu: SteuerungKern): void {
  const p = steu.zustand.projekt;
  if (!p || steu.zustand.gesperrt) return;
  const a = aktuellesStueck(steu);
  if (!a) {
    steu.setzen({ meldung: TEXTE.keinStueckPunkt });
    return;
  }
  const punkte = punkteOhnePunkt(a.s.kamera.stuetzpunkte, steu.zustand.kopf - a.s.von);
  if (punkte !== a.s.kamera.stuetzpunkte) steu.kameraPunkte(a.w, punkte, true);
}

/**
 * Dragging the view centre on the player: `zentrumBeginnen` once the pointer moved 3 px (null when
 * the current piece has no own camera with a zoom above 1 at the playhead, or editing is locked),
 * `zentrumBewegen` with the movement since the press and the picture's size, `zentrumEnde` on release.
 */
export function zentrumBeginnen(steu: SteuerungKern): ZentrumZug | null {
  if (steu.zustand.gesperrt || !steu.zustand.projekt) return null;
  const a = aktuellesStueck(steu);
  if (!a || a.s.kamera.art !== "eigen") return null;
  steu.innen.spieler?.pause();
  const t = steu.zustand.kopf - a.s.von;
  const k = kameraBei(a.s.kamera.stuetzpunkte, t, hoechsterZoom(a.s.kamera));
  if (!(k.faktor > 1)) return null;
  const rand = 1 / (2 * k.faktor);
  return { w: a.w, t, faktor: k.faktor, x: begrenzen(k.x, rand, 1 - rand), y: begrenzen(k.y, rand, 1 - rand) };
}

export function zentrumBewegen(steu: SteuerungKern, zug: ZentrumZug, dx: number, dy: number, breite: number, hoehe: number): void {
  const p = steu.zustand.projekt;
  const st = p && stueckZuWahl(p.spuren, zug.w);
  if (!st || !(breite > 0) || !(hoehe > 0)) return;
  const f = zug.faktor;
  const rand = 1 / (2 * f);
  const punkt = {
    t: zug.t, faktor: f,
    x: begrenzen(zug.x - dx / (breite * f), rand, 1 - rand),
    y: begrenzen(zug.y - dy / (hoehe * f), rand, 1 - rand),
  };
  steu.kameraPunkte(zug.w, punkteMitPunkt(st.kamera.stuetzpunkte, punkt), false);
}

export function zentrumEnde(steu: SteuerungKern): void {
  const p = steu.zustand.projekt;
  if (p && steu.innen.ziehStart) steu.spurenAendern(p.spuren, true);
}

/** Sets the key points of a piece (the zoom-centre drag passes final=false while it moves). */
export function kameraPunkte(steu: SteuerungKern, w: Wahl, punkte: Stuetzpunkt[], final: boolean): void {
  const p = steu.zustand.projekt;
  if (!p) return;
  const sp = p.spuren;
  const aendern = <T extends { id: string; kamera: Spuren["eins"][number]["kamera"] }>(s: T): T =>
    s.id === w.id ? { ...s, kamera: { ...s.kamera, art: "eigen", stuetzpunkte: punkte } } : s;
  const neu: Spuren =
    w.art === "eins" ? { ...sp, eins: sp.eins.map(aendern) } : w.art === "oben" ? { ...sp, oben: sp.oben.map(aendern) } : sp;
  if (neu !== sp) steu.spurenAendern(neu, final);
}
