// The dual-video player: two video elements on the same source take turns so that the clip's parts
// play one after another without a visible stall. While the front video plays the current part,
// the other one is parked at the start of the next part that needs a jump, started just early
// enough, and swapped in at the edge; during a soft edge it plays the other part on top with a
// varying opacity. Times are seconds (source or clip), `jetzt` is milliseconds of the clock.
import type { FlachTeil } from "../model";
import { bildBei, bildMitte, blendeBei, sichtAbschnitte, teilStarts } from "../model";

// What the engine needs of a video element (an HTMLVideoElement in the page, a stand-in in tests).
export interface Video {
  currentTime: number;
  paused: boolean;
  seeking: boolean;
  readyState: number;
  playbackRate: number;
  play(): Promise<void> | void;
  pause(): void;
}

export type Kantenart = "weich" | "nahtlos" | "hart";
export type Protokollart = "weich" | "hart" | "sprung";

export type Rolle =
  | { art: "frei" }
  | { art: "blende"; index: number }
  | { art: "vorrat"; index: number; kante: "hart" | "weich"; ziel: number; vorlauf: number; clipStart: number; folge: readonly FlachTeil[] }
  | { art: "vorstart"; index: number; vorlauf: number; folge: readonly FlachTeil[]; gemalt: boolean }
  | { art: "wartet" };

export interface Protokolleintrag {
  kante: number;
  art: Protokollart;
  lueckeMs: number;
  ueberBilder: number;
  vorlaufBilder: number;
  rueckstandMs: number;
}

interface Offen {
  kante: number;
  art: Protokollart;
  vorNow: number;
  vorlauf: number;
  fps: number;
}

type Aufgabe =
  | { art: "nichts" }
  | { art: "blende"; index: number; zeit: number; anteil: number }
  | { art: "vorrat"; index: number; kante: "hart" | "weich"; zeit: number; clipStart: number };

export interface Schritt {
  index: number;
  uhr: number;
  springen: number | null;
  ende: boolean;
}

const PROBEN_MAX = 12;
const PROTOKOLL_MAX = 200;
const begrenzen = (x: number, lo: number, hi: number) => Math.min(Math.max(x, lo), hi);

export function kantenArt(folge: readonly FlachTeil[], n: number): Kantenart {
  if (blendeBei(folge, n) > 0) return "weich";
  const ab = sichtAbschnitte(folge);
  const a = ab[n - 1];
  const b = ab[n];
  if (a && b && Math.abs(b.von - a.bis) <= 1e-6 && a.tempo === b.tempo) return "nahtlos";
  return "hart";
}

export class Doppelspieler {
  readonly videos: readonly [Video, Video];
  readonly planen: (f: () => void, ms: number) => unknown;
  readonly zeit: () => number;
  vorneIdx = 0;
  rolle: Rolle = { art: "frei" };
  deckkraft = 0;
  obenIndex: number | null = null;
  wechsel: { alt: Video; neu: Video } | null = null;
  anlaufMessung: { video: Video; seit: number } | null = null;
  intern = new Set<Video>();
  anker: { wand: number; uhr: number } | null = null;
  proben: number[] = [];
  offen: Offen | null = null;
  vorstartGeplant = false;
  letzteVorneNow: number | null = null;
  anlaufSek = 1 / 30;
  anlaufGemessen = false;
  protokoll: Protokolleintrag[] = [];

  constructor(
    videos: readonly [Video, Video],
    planen: (f: () => void, ms: number) => unknown = (f, ms) => setTimeout(f, ms),
    zeit: () => number = () => performance.now(),
  ) {
    this.videos = videos;
    this.planen = planen;
    this.zeit = zeit;
  }

  get vorne(): Video {
    return this.videos[this.vorneIdx];
  }

  get anderes(): Video {
    return this.videos[1 - this.vorneIdx];
  }

