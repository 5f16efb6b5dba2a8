// The music commands of the editor as pure steps on the tracks and the project's sound settings:
// dropping a title (locked to the beat when the clip has a grid), locking a plan once it arrives,
// and removing the music.
import type { FlachTeil, Spuren } from "../model/typen";
import type { ProjektTon } from "../model/projekt";
import { ankerBei, begrenzen, einsDauer, musikBereich } from "../model/spuren";
import { musikFestlegen, musikZuruecksetzen, type MusikPlan } from "../model/musik";
import { clipRaster } from "./raster";
import { planFuerTitel, type TitelEintrag } from "./titel";

export interface MusikErgebnis {
  spuren: Spuren;
  ton: ProjektTon;
}

/**
 * Drops a title at clip time t. With measured source beats that give a clip grid the title is
 * planned and locked (or the plan's error comes back and nothing changes); else it lies freely from t.
 */
export function titelAblegen(e: {
  spuren: Spuren;
  folge: readonly FlachTeil[];
  ton: ProjektTon;
  titel: TitelEintrag;
  liste: readonly TitelEintrag[];
  t: number;
  beats: readonly number[] | null;
  rubberband: boolean;
}): MusikErgebnis | { fehler: string } {
  const T = einsDauer(e.spuren);
  const k = begrenzen(Number.isFinite(e.t) ? e.t : 0, 0, Math.max(0, T - 1));
  let grid = null;
  if (e.beats)
    try {
      grid = clipRaster(e.beats, e.folge).grid;
    } catch {
      grid = null;
    }
  if (grid) {
    const { plan, fehler } = planFuerTitel(grid, e.titel, e.liste, k, T, e.rubberband);
    if (!plan) return { fehler: fehler ?? `„${e.titel.name}" passt nicht zum Paar.` };
    const spuren = musikFestlegen(e.spuren, k, {
      titel: e.titel.id,
      speed: plan.method === "none" ? 1 : plan.speed,
      method: plan.method,
      liedBeiEinsatz: plan.start_sec,
    });
    return { spuren, ton: { ...e.ton, musik_id: e.titel.id, taktgenau: true, original: false, pegel: 0.7 } };
  }
  const frei: Spuren = { ...e.spuren, musik: { ab: ankerBei(e.spuren.eins, k), bis: null, liedAb: 0 } };
  return { spuren: frei, ton: { ...e.ton, musik_id: e.titel.id, taktgenau: false, original: false, pegel: 0.7 } };
}

/** Locks a beat-exact title once its plan exists (the controller keeps no undo step for it); the
 *  tracks themselves when there is nothing to lock. */
export function planFestmachen(spuren: Spuren, ton: ProjektTon, plan: MusikPlan & { ausFest?: boolean }): Spuren {
  if (!ton.taktgenau || !ton.musik_id || plan.titel !== ton.musik_id || plan.ausFest || spuren.musik.fest) return spuren;
  const ab = musikBereich(spuren).ab;
  return {
    ...spuren,
    musik: {
      ...spuren.musik,
      fest: { titel: plan.titel, speed: plan.method === "none" ? 1 : plan.speed, method: plan.method, haken: ankerBei(spuren.eins, ab), liedAmHaken: plan.liedBeiEinsatz },
    },
  };
}

/** Takes the music out of the clip. */
export function musikEntfernen(spuren: Spuren, ton: ProjektTon, quelleTon: boolean): MusikErgebnis {
  return {
    spuren: musikZuruecksetzen(spuren),
    ton: { ...ton, musik_id: null, taktgenau: false, original: quelleTon, pegel: quelleTon ? 0.3 : 0.7 },
  };
}
