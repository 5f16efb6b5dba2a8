// The Canvas 2D path of the preview (no WebGL, or WebGL failed): the frame blurred twice with
// box-averaged shifted copies on a halved canvas, composited by two alpha masks made from the
// focus map. Coarser than the WebGL path, same meaning of the map.
import type { Ausschnitt, Bildquelle } from "./glZeichner";
import { plan2d, type Layout, type Plan2d, type Radien } from "./vorschaumathe";

type K2d = CanvasRenderingContext2D;

function leinwand(b: number, h: number, alt?: HTMLCanvasElement | null): HTMLCanvasElement {
  const c = alt ?? document.createElement("canvas");
  if (c.width !== b) c.width = b;
  if (c.height !== h) c.height = h;
  return c;
}

const k2d = (c: HTMLCanvasElement): K2d => {
  const k = c.getContext("2d");
  if (!k) throw new Error("Canvas-2D nicht verfügbar");
  return k;
};

/** One blur (strong or medium): halving, a clamped border, then four rounds of five shifted copies. */
export class Weichzeichner2d {
  private plan: Plan2d | null = null;
  private sigma = -1;
  private stufen: HTMLCanvasElement[] = [];
  private a: HTMLCanvasElement | null = null;
  private b: HTMLCanvasElement | null = null;

  /** Blurs `quelle` (w × h) and draws the result scaled into (x, y, w', h') of `ziel`. */
  zeichnen(quelle: HTMLCanvasElement, sigma: number, ziel: K2d, x: number, y: number, zb: number, zh: number): void {
    if (sigma !== this.sigma) {
      this.plan = plan2d(sigma);
      this.sigma = sigma;
    }
    const p = this.plan!;
    let w = quelle.width;
    let h = quelle.height;
    let vorher: HTMLCanvasElement = quelle;
    for (let i = 0; i < p.stufen - 1; i++) {
      w = Math.max(1, Math.round(w / 2));
      h = Math.max(1, Math.round(h / 2));
      const c = (this.stufen[i] = leinwand(w, h, this.stufen[i]));
      const k = k2d(c);
      k.imageSmoothingEnabled = true;
      k.imageSmoothingQuality = "high";
      k.clearRect(0, 0, w, h);
      k.drawImage(vorher, 0, 0, w, h);
      vorher = c;
    }
    w = Math.max(1, Math.round(w / 2));
    h = Math.max(1, Math.round(h / 2));
    const r = p.rand;
    const B = w + 2 * r;
    const H = h + 2 * r;
    this.a = leinwand(B, H, this.a);
    this.b = leinwand(B, H, this.b);
    const ka = k2d(this.a);
    ka.globalAlpha = 1;
    ka.globalCompositeOperation = "copy";
    ka.imageSmoothingEnabled = true;
    ka.imageSmoothingQuality = "high";
    ka.drawImage(vorher, r, r, w, h);
    ka.globalCompositeOperation = "source-over";
    ka.imageSmoothingEnabled = false;
    // border: the outermost rows and columns stretched outwards
    ka.drawImage(this.a, r, r, w, 1, r, 0, w, r);
    ka.drawImage(this.a, r, r + h - 1, w, 1, r, r + h, w, r);
    ka.drawImage(this.a, r, 0, 1, H, 0, 0, r, H);
    ka.drawImage(this.a, r + w - 1, 0, 1, H, r + w, 0, r, H);
    let von = this.a;
    let nach = this.b;
    for (let runde = 0; runde < 2 * p.paesse; runde++) {
      const waagrecht = runde % 2 === 0;
      const k = k2d(nach);
      k.imageSmoothingEnabled = true;
      for (let i = 0; i < p.taps; i++) {
        const d = (i - (p.taps - 1) / 2) * p.abstand;
        k.globalAlpha = 1 / (i + 1);
        k.globalCompositeOperation = i === 0 ? "copy" : "source-over";
        k.drawImage(von, waagrecht ? d : 0, waagrecht ? 0 : d);
      }
      k.globalAlpha = 1;
      k.globalCompositeOperation = "source-over";
      [von, nach] = [nach, von];
    }
    ziel.imageSmoothingEnabled = true;
    ziel.imageSmoothingQuality = "high";
    ziel.drawImage(von, r, r, w, h, x, y, zb, zh);
  }
}