  sicht(): { vorne: Video; oben: Video | null; deckkraft: number; obenIndex: number | null } {
    const o = this.anderes;
    const zeigt = this.rolle.art === "blende" || this.rolle.art === "wartet";
    if (this.deckkraft > 0 && zeigt && o.readyState >= 2 && !o.seeking)
      return { vorne: this.vorne, oben: o, deckkraft: this.deckkraft, obenIndex: this.obenIndex };
    return { vorne: this.vorne, oben: null, deckkraft: 0, obenIndex: null };
  }

  wechselt(): boolean {
    return this.wechsel !== null;
  }

  internerStart(v: Video): boolean {
    return this.intern.delete(v);
  }

  private vorlaufSek(kante: "hart" | "weich", spielt: boolean): number {
    let w = kante === "hart" ? 0 : this.anlaufSek;
    if (spielt && this.proben.length) w += this.proben.reduce((a, b) => a + b, 0) / this.proben.length;
    return begrenzen(w, 0, 0.1);
  }

  private tauschen(): { alt: Video; neu: Video } {
    const alt = this.vorne;
    this.vorneIdx = 1 - this.vorneIdx;
    return { alt, neu: this.vorne };
  }

  private starten(v: Video, tempo: number, jetzt: number): void {
    if (v.playbackRate !== tempo) v.playbackRate = tempo;
    this.intern.add(v);
    this.anlaufMessung = { video: v, seit: jetzt };
    try {
      const r = v.play();
      if (r && typeof (r as Promise<void>).catch === "function") (r as Promise<void>).catch(() => this.intern.delete(v));
    } catch {
      this.intern.delete(v);
    }
  }

  meister(folge: readonly FlachTeil[], index: number, quellZeit: number, fps: number, spielt: boolean, jetzt: number): Schritt {
    const ab = sichtAbschnitte(folge);
    if (ab.length === 0) return { index: 0, uhr: 0, springen: null, ende: false };
    const i = begrenzen(Math.round(index), 0, ab.length - 1);
    const a = ab[i];
    if (spielt && quellZeit >= a.bis - 1.5 / fps) {
      if (i + 1 >= ab.length) return { index: i, uhr: a.clipBis, springen: null, ende: true };
      const n = i + 1;
      const uhr = ab[n].clipVon;
      const art = kantenArt(folge, n);
      let springen: number | null = null;
      if (art !== "nahtlos" && this.uebergeben(folge, n, art, fps, jetzt) === "springen") springen = ab[n].von;
      if (springen === null) this.fuehren(folge, n, uhr, spielt, fps, jetzt);
      return { index: n, uhr, springen, ende: false };
    }
    const t = begrenzen(quellZeit, a.von, a.bis);
    const uhr = a.clipVon + (t - a.von) / a.tempo;
    this.fuehren(folge, i, uhr, spielt, fps, jetzt);
    return { index: i, uhr, springen: null, ende: false };
  }

  uebergeben(folge: readonly FlachTeil[], n: number, art: "weich" | "hart", fps: number, jetzt: number): "weich" | "getauscht" | "springen" {
    this.wechselErzwingen();
    if (this.letzteVorneNow !== null) this.letzteVorneNow = jetzt;
    const r = this.rolle;
    const o = this.anderes;
    if (art === "weich" && r.art === "blende" && r.index === n && !o.paused) {
      this.tauschen();
      this.rolle = { art: "blende", index: n - 1 };
      this.obenIndex = n - 1;
      this.deckkraft = 1 - this.deckkraft;
      this.offen = { kante: n, art: "weich", vorNow: jetzt, vorlauf: 0, fps };
      return "weich";
    }
    if (art === "hart" && r.art === "vorstart" && r.index === n) {
      const w = this.tauschen();
      w.alt.pause();
      this.proben = [];
      this.offen = { kante: n, art: "hart", vorNow: jetzt, vorlauf: r.vorlauf, fps };
      if (r.gemalt) this.freiOhneOben();
      else this.warten(w, n);
      return "getauscht";
    }
    if (
      r.art === "vorrat" && r.index === n && r.kante === art && o.paused && !o.seeking && o.readyState >= 2 &&
      Math.abs(o.currentTime - r.ziel) <= 0.6 / fps
    ) {
      const w = this.tauschen();
      w.alt.pause();
      this.starten(w.neu, folge[n].tempo, jetzt);
      this.warten(w, n);
      this.offen = { kante: n, art: "hart", vorNow: jetzt, vorlauf: r.vorlauf, fps };
      this.proben = [];
      return "getauscht";
    }
    this.offen = { kante: n, art: "sprung", vorNow: jetzt, vorlauf: 0, fps };
    this.anker = null;
    this.proben = [];
    return "springen";
  }

