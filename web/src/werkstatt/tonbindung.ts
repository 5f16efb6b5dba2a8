// The editor's music and preview sound on the controller: the title list, the sound report of the
// open clip (handed to the controller, plans locked once they arrive), the music drop, and the
// preview sound fed from the controller's player state. One binding per controller.
import { clipRaster, type ClipRaster } from "../musik/raster";
import { titelListe, musikSchlaege, type TitelEintrag, type TitelZeile } from "../musik/titel";
import { tonfeldRechnen, type TaktStand, type TonBericht, type TonfeldStand } from "../musik/tonfeld";
import { TitelListe, lokaleQuellen, type TitelQuellen } from "../musik/titelliste";
import { titelAblegen } from "../musik/ablegen";
import { musikBereich, sichtAbschnitte, type FlachTeil, type Wahl } from "../model";
import { Tonvorschau, webDienste, type TonDienste } from "../ton/vorschau";
import { convertFileSrc } from "../bruecke";
import { aufrufen } from "../zugang/nativ";
import { musikTitelLaden } from "../zugang/backend";
import type { Steuerung, TonSignal, WerkstattZustand } from "./steuerung";

export interface ZeitleisteMusik {
  titel: string;
  schlaege: number[];
  taktgenau: boolean;
  liedanfang: boolean;
}

export class TonBindung {
  readonly titel: TitelListe;
  readonly vorschau: Tonvorschau;
  stand: TonfeldStand | null = null;
  private gemeldet: string | null = null;
  private geladenFuer: string | null = null;
  private letzt: WerkstattZustand | null = null;
  private rasterCache: { takt: unknown; folge: unknown; wert: ClipRaster | null } | null = null;
  private loeser: (() => void)[] = [];
  private version = 0;
  private hoerer = new Set<() => void>();

  constructor(private readonly s: Steuerung, dienste?: TonDienste, quellen?: TitelQuellen) {
    this.titel = new TitelListe(quellen ?? lokaleQuellen(musikTitelLaden));
    this.vorschau = new Tonvorschau(dienste ?? webDienste((b, a) => aufrufen(b, a), convertFileSrc));
    this.loeser.push(s.abonnieren(() => this.geaendert()));
    this.loeser.push(this.titel.abonnieren(() => this.geaendert(true)));
    this.loeser.push(this.vorschau.abonnieren(() => this.melden()));
    s.tonHakenSetzen({ tonTaste: () => this.tonTaste(), metronomTaste: () => this.vorschau.metronomTaste(), melden: (m) => this.spielerSignal(m) });
    this.geaendert(true);
  }

  abonnieren(f: () => void): () => void {
    this.hoerer.add(f);
    return () => this.hoerer.delete(f);
  }

  get stand_version(): number {
    return this.version + this.vorschau.version;
  }

  private melden(): void {
    this.version++;
    for (const f of [...this.hoerer]) f();
  }

  private takt(z: WerkstattZustand): TaktStand {
    return z.takt as TaktStand;
  }

  private tonTaste(): boolean {
    if (!this.vorschau.tonTaste()) return false;
    this.s.tonStandSetzen({ tonAn: true });
    return true;
  }

  /** The clip's beat grid from the measured source beats, or null. */
  raster(): ClipRaster | null {
    const z = this.s.zustand;
    const folge = z.projekt?.folge;
    if (this.rasterCache && this.rasterCache.takt === z.takt && this.rasterCache.folge === folge) return this.rasterCache.wert;
    let wert: ClipRaster | null = null;
    if (z.takt.art === "fertig" && folge)
      try {
        wert = clipRaster(z.takt.messung.beats, folge).grid;
      } catch {
        wert = null;
      }
    this.rasterCache = { takt: z.takt, folge, wert };
    return wert;
  }

  /** Rows of the source strip's music tab. */
  zeilen(): TitelZeile[] {
    return titelListe(this.raster(), this.titel.liste, this.titel.rubberband);
  }

  /** The music on the clip for the timeline's music row. */
  zeitleisteMusik(): ZeitleisteMusik | null {
    const z = this.s.zustand;
    const p = z.projekt;
    const t = this.stand?.bericht.titel;
    if (!p || !p.ton.musik_id) return null;
    // a stored title that is not (or not yet) in the list still lies on the clip
    if (!t) return { titel: "Musik", schlaege: [], taktgenau: p.ton.taktgenau, liedanfang: !p.spuren.musik.fest && p.spuren.musik.liedAb <= 0.01 };
    const plan = this.stand?.bericht.plan ?? null;
    const r = musikSchlaege(t.track, musikBereich(p.spuren), plan, p.spuren.musik.liedAb);
    return { titel: t.name, schlaege: r.schlaege, taktgenau: !!plan, liedanfang: r.liedanfang };
  }

  /** Drops a list title at clip time t (planned and locked when the clip has a beat grid). */
  titelAblegen(id: string, t: number): void {
    const z = this.s.zustand;
    const p = z.projekt;
    const titel = this.titel.liste.find((x) => x.id === id);
    if (!p || !titel || z.gesperrt) return;
    const beats = z.takt.art === "fertig" ? z.takt.messung.beats : null;
    const r = titelAblegen({ spuren: p.spuren, folge: p.folge, ton: p.ton, titel, liste: this.titel.liste, t, beats, rubberband: this.titel.rubberband });
    if ("fehler" in r) return this.s.meldungSetzen(r.fehler);
    const f = r.spuren.musik.fest;
    this.s.musikAblegen(id, t, f ? { titel: id, speed: f.speed, method: f.method, liedBeiEinsatz: f.liedAmHaken } : null);
  }

