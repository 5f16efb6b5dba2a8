// One tab per mark of the source: open, rename (double click or menu), align, delete after the
// native question, and "+" for a new mark. The workshop owns the marks and does the changes.
import { useEffect, useRef, useState } from "react";
import { bruecke } from "../bruecke";
import type { Markierung } from "../zugang/plattform";

export interface ClipReiterProps {
  marks: Markierung[]; // in tab order
  offenId: string | null;
  abweichend: boolean; // the open mark deviates from its project
  gesperrt: boolean;
  neuTitel: string;
  neuGesperrt?: boolean;
  onOeffnen: (id: string) => void;
  onUmbenennen: (id: string, titel: string) => void;
  onLoeschen: (id: string) => void;
  onAngleichen: () => void;
  onNeu: () => void;
}

export const reiterLabel = (m: Markierung, n: number): string => m.title?.trim() || `Clip ${n}`;

export function loeschFrage(m: Markierung, n: number): string {
  let s = `„${reiterLabel(m, n)}" löschen? Die Markierung und ihr Projekt (Spuren, Musik, Effekte) sind dann weg.`;
  if (m.clip_media_id) s += " Der fertige Clip in der Mediathek bleibt.";
  return s;
}

/** The title a finished rename hands over, or none when nothing changed. */
export function umbenennenErgebnis(m: Markierung, text: string): string | null {
  const neu = text.trim();
  return neu === (m.title ?? "") ? null : neu;
}

function Umbenennen({ mark, n, onEnde }: { mark: Markierung; n: number; onEnde: (text: string | null) => void }) {
  const fertig = useRef(false);
  const feld = useRef<HTMLInputElement>(null);
  useEffect(() => feld.current?.select(), []);
  const ende = (text: string | null) => {
    if (fertig.current) return;
    fertig.current = true;
    onEnde(text);
  };
  return (
    <input
      ref={feld}
      autoFocus
      data-testid="reiter-umbenennen"
      defaultValue={mark.title ?? ""}
      placeholder={`Clip ${n}`}
      style={{ width: 176 }}
      className="h-7 rounded border border-blue-400 px-1 text-xs"
      onBlur={(e) => ende(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") ende(e.currentTarget.value);
        if (e.key === "Escape") {
          e.stopPropagation();
          e.nativeEvent.stopImmediatePropagation();
          ende(null);
        }
      }}
    />
  );
}

export function ClipReiter(p: ClipReiterProps) {
  const [umbenennen, setUmbenennen] = useState<string | null>(null);
  const [menue, setMenue] = useState<{ id: string; x: number; y: number } | null>(null);
  useEffect(() => {
    if (!menue) return;
    const zu = (e: MouseEvent) => {
      if (!(e.target instanceof Element && e.target.closest("[data-reiter-menue]"))) setMenue(null);
    };
    document.addEventListener("mousedown", zu);
    return () => document.removeEventListener("mousedown", zu);
  }, [menue]);

  const loeschen = async (m: Markierung, n: number) => {
    const antwort = await bruecke().dialogMessage(loeschFrage(m, n), {
      title: "Clip löschen", kind: "warning", buttons: { ok: "Löschen", cancel: "Behalten" },
    });
    if (antwort === "Löschen") p.onLoeschen(m.id);
  };

  return (
    <nav className="flex items-center gap-1 overflow-x-auto" data-testid="clip-reiter">
      {p.marks.map((m, i) => {
        const n = i + 1;
        const offen = m.id === p.offenId;
        if (umbenennen === m.id) {
          return (
            <Umbenennen key={m.id} mark={m} n={n} onEnde={(text) => {
              setUmbenennen(null);
              const neu = text === null ? null : umbenennenErgebnis(m, text);
              if (neu !== null) p.onUmbenennen(m.id, neu);
            }} />
          );
        }
        const punkt = offen && p.abweichend ? "amber" : m.clip_media_id ? "gruen" : null;
        return (
          <button
            key={m.id}
            data-testid="reiter"
            disabled={p.gesperrt && !offen}
            title={`${reiterLabel(m, n)} — Doppelklick: umbenennen · Rechtsklick: mehr`}
            className={`flex h-7 shrink-0 items-center gap-1 rounded-md px-2 text-xs ${offen ? "bg-white font-semibold shadow-sm" : "text-gray-600 hover:bg-white/60"} disabled:opacity-50`}
            onClick={() => !offen && p.onOeffnen(m.id)}
            onDoubleClick={() => setUmbenennen(m.id)}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenue({ id: m.id, x: e.clientX, y: e.clientY });
            }}
          >
            <span className="text-gray-400 tabular">{n}</span>
            <span className="max-w-[12rem] truncate">{reiterLabel(m, n)}</span>
            {punkt && (
              <span
                className={`h-2 w-2 rounded-full ${punkt === "amber" ? "bg-amber-500" : "bg-green-500"}`}
                title={punkt === "amber" ? "Die Markierung in Tarvelo weicht ab — Rechtsklick: angleichen" : "Liegt als fertiger Clip in der Mediathek"}
              />
            )}
          </button>
        );
      })}
      <button className="h-7 w-7 shrink-0 rounded-md text-gray-600 hover:bg-white/60 disabled:opacity-50" data-testid="neuer-clip" disabled={p.neuGesperrt ?? p.gesperrt} title={p.neuTitel} onClick={p.onNeu}>
        +
      </button>
      {menue && (() => {
        const i = p.marks.findIndex((m) => m.id === menue.id);
        if (i < 0) return null;
        const m = p.marks[i];
        const eintrag = "block w-full px-3 py-1 text-left text-xs hover:bg-gray-100 disabled:opacity-50";
        return (
          <div data-reiter-menue="" className="fixed z-50 min-w-40 rounded-md border border-gray-200 bg-white py-1 shadow-lg" style={{ left: menue.x, top: menue.y }}>
            <button className={eintrag} onClick={() => { setMenue(null); setUmbenennen(m.id); }}>Umbenennen</button>
            {m.id === p.offenId && p.abweichend && (
              <button className={eintrag} onClick={() => { setMenue(null); p.onAngleichen(); }}>Markierung angleichen</button>
            )}
            <button className={`${eintrag} text-red-600`} disabled={p.gesperrt} onClick={() => { setMenue(null); void loeschen(m, i + 1); }}>
              Löschen …
            </button>
          </div>
        );
      })()}
    </nav>
  );
}