  private warten(w: { alt: Video; neu: Video }, n: number): void {
    this.rolle = { art: "wartet" };
    this.obenIndex = n - 1;
    this.deckkraft = 1;
    this.wechsel = w;
  }

  private freiOhneOben(): void {
    this.rolle = { art: "frei" };
    this.deckkraft = 0;
    this.obenIndex = null;
  }

  aufgabe(folge: readonly FlachTeil[], e: number, c: number): Aufgabe {
    if (folge.length === 0 || e < 0 || e >= folge.length) return { art: "nichts" };
    const starts = teilStarts(folge);
    const L = blendeBei(folge, e);
    const L2 = blendeBei(folge, e + 1);
    const quellBei = (p: number) => {
      const t = folge[p];
      return Math.max(t.von, Math.min(t.von + (c - starts[p]) * t.tempo, t.bis));
    };
    if (L > 0 && c < starts[e] + L - 1e-9)
      return { art: "blende", index: e - 1, zeit: quellBei(e - 1), anteil: begrenzen(1 - (c - starts[e]) / L, 0, 1) };
    if (L2 > 0 && c >= starts[e + 1] - 1e-9)
      return { art: "blende", index: e + 1, zeit: quellBei(e + 1), anteil: begrenzen((c - starts[e + 1]) / L2, 0, 1) };
    const ab = sichtAbschnitte(folge);
    for (let d = e + 1; d < folge.length; d++) {
      const k = kantenArt(folge, d);
      if (k === "nahtlos") continue;
      return k === "weich"
        ? { art: "vorrat", index: d, kante: k, zeit: folge[d].von, clipStart: starts[d] }
        : { art: "vorrat", index: d, kante: k, zeit: ab[d].von, clipStart: ab[d].clipVon };
    }
    return { art: "nichts" };
  }

