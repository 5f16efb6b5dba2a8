// Thumbnails of the source for the timeline and the source strip: a hidden, muted third video
// element seeks through the file and a canvas turns each frame into a small JPEG.
export const BILD_HOEHE = 64;

export function streifenMasse(breite: number, hoehe: number, fensterBreite: number): { bildBreite: number; anzahl: number } {
  const seite = breite > 0 && hoehe > 0 ? breite / hoehe : 16 / 9;
  const bildBreite = Math.max(24, Math.round(BILD_HOEHE * seite));
  const anzahl = Math.min(300, Math.max(4, Math.ceil(((fensterBreite || 1000) * 2) / bildBreite)));
  return { bildBreite, anzahl };
}

export const streifenZeit = (i: number, anzahl: number, dauer: number): number =>
  Math.min(dauer - 0.05, ((i + 0.5) / anzahl) * dauer);

export class Filmstreifen {
  private video: HTMLVideoElement | null = null;
  private aus = false;

  constructor(
    private readonly url: string,
    private readonly dauer: number,
    private readonly melden: (bilder: string[]) => void,
  ) {}

  starten(): void {
    const v = document.createElement("video");
    this.video = v;
    // the media server is another origin than the page: without CORS the canvas is tainted
    v.crossOrigin = "anonymous";
    v.muted = true;
    v.preload = "auto";
    v.playsInline = true;
    v.style.display = "none";
    const bilder: string[] = [];
    let i = 0;
    let anzahl = 0;
    let ctx: CanvasRenderingContext2D | null = null;
    let canvas: HTMLCanvasElement | null = null;
    const weiter = () => {
      if (this.aus) return;
      if (i >= anzahl) return;
      v.currentTime = Math.max(0, streifenZeit(i, anzahl, this.dauer));
    };
    v.addEventListener("loadedmetadata", () => {
      const m = streifenMasse(v.videoWidth, v.videoHeight, window.innerWidth);
      anzahl = m.anzahl;
      canvas = document.createElement("canvas");
      canvas.width = m.bildBreite * 2;
      canvas.height = BILD_HOEHE * 2;
      ctx = canvas.getContext("2d");
      weiter();
    });
    v.addEventListener("seeked", () => {
      if (this.aus || !ctx || !canvas) return;
      try {
        ctx.drawImage(v, 0, 0, canvas.width, canvas.height);
        bilder.push(canvas.toDataURL("image/jpeg", 0.6));
      } catch (e) {
        console.warn("[filmstreifen] Vorschaubild nicht gezeichnet:", e);
        this.melden([...bilder]);
        return; // the list stays as far as it got
      }
      i++;
      if (i % 4 === 0 || i === anzahl) this.melden([...bilder]);
      weiter();
    });
    v.addEventListener("error", () => console.warn("[filmstreifen] Quelle nicht geladen:", v.error?.message ?? v.error?.code));
    v.src = this.url;
  }

  beenden(): void {
    this.aus = true;
    const v = this.video;
    if (!v) return;
    v.removeAttribute("src");
    v.load();
    this.video = null;
  }
}