  /** "Musik öffnen": the dialog; the title goes first in the list. */
  async musikOeffnen(): Promise<TitelEintrag | null> {
    try {
      return await this.titel.oeffnen();
    } catch (e) {
      this.s.meldungSetzen(e instanceof Error ? e.message : String(e));
      return null;
    }
  }

  private geaendert(listeNeu = false): void {
    const z = this.s.zustand;
    const alt = this.letzt;
    this.letzt = z;
    if (z.quelle.art === "bereit" && this.geladenFuer !== z.eintrag.media_id) {
      this.geladenFuer = z.eintrag.media_id;
      void this.titel.laden(z.mandant && z.eintrag.source !== "lokal" ? z.mandant.tenant_id : null);
    }
    const p = z.projekt;
    const quelleTon = z.quelle.art === "bereit" ? z.quelle.ton : true;
    if (p && (listeNeu || !alt || alt.projekt !== p || alt.takt !== z.takt || alt.quelle !== z.quelle)) {
      this.stand = tonfeldRechnen({ ton: p.ton, quelleTon, liste: this.titel.liste, folge: p.folge, spuren: p.spuren, takt: this.takt(z), rubberband: this.titel.rubberband });
      const b = this.stand.bericht;
      const text = JSON.stringify({ ...b, titel: b.titel?.id ?? null });
      if (text !== this.gemeldet) {
        this.gemeldet = text;
        this.s.tonEinstellungenSetzen(b);
        // the nested change has already been handled with the newer state
        if (this.s.zustand !== z) return;
      }
      if (this.stand.plan && b.plan && !b.ausFest && p.ton.taktgenau && !p.spuren.musik.fest) {
        this.s.musikFestUebernehmen({ titel: p.ton.musik_id!, speed: b.plan.speed, method: b.plan.method, liedBeiEinsatz: b.plan.start_sec, ausFest: b.ausFest });
        if (this.s.zustand !== z) return;
      }
    } else if (!p && this.stand) {
      this.stand = null;
      this.gemeldet = null;
    }
    this.vorschauFuettern(z, alt, quelleTon);
    this.melden();
  }

  private vorschauFuettern(z: WerkstattZustand, alt: WerkstattZustand | null, quelleTon: boolean): void {
    const v = this.vorschau;
    const p = z.projekt;
    v.anSetzen(z.tonAn);
    v.metronomSetzen(z.metronom);
    v.aktualisieren({
      markId: p ? p.mark_id : null,
      mediaId: z.eintrag.media_id,
      quellePfad: z.quelle.art === "bereit" ? z.quelle.pfad : null,
      quelleTon,
      folge: p?.folge ?? null,
      spuren: p?.spuren ?? null,
      bericht: (this.stand?.bericht as TonBericht | undefined) ?? null,
      projektOriginal: p ? p.ton.original : null,
      clipModus: z.ansicht === "clip",
      bevorzugt: bevorzugterTeil(p?.folge ?? null, z.wahl),
      beats: z.takt.art === "fertig" ? z.takt.messung.beats : null,
      downbeats: z.takt.art === "fertig" ? z.takt.messung.downbeats : null,
    });
    if (z.vorschauClip) v.fremdesVideo();
    else if (alt && z.spielt !== alt.spielt) v.ereignis(z.spielt ? "start" : "pause", z.kopf, this.teil(z));
    const q = v.quelleFuerVideo();
    if (q !== z.tonQuelle) this.s.tonStandSetzen({ tonQuelle: q });
  }

  private teil(z: WerkstattZustand): number | null {
    return z.ansicht === "clip" ? z.teilIndex : null;
  }

  // The player's painted front frames and the ends of its seeks, as it reports them after its
  // clock tick: the part and clip time in the state are already those of the frame.
  private spielerSignal(m: TonSignal): void {
    const z = this.s.zustand;
    if (z.vorschauClip) return;
    const teil = this.teil(z);
    if (m.art === "spulen") return this.vorschau.ereignis("spulen", m.quellZeit, teil);
    const p = z.projekt;
    const a = teil !== null && p ? sichtAbschnitte(p.folge)[teil] : undefined;
    this.vorschau.bild(m.quellZeit, teil, teil !== null ? m.gnadeUhr : null, a ? a.bis : null);
  }

  schliessen(): void {
    this.s.tonHakenSetzen(null);
    this.loeser.forEach((f) => f());
    this.loeser = [];
    this.titel.schliessen();
    this.vorschau.schliessen();
    this.hoerer.clear();
  }
}

const bindungen = new WeakMap<Steuerung, TonBindung>();

/** The binding of a controller, made on first use. */
export function tonBindung(s: Steuerung): TonBindung {
  let b = bindungen.get(s);
  if (!b) {
    b = new TonBindung(s);
    bindungen.set(s, b);
  }
  return b;
}

export function tonBindungSchliessen(s: Steuerung): void {
  bindungen.get(s)?.schliessen();
  bindungen.delete(s);
}

/** The first part of the selected piece in the sequence, or none. */
export function bevorzugterTeil(folge: readonly FlachTeil[] | null, wahl: Wahl | null): number | null {
  if (!folge || !wahl || wahl.art === "musik") return null;
  const i = folge.findIndex((t) => t.herkunft.art === wahl.art && t.herkunft.id === wahl.id);
  return i >= 0 ? i : null;
}