  fuehren(folge: readonly FlachTeil[], index: number, clipZeit: number, spielt: boolean, fps: number, jetzt: number): void {
    if (this.rolle.art === "wartet") return;
    const auf = this.aufgabe(folge, index, clipZeit);
    const r0 = this.rolle;
    if (r0.art === "vorstart") {
      if (spielt && auf.art === "vorrat" && auf.index === r0.index && r0.folge === folge) return;
      this.rolle = { art: "frei" };
    }
    const o = this.anderes;
    if (auf.art === "blende") {
      const teil = folge[auf.index];
      const r = this.rolle;
      const ziel = Math.min(auf.zeit + this.anlaufSek * teil.tempo, teil.bis);
      if (spielt && o.paused) {
        if (Math.abs(o.currentTime - ziel) > 0.15) o.currentTime = ziel;
        this.starten(o, teil.tempo, jetzt);
      } else if (spielt) {
        if (!(r.art === "blende" && r.index === auf.index)) {
          o.currentTime = ziel;
          o.playbackRate = teil.tempo;
        }
      } else {
        o.pause();
        const mitte = begrenzen(bildMitte(bildBei(auf.zeit, fps), fps), teil.von, teil.bis);
        if (Math.abs(o.currentTime - mitte) > 0.25 / fps) o.currentTime = mitte;
      }
      this.rolle = { art: "blende", index: auf.index };
      this.obenIndex = auf.index;
      this.deckkraft = auf.anteil;
      return;
    }
    o.pause();
    this.deckkraft = 0;
    this.obenIndex = null;
    if (auf.art === "nichts") {
      this.rolle = { art: "frei" };
      return;
    }
    const r = this.rolle;
    if (r.art === "vorrat" && r.index === auf.index && r.kante === auf.kante && r.folge === folge) {
      this.vorstartPlanen(spielt, clipZeit, fps, jetzt);
      return;
    }
    if (spielt && this.proben.length < 4 && auf.clipStart - clipZeit > 0.6) {
      if (r.art === "blende") this.rolle = { art: "frei" };
      return;
    }
    const teil = folge[auf.index];
    const w = this.vorlaufSek(auf.kante, spielt);
    const k = bildBei(auf.zeit, fps) + Math.max(0, Math.round(w * teil.tempo * fps));
    const ziel = Math.max(Math.min(bildMitte(k, fps), teil.bis - 0.5 / fps), auf.zeit);
    if (Math.abs(o.currentTime - ziel) > 1e-4) o.currentTime = ziel;
    o.playbackRate = teil.tempo;
    this.rolle = { art: "vorrat", index: auf.index, kante: auf.kante, ziel, vorlauf: w, clipStart: auf.clipStart, folge };
    this.vorstartPlanen(spielt, clipZeit, fps, jetzt);
  }

  private vorstartPlanen(spielt: boolean, clipZeit: number, fps: number, jetzt: number): void {
    const r = this.rolle;
    if (!spielt || r.art !== "vorrat" || r.kante !== "hart" || this.vorstartGeplant) return;
    const o = this.anderes;
    if (!o.paused || o.seeking || o.readyState < 2 || Math.abs(o.currentTime - r.ziel) > 0.6 / fps) return;
    const faellig = r.clipStart - clipZeit - this.anlaufSek;
    if (faellig > 1.5 / fps) return;
    this.vorstartGeplant = true;
    const ms = Math.max(0, faellig * 1000 - (this.zeit() - jetzt));
    this.planen(() => {
      this.vorstartGeplant = false;
      if (this.rolle !== r || this.anderes !== o || !o.paused || o.seeking || this.vorne.paused) return;
      this.starten(o, r.folge[r.index].tempo, this.zeit());
      this.rolle = { art: "vorstart", index: r.index, vorlauf: r.vorlauf, folge: r.folge, gemalt: false };
    }, ms);
  }

  private anlaufMessen(v: Video, jetzt: number): void {
    const m = this.anlaufMessung;
    if (!m || m.video !== v) return;
    this.anlaufMessung = null;
    const a = (jetzt - m.seit) / 1000;
    if (!(a >= 0 && a < 0.5)) return;
    this.anlaufSek = this.anlaufGemessen ? (2 * this.anlaufSek + a) / 3 : a;
    this.anlaufGemessen = true;
  }

  bildVorne(v: Video, jetzt: number, clipZeit: number, spielt: boolean, messen: boolean, _fps: number): boolean {
    if (v !== this.vorne) return false;
    if (spielt && messen) this.letzteVorneNow = jetzt;
    let fertig = false;
    if (this.wechsel && this.wechsel.neu === v) {
      this.wechsel = null;
      this.freiOhneOben();
      fertig = true;
    }
    this.anlaufMessen(v, jetzt);
    if (!messen) {
      this.anker = null;
      return fertig;
    }
    let probe: number | null = null;
    if (spielt && this.anker) {
      probe = this.anker.uhr + (jetzt - this.anker.wand) / 1000 - clipZeit;
      this.proben.push(probe);
      if (this.proben.length > PROBEN_MAX) this.proben.shift();
    }
    const off = this.offen;
    if (off) {
      const luecke = jetzt - off.vorNow;
      const bildzeit = 1000 / off.fps;
      this.protokoll.push({
        kante: off.kante,
        art: off.art,
        lueckeMs: luecke,
        ueberBilder: Math.max(0, (luecke - bildzeit) / bildzeit),
        vorlaufBilder: Math.round(off.vorlauf * off.fps),
        rueckstandMs: (probe ?? 0) * 1000,
      });
      if (this.protokoll.length > PROTOKOLL_MAX) this.protokoll.shift();
      this.offen = null;
    }
    if (spielt && !this.anker) this.anker = { wand: jetzt, uhr: clipZeit };
    if (!spielt) {
      this.anker = null;
      this.proben = [];
    }
    return fertig;
  }

