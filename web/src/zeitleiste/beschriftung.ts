// Texts of the timeline: piece badges, cut buttons, tooltips of the boxes and bars, the key names
// shown on this platform. Pure functions; times in seconds.
import type { EinsStueck, ObenStueck, OtonStueck, Staerkewahl, Uebergang } from "../model/typen";
import { sekundenText, staerkeText, zehntelText } from "../model/texte";
import { stueckDauer } from "../model/spuren";

/** Key names on Linux: the command key of the original layout is Ctrl ("Strg"), option is Alt. */
export const TASTE_FREI = "Strg";
export const TASTE_KOPIE = "Alt";
/** Alt-drag is often taken by the window manager; Ctrl+Shift makes a copy as well. */
export const KOPIE_HINWEIS = `${TASTE_KOPIE} oder ${TASTE_FREI}+⇧ = Kopie`;

export const prozent = (v: number) => `${Math.round(v * 100)} %`;
const bereichText = (von: number, bis: number) => `${zehntelText(von)}–${zehntelText(bis)}`;

export type PlaketteFarbe = "dunkel" | "zeitlupe" | "eigen";
export type InspektorZeile = "kamera" | "tempo" | "blende" | "ton";

export interface Plakette {
  zeile: InspektorZeile;
  text: string;
  farbe: PlaketteFarbe;
  titel: string;
}

export const PLAKETTE_FARBEN: Record<PlaketteFarbe, string> = {
  dunkel: "rgba(0,0,0,0.65)",
  zeitlupe: "#0ea5e9",
  eigen: "#7c3aed",
};

const TEMPO_TEXT: Record<number, string> = { 0.5: "½", 0.25: "¼", 0.125: "⅛" };

/** Badges of a piece of track 1, 2 or 3, in display order. */
export function plaketten(p: EinsStueck | ObenStueck, quelleSchaerfe: Staerkewahl | null): Plakette[] {
  const raus: Plakette[] = [];
  const k = p.kamera;
  if (k.art === "folgt") {
    if (k.ziel === "gesicht") {
      const g = prozent(k.gesicht ?? 0.4);
      raus.push(
        k.wer === "beide"
          ? { zeile: "kamera", text: "⌖ Gesichter", farbe: "dunkel", titel: `Kamera folgt beiden Gesichtern · ${g}` }
          : { zeile: "kamera", text: "⌖ Gesicht", farbe: "dunkel", titel: `Kamera folgt dem Gesicht · ${g}` },
      );
    } else raus.push({ zeile: "kamera", text: "⌖ folgt", farbe: "dunkel", titel: `Kamera folgt dem Paar · ${prozent(k.paar ?? 0.7)}` });
  } else if (k.art === "eigen") raus.push({ zeile: "kamera", text: "⌖ Zoom", farbe: "dunkel", titel: "Eigene Kamera mit Stützpunkten" });
  if (p.tempo < 1) {
    const text = TEMPO_TEXT[p.tempo] ?? String(p.tempo);
    raus.push({
      zeile: "tempo", text, farbe: "zeitlupe",
      titel: `Zeitlupe ${text}: ${sekundenText(p.bis - p.von)} der Quelle dauern im Clip ${sekundenText(stueckDauer(p))} — mit gerechneten Zwischenbildern`,
    });
  }
  const fx = p.fx;
  if (fx?.blende) {
    const b = fx.blende;
    const einstellung = (b.an ? `An · ${Math.round(b.staerke)}` : "Aus").toLowerCase();
    raus.push({
      zeile: "blende", text: b.an ? `◐ ${Math.round(b.staerke)}` : "◐ aus", farbe: "eigen",
      titel: `Hintergrund weich nur hier: ${einstellung} (Vorrang vor dem Standard des Videos)`,
    });
  }
  if (fx?.maske)
    raus.push({ zeile: "blende", text: `◐ ${fx.maske}`, farbe: "eigen", titel: `Maske nur hier: ${fx.maske} (Vorrang vor dem Standard des Videos)` });
  const schaerfe = fx?.nachschaerfen ?? quelleSchaerfe;
  if (schaerfe?.an) {
    const eigen = !!fx?.nachschaerfen;
    raus.push({
      zeile: "blende", text: "scharf", farbe: eigen ? "eigen" : "dunkel",
      titel: `Paar nachschärfen ${staerkeText(schaerfe.staerke)}${eigen ? " nur hier" : " (Standard des Videos)"} — gerechnet beim „Clip erzeugen"`,
    });
  } else if (fx?.nachschaerfen && !fx.nachschaerfen.an)
    raus.push({ zeile: "blende", text: "scharf aus", farbe: "eigen", titel: "Paar nachschärfen nur hier aus (Vorrang vor dem Standard des Videos)" });
  if ("spur" in p && p.ton === "unten")
    raus.push({ zeile: "ton", text: "stumm", farbe: "dunkel", titel: "Ton von darunter — dieses Stück ist stumm" });
  return raus;
}

export const plaketteTitel = (p: Plakette) => `${p.titel} — Klick öffnet die Zeile`;

export type Urteil = boolean | null;

