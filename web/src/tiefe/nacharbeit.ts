// The depth-track rework in pure functions: ranges of track frames from keys, drags and doubts,
// the checks before a recompute, the click into the picture, and the texts of the panels.
import { zehntelText } from "../model/texte";
import type { Bildbereich, BereichErgebnisNativ, BereichFortschritt, Ergebnis, SpurHinweis, SpurQuelleStand, SpurZweifel } from "./typen";
import { zweifelSekunden } from "./spurtexte";

export { zweifelSekunden };

export const ERGEBNISSE_HOECHSTENS = 5;
export const HINWEIS_FPS = 15;

export const NACHARBEIT_TEXTE = {
  blendeAus: "Blende ist aus — Bereiche lassen sich nur mit Blende an nacharbeiten.",
  keineSpur: "Die Schärfe-Spur ist noch nicht da — ein Bereich lässt sich erst markieren, wenn sie angelegt ist.",
  ausserhalb: "Der Bereich liegt außerhalb der Schärfe-Spur.",
  schliessen: "Bereich schließen — die Spur bleibt, wie sie jetzt ist (Esc)",
  frageVorher: "Wo ist das Paar? Klick ins Bild — N: nur nachrechnen · Esc: Fertig",
  frageNachher: "Nachgerechnet — Fertig (Esc) oder noch einmal aufs Paar klicken",
} as const;

export const bereichSchluessel = (b: Bildbereich) => `${b.von_bild}-${b.bis_bild}`;

export const ueberlappen = (a: Bildbereich, b: Bildbereich) => a.von_bild <= b.bis_bild && a.bis_bild >= b.von_bild;

export const gleicherBereich = (a: Bildbereich | null, b: Bildbereich | null) =>
  !!a && !!b && a.von_bild === b.von_bild && a.bis_bild === b.bis_bild;

/** Track frame of a source time. */
export function spurBild(t: number, fps: number): number {
  return Math.max(0, Math.floor(t * fps + 1e-6));
}

type Raster = Pick<SpurQuelleStand, "bilder" | "block_bilder" | "bloecke_fertig">;

export function bereichBloecke(b: Bildbereich, s: Raster): number[] {
  if (s.block_bilder <= 0 || s.bilder <= 0 || b.bis_bild < b.von_bild) return [];
  const klemmen = (k: number) => Math.min(s.bilder - 1, Math.max(0, k));
  const von = Math.floor(klemmen(b.von_bild) / s.block_bilder);
  const bis = Math.floor(klemmen(b.bis_bild) / s.block_bilder);
  const r: number[] = [];
  for (let k = von; k <= bis; k++) r.push(k);
  return r;
}

export function bereichFertig(b: Bildbereich, s: Raster): boolean {
  const bl = bereichBloecke(b, s);
  return bl.length > 0 && bl.every((k) => !!s.bloecke_fertig?.[k]);
}

export function bereichFehlt(b: Bildbereich, s: Raster): string | null {
  const bl = bereichBloecke(b, s);
  if (bl.length === 0) return NACHARBEIT_TEXTE.ausserhalb;
  const offen = bl.filter((k) => !s.bloecke_fertig?.[k]);
  if (offen.length === 0) return null;
  const liste = offen.length === 1 ? `Block ${offen[0]}` : `Blöcke ${offen.join(", ")}`;
  return `Schärfe-Spur hier noch nicht gerechnet (${liste}) — erst den Lauf abwarten.`;
}

export function zweifelBei(zweifel: readonly SpurZweifel[], t: number, fps: number): number | null {
  if (!(fps > 0)) return null;
  const k = spurBild(t, fps);
  const i = zweifel.findIndex((z) => z.von_bild <= k && k <= z.bis_bild);
  return i >= 0 ? i : null;
}

/** Source seconds of a range of track frames: [von/fps, (bis + 1)/fps). */
export const bereichSekunden = (b: Bildbereich, fps: number) => ({ von: b.von_bild / fps, bis: (b.bis_bild + 1) / fps });

