// The preview canvas over the player's two videos: whenever a frame is painted (and on seek, pause,
// resize, new cache blocks and every change of its inputs) it draws the frame again with the
// piece's zoom and the depth-masked blur. Hidden while neither blur nor zoom applies; WebGL first,
// Canvas 2D for the component's lifetime once WebGL is missing or fails.
import { useEffect, useRef, useState } from "react";
import type { Fensterspeicher } from "./fensterspeicher";
import { Vorschauzeichner, type Ebene, type VorschauEingaben } from "./vorschauzeichner";
import { Bildrate, standText, StandMelder, type ZeichenStand, type Zoom } from "./vorschaumathe";

export interface ObenVideo {
  video: HTMLVideoElement;
  deckkraft: number;
  zoom: Zoom | null;
}

export interface VorschaubildProps {
  vorne: () => HTMLVideoElement | null;
  videos: readonly (HTMLVideoElement | null)[];
  oben: () => ObenVideo | null;
  fenster: Fensterspeicher | null;
  blende: { an: boolean; staerke: number };
  maskeStufe: string | null;
  zoom: Zoom | null;
  /** The front piece's zoom at a source time: while playing, the zoom of the frame drawn. */
  zoomBei?: (zeit: number) => Zoom | null;
  quelleBreite: number;
  quelleHoehe: number;
  onStand: (text: string | null) => void;
  /** The source time of a frame an element painted with this media time (the engine's delay taken off). */
  bildZeit?: (video: HTMLVideoElement, medienZeit: number) => number;
}

const NEU_ZEICHNEN_MS = 2100;

type RVFC = HTMLVideoElement;
const hatRVFC = (v: HTMLVideoElement) => typeof (v as { requestVideoFrameCallback?: unknown }).requestVideoFrameCallback === "function";