  bildAnderes(v: Video, jetzt: number): void {
    if (v !== this.anderes) return;
    this.anlaufMessen(v, jetzt);
    if (this.rolle.art === "vorstart") this.rolle.gemalt = true;
  }

  angehalten(): void {
    this.wechselErzwingen();
    this.anderes.pause();
    if (this.rolle.art === "vorstart") this.rolle = { art: "frei" };
    this.intern.clear();
    this.letzteVorneNow = null;
    this.anker = null;
    this.proben = [];
    this.anlaufMessung = null;
  }

  gespult(): void {
    this.anker = null;
    this.proben = [];
    this.letzteVorneNow = null;
    if (this.rolle.art === "vorstart") {
      this.anderes.pause();
      this.rolle = { art: "frei" };
    }
  }

  ruhen(): void {
    this.wechselErzwingen();
    this.anderes.pause();
    this.letzteVorneNow = null;
    this.freiOhneOben();
    this.offen = null;
  }

  wechselErzwingen(): void {
    if (!this.wechsel) return;
    this.wechsel = null;
    this.freiOhneOben();
  }

  protokollLeeren(): void {
    this.protokoll = [];
  }
}

/** The console line of a hand-over. */
export function protokollZeile(e: Protokolleintrag, anlaufSek: number): string {
  return (
    `[kante] ${e.art} vor Abschnitt ${e.kante + 1}: Lücke ${e.lueckeMs.toFixed(0)} ms (+${e.ueberBilder.toFixed(1)} Bilder), ` +
    `Vorlauf ${e.vorlaufBilder} Bilder, Rückstand ${e.rueckstandMs.toFixed(0)} ms, Anlauf ${(anlaufSek * 1000).toFixed(0)} ms`
  );
}

const STANDARDRATEN = [23.976, 24, 25, 29.97, 30, 48, 50, 59.94, 60, 120];

/** A measured rate snapped to the nearest standard rate within 1.5, else rounded. */
export function bildrateEinrasten(r: number): number {
  let best = STANDARDRATEN[0];
  for (const s of STANDARDRATEN) if (Math.abs(s - r) < Math.abs(best - r)) best = s;
  return Math.abs(best - r) <= 1.5 ? best : Math.round(r);
}

/** Measures the frame rate once from the first 24 painted media times while playing. */
export class BildrateMessung {
  private zeiten: number[] = [];
  ergebnis: number | null = null;

  bild(medienZeit: number): number | null {
    if (this.ergebnis !== null) return null;
    this.zeiten.push(medienZeit);
    if (this.zeiten.length < 24) return null;
    const d: number[] = [];
    for (let i = 1; i < this.zeiten.length; i++) {
      const x = this.zeiten[i] - this.zeiten[i - 1];
      if (x > 0) d.push(x);
    }
    this.zeiten = [];
    if (d.length === 0) return null;
    d.sort((a, b) => a - b);
    const h = d.length >> 1;
    const median = d.length % 2 ? d[h] : (d[h - 1] + d[h]) / 2;
    this.ergebnis = bildrateEinrasten(1 / median);
    return this.ergebnis;
  }
}
