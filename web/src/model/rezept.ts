// The one-line summary of a render ("recipe") shown in the export sheet.
import type { FlachTeil, MaskeStufe, Staerkewahl, Stuetzpunkt } from "./typen";
import { EPS_CLIP, stueckDauer } from "./spuren";
import { kameraBei, punktGueltig, teilZoom } from "./kamera";
import { folgeDauer } from "./folge";
import { einfacheStuecke } from "./auftrag";
import { schaetzungText, sekundenText, staerkeText } from "./texte";
import type { PlenvikStueck } from "./projekt";
import { MASKE_STANDARD, SCHAERFE_STANDARD, maskeSchaetzung, schaerfeSchaetzung } from "./effekte";

export interface RezeptEingabe {
  stuecke: readonly PlenvikStueck[];
  zoom: readonly Stuetzpunkt[];
  blende: Staerkewahl;
  ton: { originalTon: boolean; titel: string | null; taktgenau: boolean } | null;
  folge: readonly FlachTeil[];
  nachschaerfen: { staerken: number[]; sekunden: number } | null;
  maske: { stufe: "schnell" | "genau" | "gemischt"; sekunden: number } | null;
}

/** The sharpening and mask summaries of a clip's parts: each part's own setting, else the
 *  source's default; the mask counts only where the background is blurred. */
export function effektZusammenfassung(
  folge: readonly FlachTeil[],
  blende: Staerkewahl,
  quelleSchaerfe: Staerkewahl | null,
  quelleMaske: MaskeStufe | null,
  fps?: number | null,
): Pick<RezeptEingabe, "nachschaerfen" | "maske"> {
  const staerken: number[] = [];
  let scharfSek = 0;
  const stufen = new Set<MaskeStufe>();
  let maskeSek = 0;
  for (const t of folge) {
    const sch = t.fx?.nachschaerfen ?? quelleSchaerfe ?? SCHAERFE_STANDARD;
    if (sch.an) {
      staerken.push(sch.staerke);
      scharfSek += stueckDauer(t);
    }
    if ((t.fx?.blende ?? blende).an) {
      const stufe = t.fx?.maske ?? quelleMaske ?? MASKE_STANDARD;
      stufen.add(stufe);
      maskeSek += maskeSchaetzung(stueckDauer(t), stufe);
    }
  }
  return {
    nachschaerfen: staerken.length ? { staerken, sekunden: schaerfeSchaetzung(scharfSek, fps) } : null,
    maske: stufen.size ? { stufe: stufen.size > 1 ? "gemischt" : [...stufen][0], sekunden: maskeSek } : null,
  };
}

const komma = (s: string) => s.replace(".", ",");
const zahlwort = (n: number, eins: string, mehr: string) => `${n} ${n === 1 ? eins : mehr}`;
const ZEITLUPE: Record<number, string> = { 0.5: "½", 0.25: "¼", 0.125: "⅛" };

function blendeSatz(b: Staerkewahl): string {
  return b.an ? `Hintergrund weich ${komma(String(b.staerke))} px` : "ohne Blende";
}

function effektSaetze(e: RezeptEingabe): string[] {
  const raus: string[] = [];
  if (e.maske) {
    const stufe = e.maske.stufe === "gemischt" ? "teils genau, teils schnell" : e.maske.stufe;
    raus.push(`Maske ${stufe} (Rechenzeit ${schaetzungText(e.maske.sekunden)})`);
  }
  if (e.nachschaerfen) {
    const s = e.nachschaerfen.staerken;
    const gleich = s.length > 0 && s.every((x) => x === s[0]);
    raus.push(`Paar nachgeschärft${gleich ? " " + staerkeText(s[0]) : ""} (Rechenzeit ${schaetzungText(e.nachschaerfen.sekunden)})`);
  }
  return raus;
}

const zoomSatz = (f: number) => `Zoom bis ${komma(Math.min(f, 3).toFixed(1))}×`;

function tonSatz(ton: RezeptEingabe["ton"]): string {
  if (!ton) return "stumm";
  const teile: string[] = [];
  if (ton.originalTon) teile.push("Original-Ton");
  if (ton.titel !== null) {
    teile.push(`Musik „${ton.titel}"`);
    if (ton.taktgenau) teile.push("Taktgenau");
  }
  return teile.length ? teile.join(" · ") : "stumm";
}

