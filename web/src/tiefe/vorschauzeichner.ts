// One preview canvas: the layout for its container, the focus map of the moment from the block
// cache, and the layers (front video, and the upper video of a crossfade) drawn through WebGL or,
// without it, Canvas 2D. Returns what was drawn so the component can report it.
import { neuesPaar, type Fensterspeicher } from "./fensterspeicher";
import { GlZeichner, type Ausschnitt, type Bildquelle } from "./glZeichner";
import { Zeichner2d } from "./zeichner2d";
import { blendeRadien, KartenVorbereiter, vorschauLayout, zoomAusschnitt, type Layout, type ZeichenStand, type Zoom } from "./vorschaumathe";

export interface VorschauEingaben {
  fenster: Fensterspeicher | null;
  blende: { an: boolean; staerke: number };
  zoom: Zoom | null;
  quelleBreite: number;
  quelleHoehe: number;
}

export interface Ebene {
  quelle: Bildquelle;
  zeit: number;
  zoom: Zoom | null;
  deckkraft: number;
}

export class Vorschauzeichner {
  readonly canvas: HTMLCanvasElement;
  readonly gl: GlZeichner | null;
  private readonly d2: Zeichner2d | null;
  private b = 0;
  private h = 0;
  private dpr = 1;
  private layout: Layout | null = null;
  private karten = [new KartenVorbereiter(), new KartenVorbereiter()];
  private paare = [neuesPaar(), neuesPaar()];
  private geladen: Uint8Array | null = null;
  private geladenAufbau = 0;

  /** WebGL when `art` is "gl" and it can be created; else Canvas 2D. */
  constructor(canvas: HTMLCanvasElement, art: "gl" | "2d") {
    this.canvas = canvas;
    this.gl = art === "gl" ? GlZeichner.erzeugen(canvas) : null;
    this.d2 = this.gl ? null : new Zeichner2d(canvas);
  }

  get art(): "gl" | "2d" {
    return this.gl ? "gl" : "2d";
  }

  behaelter(b: number, h: number, dpr = 1): void {
    if (b === this.b && h === this.h && dpr === this.dpr) return;
    this.b = b;
    this.h = h;
    this.dpr = dpr;
    this.layout = null;
  }

  vorbereiten(quelleB: number, quelleH: number): boolean {
    const l = vorschauLayout(this.b, this.h, quelleB, quelleH, this.dpr);
    if (!l) return false;
    const alt = this.layout;
    if (!alt || alt.W !== l.W || alt.H !== l.H) {
      this.canvas.width = l.W;
      this.canvas.height = l.H;
    }
    this.layout = l;
    return true;
  }

  get masse(): { skala: number; zb: number; zh: number } | null {
    return this.layout ? { skala: this.layout.skala, zb: this.layout.zb, zh: this.layout.zh } : null;
  }

  leeren(): void {
    if (this.gl) this.gl.leeren(this.canvas.width, this.canvas.height);
    else this.d2?.leeren();
  }

  freigeben(): void {
    this.gl?.freigeben();
  }

  // The focus map of a layer at its time, or its state when there is none.
  private karte(fenster: Fensterspeicher | null, zeit: number, i: number): Uint8Array | "laedt" | "offen" {
    if (!fenster) return "offen";
    const p = fenster.bildPaar(zeit, this.paare[i]);
    if (!p || !p.a) return fenster.zustand(zeit) === "laedt" ? "laedt" : "offen";
    const s = fenster.stand;
    return this.karten[i].vorbereiten(p.a, p.b, p.anteil, s.klein_breite, s.klein_hoehe, s.breite, s.hoehe);
  }

  private kartLaden(karte: Uint8Array, fenster: Fensterspeicher): void {
    // a restored WebGL context starts without the map: upload it again even when it is unchanged
    const aufbau = this.gl?.aufbauten ?? 0;
    if (karte === this.geladen && aufbau === this.geladenAufbau && !this.karten.some((k) => k.geaendert)) return;
    const s = fenster.stand;
    if (this.gl) this.gl.maskeLaden(karte, s.klein_breite, s.klein_hoehe);
    else this.d2!.maskeLaden(karte, s.klein_breite, s.klein_hoehe);
    this.geladen = karte;
    this.geladenAufbau = aufbau;
  }

  /** Draws the front layer (and the upper one over it); the state says what was drawn. */
  zeichnen(vorne: Ebene, e: VorschauEingaben, oben: Ebene | null): ZeichenStand {
    const l = this.layout;
    if (!l) return "aus";
    if (this.gl) {
      if (this.gl.kaputt) return "neu";
      if (!this.gl.bereit) {
        this.leeren();
        return this.gl.verloren ? "neu" : "aus";
      }
    }
    // the 2D path draws one layer only: the upper video from half opacity on
    const nur2d = !this.gl && oben && oben.deckkraft >= 0.5 ? oben : null;
    const basis = nur2d ?? vorne;
    const weitere = this.gl ? oben : null;
    const { stand, gezeichnet } = this.ebene(basis, e, l, 0, 1);
    if (this.gl && !this.gl.bereit) return "neu";
    if (weitere && gezeichnet) this.ebene(weitere, e, l, 1, Math.min(1, weitere.deckkraft));
    if (this.gl && !this.gl.bereit) return "neu";
    return stand;
  }

  private ebene(x: Ebene, e: VorschauEingaben, l: Layout, i: number, deckkraft: number): { stand: ZeichenStand; gezeichnet: boolean } {
    const aus: Ausschnitt = zoomAusschnitt(x.zoom, e.quelleBreite, e.quelleHoehe);
    const mitZoom = !!x.zoom && x.zoom.faktor > 1;
    let stand: ZeichenStand = "zoom";
    let radien = null;
    if (e.blende.an) {
      const k = this.karte(e.fenster, x.zeit, i);
      if (typeof k === "string") {
        stand = k;
        if (i === 0 && !mitZoom) {
          this.leeren();
          return { stand, gezeichnet: false };
        }
      } else {
        this.kartLaden(k, e.fenster!);
        radien = blendeRadien(e.blende.staerke, l.zh);
        stand = "blende";
      }
    }
    if (this.gl) this.gl.zeichnen(x.quelle, aus, aus, l, radien, deckkraft);
    else this.d2!.zeichnen(x.quelle, aus, aus, l, radien);
    return { stand, gezeichnet: true };
  }
}
