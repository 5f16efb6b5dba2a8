// Which sound plays (mixed clip sound, the video's own sound, or nothing) and the texts of the
// sound button.
import { zahl, ziehText } from "../musik/format";
import { zehntelText } from "../model/texte";

export type TonQuelle = "stumm" | "probe" | "video";

export function tonQuelleWaehlen(e: {
  an: boolean;
  titelGemischt: boolean;
  bildTon: boolean;
  clipModus: boolean;
  otonDa: boolean;
}): TonQuelle {
  if (!e.an) return "stumm";
  if (e.titelGemischt || (e.clipModus && e.otonDa)) return "probe";
  if (e.bildTon) return e.clipModus ? "probe" : "video";
  return "stumm";
}

export type KnopfZustand = "fehler" | "warnung" | "rechnet" | null;

export interface MischStand {
  fehler: string | null;
  bereitet: boolean;
  vorigeSpielt: boolean;
  fertig: boolean;
}

export interface KnopfEingabe {
  an: boolean;
  titel: { name: string; laden: { art: "laedt" } | { art: "fehler"; text: string } | { art: "bereit" } } | null;
  /** The sound report is ready (not beat-exact, or a plan exists). */
  bereit: boolean;
  plan: { start_sec: number; stretch_pct: number } | null;
  mix: MischStand;
  otonDa: boolean;
  bildTon: boolean;
  /** The picture sound comes from the mix (clip mode). */
  ausMix: boolean;
  quelleTon: boolean;
  gespielt: { dauer: number; ms: number } | null;
  neustarts: number;
}

export interface Knopf {
  text: string;
  zustand: KnopfZustand;
  tipp: string;
}

function mixText(m: MischStand): { text: string; zustand: KnopfZustand } {
  if (m.fehler !== null)
    return { text: m.fehler ? `Ton nicht vorbereitet (${m.fehler}) — M versucht es erneut` : "Ton nicht vorbereitet — M versucht es erneut", zustand: "fehler" };
  if (m.bereitet) return { text: "Ton wird vorbereitet …" + (m.vorigeSpielt ? " · bis dahin der vorige" : ""), zustand: "rechnet" };
  return { text: "Ton: stumm — noch nicht vorbereitet", zustand: "warnung" };
}

function knopfText(e: KnopfEingabe): { text: string; zustand: KnopfZustand } {
  if (!e.an) return { text: "Ton: stumm (M)", zustand: null };
  const t = e.titel;
  if (t) {
    if (t.laden.art === "laedt") return { text: `Ton: „${t.name}" wird geladen …`, zustand: "rechnet" };
    if (t.laden.art === "fehler") return { text: `Ton: „${t.name}" nicht geladen (${t.laden.text}) — M versucht es erneut`, zustand: "fehler" };
    if (!e.bereit) return { text: `Ton: stumm — „${t.name}" · Taktgenau noch nicht bereit (siehe Ton)`, zustand: "warnung" };
  }
  if (e.mix.fehler !== null || e.mix.bereitet) return mixText(e.mix);
  if (!t) {
    if ((e.otonDa || (e.bildTon && e.ausMix)) && !e.mix.fertig) return mixText(e.mix);
    if (e.bildTon) return { text: "Ton: Original" + (e.otonDa ? " + O-Ton" : ""), zustand: null };
    if (e.otonDa) return { text: "Ton: O-Ton", zustand: null };
    return { text: e.quelleTon ? "Ton: stumm — Original-Ton aus, keine Musik" : "Ton: stumm — Quelle ohne Ton", zustand: null };
  }
  if (e.mix.fertig) {
    const p = e.plan;
    let text = "Ton: " + (e.bildTon && !p ? "Original + " : "") + `„${t.name}"` + (p ? " · im Takt" : "") + (e.otonDa ? " + O-Ton" : "");
    if (p) text += ` · ab ${zehntelText(p.start_sec)} · ${ziehText(p.stretch_pct)}`;
    return { text, zustand: null };
  }
  return mixText(e.mix);
}

export function tonKnopf(e: KnopfEingabe): Knopf {
  const { text, zustand } = knopfText(e);
  let tipp: string;
  if (!e.an) tipp = "Ton beim Abspielen einschalten (M)";
  else if (zustand === "fehler") tipp = `${text} — Klick oder M: noch einmal versuchen`;
  else {
    tipp = "Ton beim Abspielen ausschalten (M)";
    if (e.gespielt)
      tipp += ` · Ton ${zahl(e.gespielt.dauer, 1)} s Clip, im Speicher gemischt in ${Math.max(1, Math.round(e.gespielt.ms))} ms · Gleichlauf: ${e.neustarts}× neu gestartet seit M`;
  }
  return { text, zustand, tipp };
}
