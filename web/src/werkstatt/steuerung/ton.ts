// The controller's music and sound: removing, dropping and locking the music title, and the sound
// and metronome toggles (taken over by the preview sound through its hook).
import { ankerBei, begrenzen, einsDauer, musikFestlegen, type MusikPlan } from "../../model";
import { musikEntfernen as musikAusSpuren, planFestmachen } from "../../musik/ablegen";
import { quellTon } from "./innen";
import { undoMerken } from "./bearbeiten";
import type { SteuerungKern } from "./kern";

export function musikEntfernen(steu: SteuerungKern): void {
  const p = steu.zustand.projekt;
  if (!p || !p.ton.musik_id || steu.zustand.gesperrt) return;
  const r = musikAusSpuren(p.spuren, p.ton, quellTon(steu));
  if (r.spuren !== p.spuren) steu.spurenAendern(r.spuren, true, true, null);
  else {
    // the music lay where it lies without a title: the step still brings the title back
    undoMerken(steu, { spuren: p.spuren, ton: p.ton });
    steu.setzen({ undoTiefe: steu.innen.undo.length, wahl: null });
  }
  steu.projektAendern((x) => ({ ...x, ton: r.ton }));
}

/** Drops a music title at clip time t; `plan` is the fitting's answer when the clip has a beat grid. */
export function musikAblegen(steu: SteuerungKern, titelId: string, t: number, plan: MusikPlan | null): void {
  const p = steu.zustand.projekt;
  if (!p || steu.zustand.gesperrt) return;
  const c = begrenzen(t, 0, Math.max(0, einsDauer(p.spuren) - 1));
  const spuren = plan
    ? musikFestlegen(p.spuren, c, { ...plan, speed: plan.method === "none" ? 1 : plan.speed })
    : { ...p.spuren, musik: { ab: ankerBei(p.spuren.eins, c), bis: null, liedAb: 0 } };
  const ton = { musik_id: titelId, taktgenau: !!plan, original: false, pegel: 0.7 };
  steu.spurenAendern(spuren, true, true, { art: "musik" });
  steu.projektAendern((x) => ({ ...x, ton }));
}

/** A plan for the project's title arrived while the project is locked to the beat: fix it. */
export function musikFestUebernehmen(steu: SteuerungKern, plan: MusikPlan & { ausFest?: boolean }): void {
  const p = steu.zustand.projekt;
  if (!p) return;
  const spuren = planFestmachen(p.spuren, p.ton, plan);
  if (spuren !== p.spuren) steu.spurenAendern(spuren, true, false);
}

export function tonUmschalten(steu: SteuerungKern): void {
  steu.innen.spieler?.protokollLeeren();
  if (steu.innen.tonHaken?.tonTaste()) return;
  steu.setzen({ tonAn: !steu.zustand.tonAn });
}

/** Sets the sound state the preview sound decided (on/off, metronome, source of the sound). */
export function tonStandSetzen(steu: SteuerungKern, x: { tonAn?: boolean; metronom?: boolean; tonQuelle?: "stumm" | "probe" | "video" }): void {
  const z = steu.zustand;
  if ((x.tonAn ?? z.tonAn) === z.tonAn && (x.metronom ?? z.metronom) === z.metronom && (x.tonQuelle ?? z.tonQuelle) === z.tonQuelle) return;
  steu.setzen(x);
}

export function metronomUmschalten(steu: SteuerungKern): void {
  const meldung = steu.innen.tonHaken ? steu.innen.tonHaken.metronomTaste() : null;
  if (meldung) return steu.meldungSetzen(meldung);
  steu.setzen({ metronom: !steu.zustand.metronom });
}
