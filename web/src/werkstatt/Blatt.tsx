// A modal sheet over the workshop (export sheet, key card). While open, a key press without ⌘ or
// Ctrl never reaches the workshop's own key handling; Escape closes it, and so does the sheet's
// closing key unless the focus is in a field. Closed, it is only hidden: its content stays alive,
// so a running render or upload goes on and the sheet keeps its state.
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { inTextfeld } from "../shell/textfeld";

let offeneBlaetter = 0;
/** True while a sheet holds the keyboard (the workshop's key handler asks before it acts). */
export const blattHaeltTasten = (): boolean => offeneBlaetter > 0;


export interface BlattProps {
  offen: boolean;
  titel: string;
  breite?: string;
  schliessTaste?: string;
  onSchliessen: () => void;
  children: ReactNode;
  testId?: string;
}

export function Blatt({ offen, titel, breite = "36rem", schliessTaste, onSchliessen, children, testId }: BlattProps) {
  const schliessen = useRef(onSchliessen);
  schliessen.current = onSchliessen;
  useEffect(() => {
    if (!offen) return;
    offeneBlaetter++;
    // On the document, after the page's own handlers inside the sheet ran, before the window's.
    const taste = (e: KeyboardEvent) => {
      if (e.metaKey || e.ctrlKey) return;
      e.stopPropagation();
      if (e.key === "Escape" || (schliessTaste && e.key === schliessTaste && !inTextfeld(e.target))) {
        e.preventDefault();
        schliessen.current();
      }
    };
    document.addEventListener("keydown", taste);
    return () => {
      offeneBlaetter--;
      document.removeEventListener("keydown", taste);
    };
  }, [offen, schliessTaste]);
  // Drawn at the end of the body, outside any drag region of the window.
  return createPortal(
    <div
      data-testid={testId}
      className={offen ? "fixed inset-0 z-40 flex items-start justify-center bg-black/30 pt-16" : "hidden"}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onSchliessen();
      }}
    >
      <section
        role="dialog"
        aria-label={titel}
        style={{ width: breite }}
        className="max-h-[calc(100vh-6rem)] overflow-y-auto rounded-xl border border-gray-200 bg-white p-5 shadow-xl"
      >
        <div className="mb-3 flex items-center gap-2">
          <h2 className="flex-1 text-[15px] font-semibold">{titel}</h2>
          <button className="rounded px-2 text-gray-500 hover:bg-gray-100" title="Schließen (Esc)" onClick={onSchliessen}>
            ×
          </button>
        </div>
        {children}
      </section>
    </div>,
    document.body,
  );
}

/** A key name as a small key cap. */
export function Taste({ children }: { children: ReactNode }) {
  return (
    <kbd className="mx-0.5 inline-block rounded border border-gray-300 bg-gray-100 px-1 font-sans text-[10px] leading-4 text-gray-700">
      {children}
    </kbd>
  );
}
