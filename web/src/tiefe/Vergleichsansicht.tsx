// The sharpening comparison over the player: a still before and after sharpening the pair, split at
// a vertical line the user drags (left the original, right the sharpened picture).
import { useRef, useState } from "react";
import { staerkeText } from "../model/texte";

export interface Standbild {
  original: string;
  scharf: string;
  breite: number;
  hoehe: number;
  kasten: [number, number, number, number] | null;
  millisekunden: number;
}

export interface VergleichsansichtProps {
  zeit: number;
  staerke: number;
  rechnet: boolean;
  bild: { daten: Standbild; staerke: number; zeit: number } | null;
  fehler: string | null;
  zeitText: (t: number) => string;
  onSchliessen: () => void;
}

const komma1 = (v: number) => v.toFixed(1).replace(".", ",");

export function vergleichFuss(zeit: string, bild: VergleichsansichtProps["bild"], rechnet: boolean): string {
  let t = `Standbild bei ${zeit} · Linie ziehen · beim Abspielen läuft das Original`;
  if (bild && !rechnet) t += ` · gerechnet in ${komma1(bild.daten.millisekunden / 1000)} s`;
  return t;
}

export function Vergleichsansicht(p: VergleichsansichtProps) {
  const [linie, setLinie] = useState(0.5);
  const flaeche = useRef<HTMLDivElement>(null);
  const d = p.bild?.daten ?? null;
  const ziehen = (e: React.PointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const setzen = (x: number) => {
      const r = flaeche.current?.getBoundingClientRect();
      if (r && r.width > 0) setLinie(Math.min(1, Math.max(0, (x - r.left) / r.width)));
    };
    setzen(e.clientX);
    const bewegen = (m: PointerEvent) => setzen(m.clientX);
    const los = () => {
      window.removeEventListener("pointermove", bewegen);
      window.removeEventListener("pointerup", los);
    };
    window.addEventListener("pointermove", bewegen);
    window.addEventListener("pointerup", los);
  };
  return (
    <div data-testid="vergleich" className="absolute inset-0 z-10 flex flex-col bg-black">
      <div className="relative min-h-0 flex-1" onPointerDown={ziehen}>
        {d && (
          <div ref={flaeche} className={`absolute inset-0 ${p.rechnet ? "opacity-50" : ""}`}>
            <img src={d.original} alt="Original" className="absolute inset-0 h-full w-full object-contain" />
            <img src={d.scharf} alt="Nachgeschärft" className="absolute inset-0 h-full w-full object-contain"
              style={{ clipPath: `inset(0 0 0 ${linie * 100}%)` }} />
            <div className="absolute inset-y-0 w-0.5 bg-white" style={{ left: `${linie * 100}%` }} />
            <span className="absolute left-2 top-2 rounded bg-black/60 px-2 py-0.5 text-xs text-white">Original</span>
            <span className="absolute right-2 top-2 rounded bg-black/60 px-2 py-0.5 text-xs text-white">
              Nachgeschärft {staerkeText(p.bild!.staerke)}
            </span>
          </div>
        )}
        {!d && <div ref={flaeche} className="absolute inset-0" />}
        {p.rechnet && (
          <div className="absolute left-1/2 top-1/2 -translate-x-1/2 -translate-y-1/2 rounded bg-black/70 px-3 py-2 text-sm text-white">
            Vergleich wird gerechnet …{!d && " Beim ersten Mal lädt das Modell, das dauert einige Sekunden."}
          </div>
        )}
        {p.fehler && (
          <div className="absolute bottom-2 left-1/2 -translate-x-1/2 rounded bg-red-50 px-3 py-1 text-sm text-red-700">
            Vergleich nicht gerechnet: {p.fehler}
          </div>
        )}
        {d && !p.rechnet && d.kasten === null && (
          <div className="absolute bottom-2 left-1/2 -translate-x-1/2 rounded bg-black/70 px-3 py-1 text-sm text-white">
            Keine Person gefunden — hier wird nichts nachgeschärft.
          </div>
        )}
      </div>
      <div className="flex items-center gap-3 px-3 py-1.5 text-xs text-white/80">
        <span className="flex-1">{vergleichFuss(p.zeitText(p.zeit), p.bild, p.rechnet)}</span>
        <button className="rounded bg-white/20 px-2 py-1 text-white" title="Vergleich schließen (Abspielen schließt ihn auch)" onClick={p.onSchliessen}>
          Schließen
        </button>
      </div>
    </div>
  );
}
