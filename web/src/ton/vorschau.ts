// The preview sound of the open clip: loads the title files and the sounds a mix needs, mixes the
// clip in memory once per mix key, plays it in step with the picture and clicks the metronome.
// The controller feeds it (`aktualisieren`, the playback events and frames) and reads `stand`.
import type { FlachTeil, Spuren } from "../model/typen";
import { sichtAbschnitte } from "../model/folge";
import type { TonBericht } from "../musik/tonfeld";
import { fehlerText } from "../zugang/nativ";
import { ganzerKlang, type Klang, type MischBeschreibung, mischSchluessel, mischungBauen, mischungRechnen, type MusikEingabe } from "./mischung";
import { Probenspieler } from "./probenspieler";
import { Metronom } from "./metronom";
import { Gleichlauf, gueltigeZeit, type Schritt, tonClipZeit } from "./gleichlauf";
import { klangFuerMischung, LADE_FRIST_MS, wavOeffnen, type WavDatei } from "./wav";
import { spitzenLesen } from "./spitzen";
import { type Knopf, type MischStand, tonKnopf, type TonQuelle, tonQuelleWaehlen } from "./knopf";

export const WIEDERHOLEN_MS = 2000;
export const KEIN_WEBAUDIO = "Takt hören geht hier nicht: der Webview kennt kein WebAudio.";

/** What the preview sound needs of the native side and the web view (tests replace it). */
export interface TonDienste {
  aufrufen<T>(befehl: "quelle_ton" | "musik_laden" | "musik_ziehen", args: Record<string, unknown>): Promise<T>;
  url(pfad: string): string;
  holen(url: string, init?: RequestInit): Promise<Response>;
  kontext(): BaseAudioContext | null;
}

export interface Mix {
  fuer: string;
  markId: string;
  url: string;
  dauer: number;
  ms: number;
  puffer: AudioBuffer;
}

export type TitelLaden = { art: "laedt" } | { art: "bereit"; pfad: string } | { art: "fehler"; text: string };

export interface TonEingabe {
  markId: string | null;
  mediaId: string;
  quellePfad: string | null;
  quelleTon: boolean;
  /** The project of the mark is open (its tracks and sequence below). */
  folge: readonly FlachTeil[] | null;
  spuren: Spuren | null;
  bericht: TonBericht | null;
  /** The project's own wish for picture sound (used when there is no report). */
  projektOriginal: boolean | null;
  clipModus: boolean;
  /** In source mode: the part of the selected piece, preferred where the source plays in several. */
  bevorzugt?: number | null;
  beats: readonly number[] | null;
  downbeats: readonly number[] | null;
}

export interface TonStand {
  an: boolean;
  metronom: boolean;
  quelle: TonQuelle;
  knopf: Knopf;
  mix: Mix | null;
  titel: Map<string, TitelLaden>;
  spitzen: Float32Array | null;
}

/** The music input of the mix from the sound report. */
export function musikEingabe(b: TonBericht | null, liedAb: number): MusikEingabe {
  if (!b?.titel) return null;
  if (b.plan) return { taktgenau: true, gezogenAb: b.plan.method === "none" ? b.plan.start_sec : b.plan.start_sec / b.plan.speed };
  return { taktgenau: false, liedAb, pegel: b.pegel };
}

function decodieren(ctx: BaseAudioContext, daten: ArrayBuffer): Promise<AudioBuffer> {
  return ctx.decodeAudioData(daten).catch((e: unknown) => {
    const m = fehlerText(e);
    throw new Error(m ? `nicht decodierbar: ${m}` : "nicht decodierbar");
  });
}

