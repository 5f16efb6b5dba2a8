// What the inspector displays, computed from the tracks and the defaults: its mode, header texts,
// the rows with their one-line summaries, neighbour navigation, the reduction of a piece's effect
// override against the source default, the time estimates and the crop centre while dragging.
// Pure: no React, no bridge.
import {
  ankerZeit, einsDauer, einsStarts, musikBereich, sekundenText, staerkeText, stueckDauer, schaetzungText,
  zehntelText, MASKE_STANDARD, SCHAERFE_STANDARD,
} from "../../model";
import type {
  EinsStueck, Kamera, MaskeStufe, ObenStueck, OtonStueck, Rand, Spuren, Staerkewahl, StueckEffekte, Uebergang, Wahl,
} from "../../model";

export type Modus = "musik" | "eins" | "oben" | "oton" | "clip";
export type ZeilenArt = "normal" | "gesetzt" | "eigen" | "stumm";
export type ZeilenSchluessel =
  | "kamera" | "tempo" | "blende" | "ton" | "pegel" | "uebergang" | "spur" | "lage" | "titel" | "export";

export interface Zeile {
  schluessel: ZeilenSchluessel;
  titel: string;
  wert: string;
  art: ZeilenArt;
}

export interface MusikStand {
  titel: string | null;
  pegel: number;
  taktgenau: boolean;
}

export interface Standards {
  blende: Staerkewahl;
  schaerfe: Staerkewahl | null;
  maske: MaskeStufe | null;
}

export interface ZeilenEingabe {
  spuren: Spuren;
  wahl: Wahl | null;
  standards: Standards;
  tonBild: boolean;
  musik: MusikStand;
  exportText: string;
}

const ZEITLUPE: Record<number, string> = { 0.5: "½", 0.25: "¼", 0.125: "⅛" };
export const tempoZeichen = (t: number): string => (t >= 1 ? "1×" : (ZEITLUPE[t] ?? String(t)));
export const prozent = (v: number): string => `${Math.round(v * 100)} %`;
const mehrzahl = (n: number, eins: string, mehr: string) => `${n} ${n === 1 ? eins : mehr}`;
const randText = (r: Rand) => (r === "weich" ? "weich" : "hart");
const uebergangText = (u: Uebergang) => (u === "weich" ? "weich" : u === "zoom" ? "Zoom aufs Gesicht" : "hart");

export function modus(sp: Spuren, wahl: Wahl | null, musikTitel: string | null): Modus {
  if (!wahl) return "clip";
  if (wahl.art === "musik") return musikTitel ? "musik" : "clip";
  if (wahl.art === "eins" && sp.eins.some((s) => s.id === wahl.id)) return "eins";
  if (wahl.art === "oben" && sp.oben.some((s) => s.id === wahl.id)) return "oben";
  if (wahl.art === "oton" && sp.oton.some((s) => s.id === wahl.id)) return "oton";
  return "clip";
}

// ---- items in clip order ----------------------------------------------------------------------

export interface Eintrag {
  art: "eins" | "oben" | "oton";
  id: string;
  von: number; // clip seconds
  bis: number;
  quelleVon: number;
  quelleBis: number;
  nummer: number; // 1-based within its kind
}

const RANG = { eins: 0, oben: 1, oton: 2 } as const;

export function eintraege(sp: Spuren): Eintrag[] {
  const starts = einsStarts(sp.eins);
  const liste: Eintrag[] = [
    ...sp.eins.map((s, i) => ({ art: "eins" as const, id: s.id, von: starts[i], bis: starts[i] + stueckDauer(s), quelleVon: s.von, quelleBis: s.bis, nummer: i + 1 })),
    ...sp.oben.map((o, i) => {
      const a = ankerZeit(sp.eins, o);
      return { art: "oben" as const, id: o.id, von: a, bis: a + stueckDauer(o), quelleVon: o.von, quelleBis: o.bis, nummer: i + 1 };
    }),
    ...sp.oton.map((o, i) => {
      const a = ankerZeit(sp.eins, o);
      return { art: "oton" as const, id: o.id, von: a, bis: a + (o.bis - o.von), quelleVon: o.von, quelleBis: o.bis, nummer: i + 1 };
    }),
  ];
  return liste.sort((x, y) => x.von - y.von || RANG[x.art] - RANG[y.art]);
}

