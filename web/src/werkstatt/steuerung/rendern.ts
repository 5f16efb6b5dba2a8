// The render of the open mark from start to upload: the job built and rendered with its progress
// line, the result, saving it as a file, and the upload into the media library. One `RenderLauf` per
// export sheet; the sheet renders `stand` and calls the commands. What the render reads (project,
// sound, source) is asked for when a step starts; what it reports goes out through `RenderAnschluss`.
import { convertFileSrc } from "../../bruecke";
import {
  auftragBauen, eigeneBlendeAn, type FlachTeil, type MaskeStufe, type Mischung, type Projekt, type Staerkewahl, type UploadDaten,
} from "../../model";
import type { Mandant } from "../../zugang/backend";
import { aufrufen, fehlerText } from "../../zugang/nativ";
import type { MediathekZeile } from "../../zugang/plattform";
import {
  clipHochladen, clipRechnen, fortschrittsZeile, hochladenFehlerText, RENDERER,
  type ClipErgebnis, type FortschrittsZeile, type HochladenSchritt, type RenderZustand,
} from "../export/logik";
import { exportFortschrittSetzen, type ExportFortschritt } from "../export/stand";
import type { WerkstattZustand } from "./zustand";
import type { SteuerungKern } from "./kern";

export type Hochladen =
  | { art: "bereit" }
  | { art: "laeuft"; schritt: HochladenSchritt; anteil: number }
  | { art: "fertig"; ergebnis: MediathekZeile }
  | { art: "fehler"; text: string };
export type Sichern = null | { art: "fertig"; pfad: string } | { art: "fehler"; text: string };

/** What a render reads when it starts. */
export interface RenderEingaben {
  mandant: Mandant | null;
  projekt: Projekt;
  mischung: (Mischung & { bereit: boolean }) | null;
  quellePfad: string;
  kameraFolge?: (p: Projekt) => FlachTeil[] | Promise<FlachTeil[]>;
  quelleSchaerfe: Staerkewahl | null;
  quelleMaske: MaskeStufe | null;
}

/** Where the render's inputs come from and where its results go. */
export interface RenderAnschluss {
  eingaben(): RenderEingaben;
  bloecke?: () => { fertig: number; gesamt: number } | null;
  onClip(e: ClipErgebnis): void;
  onVorschau(url: string, label: string): void;
  /** "Clip im Player ansehen": the clip over the player from its start, the sheet out of the way. */
  onAnsehen?(url: string, label: string): void;
  onLaeuft(laeuft: boolean): void;
  onFortschritt(f: ExportFortschritt): void;
  onHochgeladen(markId: string, mediaId: string): void;
}

export interface RenderStand {
  render: RenderZustand;
  upload: Hochladen;
  sichern: Sichern;
  /** The upload's data of the render of this session (none for a result handed over). */
  daten: UploadDaten | null;
  /** The media id of the clip uploaded last (marked "neu" in the clip list). */
  neuId: string | null;
  /** The progress line while the render runs. */
  zeile: FortschrittsZeile | null;
}

/** How often the depth track's block count is read while it is computed for the render. */
const BLOECKE_TAKT_MS = 500;

/** The player URL of a rendered clip (its size makes a new render of the same path load anew). */
export const clipUrl = (e: ClipErgebnis): string => `${convertFileSrc(e.pfad)}?v=${e.groesse}`;

export class RenderLauf {
  stand: RenderStand;
  private hoerer = new Set<() => void>();
  private eigenesErgebnis: ClipErgebnis | null = null;
  private uhr: ReturnType<typeof setInterval> | null = null;
  /** A sheet shows this run: only then does its progress line go to the workshop. */
  private angemeldet = true;

  constructor(readonly markId: string, private readonly a: RenderAnschluss, clip: ClipErgebnis | null) {
    const render: RenderZustand = clip ? { art: "fertig", ergebnis: clip, sekunden: 0 } : { art: "bereit" };
    this.stand = { render, upload: { art: "bereit" }, sichern: null, daten: null, neuId: null, zeile: null };
  }

  abonnieren = (f: () => void): (() => void) => {
    this.hoerer.add(f);
    return () => this.hoerer.delete(f);
  };

