// What the sound panel reports and displays, computed from the project's sound settings, the
// title list, the tracks and the source beats. Pure.
import type { FlachTeil, Spuren, TaktMethode } from "../model/typen";
import type { ProjektTon } from "../model/projekt";
import { musikBereich } from "../model/spuren";
import { liedZeitBei } from "../model/musik";
import { kanteImTakt } from "../model/fang";
import { clipRaster, type ClipRaster } from "./raster";
import { planFuerTitel, type TaktPlanVoll, type TitelEintrag } from "./titel";
import type { TaktMessung } from "./laden";

export type TaktStand = { art: "misst"; text: string } | { art: "fertig"; messung: TaktMessung } | { art: "fehler"; text: string };

export interface BerichtPlan {
  start_sec: number;
  speed: number;
  method: TaktMethode;
  stretch_pct: number;
}

/** The clip's sound settings as the preview sound, the controller and the render job read them. */
export interface TonBericht {
  originalTon: boolean;
  titel: TitelEintrag | null;
  pegel: number;
  plan: BerichtPlan | null;
  ausFest: boolean;
  bereit: boolean;
  fehler: string | null;
}

export type RasterStand =
  | { art: "aus" }
  | { art: "misst"; text: string }
  | { art: "fehler"; text: string }
  | { art: "fertig"; grid: ClipRaster; warnings: string[] };

export interface TonfeldStand {
  taktgenau: boolean;
  fest: boolean;
  raster: RasterStand;
  plan: TaktPlanVoll | null;
  planFehler: string | null;
  kantenWarnung: string | null;
  bericht: TonBericht;
}

export interface TonfeldEingabe {
  ton: ProjektTon;
  quelleTon: boolean;
  liste: readonly TitelEintrag[];
  folge: readonly FlachTeil[];
  spuren: Spuren;
  takt: TaktStand;
  rubberband: boolean;
}

const r4 = (x: number) => Math.round(x * 1e4) / 1e4;
const stretchAus = (speed: number) => Math.round((speed - 1) * 10_000) / 100;

/** The warning about cuts off the beat, or null. */
export function kantenWarnung(folge: readonly FlachTeil[], beats: readonly number[]): string | null {
  let n = 0;
  for (let i = 1; i < folge.length; i++) if (kanteImTakt(folge, beats, i)?.imTakt === false) n++;
  if (n === 0) return null;
  if (n === 1) return "Eine Kante liegt nicht auf dem Schlag — die Musik versetzt sich dort gegen das Paar. Kante auf einen Schlag ziehen.";
  return `${n} Kanten liegen nicht auf dem Schlag — die Musik versetzt sich dort gegen das Paar. Kanten auf einen Schlag ziehen.`;
}

export function tonfeldRechnen(e: TonfeldEingabe): TonfeldStand {
  const { ton, spuren } = e;
  const titel = ton.musik_id ? e.liste.find((t) => t.id === ton.musik_id) ?? null : null;
  const taktgenau = ton.taktgenau && ton.musik_id !== null;
  const fest = !!spuren.musik.fest && spuren.musik.fest.titel === ton.musik_id;
  let raster: RasterStand = { art: "aus" };
  if (taktgenau) {
    if (e.takt.art !== "fertig") raster = e.takt;
    else
      try {
        raster = { art: "fertig", ...clipRaster(e.takt.messung.beats, e.folge) };
      } catch (err) {
        raster = { art: "fehler", text: err instanceof Error ? err.message : String(err) };
      }
  }
  const bereich = musikBereich(spuren);
  let plan: TaktPlanVoll | null = null;
  let planFehler: string | null = null;
  if (taktgenau && !fest && titel && raster.art === "fertig") {
    const r = planFuerTitel(raster.grid, titel, e.liste, bereich.ab, Math.max(bereich.bis, bereich.ab + 0.001), e.rubberband);
    plan = r.plan;
    planFehler = r.fehler;
  }
  let berichtPlan: BerichtPlan | null = null;
  if (taktgenau && fest && spuren.musik.fest) {
    const f = spuren.musik.fest;
    berichtPlan = {
      start_sec: r4(Math.max(0, liedZeitBei(spuren, bereich.ab) ?? 0)),
      speed: f.speed,
      method: f.method,
      stretch_pct: stretchAus(f.speed),
    };
  } else if (plan) berichtPlan = { start_sec: plan.start_sec, speed: plan.speed, method: plan.method, stretch_pct: plan.stretch_pct };
  const rasterFehler = raster.art === "fehler" ? raster.text : null;
  const beats = e.takt.art === "fertig" ? e.takt.messung.beats : null;
  return {
    taktgenau,
    fest,
    raster,
    plan,
    planFehler,
    kantenWarnung: taktgenau && beats ? kantenWarnung(e.folge, beats) : null,
    bericht: {
      originalTon: ton.original && e.quelleTon && !taktgenau,
      titel,
      pegel: ton.pegel,
      plan: berichtPlan,
      ausFest: fest,
      bereit: !taktgenau || berichtPlan !== null,
      fehler: taktgenau && !fest ? rasterFehler ?? planFehler : null,
    },
  };
}