/** The 2D layers and masks of one preview canvas. */
export class Zeichner2d {
  readonly canvas: HTMLCanvasElement;
  private k: K2d;
  private ebene: HTMLCanvasElement | null = null;
  private mittelEbene: HTMLCanvasElement | null = null;
  private maskeMittel: HTMLCanvasElement | null = null;
  private maskeScharf: HTMLCanvasElement | null = null;
  private stark = new Weichzeichner2d();
  private mittel = new Weichzeichner2d();

  constructor(canvas: HTMLCanvasElement) {
    this.canvas = canvas;
    this.k = k2d(canvas);
  }

  /** Two alpha masks from the focus map: medium alpha 2v, sharp alpha 2v − 255. */
  maskeLaden(v: Uint8Array, b: number, h: number): void {
    this.maskeMittel = leinwand(b, h, this.maskeMittel);
    this.maskeScharf = leinwand(b, h, this.maskeScharf);
    const m = new ImageData(b, h);
    const s = new ImageData(b, h);
    for (let i = 0; i < b * h; i++) {
      m.data[i * 4 + 3] = Math.min(255, 2 * v[i]);
      s.data[i * 4 + 3] = Math.max(0, Math.min(255, 2 * v[i] - 255));
    }
    k2d(this.maskeMittel).putImageData(m, 0, 0);
    k2d(this.maskeScharf).putImageData(s, 0, 0);
  }

  leeren(): void {
    this.k.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  private ausschnitt(k: K2d, q: Bildquelle, aus: Ausschnitt, x: number, y: number, b: number, h: number): void {
    k.imageSmoothingEnabled = true;
    k.imageSmoothingQuality = "high";
    k.drawImage(q.bild as CanvasImageSource, aus[0] * q.breite, aus[1] * q.hoehe, aus[2] * q.breite, aus[3] * q.hoehe, x, y, b, h);
  }

  private maskieren(k: K2d, maske: HTMLCanvasElement, maskeAus: Ausschnitt, b: number, h: number): void {
    k.globalCompositeOperation = "destination-in";
    k.imageSmoothingEnabled = true;
    k.drawImage(maske, maskeAus[0] * maske.width, maskeAus[1] * maske.height, maskeAus[2] * maske.width, maskeAus[3] * maske.height, 0, 0, b, h);
    k.globalCompositeOperation = "source-over";
  }

  /** Draws the crop into the picture rectangle, blurred by the loaded masks when `radien` is given. */
  zeichnen(q: Bildquelle, aus: Ausschnitt, maskeAus: Ausschnitt, l: Layout, radien: Radien | null): void {
    const k = this.k;
    k.globalAlpha = 1;
    k.globalCompositeOperation = "source-over";
    k.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!radien || !this.maskeMittel || !this.maskeScharf) {
      this.ausschnitt(k, q, aus, l.zx, l.zy, l.zb, l.zh);
      return;
    }
    this.ebene = leinwand(l.zb, l.zh, this.ebene);
    const ke = k2d(this.ebene);
    ke.globalCompositeOperation = "copy";
    this.ausschnitt(ke, q, aus, 0, 0, l.zb, l.zh);
    ke.globalCompositeOperation = "source-over";
    this.stark.zeichnen(this.ebene, radien.stark, k, l.zx, l.zy, l.zb, l.zh);
    this.mittelEbene = leinwand(l.zb, l.zh, this.mittelEbene);
    const km = k2d(this.mittelEbene);
    km.clearRect(0, 0, l.zb, l.zh);
    this.mittel.zeichnen(this.ebene, radien.mittel, km, 0, 0, l.zb, l.zh);
    this.maskieren(km, this.maskeMittel, maskeAus, l.zb, l.zh);
    k.drawImage(this.mittelEbene, l.zx, l.zy);
    this.maskieren(ke, this.maskeScharf, maskeAus, l.zb, l.zh);
    k.drawImage(this.ebene, l.zx, l.zy);
  }
}