export function imClip(b: Bildbereich, bereiche: readonly { von: number; bis: number }[], fps: number): boolean {
  if (!(fps > 0)) return false;
  const s = bereichSekunden(b, fps);
  return bereiche.some((r) => s.von < r.bis && s.bis > r.von);
}

export function zweifelImClip(zweifel: readonly SpurZweifel[], bereiche: readonly { von: number; bis: number }[], fps: number): number[] {
  if (!(fps > 0) || bereiche.length === 0) return [];
  const r: number[] = [];
  zweifel.forEach((z, i) => {
    if (imClip(z, bereiche, fps)) r.push(i);
  });
  return r;
}

export function hinweisFuer(hinweise: readonly SpurHinweis[], b: Bildbereich): SpurHinweis | null {
  return hinweise.find((h) => ueberlappen(h, b)) ?? null;
}

export function bereichAusZeiten(a: number, b: number, fps: number, n: number): Bildbereich | null {
  const bilder = Math.floor(n);
  if (!(fps > 0) || !Number.isFinite(a) || !Number.isFinite(b) || !(bilder >= 2)) return null;
  const k = (t: number) => Math.min(bilder - 1, Math.max(0, Math.floor(t * fps + 1e-6)));
  let von = Math.min(k(a), k(b));
  let bis = Math.max(k(a), k(b));
  if (bis - von + 1 < 2) {
    bis = von + 1;
    if (bis > bilder - 1) {
      bis = bilder - 1;
      von = bis - 1;
    }
  }
  return { von_bild: von, bis_bild: bis };
}

export function bereichAusZug(a: number, b: number, fps: number, n: number): Bildbereich | null {
  const bilder = Math.floor(n);
  if (!(fps > 0) || !Number.isFinite(a) || !Number.isFinite(b) || !(bilder >= 2)) return null;
  const klemmen = (k: number) => Math.min(bilder - 1, Math.max(0, k));
  let von = klemmen(Math.floor(Math.min(a, b) * fps + 1e-6));
  let bis = klemmen(Math.ceil(Math.max(a, b) * fps - 1e-6) - 1);
  if (bis < von) bis = von;
  if (bis - von + 1 < 2) {
    if (b >= a) {
      bis = von + 1;
      if (bis > bilder - 1) {
        bis = bilder - 1;
        von = bis - 1;
      }
    } else {
      von = bis - 1;
      if (von < 0) {
        von = 0;
        bis = 1;
      }
    }
  }
  return { von_bild: von, bis_bild: bis };
}

export function bildImBereich(t: number, b: Bildbereich, fps = HINWEIS_FPS): number {
  return Math.min(b.bis_bild, Math.max(b.von_bild, spurBild(t, fps)));
}

/** A click into the letterboxed picture as fractions of the picture, or null outside it. */
export function klickImBild(
  klick: { x: number; y: number },
  flaeche: { breite: number; hoehe: number; videoBreite: number; videoHoehe: number },
): { x: number; y: number } | null {
  const { breite, hoehe, videoBreite, videoHoehe } = flaeche;
  if (!(breite > 0 && hoehe > 0 && videoBreite > 0 && videoHoehe > 0)) return null;
  const skala = Math.min(breite / videoBreite, hoehe / videoHoehe);
  const w = videoBreite * skala;
  const h = videoHoehe * skala;
  if (!(w > 0 && h > 0)) return null;
  const x = (klick.x - (breite - w) / 2) / w;
  const y = (klick.y - (hoehe - h) / 2) / h;
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return null;
  return { x, y };
}

/** Where the player goes to present a range: the middle of its first frame. */
export function bereichZeigenBei(b: Bildbereich, fps: number, dauer: number): number {
  return Math.min(Math.max(0, (b.von_bild + 0.5) / fps), Math.max(0, dauer));
}

// ---- texts ----
const komma1 = (v: number) => v.toFixed(1).replace(".", ",");
const bilderText = (n: number) => `${n} ${n === 1 ? "Bild" : "Bilder"}`;