/** Highest factor of source-time key points laid onto the clip through the kept ranges. */
function zoomImClip(bereiche: readonly { von: number; bis: number }[], punkte: readonly Stuetzpunkt[]): number {
  const gueltig = punkte.filter(punktGueltig).sort((a, b) => a.t - b.t);
  let f = 1;
  bereiche.forEach((b, i) => {
    const letzter = i === bereiche.length - 1;
    const innen = gueltig.filter((p) => p.t >= b.von && (letzter ? p.t <= b.bis : p.t < b.bis));
    for (const p of innen) f = Math.max(f, p.faktor);
    if (!innen.some((p) => Math.abs(p.t - b.von) <= EPS_CLIP)) f = Math.max(f, kameraBei(gueltig, b.von).faktor);
    if (!innen.some((p) => Math.abs(p.t - b.bis) <= EPS_CLIP)) f = Math.max(f, kameraBei(gueltig, b.bis).faktor);
  });
  return f;
}

function einfacherText(e: RezeptEingabe, stuecke: readonly PlenvikStueck[], punkte: readonly Stuetzpunkt[]): string {
  const bleiben = stuecke.filter((s) => s.aus !== true).sort((a, b) => a.von - b.von);
  const saetze = [sekundenText(bleiben.reduce((d, s) => d + (s.bis - s.von), 0))];
  if (bleiben.length === 0) saetze.push("alle Stücke ausgelassen");
  else {
    let k = 0;
    let luecke = 0;
    for (let i = 1; i < bleiben.length; i++) {
      const g = bleiben[i].von - bleiben[i - 1].bis;
      if (g > EPS_CLIP) {
        k++;
        luecke += g;
      }
    }
    let s = zahlwort(bleiben.length, "Stück", "Stücke");
    if (k > 0) s += `, ${zahlwort(k, "Auslassung", "Auslassungen")} (${sekundenText(luecke)})`;
    saetze.push(s);
  }
  saetze.push(blendeSatz(e.blende), ...effektSaetze(e));
  const f = zoomImClip(bleiben, punkte);
  if (f > 1 + 1e-6) saetze.push(zoomSatz(f));
  saetze.push(tonSatz(e.ton));
  return saetze.join(" · ");
}

export function rezeptText(e: RezeptEingabe): string {
  const folge = e.folge;
  if (folge.length === 0) return einfacherText(e, e.stuecke, e.zoom);
  const einfach = einfacheStuecke(folge);
  if (einfach) {
    const punkte: Stuetzpunkt[] = [];
    for (const t of folge)
      if (t.kamera.art === "eigen") for (const p of t.kamera.stuetzpunkte) punkte.push({ ...p, t: t.von + p.t });
    return einfacherText(e, einfach.map((b) => ({ ...b, aus: false })), punkte);
  }
  const saetze = [sekundenText(folgeDauer(folge))];
  let s = `${zahlwort(folge.length, "Stück", "Stücke")} in eigener Reihenfolge`;
  const weich = folge.filter((t, i) => i > 0 && t.uebergang === "weich").length;
  if (weich > 0) s += `, ${zahlwort(weich, "weiche Kante", "weiche Kanten")}`;
  saetze.push(s);
  const langsam = folge.filter((t) => t.tempo < 1);
  if (langsam.length > 0) {
    const C = sekundenText(langsam.reduce((d, t) => d + stueckDauer(t), 0));
    saetze.push(langsam.length === 1 ? `Zeitlupe ${ZEITLUPE[langsam[0].tempo] ?? ""} (${C})` : `${langsam.length} Zeitlupen (${C})`);
  }
  saetze.push(blendeSatz(e.blende), ...effektSaetze(e));
  let f = 1;
  for (const t of folge) for (const p of teilZoom(t)) f = Math.max(f, p.faktor);
  if (f > 1 + 1e-6) saetze.push(zoomSatz(f));
  saetze.push(tonSatz(e.ton));
  return saetze.join(" · ");
}