  private setzen(teil: Partial<RenderStand>): void {
    const vorher = this.stand;
    const stand = { ...vorher, ...teil };
    stand.zeile = this.zeileVon(stand.render);
    this.stand = stand;
    if (stand.zeile?.text !== vorher.zeile?.text || stand.zeile?.anteil !== vorher.zeile?.anteil) this.fortschrittMelden();
    this.uhrPruefen();
    this.hoerer.forEach((f) => f());
  }

  private zeileVon(r: RenderZustand): FortschrittsZeile | null {
    return r.art === "laeuft" ? fortschrittsZeile(r, r.schritt === "spur" ? (this.a.bloecke?.() ?? null) : null) : null;
  }

  private fortschrittMelden(): void {
    if (!this.angemeldet) return;
    const z = this.stand.zeile;
    this.a.onFortschritt(z ? { anteil: z.anteil ?? 0, text: z.text } : null);
  }

  // While the depth track is computed for the render, its block count is read every `BLOECKE_TAKT_MS`.
  private uhrPruefen(): void {
    const r = this.stand.render;
    const soll = this.angemeldet && r.art === "laeuft" && r.schritt === "spur" && !!this.a.bloecke;
    if (soll && !this.uhr) this.uhr = setInterval(() => this.setzen({}), BLOECKE_TAKT_MS);
    if (!soll && this.uhr) {
      clearInterval(this.uhr);
      this.uhr = null;
    }
  }

  /** A result handed over by the workshop (not this run's own) replaces the shown one. */
  ergebnisUebernehmen(clip: ClipErgebnis | null): void {
    if (clip && clip !== this.eigenesErgebnis) {
      this.eigenesErgebnis = clip;
      this.setzen({ render: { art: "fertig", ergebnis: clip, sekunden: 0 }, daten: null });
    }
  }

  /** A sheet shows this run (again): the workshop gets its progress line. */
  anmelden(): void {
    this.angemeldet = true;
    this.fortschrittMelden();
    this.uhrPruefen();
  }

  /** The sheet goes away: the workshop's progress line ends; the run itself goes on. */
  abmelden(): void {
    this.a.onFortschritt(null);
    this.angemeldet = false;
    this.uhrPruefen();
  }

  async rendern(): Promise<void> {
    const e = this.a.eingaben();
    const { projekt, mischung } = e;
    if (!mischung || !mischung.bereit || projekt.folge.length === 0) return;
    const start = Date.now();
    const blende = projekt.blende.an || eigeneBlendeAn(projekt.spuren);
    const laeuft = (f: (z: Extract<RenderZustand, { art: "laeuft" }>) => RenderZustand) => {
      const z = this.stand.render;
      if (z.art === "laeuft") this.setzen({ render: f(z) });
    };
    this.setzen({ render: { art: "laeuft", anteil: 0, start, schritt: blende ? "spur" : "render", text: null } });
    this.a.onLaeuft(true);
    try {
      const { auftrag, ablage } = await auftragBauen(
        {
          projekt, kameraFolge: e.kameraFolge, mischung, quellePfad: e.quellePfad,
          quelleSchaerfe: e.quelleSchaerfe, quelleMaske: e.quelleMaske,
          melden: (text) => laeuft((z) => ({ ...z, text })),
        },
        aufrufen,
      );
      this.setzen({ render: { art: "laeuft", anteil: 0, start, schritt: "render", text: null } });
      const ergebnis = await clipRechnen(auftrag, (anteil, text) => laeuft((z) => ({ ...z, schritt: "render", anteil, text })));
      this.eigenesErgebnis = ergebnis;
      this.setzen({
        daten: ablage, upload: { art: "bereit" }, sichern: null,
        render: { art: "fertig", ergebnis, sekunden: Math.max(0.001, (Date.now() - start) / 1000) },
      });
      this.a.onVorschau(clipUrl(ergebnis), "Fertiger Clip");
      this.a.onClip(ergebnis);
    } catch (err) {
      this.setzen({ render: { art: "fehler", text: fehlerText(err) } });
    } finally {
      this.a.onLaeuft(false);
    }
  }