export function grundText(grund: string): string {
  switch (grund) {
    case "keine_personen":
      return "Keine Personen gefunden";
    case "gehalten":
      return "Fokus gehalten";
    case "sprung":
      return "Fokus sprang";
    default:
      return "Blende unsicher";
  }
}

export function bereichText(b: Bildbereich, fps: number): string {
  if (!(fps > 0)) return `Bild ${b.von_bild}–${b.bis_bild}`;
  return `${zehntelText(b.von_bild / fps)}–${zehntelText((b.bis_bild + 1) / fps)}`;
}

export const zweifelZeile = (z: SpurZweifel, fps: number) =>
  `${bereichText(z, fps)} · ${grundText(z.grund)} · ${bilderText(z.bis_bild - z.von_bild + 1)}`;

export const hinweisText = (h: SpurHinweis, fps: number) =>
  fps > 0 ? `Paar gezeigt bei ${zehntelText(h.bild / fps)}` : `Paar gezeigt bei Bild ${h.bild}`;

export const bereichZeile = (b: Bildbereich, fps: number) =>
  `Bereich ${bereichText(b, fps)} · ${bilderText(b.bis_bild - b.von_bild + 1)}`;

export const anfangText = (t: number) => `Anfang bei ${zehntelText(t)} — zum Ende spulen, dann B`;

export const frageText = (nachErgebnis: boolean) => (nachErgebnis ? NACHARBEIT_TEXTE.frageNachher : NACHARBEIT_TEXTE.frageVorher);

export const nachErgebnisText = (frageAn: boolean) =>
  `Passt so? → Fertig. Noch nicht? → ${frageAn ? "im Player noch einmal aufs Paar klicken oder Nachrechnen (N)" : "Fokus zeigen (P) oder Nachrechnen (N)"}.`;

const FORTSCHRITT: Record<string, string> = {
  "wartet auf den laufenden Block": "Wartet auf den laufenden Block …",
  Anlauf: "Anlauf …",
  "vorwärts": "Vorwärts …",
  "rückwärts": "Rückwärts …",
  schreiben: "Schreiben …",
  fertig: "Fertig",
};

export function fortschrittText(f: Pick<BereichFortschritt, "text" | "bild" | "gesamt"> | null): { text: string; anteil: number } {
  const roh = f?.text ?? "";
  const text = roh === "" ? "Rechnet …" : (FORTSCHRITT[roh] ?? `${roh.charAt(0).toUpperCase()}${roh.slice(1)} …`);
  const anteil = f && f.gesamt > 0 ? Math.min(1, Math.max(0, f.bild / f.gesamt)) : 0;
  return { text, anteil };
}

/** The result entry of a finished recompute. */
export function ergebnisAus(b: Bildbereich, r: BereichErgebnisNativ): Ergebnis {
  if (r.zweifel_nachher === 0) return { ...b, art: "weg", text: `Zweifel weg · ${komma1(r.sekunden)} s` };
  return { ...b, art: "unsicher", text: `noch unsicher (${bilderText(r.zweifel_bilder_nachher)})` };
}

/** A new result to the front, at most five kept. */
export function ergebnisVorne(liste: readonly Ergebnis[], e: Ergebnis): Ergebnis[] {
  return [e, ...liste].slice(0, ERGEBNISSE_HOECHSTENS);
}

/** The doubts summary of a clip track: the summed doubt seconds. */
export function zweifelZusammenfassung(bereiche: readonly { von: number; bis: number }[]): string {
  if (bereiche.length === 0) return "Blende war sich überall sicher.";
  const summe = bereiche.reduce((a, b) => a + Math.max(0, b.bis - b.von), 0);
  const sek = `${komma1(summe)} s`;
  return bereiche.length === 1
    ? `Blende hat an einer Stelle gezweifelt (${sek}).`
    : `Blende hat an ${bereiche.length} Stellen gezweifelt (${sek}).`;
}
