// The texts and derived values of the source background panel and the range-and-doubt panel.
import { staerkeText, zehntelText } from "../model/texte";
import type { Bereich, Spuren, StueckEffekte } from "../model/typen";
import { bereichFehlt, bereichSchluessel, bereichSekunden, gleicherBereich, hinweisFuer, imClip, ueberlappen, zweifelImClip, zweifelZusammenfassung } from "./nacharbeit";
import { bloeckeFuer, spurStandText, zweifelSekunden } from "./spurtexte";
import type { Bildbereich, Nacharbeit, SpurHinweis, SpurQuelleStand } from "./typen";

const komma1 = (v: number) => v.toFixed(1).replace(".", ",");

/** "Schärfe-Spur: 38 % gerechnet · keine Zweifel · CPU · 30,0 B/s · rechnet …" */
export function spurZeile(stand: SpurQuelleStand | null, hinweis: string | null): string {
  if (!stand) return hinweis ?? "Schärfe-Spur wird vorbereitet …";
  let t = `Schärfe-Spur: ${spurStandText(stand)} · ${stand.beschleuniger}`;
  if (stand.sekunden_je_block > 0) t += ` · ${komma1(stand.block_bilder / stand.sekunden_je_block)} B/s`;
  if (stand.laeuft) t += " · rechnet …";
  return t;
}

export const stoppText = (stand: SpurQuelleStand | null) =>
  stand && stand.fehler && !stand.laeuft ? `Schärfe-Spur stehen geblieben: ${stand.fehler}` : null;

/** The doubts cut to each of the clip's source ranges (a doubt across two ranges counts in each). */
export function zweifelInStuecken(stand: SpurQuelleStand, stuecke: readonly Bereich[]): Bereich[] {
  const r: Bereich[] = [];
  for (const z of zweifelSekunden(stand.zweifel, stand.fps)) {
    for (const s of stuecke) {
      const von = Math.max(z.von, s.von);
      const bis = Math.min(z.bis, s.bis);
      if (bis > von) r.push({ von, bis });
    }
  }
  return r;
}

/** The blocks-and-doubts line of the source panel, and whether it is orange (doubts present). */
export function zweifelZeileQuelle(stand: SpurQuelleStand, stuecke: readonly Bereich[]): { text: string; orange: boolean } {
  const zweifel = zweifelInStuecken(stand, stuecke);
  const { fertig, gesamt } = bloeckeFuer(stand, stuecke);
  const zusammen = zweifelZusammenfassung(zweifel);
  if (fertig < gesamt) {
    const wer = stuecke.length === 1 ? "dieses Stück" : "diese Stücke";
    return { text: `Für ${wer} sind ${fertig} von ${gesamt} Blöcken gerechnet. ${zweifel.length ? zusammen : ""}`, orange: zweifel.length > 0 };
  }
  return { text: zusammen, orange: zweifel.length > 0 };
}

export interface Abweichung {
  name: string;
  werte: string;
  wahl: { art: "eins" | "oben"; id: string };
}

function werteText(fx: StueckEffekte): string {
  const teile: string[] = [];
  if (fx.blende) teile.push((fx.blende.an ? `An · ${Math.round(fx.blende.staerke)}` : "Aus").toLowerCase());
  if (fx.maske) teile.push(`Maske ${fx.maske}`);
  if (fx.nachschaerfen) teile.push(fx.nachschaerfen.an ? `scharf ${staerkeText(fx.nachschaerfen.staerke)}` : "nicht nachgeschärft");
  return teile.join(" · ");
}

/** The pieces with their own effect settings. */
export function abweichende(sp: Spuren): Abweichung[] {
  const r: Abweichung[] = [];
  sp.eins.forEach((s, i) => {
    const w = s.fx ? werteText(s.fx) : "";
    if (w) r.push({ name: `Spur 1 · Stück ${i + 1}`, werte: w, wahl: { art: "eins", id: s.id } });
  });
  for (const s of sp.oben) {
    const w = s.fx ? werteText(s.fx) : "";
    if (w) r.push({ name: `Spur ${s.spur} · ${zehntelText(s.von)}`, werte: w, wahl: { art: "oben", id: s.id } });
  }
  return r;
}

export interface BereichLage {
  imStueck: number[];
  bereit: number[];
  mitHinweis: number[];
  bereich: null | {
    b: Bildbereich;
    fehlt: string | null;
    hinweis: SpurHinweis | null;
    laeuft: boolean;
    ergebnis: Nacharbeit["ergebnisse"][number] | null;
    zweifel: number;
    imClip: boolean;
  };
}

/** What the range-and-doubt panel derives from the track, the pieces' ranges and the rework state. */
export function bereichLage(stand: SpurQuelleStand, stuecke: readonly Bereich[], n: Nacharbeit): BereichLage {
  const imStueck = zweifelImClip(stand.zweifel, stuecke, stand.fps);
  const mitHinweis = imStueck.filter((i) => hinweisFuer(stand.hinweise, stand.zweifel[i]));
  const bereit = imStueck.filter((i) => {
    const d = stand.zweifel[i];
    return !bereichFehlt(d, stand) && !n.laufend[bereichSchluessel(d)] && !hinweisFuer(stand.hinweise, d);
  });
  let bereich: BereichLage["bereich"] = null;
  if (n.bereich) {
    const b = n.bereich;
    bereich = {
      b,
      fehlt: bereichFehlt(b, stand),
      hinweis: hinweisFuer(stand.hinweise, b),
      laeuft: !!n.laufend[bereichSchluessel(b)],
      ergebnis: n.ergebnisse.find((e) => gleicherBereich(e, b)) ?? null,
      zweifel: stand.zweifel.filter((z) => ueberlappen(z, b)).length,
      imClip: imClip(b, stuecke, stand.fps),
    };
  }
  return { imStueck, bereit, mitHinweis, bereich };
}

export const zweifelZahlText = (n: number, einzeln: boolean) =>
  `${n === 0 ? "keine Zweifel" : n === 1 ? "1 Zweifel" : `${n} Zweifel`}${einzeln ? " in diesem Stück" : " in den Stücken"}`;

export function alleKnopfText(n: number, k: number, einzeln: boolean): string {
  const t = einzeln ? `Zweifel hier nachrechnen (${n})` : `Alle Zweifel nachrechnen (${n})`;
  return k > 0 ? `${t} · ${k} mit Hinweis ${k === 1 ? "bleibt" : "bleiben"}` : t;
}

export function alleKnopfTooltip(n: number, alleMitHinweis: boolean): string {
  if (n > 0)
    return "Alle Zweifel in den genommenen Stücken werden gründlicher nachgerechnet, alle auf einmal — das Programm reiht sie ein, etwa 6–8 s je Bereich.";
  return alleMitHinweis
    ? "Alle Zweifel in den Stücken haben schon einen Hinweis — dort nur „Fokus zeigen\" oder „Hinweis entfernen\""
    : "Nichts zu rechnen: die Blöcke sind noch nicht gerechnet oder es läuft schon";
}

export const hinweisTooltip = (h: SpurHinweis) => `Klick bei ${Math.round(h.x * 100)} % / ${Math.round(h.y * 100)} % des Bilds`;

export const hinweiseTitel = (n: number) => (n === 1 ? "1 Hinweis des Betrachters" : `${n} Hinweise des Betrachters`);

export { bereichSekunden };
