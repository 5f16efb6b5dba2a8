// The preview sound of a clip: which sounds play where (the description) and the mix of the
// whole clip into two channels. Pure; times are clip seconds unless named otherwise.
import type { FlachTeil, Spuren } from "../model/typen";
import { ankerZeit, musikBereich } from "../model/spuren";
import { blendeBei, folgeDauer, teilStarts } from "../model/folge";
import { clipBlenden, untenTon } from "../model/auftrag";

export type PufferArt = "musik" | "quelle";

export interface Klangeintrag {
  puffer: PufferArt;
  ebene: "grund" | "oton";
  clipVon: number;
  clipBis: number;
  pufferAb: number;
  pegel: number;
  ein: number;
  aus: number;
}

export interface MischBeschreibung {
  klaenge: Klangeintrag[];
  dauer: number;
  gesamt: boolean;
}

export type MusikEingabe = { taktgenau: true; gezogenAb: number } | { taktgenau: false; liedAb: number; pegel: number } | null;

export interface MischEingabe {
  flach: readonly FlachTeil[];
  spuren: Spuren;
  bildTon: boolean;
  musik: MusikEingabe;
  quelleTon: boolean;
}

const KLEINSTE_BLENDE = 0.005;
const WEICHE_BLENDE = 0.5;

export function mischungBauen(e: MischEingabe): MischBeschreibung {
  const { flach, spuren, musik } = e;
  const L = folgeDauer(flach);
  const klaenge: Klangeintrag[] = [];
  let taktMusik = false;
  const r = musikBereich(spuren);
  if (musik && r.bis - r.ab > 0.001) {
    const b = clipBlenden(r.bis - r.ab);
    klaenge.push({
      puffer: "musik",
      ebene: "grund",
      clipVon: r.ab,
      clipBis: r.bis,
      pufferAb: musik.taktgenau ? musik.gezogenAb : musik.liedAb,
      pegel: musik.taktgenau ? 1 : musik.pegel,
      ein: b.ein,
      aus: b.aus,
    });
    taktMusik = musik.taktgenau;
  }
  if (e.bildTon && e.quelleTon && !musik?.taktgenau) {
    const starts = teilStarts(flach);
    flach.forEach((t, i) => {
      if (t.tempo !== 1 || t.stumm) return;
      klaenge.push(grund(starts[i], t.bis - t.von, t.von, blendeBei(flach, i), blendeBei(flach, i + 1)));
    });
    for (const u of untenTon(spuren, flach)) klaenge.push(grund(u.ab, u.bis - u.von, u.von, u.ein, u.aus));
  }
  if (e.quelleTon)
    for (const o of spuren.oton) {
      const start = ankerZeit(spuren.eins, o);
      const von = Math.max(0, start);
      const bis = Math.min(L, start + (o.bis - o.von));
      if (bis - von < 0.01 || o.pegel <= 0) continue;
      const h = (bis - von) / 2;
      klaenge.push({
        puffer: "quelle",
        ebene: "oton",
        clipVon: von,
        clipBis: bis,
        pufferAb: o.von + Math.max(0, -start),
        pegel: o.pegel,
        ein: Math.min(o.anfang === "weich" ? WEICHE_BLENDE : KLEINSTE_BLENDE, h),
        aus: Math.min(o.ende === "weich" ? WEICHE_BLENDE : KLEINSTE_BLENDE, h),
      });
    }
  return { klaenge, dauer: L, gesamt: !taktMusik };
}

function grund(clipVon: number, laenge: number, pufferAb: number, ein: number, aus: number): Klangeintrag {
  return { puffer: "quelle", ebene: "grund", clipVon, clipBis: clipVon + laenge, pufferAb, pegel: 1, ein, aus };
}

const r5 = (x: number) => Math.round(x * 1e5) / 1e5;

/** The key under which a finished mix is kept: the description's numbers and the music key. */
export function mischSchluessel(m: MischBeschreibung, musikSchluessel: string): string {
  const liste: (number | boolean | string)[] = [r5(m.dauer), m.gesamt];
  for (const k of m.klaenge) liste.push(k.puffer, k.ebene, r5(k.clipVon), r5(k.clipBis), r5(k.pufferAb), r5(k.pegel), r5(k.ein), r5(k.aus));
  return JSON.stringify(liste) + "|" + musikSchluessel;
}

/**
 * A decoded sound: one or two channels, as one stretch from frame 0 or as the stretches a clip
 * reads (frames outside every stretch count as silence beyond the sound's `laenge`).
 */