/** The item after (richtung 1) or before (−1) the selection, wrapping round; none without items. */
export function nachbar(sp: Spuren, wahl: Wahl | null, richtung: 1 | -1): Wahl | null {
  const liste = eintraege(sp);
  if (liste.length === 0) return null;
  const i = wahl && wahl.art !== "musik" ? liste.findIndex((e) => e.art === wahl.art && e.id === wahl.id) : -1;
  let j: number;
  if (i < 0) j = richtung === 1 ? 0 : liste.length - 1;
  else j = (i + richtung + liste.length) % liste.length;
  return { art: liste[j].art, id: liste[j].id };
}

// ---- header -----------------------------------------------------------------------------------

export interface Kopf {
  titel: string;
  farbe: string | null;
  zeile: string | null; // "im Clip …" line
  quelle: string | null; // "aus der Quelle … ·" line
  musikZeile: string | null;
  clipStart: number;
  quelleBereich: { von: number; bis: number } | null;
}

const bereichText = (von: number, bis: number) => `${zehntelText(von)} – ${zehntelText(bis)}`;

export function clipZusammenfassung(sp: Spuren): string {
  const T = einsDauer(sp);
  let s = `${sekundenText(T)} · ${mehrzahl(sp.eins.length, "Stück", "Stücke")}`;
  if (sp.oben.length > 0) s += ` · ${sp.oben.length} darübergelegt`;
  const z = [...sp.eins, ...sp.oben].filter((p) => p.tempo < 1).length;
  if (z > 0) s += ` · ${z} Zeitlupe`;
  return s;
}

export function musikLageText(speed: number): string {
  const p = (Math.abs(speed - 1) * 100).toFixed(1).replace(".", ",");
  return `fest im Takt des Paares · einmal gezogen (${speed >= 1 ? "+" : "−"}${p} %)`;
}

export function kopf(sp: Spuren, wahl: Wahl | null, musikTitel: string | null, farbe: (id: string) => string): Kopf | null {
  const m = modus(sp, wahl, musikTitel);
  if (m === "clip") return null;
  if (m === "musik") {
    const r = musikBereich(sp);
    return {
      titel: `Musik · ${musikTitel}`, farbe: "#059669", zeile: `im Clip ${bereichText(r.ab, r.bis)} · ${sekundenText(r.bis - r.ab)}`,
      quelle: null, musikZeile: sp.musik.fest ? musikLageText(sp.musik.fest.speed) : "frei, ohne Takt", clipStart: r.ab, quelleBereich: null,
    };
  }
  const e = eintraege(sp).find((x) => x.art === m && x.id === wahl!.id)!;
  const titel = m === "eins" ? `Spur 1 · Stück ${e.nummer}` : m === "oben" ? `Spur ${sp.oben.find((o) => o.id === e.id)!.spur} · darübergelegt` : "O-Ton";
  let zeile = `im Clip ${bereichText(e.von, e.bis)} · ${sekundenText(e.bis - e.von)}`;
  if (m === "oben" && e.bis > einsDauer(sp) + 0.01) zeile += " · ragt über das Ende";
  return {
    titel, farbe: m === "oton" ? "#0284c7" : farbe(e.id), zeile, quelle: `aus der Quelle ${bereichText(e.quelleVon, e.quelleBis)} ·`,
    musikZeile: null, clipStart: e.von, quelleBereich: { von: e.quelleVon, bis: e.quelleBis },
  };
}

// ---- summaries --------------------------------------------------------------------------------

export function kameraText(k: Kamera): string {
  if (k.art === "fest") return "Fest";
  if (k.art === "eigen") {
    const n = k.stuetzpunkte.length;
    return n === 0 ? "Eigene · noch kein Stützpunkt" : `Eigene · ${mehrzahl(n, "Stützpunkt", "Stützpunkte")}`;
  }
  if (k.ziel !== "gesicht") return `Folgt dem Paar · ${prozent(k.paar ?? 0.7)}`;
  let s = k.wer === "beide" ? "Folgt beiden Gesichtern" : "Folgt dem Gesicht" + (k.wer ? ` (${k.wer})` : "");
  s += ` · ${prozent(k.gesicht ?? 0.4)}`;
  if (k.fahrt) {
    const wie = k.fahrt === "heran" ? "heran" : k.fahrt === "zurueck" ? "zurück" : "heran und zurück";
    s += ` · fährt ${wie} ${sekundenText(k.fahrtSek ?? 2)}`;
  }
  return s;
}

const hatEigenes = (fx: StueckEffekte | undefined) => !!fx && Object.keys(fx).length > 0;

export interface Wirksam {
  blende: Staerkewahl;
  schaerfe: Staerkewahl;
  maske: MaskeStufe;
}

