// The source-wide background panel ("Hintergrund weich" of the clip): the defaults every piece
// without its own setting uses, the state of the source's depth track, and — with the blur on — the
// doubts and the range-and-doubt panel for all of the clip's source ranges.
import type { ReactNode } from "react";
import type { Staerkewahl } from "../model/typen";
import { BereichPanel, type NacharbeitAktionen } from "./BereichPanel";
import { spurZeile, stoppText, zweifelZeileQuelle, type Abweichung } from "./panelLogik";
import type { Nacharbeit, SpurQuelleStand } from "./typen";

export interface BlendePanelProps {
  blende: Staerkewahl;
  onBlende: (w: Staerkewahl) => void;
  /** The strength slider while dragged (null on release); the preview follows it at once. */
  onBlendeProbe: (staerke: number | null) => void;
  regler: (p: { wert: number; onFest: (v: number) => void; onProbe: (v: number | null) => void }) => ReactNode;
  auswahl: (p: { an: boolean; onWahl: (an: boolean) => void }) => ReactNode;
  schaerfeBlock: ReactNode;
  maskeBlock: ReactNode;
  spur: SpurQuelleStand | null;
  spurHinweis: string | null;
  stuecke: readonly { von: number; bis: number }[];
  abweichendeListe: (Abweichung & { onZeigen: () => void })[];
  eigeneAn: boolean;
  gesperrt: boolean;
  nacharbeit: (Nacharbeit & NacharbeitAktionen) | null;
}

const INFO =
  "Der Standard gehört zum Video: er gilt in diesem Clip und in jedem anderen daraus. Ein Stück kann in seiner Zeile „Hintergrund weich“ abweichen. Der Player zeigt die Blende als Näherung, der Clip rechnet in ffmpeg.";

export function BlendePanel(p: BlendePanelProps) {
  const blendeIrgendwo = p.blende.an || p.eigeneAn;
  const stopp = stoppText(p.spur);
  const zeile = blendeIrgendwo && p.spur ? zweifelZeileQuelle(p.spur, p.stuecke) : null;
  return (
    <div className="space-y-3" data-testid="blende-standard">
      {p.auswahl({ an: p.blende.an, onWahl: (an) => p.onBlende({ an, staerke: p.blende.staerke }) })}
      {p.blende.an &&
        p.regler({ wert: p.blende.staerke, onFest: (v) => p.onBlende({ an: true, staerke: v }), onProbe: p.onBlendeProbe })}
      <div className="flex items-center gap-1 text-[11px] text-gray-600">
        Gilt für jedes Stück ohne eigene Einstellung
        <span title={INFO} className="inline-flex h-4 w-4 items-center justify-center rounded-full border border-gray-400 text-[10px]">
          i
        </span>
      </div>
      {p.abweichendeListe.map((a) => (
        <div key={a.wahl.id} className="flex gap-2 text-[11px] text-violet-700">
          <span className="flex-1">{`Eigen: ${a.name} (${a.werte})`}</span>
          <button className="underline" onClick={a.onZeigen}>
            zeigen ›
          </button>
        </div>
      ))}
      {p.schaerfeBlock}
      {blendeIrgendwo && p.maskeBlock}
      <div data-testid="spur-zeile" className="text-[11px] text-gray-600">
        {spurZeile(p.spur, p.spurHinweis)}
      </div>
      {stopp && (
        <div
          className="rounded bg-red-50 px-2 py-1 text-[11px] text-red-700"
          title="Die Rechnung der Schärfe-Spur ist stehen geblieben. Fertige Blöcke bleiben; die Werkstatt neu öffnen startet sie wieder."
        >
          {stopp}
        </div>
      )}
      {zeile && (
        <div
          data-testid="spur-zweifel-zeile"
          className={`text-[11px] ${zeile.orange ? "text-orange-600" : "text-gray-600"}`}
          title={zeile.orange ? "Die Stellen stehen orange an den Stücken und in der Blende-Zeile der Quelle — dort weggeschnitten (S, dann ⌫), bleibt das Paar scharf." : undefined}
        >
          {zeile.text}
        </div>
      )}
      {blendeIrgendwo && p.spur && p.nacharbeit && (
        <BereichPanel stand={p.spur} stuecke={p.stuecke} gesperrt={p.gesperrt} einzeln={false} nacharbeit={p.nacharbeit} {...p.nacharbeit} />
      )}
    </div>
  );
}