export interface Klang {
  rate: number;
  laenge: number;
  stuecke: { ab: number; daten: Float32Array[] }[];
}

export const ganzerKlang = (daten: Float32Array[], rate: number): Klang => ({ rate, laenge: daten[0]?.length ?? 0, stuecke: [{ ab: 0, daten }] });

/** A reader of the frames [von, bis) of one stretch; null when no stretch holds them all. */
function stueckFuer(k: Klang, von: number, bis: number): { ab: number; daten: Float32Array[] } | null {
  for (const s of k.stuecke) if (s.ab <= von && s.ab + (s.daten[0]?.length ?? 0) >= bis) return s;
  return null;
}

/** The frame range [von, bis) of a sound that an entry reads. */
export function gelesenerBereich(e: Klangeintrag, rate: number, klangRate: number): { von: number; bis: number } {
  const a = Math.round(e.clipVon * rate);
  const b = Math.round(e.clipBis * rate);
  const von = Math.floor((e.pufferAb + (a / rate - e.clipVon)) * klangRate) - 1;
  const bis = Math.ceil((e.pufferAb + (b / rate - e.clipVon)) * klangRate) + 2;
  return { von: Math.max(0, von), bis: Math.max(0, bis) };
}

function hinzufuegen(aus: Float32Array[], e: Klangeintrag, k: Klang, rate: number): void {
  const n = aus[0].length;
  const laenge = e.clipBis - e.clipVon;
  const b = gelesenerBereich(e, rate, k.rate);
  const von = Math.min(b.von, k.laenge);
  const bisRahmen = Math.min(b.bis, k.laenge);
  if (bisRahmen <= von) return;
  const s = stueckFuer(k, von, bisRahmen);
  if (!s) throw new Error(`Ton fehlt für ${e.puffer} ab ${e.pufferAb}`);
  const [l, r] = [s.daten[0], s.daten[1] ?? s.daten[0]];
  const gleich = k.rate === rate;
  const bis = Math.min(n, Math.round(e.clipBis * rate));
  for (let v = Math.max(0, Math.round(e.clipVon * rate)); v < bis; v++) {
    const tau = v / rate - e.clipVon;
    let g = e.pegel;
    if (tau < e.ein) g *= tau / e.ein;
    if (laenge - tau < e.aus) g *= Math.max(0, laenge - tau) / e.aus;
    if (g === 0) continue;
    const pos = (e.pufferAb + tau) * k.rate;
    if (gleich) {
      const i = Math.round(pos);
      if (i < 0 || i >= k.laenge) continue;
      aus[0][v] += g * l[i - s.ab];
      aus[1][v] += g * r[i - s.ab];
    } else {
      const i0 = Math.floor(pos);
      const f = pos - i0;
      const w = (x: Float32Array, i: number) => (i >= 0 && i < k.laenge ? x[i - s.ab] : 0);
      aus[0][v] += g * (w(l, i0) * (1 - f) + w(l, i0 + 1) * f);
      aus[1][v] += g * (w(r, i0) * (1 - f) + w(r, i0 + 1) * f);
    }
  }
}

/** Mixes the whole clip at `rate` into two channels; entries whose sound is missing are left out. */
export function mischungRechnen(
  m: MischBeschreibung, klaenge: { quelle?: Klang | null; musik?: Klang | null }, rate: number,
): Float32Array<ArrayBuffer>[] {
  const n = Math.max(1, Math.round(m.dauer * rate));
  const aus = [new Float32Array(n), new Float32Array(n)];
  const klang = (e: Klangeintrag) => (e.puffer === "musik" ? klaenge.musik : klaenge.quelle) ?? null;
  for (const e of m.klaenge) {
    const k = klang(e);
    if (e.ebene === "grund" && k) hinzufuegen(aus, e, k, rate);
  }
  if (m.gesamt) {
    const { ein, aus: ab } = clipBlenden(m.dauer);
    for (let v = 0; v < n; v++) {
      const t = v / rate;
      let g = 1;
      if (t < ein) g *= t / ein;
      if (m.dauer - t < ab) g *= Math.max(0, m.dauer - t) / ab;
      if (g !== 1) {
        aus[0][v] *= g;
        aus[1][v] *= g;
      }
    }
  }
  for (const e of m.klaenge) {
    const k = klang(e);
    if (e.ebene === "oton" && k) hinzufuegen(aus, e, k, rate);
  }
  return aus;
}
