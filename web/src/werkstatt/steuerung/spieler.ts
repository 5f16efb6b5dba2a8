// The controller's hand-off to the player: what the player reports, seeks in the clip and the
// source, jumps, and the clip/source view.
import { begrenzen, folgeDauer, quelleZuClip, stueckZuWahl } from "../../model";
import type { Ansicht, SpielerMeldung } from "./zustand";
import type { SteuerungKern } from "./kern";
import { vorrangPlanen } from "./schaerfe";

const KOPF_FELDER = new Set(["kopf", "uhr", "teilIndex"]);

export function spielerMelden(steu: SteuerungKern, m: SpielerMeldung): void {
  const kopfVorher = steu.zustand.kopf;
  // while playing, the frames' playhead reports take the playhead's own way
  if (steu.zustand.spielt && Object.keys(m).every((k) => KOPF_FELDER.has(k))) steu.kopfSetzen(m);
  else steu.setzen(m);
  if (m.kopf !== undefined && m.kopf !== kopfVorher && steu.zustand.schaerfeSpur.stand?.laeuft) vorrangPlanen(steu);
}

export function clipSuchen(steu: SteuerungKern, t: number, rasten = false): void {
  if (steu.innen.spieler) steu.innen.spieler.clipSuchen(t, rasten);
  else steu.setzen({ uhr: t });
}

/** Seek in the source (source strip, inspector, time field). */
export function quelleSuchen(steu: SteuerungKern, t: number): void {
  const z = steu.zustand;
  steu.innen.spieler?.pause();
  const ziel = begrenzen(t, 0, z.dauer || Infinity);
  if (z.ansicht === "clip" && z.projekt) {
    const sel = z.wahl ? stueckZuWahl(z.projekt.spuren, z.wahl) : null;
    const bevorzugt = sel ? z.projekt.folge.findIndex((f) => f.herkunft.id === sel.id) : -1;
    const c = quelleZuClip(z.projekt.folge, ziel, bevorzugt >= 0 ? bevorzugt : null);
    if (c) {
      steu.setzen({ teilIndex: c.index, uhr: c.clipZeit });
      if (steu.innen.spieler) steu.innen.spieler.clipSuchen(c.clipZeit);
      else steu.setzen({ kopf: ziel });
      return;
    }
    steu.ansichtSetzen("quelle");
  }
  if (steu.innen.spieler) steu.innen.spieler.quelleSuchen(ziel);
  else steu.setzen({ kopf: ziel });
}

export function springen(steu: SteuerungKern, wohin: "sekunde-" | "sekunde+" | "anfang" | "ende"): void {
  const z = steu.zustand;
  if (z.ansicht === "clip" && z.projekt) {
    const d = folgeDauer(z.projekt.folge);
    const u = z.uhr ?? 0;
    const ziel = wohin === "anfang" ? 0 : wohin === "ende" ? d : u + (wohin === "sekunde+" ? 1 : -1);
    steu.clipSuchen(begrenzen(ziel, 0, d), true);
    return;
  }
  const ziel = wohin === "anfang" ? 0 : wohin === "ende" ? z.dauer : z.kopf + (wohin === "sekunde+" ? 1 : -1);
  const t = begrenzen(ziel, 0, z.dauer || Infinity);
  if (steu.innen.spieler) steu.innen.spieler.quelleSuchen(t);
  else steu.setzen({ kopf: t });
}

export function ansichtSetzen(steu: SteuerungKern, a: Ansicht): void {
  if (a === steu.zustand.ansicht) return;
  if (a === "clip" && !steu.zustand.projekt) return;
  steu.setzen({ ansicht: a });
  steu.innen.spieler?.ansichtSetzen(a);
}

export function ansichtWechseln(steu: SteuerungKern): void {
  if (!steu.zustand.projekt) return;
  steu.ansichtSetzen(steu.zustand.ansicht === "clip" ? "quelle" : "clip");
}

/** The part that plays now: the part index in the clip view, the part of the playhead in the source view. */
export function aktuellerTeil(steu: SteuerungKern): number | null {
  const z = steu.zustand;
  if (!z.projekt || z.projekt.folge.length === 0) return null;
  if (z.ansicht === "clip") return begrenzen(z.teilIndex, 0, z.projekt.folge.length - 1);
  const c = quelleZuClip(z.projekt.folge, z.kopf);
  return c ? c.index : null;
}
