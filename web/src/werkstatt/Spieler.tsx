// The player: two stacked video elements on the source, driven by `Spielfuehrung`, with the
// loading bar, the error text, the source and sharpening badges and a rendered clip over the player.
import { useEffect, useRef, useState } from "react";
import { groesseText } from "../mediathek/lokal";
import { Filmstreifen } from "./filmstreifen";
import { Spielfuehrung, type SpielVideo } from "./spielfuehrung";
import type { TeilProps } from "./teile/TeilProps";
import { Vorschaubild, type ObenVideo } from "../tiefe/Vorschaubild";
import { Vergleichsansicht, type Standbild } from "../tiefe/Vergleichsansicht";
import { zehntelText } from "../model";
import { frageText } from "../tiefe/nacharbeit";
import { frageSichtbar, nacharbeitBindung } from "./nacharbeit";
import { aktuellerTeil, scharfMarke, teilBlende, teilMaske, teilZoom } from "./vorschauEingaben";

const SCHARF_TITEL =
  "Paar nachschärfen: der Player zeigt das Original, nachgeschärft wird beim „Clip erzeugen“. Vorher-nachher: „Vergleich“ in Hintergrund weich.";

export function Spieler({ s, z }: TeilProps) {
  const a = useRef<HTMLVideoElement>(null);
  const b = useRef<HTMLVideoElement>(null);
  const url = z.quelle.art === "bereit" ? z.quelle.url : null;
  const [fuehrung, setFuehrung] = useState<Spielfuehrung | null>(null);
  const [vorschauStand, setVorschauStand] = useState<string | null>(null);

  useEffect(() => {
    if (!url || !a.current || !b.current) return;
    const f = new Spielfuehrung(s, [a.current as unknown as SpielVideo, b.current as unknown as SpielVideo]);
    s.spielerSetzen(f);
    setFuehrung(f);
    return () => {
      s.spielerSetzen(null);
      setFuehrung(null);
      f.beenden();
    };
  }, [s, url]);

  const dauer = z.dauer;
  useEffect(() => {
    if (!url || !(dauer > 0)) return;
    const f = new Filmstreifen(url, dauer, (bilder) => s.spielerMelden({ filmstreifen: bilder }));
    f.starten();
    return () => f.beenden();
  }, [s, url, dauer]);

  const frage = frageSichtbar(z);
  const quellAnsicht = z.ansicht === "quelle" && z.projekt !== null && !frage;
  const i = aktuellerTeil(z);
  const teil = i === null ? null : (z.projekt?.folge[i] ?? null);
  const blende = teilBlende(z, teil);
  const scharf = scharfMarke(z, teil);
  const q = z.quelle.art === "bereit" ? z.quelle : null;
  const vorne = () => (fuehrung ? (fuehrung.vorne as unknown as HTMLVideoElement) : a.current);
  const oben = (): ObenVideo | null => {
    if (!fuehrung) return null;
    const sicht = fuehrung.spieler.sicht();
    if (!sicht.oben) return null;
    const video = sicht.oben as unknown as HTMLVideoElement;
    return { video, deckkraft: sicht.deckkraft, zoom: teilZoom(s.zustand, sicht.obenIndex, video.currentTime) };
  };
  return (
    <div
      data-testid="spieler"
      className={`relative flex min-h-0 flex-1 items-center justify-center bg-black ${quellAnsicht ? "ring-4 ring-inset ring-amber-400" : ""}`}
    >
      {url && (
        <div className="absolute inset-0 isolate" onPointerDown={(e) => zentrumZiehen(e, s, a.current)}>
          <video ref={a} data-testid="video-a" src={url} crossOrigin="anonymous" playsInline preload="auto" className="absolute inset-0 h-full w-full object-contain" />
          <video ref={b} data-testid="video-b" src={url} crossOrigin="anonymous" playsInline preload="auto" className="absolute inset-0 h-full w-full object-contain" />
          <Vorschaubild
            vorne={vorne}
            videos={fuehrung ? [a.current, b.current] : []}
            oben={oben}
            fenster={z.schaerfeSpur.fenster}
            blende={blende}
            maskeStufe={blende.an ? teilMaske(z, teil) : null}
            zoom={teilZoom(z, i, z.kopf)}
            zoomBei={(t) => teilZoom(s.zustand, aktuellerTeil(s.zustand), t)}
            quelleBreite={q?.breite ?? 0}
            quelleHoehe={q?.hoehe ?? 0}
            onStand={setVorschauStand}
            bildZeit={(v, t) => (fuehrung ? fuehrung.bildZeit(v as unknown as SpielVideo, t) : t)}
          />
        </div>
      )}
      {vorschauStand && !z.vorschauClip && (
        <span data-testid="vorschau-stand" className="pointer-events-none absolute bottom-2 left-3 rounded bg-black/60 px-2 py-0.5 text-[11px] text-white">
          {vorschauStand}
        </span>
      )}
      {frage && (
        <div data-testid="fokus-frage" className="pointer-events-none absolute left-1/2 top-3 -translate-x-1/2 rounded bg-blue-600 px-3 py-1 text-sm text-white shadow">
          {frageText(z.nacharbeit.ergebnisse.some((e) => e.von_bild === z.nacharbeit.bereich?.von_bild && e.bis_bild === z.nacharbeit.bereich?.bis_bild))}
        </div>
      )}
      {z.quelle.art === "laedt" && <Laden geladen={z.quelle.geladen} gesamt={z.quelle.gesamt} />}
      {z.quelle.art === "fehler" && (
        <div data-testid="quelle-fehler" className="max-w-md rounded-md bg-red-50 px-4 py-3 text-sm text-red-700">
          {z.quelle.text}
        </div>
      )}
      {quellAnsicht && (
        <span className="pointer-events-none absolute left-3 top-3 rounded bg-amber-400 px-2 py-0.5 text-xs font-semibold text-black">
          Quelle
        </span>
      )}
      {scharf && (
        <span data-testid="scharf-marke" title={SCHARF_TITEL} className="absolute right-3 top-3 rounded bg-sky-500 px-2 py-0.5 text-xs font-semibold text-white">
          {scharf}
        </span>
      )}
      {z.vergleich && !z.vorschauClip && (
        <Vergleichsansicht
          zeit={z.vergleich.zeit}
          staerke={z.vergleich.staerke}
          rechnet={z.vergleich.rechnet}
          bild={z.vergleich.bild as { daten: Standbild; staerke: number; zeit: number } | null}
          fehler={z.vergleich.fehler}
          zeitText={zehntelText}
          onSchliessen={() => s.vergleichSetzen(null)}
        />
      )}
      {z.vorschauClip && (
        <div className="absolute inset-0 z-10 flex flex-col bg-black">
          <div className="flex items-center gap-3 px-3 py-2 text-sm text-white">
            <span className="flex-1 truncate">{z.vorschauClip.titel}</span>
            <button className="rounded bg-white/20 px-2 py-1" onClick={() => s.vorschauClipSetzen(null)}>
              Zurück zur Quelle
            </button>
          </div>
          <VorschauClip clip={z.vorschauClip} />
        </div>
      )}
    </div>
  );
}