export function Vorschaubild(props: VorschaubildProps) {
  const akt = useRef(props);
  akt.current = props;
  const canvas = useRef<HTMLCanvasElement>(null);
  const [art, setArt] = useState<"gl" | "2d">("gl");
  const zeichnenRef = useRef<() => void>(() => undefined);
  const aktiv = props.blende.an || (!!props.zoom && props.zoom.faktor > 1);
  const [a, b] = props.videos;

  useEffect(() => {
    const c = canvas.current;
    if (!c || !a || !b) return;
    const z = new Vorschauzeichner(c, art);
    if (art === "gl" && !z.gl) {
      setArt("2d");
      return;
    }
    const rate = new Bildrate();
    const melder = new StandMelder((t) => akt.current.onStand(t));
    const medienZeit = new Map<HTMLVideoElement, number>();
    let nachladen: ReturnType<typeof setTimeout> | null = null;
    let weg = false;
    // hidden and cleared once: the frames that follow leave it alone
    let leer = false;

    const zeichnen = () => {
      if (weg) return;
      const p = akt.current;
      const an = p.blende.an || (!!p.zoom && p.zoom.faktor > 1);
      if (!an) {
        if (!leer) z.leeren();
        leer = true;
        melder.pruefen(null, null, performance.now());
        return;
      }
      leer = false;
      const v = p.vorne();
      if (!v || v.readyState < 2) return;
      const par = c.parentElement;
      if (par) z.behaelter(par.clientWidth, par.clientHeight, window.devicePixelRatio || 1);
      if (!z.vorbereiten(p.quelleBreite || v.videoWidth, p.quelleHoehe || v.videoHeight)) return;
      const spielt = !v.paused;
      const zeit = spielt ? (medienZeit.get(v) ?? v.currentTime) : v.currentTime;
      const zoom = spielt && p.zoomBei ? p.zoomBei(zeit) : p.zoom;
      const o = p.oben();
      const oben: Ebene | null =
        o && o.video !== v && o.deckkraft > 0 && o.video.readyState >= 2
          ? { quelle: quelle(o.video), zeit: o.video.paused ? o.video.currentTime : (medienZeit.get(o.video) ?? o.video.currentTime), zoom: o.zoom, deckkraft: Math.min(1, o.deckkraft) }
          : null;
      const e: VorschauEingaben = {
        fenster: p.fenster, blende: p.blende, zoom, quelleBreite: p.quelleBreite || v.videoWidth, quelleHoehe: p.quelleHoehe || v.videoHeight,
      };
      let stand: ZeichenStand;
      try {
        stand = z.zeichnen({ quelle: quelle(v), zeit, zoom, deckkraft: 1 }, e, oben);
      } catch (fehler) {
        console.warn("[vorschau] Zeichnen gescheitert:", fehler);
        z.leeren();
        return;
      }
      if (stand === "neu" && z.gl?.kaputt) {
        weg = true;
        setArt("2d");
        return;
      }
      const jetzt = performance.now();
      melder.pruefen(standText(stand, { staerke: p.blende.staerke, maskeStufe: p.maskeStufe, faktor: p.zoom?.faktor }), spielt ? rate.rate(jetzt) : null, jetzt);
      if (stand === "laedt" && !spielt && nachladen === null)
        nachladen = setTimeout(() => {
          nachladen = null;
          zeichnen();
        }, NEU_ZEICHNEN_MS);
    };
    zeichnenRef.current = zeichnen;

    // painted frames of both videos: the front one counts toward the rate
    const rueckrufe = new Map<RVFC, number>();
    const anmelden = (vid: RVFC) => {
      if (!hatRVFC(vid)) return;
      const h = vid.requestVideoFrameCallback((_j, meta) => {
        medienZeit.set(vid, akt.current.bildZeit?.(vid, meta.mediaTime) ?? meta.mediaTime);
        if (vid === akt.current.vorne() && !vid.paused) rate.merken(performance.now());
        zeichnen();
        if (!weg) anmelden(vid);
      });
      rueckrufe.set(vid, h);
    };
    const ohneRVFC: (() => void)[] = [];
    for (const vid of [a, b] as RVFC[]) {
      if (hatRVFC(vid)) anmelden(vid);
      else {
        const f = () => zeichnen();
        vid.addEventListener("timeupdate", f);
        ohneRVFC.push(() => vid.removeEventListener("timeupdate", f));
      }
    }
    const ereignisse: [HTMLVideoElement, string, () => void][] = [];
    for (const vid of [a, b]) {
      const gesucht = () => {
        medienZeit.delete(vid);
        zeichnen();
      };
      ereignisse.push([vid, "seeked", gesucht], [vid, "loadeddata", zeichnen], [vid, "pause", zeichnen]);
    }
    for (const [vid, n, f] of ereignisse) vid.addEventListener(n, f);
    // a lost WebGL context reports "neu" at once; once the renderer has rebuilt it (its own listener
    // runs first), the frame is drawn again, also while paused
    const kontext = () => zeichnen();
    c.addEventListener("webglcontextlost", kontext);
    c.addEventListener("webglcontextrestored", kontext);
    const beobachter = new ResizeObserver(() => zeichnen());
    if (c.parentElement) beobachter.observe(c.parentElement);
    zeichnen();
    return () => {
      weg = true;
      for (const [vid, h] of rueckrufe) vid.cancelVideoFrameCallback(h);
      ohneRVFC.forEach((f) => f());
      for (const [vid, n, f] of ereignisse) vid.removeEventListener(n, f);
      c.removeEventListener("webglcontextlost", kontext);
      c.removeEventListener("webglcontextrestored", kontext);
      beobachter.disconnect();
      if (nachladen !== null) clearTimeout(nachladen);
      z.freigeben();
      zeichnenRef.current = () => undefined;
      akt.current.onStand(null);
    };
  }, [a, b, art]);

  // new blocks in the cache
  useEffect(() => props.fenster?.beobachten(() => zeichnenRef.current()), [props.fenster]);
  // any change of blur, strength, zoom, cache or source size
  const zoomSchluessel = props.zoom ? `${props.zoom.faktor}|${props.zoom.x}|${props.zoom.y}` : "";
  useEffect(() => zeichnenRef.current(), [props.blende.an, props.blende.staerke, zoomSchluessel, props.fenster, props.quelleBreite, props.quelleHoehe, props.maskeStufe]);

  return (
    <canvas
      key={art}
      ref={canvas}
      data-testid="vorschau-canvas"
      data-art={art}
      className="pointer-events-none absolute inset-0 h-full w-full"
      style={{ display: aktiv ? "block" : "none" }}
    />
  );
}

function quelle(v: HTMLVideoElement) {
  return { bild: v, breite: v.videoWidth, hoehe: v.videoHeight, istVideo: true };
}