export function wirksam(fx: StueckEffekte | undefined, st: Standards): Wirksam {
  return {
    blende: fx?.blende ?? st.blende,
    schaerfe: fx?.nachschaerfen ?? st.schaerfe ?? SCHAERFE_STANDARD,
    maske: fx?.maske ?? st.maske ?? MASKE_STANDARD,
  };
}

export const blendeKurz = (b: Staerkewahl): string => (b.an ? `An · ${Math.round(b.staerke)}` : "Aus");

export function hintergrundText(fx: StueckEffekte | undefined, st: Standards): string {
  const w = wirksam(fx, st);
  let s = blendeKurz(w.blende);
  if (w.blende.an) s += ` · ${w.maske}`;
  if (w.schaerfe.an) s += ` · scharf ${staerkeText(w.schaerfe.staerke)}`;
  return s + (hatEigenes(fx) ? " · nur hier" : " · Standard");
}

// ---- rows -------------------------------------------------------------------------------------

function stueckZeilen(p: EinsStueck | ObenStueck, st: Standards): Zeile[] {
  const langsam = p.tempo < 1;
  const w = wirksam(p.fx, st);
  return [
    { schluessel: "kamera", titel: "Kamera", wert: kameraText(p.kamera), art: p.kamera.art === "fest" ? "normal" : "gesetzt" },
    {
      schluessel: "tempo", titel: "Tempo", wert: langsam ? `${tempoZeichen(p.tempo)} Zeitlupe · ${sekundenText(stueckDauer(p))}` : "1× normal",
      art: langsam ? "gesetzt" : "normal",
    },
    {
      schluessel: "blende", titel: "Hintergrund weich", wert: hintergrundText(p.fx, st),
      art: hatEigenes(p.fx) ? "eigen" : w.blende.an || w.schaerfe.an ? "gesetzt" : "normal",
    },
  ];
}

function clipZeilen(e: ZeilenEingabe): Zeile[] {
  const { spuren: sp, standards: st, musik } = e;
  const b = st.blende;
  let blende = `Standard: ${b.an ? `an · ${Math.round(b.staerke)} · ${st.maske ?? MASKE_STANDARD}` : "aus"}`;
  const schaerfe = st.schaerfe ?? SCHAERFE_STANDARD;
  if (schaerfe.an) blende += ` · scharf ${staerkeText(schaerfe.staerke)}`;
  const eigen = [...sp.eins, ...sp.oben].filter((p) => hatEigenes(p.fx)).length;
  if (eigen > 0) blende += ` · ${eigen} eigen`;
  let ton = musik.titel ? (musik.taktgenau ? "Musik im Takt" : `Musik ${prozent(musik.pegel)}`) : "keine Musik";
  ton += ` · ${e.tonBild ? "Bild an" : "Bild aus"}`;
  if (sp.oton.length > 0) ton += ` · ${sp.oton.length} O-Ton`;
  return [
    { schluessel: "blende", titel: "Hintergrund weich", wert: blende, art: b.an || schaerfe.an ? "gesetzt" : "normal" },
    { schluessel: "ton", titel: "Ton", wert: ton, art: "normal" },
    { schluessel: "export", titel: "Export", wert: e.exportText, art: "normal" },
  ];
}

const randPaar = (a: Rand, b: Rand) => `Anfang ${randText(a)} · Ende ${randText(b)}`;