// A rendered clip over the player: every new showing (after a render, "Clip im Player ansehen")
// plays it from its start, also when the same clip was shown before.
function VorschauClip({ clip }: { clip: { url: string; titel: string } }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    if (v.currentTime > 0) v.currentTime = 0;
    const r = v.play();
    if (r) r.catch(() => undefined);
  }, [clip]);
  return <video ref={ref} data-testid="vorschau-clip" src={clip.url} controls autoPlay className="min-h-0 flex-1" />;
}

// A press on the picture: without movement it toggles playback; moved by 3 px or more it drags the
// view centre of the current piece's camera (when it has a zoom at the playhead).
function zentrumZiehen(e: React.PointerEvent, s: TeilProps["s"], video: HTMLVideoElement | null): void {
  if (e.button !== 0) return;
  if (frageSichtbar(s.zustand)) {
    // the focus question: a click into the picture shows where the pair is
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    if (video) nacharbeitBindung(s).klick(e.clientX - r.left, e.clientY - r.top, { breite: r.width, hoehe: r.height, videoBreite: video.videoWidth, videoHoehe: video.videoHeight });
    return;
  }
  const start = { x: e.clientX, y: e.clientY };
  const flaeche = bildFlaeche(video);
  let zug: ReturnType<TeilProps["s"]["zentrumBeginnen"]> | undefined;
  const bewegen = (m: PointerEvent) => {
    const dx = m.clientX - start.x;
    const dy = m.clientY - start.y;
    if (zug === undefined) {
      if (Math.hypot(dx, dy) < 3) return;
      zug = s.zentrumBeginnen();
    }
    if (zug) s.zentrumBewegen(zug, dx, dy, flaeche.breite, flaeche.hoehe);
  };
  const los = () => {
    window.removeEventListener("pointermove", bewegen);
    window.removeEventListener("pointerup", los);
    if (zug === undefined) s.abspielenPause();
    else if (zug) s.zentrumEnde();
  };
  window.addEventListener("pointermove", bewegen);
  window.addEventListener("pointerup", los);
}

// The picture's size inside the element (the video is letterboxed to keep its aspect).
function bildFlaeche(v: HTMLVideoElement | null): { breite: number; hoehe: number } {
  if (!v) return { breite: 0, hoehe: 0 };
  const b = v.clientWidth;
  const h = v.clientHeight;
  if (!v.videoWidth || !v.videoHeight || !b || !h) return { breite: b, hoehe: h };
  const seite = v.videoWidth / v.videoHeight;
  return b / h > seite ? { breite: h * seite, hoehe: h } : { breite: b, hoehe: b / seite };
}

function Laden({ geladen, gesamt }: { geladen: number; gesamt: number | null }) {
  const anteil = gesamt ? Math.min(1, geladen / gesamt) : 0.15;
  return (
    <div data-testid="quelle-laedt" className="w-72 text-center text-sm text-white">
      <div>Quelle wird geladen …</div>
      <div className="mt-2 h-1.5 overflow-hidden rounded bg-white/20">
        <div className="h-full bg-white" style={{ width: `${Math.round(anteil * 100)}%` }} />
      </div>
      <div className="mt-1 text-xs text-white/70 tabular">
        {groesseText(geladen)}
        {gesamt ? ` von ${groesseText(gesamt)}` : ""}
      </div>
    </div>
  );
}
