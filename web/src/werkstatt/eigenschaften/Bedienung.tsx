// Small controls of the inspector: choice buttons that commit at once, and sliders that keep their
// value while dragged and commit once on release (a probe sees every intermediate value).
import { useEffect, useRef, useState, type ReactNode } from "react";

export interface Option<T> {
  wert: T;
  text: string;
  titel?: string;
}

export function Auswahl<T>({ titel, optionen, aktiv, onWahl, gesperrt, testId }: {
  titel?: string; optionen: Option<T>[]; aktiv: T; onWahl: (v: T) => void; gesperrt?: boolean; testId?: string;
}) {
  return (
    <div className="space-y-1" data-testid={testId}>
      {titel && <div className="text-[11px] font-medium text-gray-500">{titel}</div>}
      <div className="flex flex-wrap gap-1">
        {optionen.map((o) => (
          <button
            key={o.text}
            title={o.titel}
            disabled={gesperrt}
            className={`rounded px-2 py-0.5 text-xs disabled:opacity-50 ${o.wert === aktiv ? "bg-gray-900 text-white" : "border border-gray-300 bg-white hover:bg-gray-50"}`}
            onClick={() => o.wert !== aktiv && onWahl(o.wert)}
          >
            {o.text}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface ReglerProps {
  titel: string;
  wert: number;
  min: number;
  max: number;
  schritt: number;
  anzeige: (v: number) => string;
  onFest: (v: number) => void;
  onProbe?: (v: number | null) => void;
  /** Every movement is a change of its own (no local value). */
  jedeBewegung?: boolean;
  gesperrt?: boolean;
  tooltip?: string;
  testId?: string;
}

export function Regler({ titel, wert, min, max, schritt, anzeige, onFest, onProbe, jedeBewegung, gesperrt, tooltip, testId }: ReglerProps) {
  const [lokal, setLokal] = useState(wert);
  const zieht = useRef(false);
  // follows its input whenever it changes, unless it is being dragged
  useEffect(() => {
    if (!zieht.current) setLokal(wert);
  }, [wert]);
  const loslassen = () => {
    if (!zieht.current) return;
    zieht.current = false;
    onProbe?.(null);
    if (Math.abs(lokal - wert) > 1e-9) onFest(lokal);
  };
  return (
    <label className="block space-y-0.5" title={tooltip}>
      <div className="flex text-[11px] text-gray-500">
        <span className="flex-1 font-medium">{titel}</span>
        <span className="tabular text-gray-700">{anzeige(lokal)}</span>
      </div>
      <input
        type="range"
        data-testid={testId}
        className="w-full"
        min={min}
        max={max}
        step={schritt}
        value={lokal}
        disabled={gesperrt}
        onChange={(e) => {
          const v = Number(e.target.value);
          setLokal(v);
          if (jedeBewegung) {
            onFest(v);
            return;
          }
          zieht.current = true;
          onProbe?.(v);
        }}
        onPointerUp={loslassen}
        onKeyUp={loslassen}
        onBlur={() => {
          loslassen();
          onProbe?.(null);
        }}
      />
    </label>
  );
}

export function Hinweis({ children, farbe = "grau" }: { children: ReactNode; farbe?: "grau" | "violett" | "amber" | "gruen" | "rot" }) {
  const f = { grau: "text-gray-500", violett: "text-violet-700", amber: "text-amber-700", gruen: "text-green-700", rot: "text-red-700" }[farbe];
  return <p className={`text-[11px] leading-snug ${f}`}>{children}</p>;
}

export const KLEIN_KNOPF = "rounded border border-gray-300 bg-white px-2 py-0.5 text-xs hover:bg-gray-50 disabled:opacity-50";
/** A small button in its pressed state (its own colours: two background classes would fight). */
export const KLEIN_KNOPF_GEDRUECKT = "rounded border border-gray-900 bg-gray-900 px-2 py-0.5 text-xs text-white disabled:opacity-50";