export function zeilen(e: ZeilenEingabe): Zeile[] {
  const { spuren: sp, wahl, musik } = e;
  const m = modus(sp, wahl, musik.titel);
  if (m === "clip") return clipZeilen(e);
  if (m === "musik") {
    const r = musikBereich(sp);
    return [
      { schluessel: "titel", titel: "Titel", wert: musik.titel || "Musik", art: "gesetzt" },
      { schluessel: "lage", titel: "Lage", wert: bereichText(r.ab, r.bis), art: "normal" },
      musik.taktgenau
        ? { schluessel: "pegel", titel: "Lautstärke", wert: "voll — im Takt", art: "stumm" }
        : { schluessel: "pegel", titel: "Lautstärke", wert: prozent(musik.pegel), art: "normal" },
    ];
  }
  if (m === "oton") {
    const o = sp.oton.find((x) => x.id === wahl!.id) as OtonStueck;
    const c = ankerZeit(sp.eins, o);
    return [
      { schluessel: "lage", titel: "Lage", wert: bereichText(c, c + (o.bis - o.von)), art: "normal" },
      { schluessel: "pegel", titel: "Lautstärke", wert: prozent(o.pegel), art: Math.abs(o.pegel - 1) > 1e-6 ? "gesetzt" : "normal" },
      { schluessel: "uebergang", titel: "Ein/Aus", wert: randPaar(o.anfang, o.ende), art: o.anfang === "weich" || o.ende === "weich" ? "gesetzt" : "normal" },
    ];
  }
  if (m === "eins") {
    const i = sp.eins.findIndex((x) => x.id === wahl!.id);
    const p = sp.eins[i];
    const langsam = p.tempo < 1;
    return [
      ...stueckZeilen(p, e.standards),
      {
        schluessel: "ton", titel: "Ton", wert: langsam ? "stumm (Zeitlupe)" : e.tonBild ? "Ton des Bildes" : "Bild stumm",
        art: langsam || e.tonBild ? "gesetzt" : "normal",
      },
      i === 0
        ? { schluessel: "uebergang", titel: "Übergang", wert: "Anfang des Clips", art: "stumm" }
        : { schluessel: "uebergang", titel: "Übergang", wert: `davor ${uebergangText(p.uebergang)}`, art: p.uebergang === "hart" ? "normal" : "gesetzt" },
    ];
  }
  const o = sp.oben.find((x) => x.id === wahl!.id) as ObenStueck;
  const langsam = o.tempo < 1;
  const anker = sp.eins.findIndex((s) => s.id === o.anker);
  return [
    ...stueckZeilen(o, e.standards),
    {
      schluessel: "ton", titel: "Ton", wert: langsam ? "stumm (Zeitlupe)" : o.ton === "unten" ? "Von darunter · stumm" : "Eigener",
      art: langsam || o.ton === "unten" ? "gesetzt" : "normal",
    },
    { schluessel: "uebergang", titel: "Übergang", wert: randPaar(o.anfang, o.ende), art: o.anfang === "weich" || o.ende === "weich" ? "gesetzt" : "normal" },
    { schluessel: "spur", titel: "Spur", wert: `Spur ${o.spur}` + (anker >= 0 ? ` · hängt an Stück ${anker + 1}` : ""), art: "normal" },
  ];
}

// ---- overrides and estimates --------------------------------------------------------------------

/** A piece's new blur or sharpening choice, reduced against the default: none when they agree. */
export function reduziert(wert: Staerkewahl, standard: Staerkewahl): Staerkewahl | null {
  if (!wert.an && !standard.an) return null;
  if (wert.an && standard.an && wert.staerke === standard.staerke) return null;
  return { an: wert.an, staerke: wert.staerke };
}

export const maskeReduziert = (wert: MaskeStufe, standard: MaskeStufe): MaskeStufe | null => (wert === standard ? null : wert);

/** Seconds the in-between frames of a slowed piece take to compute. */
export function zwischenbilderSekunden(von: number, bis: number, tempo: number, fps?: number | null): number {
  const f = fps && fps > 0 ? fps : 30;
  return Math.round(((bis - von) / tempo) * f) * (1 - tempo) * 0.45;
}

export function zwischenbilderText(t: number): string {
  return t < 90 ? `≈ ${Math.max(5, Math.round(t / 5) * 5)} s` : `≈ ${Math.round(t / 60)} min`;
}

/** The sharpening estimate of a source range: one second per source frame. */
export function schaerfeText(von: number, bis: number, fps?: number | null): string {
  const f = fps && fps > 0 ? fps : 30;
  return schaetzungText((bis - von) * f);
}

// ---- crop centre --------------------------------------------------------------------------------

/** The key point's new centre after dragging the picture by (dx, dy) px at factor f. */
export function mitteZiehen(
  start: { x: number; y: number }, f: number, dx: number, dy: number, bild?: { breite: number; hoehe: number } | null,
): { x: number; y: number } {
  if (!(f > 1)) return { x: 0.5, y: 0.5 };
  const rand = 1 / (2 * f);
  const klemmen = (v: number) => Math.min(Math.max(Number.isFinite(v) ? v : 0.5, rand), 1 - rand);
  if (!bild || !(bild.breite > 0) || !(bild.hoehe > 0)) return { x: klemmen(start.x), y: klemmen(start.y) };
  return { x: klemmen(start.x - dx / (bild.breite * f)), y: klemmen(start.y - dy / (bild.hoehe * f)) };
}

/** The two choices of a piece's start or end: hard, or faded in (start) / out (end). */
const randOptionen = (an: string, aus: string) => (rand: "anfang" | "ende") =>
  rand === "anfang"
    ? [{ wert: "hart" as Rand, text: "Hart" }, { wert: "weich" as Rand, text: an }]
    : [{ wert: "hart" as Rand, text: "Hart" }, { wert: "weich" as Rand, text: aus }];
export const randWahl = randOptionen("Weich einblenden", "Weich ausblenden");