  /** Shows the clip in the player. */
  ansehen(ergebnis: ClipErgebnis): void {
    (this.a.onAnsehen ?? this.a.onVorschau)(clipUrl(ergebnis), "Fertiger Clip");
  }

  /** Shows a file in the file manager (nothing when that fails). */
  zeigen(pfad: string): void {
    void aufrufen("im_finder_zeigen", { pfad }).catch(() => undefined);
  }

  /** Saves the clip where the user picks, `vorschlag` as the file name. */
  async alsDateiSichern(ergebnis: ClipErgebnis, vorschlag: string): Promise<void> {
    this.setzen({ sichern: null });
    try {
      const pfad = await aufrufen<string | null>("datei_sichern", { pfad: ergebnis.pfad, vorschlag });
      if (pfad) this.setzen({ sichern: { art: "fertig", pfad } });
    } catch (e) {
      this.setzen({ sichern: { art: "fehler", text: fehlerText(e) } });
    }
  }

  /** Uploads this session's clip into the media library; `nachher` runs after a success (the clip list reloads). */
  async hochladen(ergebnis: ClipErgebnis, titel: string | null, nachher?: () => void): Promise<void> {
    const { mandant } = this.a.eingaben();
    const daten = this.stand.daten;
    if (!mandant || !daten) return;
    this.setzen({ upload: { art: "laeuft", schritt: "poster", anteil: 0 } });
    try {
      const zeile = await clipHochladen(
        {
          tenantId: mandant.tenant_id, markId: this.markId, pfad: ergebnis.pfad, dauer: ergebnis.dauer, groesse: ergebnis.groesse,
          breite: ergebnis.breite, hoehe: ergebnis.hoehe, ...daten, renderer: RENDERER, titel,
        },
        (schritt, anteil) => this.setzen({ upload: { art: "laeuft", schritt, anteil } }),
      );
      this.setzen({ upload: { art: "fertig", ergebnis: zeile }, neuId: zeile.media_id });
      this.a.onHochgeladen(this.markId, zeile.media_id);
      nachher?.();
    } catch (e) {
      this.setzen({ upload: { art: "fehler", text: hochladenFehlerText(fehlerText(e)) } });
    }
  }
}

// The sound settings the render reads: the sound panel's report when it has one, else the
// project's own sound setting without music.
export function mischungVon(z: WerkstattZustand): (Mischung & { bereit: boolean }) | null {
  const t = z.tonEinstellungen as Partial<Mischung & { bereit: boolean }> | null | undefined;
  if (t && typeof t === "object" && typeof t.bereit === "boolean" && typeof t.originalTon === "boolean") {
    return t as Mischung & { bereit: boolean };
  }
  if (!z.projekt) return null;
  const ton = z.quelle.art === "bereit" ? z.quelle.ton : false;
  return { originalTon: z.projekt.ton.original && ton, titel: null, pegel: z.projekt.ton.pegel, plan: null, bereit: true };
}

/** The render run of the open mark's export sheet, wired to the controller. */
export function renderLaufAnlegen(steu: SteuerungKern, markId: string): RenderLauf {
  return new RenderLauf(markId, {
    eingaben: () => {
      const z = steu.zustand;
      return {
        mandant: z.eintrag.source === "lokal" ? null : z.mandant,
        projekt: z.projekt!,
        mischung: mischungVon(z),
        quellePfad: z.quelle.art === "bereit" ? z.quelle.pfad : "",
        kameraFolge: steu.kameraFolge,
        quelleSchaerfe: z.effekte?.nachschaerfen ?? null,
        quelleMaske: z.effekte?.maske ?? null,
      };
    },
    onClip: (r) => steu.clipErgebnisSetzen(markId, r),
    onVorschau: (url, titel) => steu.vorschauClipSetzen({ url, titel }),
    onAnsehen: (url, titel) => steu.clipAnsehen(url, titel),
    onLaeuft: (b) => steu.exportLaeuftSetzen(b),
    onFortschritt: exportFortschrittSetzen,
    onHochgeladen: (id, mediaId) => steu.clipMediaIdSetzen(id, mediaId),
  }, (steu.zustand.clipErgebnisse[markId] as ClipErgebnis | undefined) ?? null);
}