export class Tonvorschau {
  an = true;
  metronomAn = false;
  private e: TonEingabe | null = null;
  private ctx: BaseAudioContext | null = null;
  private spieler: Probenspieler | null = null;
  private metronom: Metronom | null = null;
  private gleichlauf: Gleichlauf;
  private titel = new Map<string, TitelLaden>();
  private quelle: { schluessel: string; datei: WavDatei } | null = null;
  private musik: { schluessel: string; klang: Klang } | null = null;
  private mix: Mix | null = null;
  private fehler: string | null = null;
  private bereitet: string | null = null;
  private wiederholt = new Set<string>();
  private versuch = 0;
  private zaehler = 0;
  private spielt = false;
  private abgeschaltet = false;
  private quellZeit = 0;
  private teil: number | null = null;
  private gnade: number | null = null;
  private spitzenStand: { schluessel: string; werte: Float32Array | null } | null = null;
  private hoerer = new Set<() => void>();
  private uhr: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly d: TonDienste, jetzt?: () => number) {
    this.gleichlauf = new Gleichlauf(jetzt);
  }

  abonnieren(f: () => void): () => void {
    this.hoerer.add(f);
    return () => this.hoerer.delete(f);
  }

  /** Counts every change, for views that re-read `stand()`. */
  version = 0;

  private melden(): void {
    this.version++;
    for (const f of [...this.hoerer]) f();
  }

  private kontext(): BaseAudioContext | null {
    if (!this.ctx) {
      this.ctx = this.d.kontext();
      if (this.ctx) {
        this.spieler = new Probenspieler(this.ctx);
        this.metronom = new Metronom(this.ctx);
      }
    }
    return this.ctx;
  }

  /** The title file of a list title: `musik_laden` once per title id while the editor is open. */
  titelLaden(id: string, url: string, neu = false): void {
    const s = this.titel.get(id);
    if (s && !(neu && s.art === "fehler")) return;
    this.titel.set(id, { art: "laedt" });
    this.titelStand++;
    this.d
      .aufrufen<{ pfad: string }>("musik_laden", { mediaId: id, url })
      .then((r) => this.titel.set(id, { art: "bereit", pfad: r.pfad }))
      .catch((err) => this.titel.set(id, { art: "fehler", text: fehlerText(err) }))
      .finally(() => {
        this.titelStand++;
        if (this.abgeschaltet) return;
        this.vorbereiten();
        this.melden();
      });
  }

  titelPfad(id: string): string | null {
    const s = this.titel.get(id);
    return s?.art === "bereit" ? s.pfad : null;
  }

  aktualisieren(e: TonEingabe): void {
    const alt = this.e;
    this.e = e;
    if (alt && alt.markId !== e.markId && this.mix && this.mix.markId !== e.markId) {
      this.mix = null;
      this.spieler?.setzen(null);
    }
    const t = e.bericht?.titel;
    if (t) this.titelLaden(t.id, t.public_url);
    this.vorbereiten();
    this.angleichen();
    this.melden();
  }

  private beschreibungMemo: { e: TonEingabe | null; titelStand: number; wert: ReturnType<Tonvorschau["beschreibungRechnen"]> } | null = null;
  private titelStand = 0;

  /** The mix the inputs ask for (remembered while the inputs and title files stay the same). */
  private beschreibung() {
    const m = this.beschreibungMemo;
    const e = this.e;
    if (m && m.titelStand === this.titelStand && m.e && e && m.e.folge === e.folge && m.e.spuren === e.spuren && m.e.bericht === e.bericht &&
      m.e.markId === e.markId && m.e.quelleTon === e.quelleTon && m.e.projektOriginal === e.projektOriginal)
      return m.wert;
    const wert = this.beschreibungRechnen();
    this.beschreibungMemo = { e, titelStand: this.titelStand, wert };
    return wert;
  }

  /** The mix the inputs ask for: description, key and music key, or null when none can exist. */
  private beschreibungRechnen(): { m: MischBeschreibung; schluessel: string; musikPfad: string | null; plan: TonBericht["plan"] } | null {
    const e = this.e;
    if (!e || !e.folge || !e.spuren || !e.markId) return null;
    const b = e.bericht;
    let musikPfad: string | null = null;
    if (b?.titel) {
      if (!b.bereit) return null;
      musikPfad = this.titelPfad(b.titel.id);
      if (!musikPfad) return null;
    }
    const bildTon = b ? b.originalTon : (e.projektOriginal ?? e.quelleTon) && e.quelleTon;
    const m = mischungBauen({ flach: e.folge, spuren: e.spuren, bildTon, musik: musikEingabe(b, e.spuren.musik.liedAb), quelleTon: e.quelleTon });
    if (m.klaenge.length === 0) return null;
    const plan = b?.titel ? b.plan : null;
    const musikSchluessel = musikPfad ? (plan ? `${musikPfad}|${plan.speed}|${plan.method}` : musikPfad) : "";
    return { m, schluessel: mischSchluessel(m, musikSchluessel), musikPfad, plan };
  }

  private mitVersuch(url: string): string {
    return this.versuch > 0 ? `${url}?v=${this.versuch}` : url;
  }

  private async quelleHolen(): Promise<WavDatei> {
    const e = this.e!;
    const schluessel = `${e.mediaId}|${e.quellePfad}`;
    if (this.quelle?.schluessel === schluessel) return this.quelle.datei;
    try {
      const pfad = await this.d.aufrufen<string>("quelle_ton", { mediaId: e.mediaId, quellePfad: e.quellePfad });
      const datei = await wavOeffnen(this.mitVersuch(this.d.url(pfad)), (u, i) => this.d.holen(u, i));
      this.quelle = { schluessel, datei };
      return datei;
    } catch (err) {
      console.warn("[ton] Ton der Quelle nicht geladen:", err);
      throw new Error(`Ton der Quelle: ${fehlerText(err)}`);
    }
  }

  private async musikHolen(pfad: string, plan: TonBericht["plan"], ctx: BaseAudioContext): Promise<Klang> {
    const schluessel = plan ? `${pfad}|${plan.speed}|${plan.method}` : pfad;
    if (this.musik?.schluessel === schluessel) return this.musik.klang;
    try {
      const datei = plan ? await this.d.aufrufen<string>("musik_ziehen", { titelPfad: pfad, speed: plan.speed, method: plan.method }) : pfad;
      const ab = new AbortController();
      const uhr = setTimeout(() => ab.abort(), LADE_FRIST_MS);
      let daten: ArrayBuffer;
      try {
        const r = await this.d.holen(this.mitVersuch(this.d.url(datei)), { signal: ab.signal });
        if (!r.ok) throw new Error(`Datei nicht lesbar (HTTP ${r.status})`);
        daten = await r.arrayBuffer();
      } catch (err) {
        if (ab.signal.aborted) throw new Error("lädt nicht");
        throw err;
      } finally {
        clearTimeout(uhr);
      }
      const puffer = await decodieren(ctx, daten);
      const klang = ganzerKlang(Array.from({ length: puffer.numberOfChannels }, (_, c) => puffer.getChannelData(c)), puffer.sampleRate);
      this.musik = { schluessel, klang };
      return klang;
    } catch (err) {
      console.warn("[ton] Musik nicht geladen:", err);
      throw new Error(`Musik: ${fehlerText(err)}`);
    }
  }

  private vorbereiten(): void {
    const ziel = this.beschreibung();
    if (!ziel || this.mix?.fuer === ziel.schluessel || this.bereitet === ziel.schluessel) return;
    if (this.fehler !== null && this.fehlerFuer === ziel.schluessel) return;
    const ctx = this.kontext();
    if (!ctx) return;
    const markId = this.e!.markId!;
    this.bereitet = ziel.schluessel;
    this.fehler = null;
    const anfang = performance.now();
    (async () => {
      const brauchtQuelle = ziel.m.klaenge.some((k) => k.puffer === "quelle");
      const brauchtMusik = ziel.m.klaenge.some((k) => k.puffer === "musik");
      const quelle = brauchtQuelle ? await klangFuerMischung(await this.quelleHolen(), ziel.m, ctx.sampleRate) : null;
      const musik = brauchtMusik && ziel.musikPfad ? await this.musikHolen(ziel.musikPfad, ziel.plan, ctx) : null;
      const [l, r] = mischungRechnen(ziel.m, { quelle, musik }, ctx.sampleRate);
      const puffer = ctx.createBuffer(2, l.length, ctx.sampleRate);
      puffer.copyToChannel(l, 0);
      puffer.copyToChannel(r, 1);
      return puffer;
    })().then(
      (puffer) => {
        if (this.abgeschaltet || this.bereitet !== ziel.schluessel) return;
        this.bereitet = null;
        this.mix = { fuer: ziel.schluessel, markId, url: `mischung:${++this.zaehler}`, dauer: ziel.m.dauer, ms: performance.now() - anfang, puffer };
        if (this.e?.markId === markId) this.spieler?.setzen(puffer);
        this.angleichen();
        this.melden();
      },
      (err) => {
        if (this.abgeschaltet || this.bereitet !== ziel.schluessel) return;
        this.bereitet = null;
        this.fehler = fehlerText(err);
        this.fehlerFuer = ziel.schluessel;
        if (!this.wiederholt.has(ziel.schluessel)) {
          this.wiederholt.add(ziel.schluessel);
          this.uhr = setTimeout(() => this.wiederholen(), WIEDERHOLEN_MS);
        }
        this.melden();
      },
    );
  }

  private fehlerFuer: string | null = null;

  /** Clears the error, the mix and both sounds and tries again with fresh file addresses. */
  wiederholen(): void {
    if (this.uhr) clearTimeout(this.uhr);
    this.uhr = null;
    this.fehler = null;
    this.fehlerFuer = null;
    this.bereitet = null;
    this.mix = null;
    this.spieler?.setzen(null);
    this.quelle = null;
    this.musik = null;
    this.versuch++;
    this.vorbereiten();
    this.melden();
  }

  // ---- playback ----

  private tonQuelle(): TonQuelle {
    const e = this.e;
    if (!e) return "stumm";
    const b = e.bericht;
    const bildTon = b ? b.originalTon : (e.projektOriginal ?? e.quelleTon) && e.quelleTon;
    return tonQuelleWaehlen({
      an: this.an,
      titelGemischt: !!b?.titel,
      bildTon,
      clipModus: e.clipModus && !!e.spuren,
      otonDa: !!e.spuren && e.spuren.oton.length > 0 && e.quelleTon,
    });
  }

  /** The video elements play their own sound only when this says "video". */
  quelleFuerVideo(): TonQuelle {
    return this.tonQuelle();
  }

  private clipZeit(): number | null {
    const e = this.e;
    if (!e?.folge || !this.spieler?.puffer) return null;
    const c = tonClipZeit({
      folge: e.folge,
      abschnitte: sichtAbschnitte(e.folge),
      quellZeit: this.quellZeit,
      clipModus: e.clipModus,
      bevorzugt: e.bevorzugt ?? null,
      teil: this.teil,
      gnadeClipZeit: this.gnade,
    });
    return gueltigeZeit(c, this.spieler.dauer());
  }

  private anwendbar(): boolean {
    return this.tonQuelle() === "probe" && !!this.mix && this.mix.markId === this.e?.markId;
  }

  private ausfuehren(s: Schritt): void {
    if (!s || !this.spieler) return;
    if (s.art === "anhalten") this.spieler.anhalten();
    else this.spieler.spielen(s.ab);
  }

  private angleichen(): void {
    if (!this.spieler) return;
    const ok = this.spielt && this.anwendbar();
    this.ausfuehren(this.gleichlauf.zustand(ok, ok ? this.clipZeit() : null, { laeuft: this.spieler.laeuft(), stelle: this.spieler.stelle() }));
  }

  /** Where the picture is: the front video's source time, the current part, the engine's clip time during a seek grace. */
  position(quellZeit: number, teil: number | null, gnadeClipZeit: number | null = null): void {
    if (quellZeit < this.quellZeit - 0.001) this.metronom?.neuStart();
    this.quellZeit = quellZeit;
    this.teil = teil;
    this.gnade = gnadeClipZeit;
  }

  ereignis(art: "start" | "pause" | "spulen", quellZeit: number, teil: number | null = null): void {
    this.metronom?.neuStart();
    this.quellZeit = quellZeit;
    this.teil = teil;
    if (art === "start") {
      this.spielt = true;
      const c = this.kontext() as AudioContext | null;
      if (c && c.state === "suspended" && typeof c.resume === "function") c.resume().catch(() => {});
    }
    if (art === "pause") this.spielt = false;
    this.angleichen();
  }

  /** Every painted front frame while playing. `bisQuelle`: the current part's visible source end in clip mode. */
  bild(quellZeit: number, teil: number | null, gnadeClipZeit: number | null = null, bisQuelle: number | null = null): void {
    this.position(quellZeit, teil, gnadeClipZeit);
    if (!this.spielt) return;
    if (this.spieler && this.anwendbar()) this.ausfuehren(this.gleichlauf.bild(this.clipZeit(), { laeuft: this.spieler.laeuft(), stelle: this.spieler.stelle() }));
    else this.spieler?.anhalten();
    const e = this.e;
    if (this.metronomAn && this.metronom && e?.beats) this.metronom.tick(quellZeit, e.beats, e.downbeats ?? [], e.clipModus ? bisQuelle : null);
  }

  /** A rendered clip is watched: the preview sound and the clicks keep still. */
  fremdesVideo(): void {
    this.spielt = false;
    this.metronom?.neuStart();
    this.spieler?.anhalten();
  }

  /**
   * M key / sound button: when the title failed to load it retries the download, when the mix
   * failed it retries the mix (both turn the sound on and return true); otherwise false, and the
   * caller toggles the sound. Either way the restart count starts anew.
   */
  tonTaste(): boolean {
    const t = this.e?.bericht?.titel;
    const laden = t ? this.titel.get(t.id) : undefined;
    let erledigt = false;
    if (t && laden?.art === "fehler") {
      this.an = true;
      this.titelLaden(t.id, t.public_url, true);
      erledigt = true;
    } else if (this.fehler !== null && this.tonQuelle() === "probe") {
      this.an = true;
      this.wiederholen();
      erledigt = true;
    }
    this.gleichlauf.zuruecksetzen();
    this.angleichen();
    this.melden();
    return erledigt;
  }

  anSetzen(an: boolean): void {
    if (an === this.an) return;
    this.an = an;
    this.angleichen();
    this.melden();
  }

  /** K key: null when the metronome can be turned on (or off), else the message. */
  metronomTaste(): string | null {
    if (!this.metronomAn && !this.kontext()) return KEIN_WEBAUDIO;
    return null;
  }

  metronomSetzen(an: boolean): void {
    if (an === this.metronomAn) return;
    this.metronomAn = an;
    this.metronom?.neuStart();
    this.melden();
  }

  /** The waveform of the source sound (50 peaks per second), read once per source. */
  spitzen(): Float32Array | null {
    const e = this.e;
    if (!e?.quellePfad || !e.quelleTon) return null;
    const schluessel = `${e.mediaId}|${e.quellePfad}`;
    if (this.spitzenStand?.schluessel !== schluessel) {
      this.spitzenStand = { schluessel, werte: null };
      const gueltig = () => this.abgeschaltet || this.spitzenStand?.schluessel !== schluessel;
      this.d
        .aufrufen<string>("quelle_ton", { mediaId: e.mediaId, quellePfad: e.quellePfad })
        .then((pfad) => wavOeffnen(this.d.url(pfad), (u, i) => this.d.holen(u, i)))
        .then((datei) => spitzenLesen(datei, gueltig))
        .then((werte) => {
          if (!werte || gueltig()) return;
          this.spitzenStand = { schluessel, werte };
          this.melden();
        })
        .catch((err) => console.warn("[ton] Wellenform nicht gelesen:", err));
    }
    return this.spitzenStand.werte;
  }

  private mischStand(): MischStand {
    const eigene = this.mix && this.mix.markId === this.e?.markId ? this.mix : null;
    const ziel = this.beschreibung();
    return {
      fehler: this.fehler,
      bereitet: this.bereitet !== null,
      vorigeSpielt: !!eigene && this.bereitet !== null,
      fertig: !!eigene && !!ziel && eigene.fuer === ziel.schluessel,
    };
  }

  stand(): TonStand {
    const e = this.e;
    const b = e?.bericht ?? null;
    const t = b?.titel ?? null;
    const laden = t ? this.titel.get(t.id) : undefined;
    const mix = this.mix && this.mix.markId === e?.markId ? this.mix : null;
    const quelle = this.tonQuelle();
    const bildTon = b ? b.originalTon : !!e && (e.projektOriginal ?? e.quelleTon) && e.quelleTon;
    return {
      an: this.an,
      metronom: this.metronomAn,
      quelle,
      mix,
      titel: this.titel,
      spitzen: this.spitzenStand?.werte ?? null,
      knopf: tonKnopf({
        an: this.an,
        titel: t ? { name: t.name, laden: laden?.art === "fehler" ? laden : laden?.art === "bereit" ? { art: "bereit" } : { art: "laedt" } } : null,
        bereit: b ? b.bereit : true,
        plan: b?.plan ?? null,
        mix: this.mischStand(),
        otonDa: !!e?.spuren && e.spuren.oton.length > 0 && !!e.quelleTon,
        bildTon,
        ausMix: !!e?.clipModus && !!e.spuren,
        quelleTon: !!e?.quelleTon,
        gespielt: mix && quelle === "probe" ? { dauer: mix.dauer, ms: mix.ms } : null,
        neustarts: this.gleichlauf.neustarts,
      }),
    };
  }

  /** The screen closes: stop everything and close the audio context. */
  schliessen(): void {
    this.abgeschaltet = true;
    if (this.uhr) clearTimeout(this.uhr);
    this.metronom?.neuStart();
    this.spieler?.anhalten();
    const c = this.ctx as AudioContext | null;
    if (c && typeof c.close === "function") c.close().catch(() => {});
    this.hoerer.clear();
  }
}

/** The web view's services: the bridge, asset URLs, fetch and a default audio context. */
export function webDienste(aufrufen: TonDienste["aufrufen"], url: (pfad: string) => string): TonDienste {
  return {
    aufrufen,
    url,
    holen: (u, i) => fetch(u, i),
    kontext: () => {
      const K = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
      return K ? new K() : null;
    },
  };
}
