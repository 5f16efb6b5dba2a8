// The ruler (clip time, ticks, cut dots with their beat verdict) and the beat row of the timeline.
import type { PointerEvent as ReactPointerEvent } from "react";
import type { Kante } from "../model/auftrag";
import { minSek } from "../model/texte";
import { linealTicks } from "./achse";
import { kantenPunktTitel, URTEIL_FARBE } from "./beschriftung";
import { prozentVon } from "./Stuecke";

const HINTER_ENDE = "repeating-linear-gradient(135deg, rgba(0,0,0,0.07) 0 6px, transparent 6px 12px)";

export function HinterEnde({ L, spanne }: { L: number; spanne: number }) {
  return (
    <div
      className="pointer-events-none absolute top-0 bottom-0 right-0 border-l-2 border-gray-400"
      style={{ left: prozentVon(L, spanne), background: HINTER_ENDE }}
    />
  );
}

export function Lineal({
  spanne, zoom, hoehe, kanten, L, onDruck,
}: { spanne: number; zoom: number; hoehe: number; kanten: readonly Kante[]; L: number; onDruck: (e: ReactPointerEvent) => void }) {
  const ticks = linealTicks(spanne, zoom);
  return (
    <div data-zeile="lineal" onPointerDown={onDruck} className="relative cursor-pointer border-b border-gray-200 bg-gray-50" style={{ height: hoehe }}>
      <HinterEnde L={L} spanne={spanne} />
      {ticks.map((t) => (
        <div key={t.t} className="pointer-events-none absolute bottom-0" style={{ left: prozentVon(t.t, spanne) }}>
          <div className="w-px bg-gray-400" style={{ height: t.gross ? 8 : 4 }} />
          {t.gross && <span className="absolute bottom-[8px] left-[2px] text-[9px] leading-none text-gray-500 tabular">{minSek(t.t)}</span>}
        </div>
      ))}
      {kanten.map((k) => (
        <div
          key={k.index}
          data-testid="zl-kantenpunkt"
          title={kantenPunktTitel(k.imTakt)}
          className="absolute bottom-[-3px] z-[2] h-[6px] w-[6px] -translate-x-1/2 rounded-full"
          style={{ left: prozentVon(k.t, spanne), background: URTEIL_FARBE(k.imTakt) }}
        />
      ))}
    </div>
  );
}

export function TaktReihe({
  spanne, hoehe, takt, fehler = null, L, onDruck,
}: {
  spanne: number; hoehe: number; takt: { schlaege: number[]; eins: number[] } | null; fehler?: string | null; L: number;
  onDruck: (e: ReactPointerEvent) => void;
}) {
  return (
    <div
      data-zeile="takt"
      onPointerDown={onDruck}
      title="Takt des Paares im Clip — Schnitte auf einem Strich bleiben im Takt; die langen Striche sind die „Eins“"
      className="relative cursor-pointer border-b border-gray-200"
      style={{ height: hoehe }}
    >
      <HinterEnde L={L} spanne={spanne} />
      {!takt && <div className="pointer-events-none absolute inset-0 flex items-center px-2 text-[10px] text-gray-400">{fehler ?? "Takt wird gemessen …"}</div>}
      {takt?.schlaege.map((t, k) => (
        <div key={"s" + k} className="pointer-events-none absolute bottom-0 h-[7px] w-px bg-violet-400" style={{ left: prozentVon(t, spanne) }} />
      ))}
      {takt?.eins.map((t, k) => (
        <div key={"e" + k} className="pointer-events-none absolute top-0 bottom-0 w-[2px] bg-violet-800" style={{ left: prozentVon(t, spanne) }} />
      ))}
    </div>
  );
}


