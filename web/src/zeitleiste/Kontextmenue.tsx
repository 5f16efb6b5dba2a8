// The timeline's context menu: placed by the caller, closed by any press elsewhere, Esc or the
// mouse wheel; choosing an entry closes the menu and then runs it.
import { useEffect, useRef } from "react";
import type { Aktion, Eintrag } from "./menue";

export function Kontextmenue({
  links, oben, eintraege, onSchliessen, onWahl,
}: { links: number; oben: number; eintraege: Eintrag[]; onSchliessen: () => void; onWahl: (a: Aktion) => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const druck = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) onSchliessen();
    };
    const taste = (e: KeyboardEvent) => {
      if (e.key === "Escape") onSchliessen();
    };
    const rad = () => onSchliessen();
    window.addEventListener("pointerdown", druck, true);
    window.addEventListener("keydown", taste);
    window.addEventListener("wheel", rad, { passive: true });
    return () => {
      window.removeEventListener("pointerdown", druck, true);
      window.removeEventListener("keydown", taste);
      window.removeEventListener("wheel", rad);
    };
  }, [onSchliessen]);
  return (
    <div
      ref={box}
      role="menu"
      data-testid="zl-menue"
      className="fixed z-[60] min-w-[240px] rounded-md border border-gray-200 bg-white py-1 text-[13px] shadow-lg"
      style={{ left: links, top: oben }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {eintraege.map((e, k) =>
        e.trenner ? (
          <div key={k} className="my-1 h-px bg-gray-200" />
        ) : (
          <button
            key={k}
            role="menuitem"
            disabled={e.aus}
            title={e.titel}
            onClick={() => {
              onSchliessen();
              if (e.aktion) onWahl(e.aktion);
            }}
            className="block w-full px-3 py-[5px] text-left hover:bg-blue-50 disabled:text-gray-400 disabled:hover:bg-transparent"
          >
            {e.text}
          </button>
        ),
      )}
    </div>
  );
}