const ART_TEXT: Record<Uebergang, string> = {
  hart: "hart",
  weich: "weich (Überblendung 0,5 s, mittig)",
  zoom: "Zoom (hart geschnitten, davor aufs Gesicht, danach zurück)",
};
const NAECHSTE: Record<Uebergang, Uebergang> = { hart: "weich", weich: "zoom", zoom: "hart" };
const NAECHSTE_TEXT: Record<Uebergang, string> = { hart: "hart", weich: "weich", zoom: "Zoom aufs Gesicht" };

export const naechsterUebergang = (u: Uebergang): Uebergang => NAECHSTE[u];

/** The beat verdict of the cut at clip time t from the cut list (within 0.001 s), or null. */
export function urteilBei(kanten: readonly { t: number; imTakt: boolean | null }[], t: number): Urteil {
  const k = kanten.find((x) => Math.abs(x.t - t) <= 0.001);
  return k ? k.imTakt : null;
}

/** Tooltip of the cut button in front of piece number n (1-based). */
export function schnittTitel(n: number, u: Uebergang, urteil: Urteil): string {
  const takt = urteil === true ? " · auf dem Schlag" : urteil === false ? " · neben dem Schlag" : "";
  return `Kante vor Stück ${n}: ${ART_TEXT[u]}${takt} — Klick: ${NAECHSTE_TEXT[NAECHSTE[u]]}`;
}

export function kantenPunktTitel(urteil: Urteil): string {
  if (urteil === true) return "Kante auf dem Schlag — die Musik bleibt beim Paar";
  if (urteil === false) return "Kante neben dem Schlag — die Musik versetzt sich hier gegen das Paar";
  return "Kante";
}

export const URTEIL_FARBE = (u: Urteil) => (u === true ? "#16a34a" : u === false ? "#f97316" : "#9ca3af");

export function einsTitel(n: number, p: EinsStueck, clipStart: number): string {
  const e = clipStart + stueckDauer(p);
  return `Spur 1, Stück ${n}: Quelle ${bereichText(p.von, p.bis)} · im Clip ${sekundenText(clipStart)}–${sekundenText(e)} — ziehen = umstellen oder in Spur 2/3 legen (${KOPIE_HINWEIS}), Ränder = kürzen/verlängern in die Quelle`;
}

export function obenTitel(p: ObenStueck, clipStart: number): string {
  const e = clipStart + stueckDauer(p);
  return `Spur ${p.spur}: Quelle ${bereichText(p.von, p.bis)} · im Clip ${sekundenText(clipStart)}–${sekundenText(e)} · hängt am Tanz darunter — ziehen = verschieben (auch in eine andere Spur, ${KOPIE_HINWEIS}), Ränder = kürzen`;
}

export function otonTitel(p: OtonStueck, clipStart: number): string {
  const e = clipStart + (p.bis - p.von);
  return `O-Ton: Quelle ${bereichText(p.von, p.bis)} · im Clip ${sekundenText(clipStart)}–${sekundenText(e)} · Pegel ${Math.round(p.pegel * 100)} % · hängt am Tanz — ziehen = verschieben, Ränder = kürzen, Rechtsklick = mehr`;
}

export function musikTitel(titel: string, ab: number, bis: number, taktgenau: boolean): string {
  return `Musik „${titel}" · im Clip ${sekundenText(ab)}–${sekundenText(bis)} · hängt am Tanz — ziehen = verschieben${taktgenau ? " (ganze Schläge)" : ""}, Ränder = Einsatz und Ende`;
}

export const stueckEtikett = (p: { von: number; bis: number }, clipDauer: number) => `${bereichText(p.von, p.bis)} · ${sekundenText(clipDauer)}`;

export const zweifelTitel = (von: number, bis: number) =>
  `Zweifel der Blende ${bereichText(von, bis)} — Klick markiert den Bereich (Fokus zeigen, Nachrechnen)`;
export const maskeZweifelTitel = (von: number, bis: number) =>
  `Maske unsicher ${bereichText(von, bis)} — hier kann das Paar teils weich sein; Hintergrund weich lässt sich für das Stück abschalten`;
export const punktTitel = (faktor: number) =>
  `Stützpunkt ${faktor.toFixed(1).replace(".", ",")}× — Klick: hinspringen, ziehen: verschieben`;

/**
 * Bars of source ranges over one piece's source range {von, bis}: left and width as fractions of
 * the piece, for every range that overlaps it by more than 1e-6 s.
 */
export function balkenImStueck<T extends { von: number; bis: number }>(
  bereiche: readonly T[], von: number, bis: number,
): { index: number; links: number; breite: number; bereich: T }[] {
  const laenge = bis - von;
  if (!(laenge > 0)) return [];
  const raus: { index: number; links: number; breite: number; bereich: T }[] = [];
  bereiche.forEach((b, index) => {
    const a = Math.max(b.von, von);
    const e = Math.min(b.bis, bis);
    if (e - a > 1e-6) raus.push({ index, links: (a - von) / laenge, breite: (e - a) / laenge, bereich: b });
  });
  return raus;
}

/** A doubt bar turns blue when the range under rework matches it within 0.05 s at both ends. */
export const inArbeit = (z: { von: number; bis: number }, b: { von: number; bis: number } | null) =>
  !!b && Math.abs(z.von - b.von) <= 0.05 && Math.abs(z.bis - b.bis) <= 0.05;
