// The timeline's toolbar: clip length, split, duplicate, delete, focus, zoom, row height and the
// toggle for the enlarged lower area.
import type { Wahl } from "../model/typen";
import { sekundenText } from "../model/texte";
import { HOEHE_MAX, HOEHE_MIN, ZOOM_MAX, ZOOM_MIN } from "./achse";
import { KOPIE_HINWEIS, TASTE_FREI } from "./beschriftung";

const KNOPF = "rounded border border-gray-300 bg-white px-2 py-[2px] text-[12px] hover:bg-gray-50 disabled:cursor-default disabled:opacity-40 disabled:hover:bg-white";

export function Werkzeuge(p: {
  L: number; gewaehlt: Wahl | null; gesperrt: boolean; zoom: number; h: number; gross?: boolean; onGross?: () => void;
  onTeilen: () => void; onDoppeln: () => void; onLoeschen: () => void; onFokusWahl: () => void; onAlles: () => void;
  onZoom: (z: number) => void; onH: (h: number) => void;
}) {
  return (
    <div data-testid="zl-werkzeuge" className="flex h-8 shrink-0 items-center gap-2 border-b border-gray-200 bg-gray-50 px-2 text-[12px]">
      <span
        className="font-semibold text-gray-700"
        title={`Stück ziehen = verschieben, auch in eine andere Spur · ${KOPIE_HINWEIS} · Rand = kürzen/verlängern · rastet auf den Schlag, ${TASTE_FREI} = frei — alle Tasten unter ?`}
      >
        Spuren
      </span>
      <span className="text-gray-500 tabular">Clip {sekundenText(p.L)}</span>
      <button className={KNOPF} disabled={p.gesperrt} onClick={p.onTeilen}
        title="Am Abspielkopf teilen — das gewählte Stück, wenn der Kopf darin steht, sonst das oberste dort (S)">
        ✂ Teilen (S)
      </button>
      <button className={KNOPF} disabled={p.gesperrt || !p.gewaehlt || p.gewaehlt.art === "musik"} onClick={p.onDoppeln}
        title="Eine Kopie des gewählten Stücks direkt dahinter">
        Doppeln
      </button>
      <button className={KNOPF} disabled={p.gesperrt || !p.gewaehlt} onClick={p.onLoeschen}
        title={`Das Gewählte löschen (⌫, ${TASTE_FREI}+Z holt es zurück)`}>
        Löschen ⌫
      </button>
      <button className={KNOPF} disabled={!p.gewaehlt} onClick={p.onFokusWahl} title="Auf das gewählte Stück zoomen (F)">
        ⊙ Gewähltes
      </button>
      <button className={KNOPF} onClick={p.onAlles} title="Den ganzen Clip zeigen (⇧F)">
        ↔ Alles
      </button>
      <span className="flex-1" />
      <label className="flex items-center gap-1 text-gray-600" title="Zeitleiste breiter ziehen — dann waagrecht rollen">
        Zoom
        <input type="range" min={ZOOM_MIN} max={ZOOM_MAX} step={0.5} value={p.zoom} onChange={(e) => p.onZoom(Number(e.target.value))} className="w-24" />
      </label>
      <label className="flex items-center gap-1 text-gray-600" title="Spuren höher — größere Bilder in den Stücken">
        Höhe
        <input type="range" min={HOEHE_MIN} max={HOEHE_MAX} step={0.25} value={p.h} onChange={(e) => p.onH(Number(e.target.value))} className="w-16" />
      </label>
      {p.onGross && (
        <button
          className={KNOPF}
          onClick={p.onGross}
          title={p.gross ? "Zeitleiste wieder normal groß" : "Zeitleiste groß — mehr Platz zum Schneiden (die Trennlinie darüber lässt sich auch ziehen)"}
        >
          ⤢
        </button>
      )}
    </div>
  );
}
