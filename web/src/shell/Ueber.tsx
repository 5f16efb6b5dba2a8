import { useEffect, useState } from "react";
import { updatePruefen } from "./update";

export const DANKZEILE = (import.meta as unknown as { env?: Record<string, string> }).env?.VITE_VESK_DANK ?? "";

export function Ueber({ offen, versionText, schliessen }: { offen: boolean; versionText: string; schliessen: () => void }) {
  const [status, setStatus] = useState("");

  useEffect(() => {
    if (!offen) return;
    setStatus("");
    const taste = (e: KeyboardEvent) => {
      if (e.key === "Escape") schliessen();
    };
    window.addEventListener("keydown", taste);
    return () => window.removeEventListener("keydown", taste);
  }, [offen, schliessen]);

  if (!offen) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" onClick={schliessen}>
      <div
        role="dialog"
        aria-label="Über Vesk"
        className="selectable w-[420px] overflow-hidden rounded-xl bg-[#0d0c22] bg-cover bg-center text-white shadow-2xl"
        style={{ backgroundImage: "url(/vesk-nacht.svg)" }}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="p-6">
          <div className="flex items-center gap-4">
            <img src="/vesk-icon.svg" alt="" className="h-20 w-20" />
            <div>
              <div className="text-2xl font-bold">Vesk</div>
              <div className="tabular text-sm text-white/80">
                {versionText ? `Version ${versionText}` : "Browser-Vorschau"}
              </div>
            </div>
          </div>
          <p className="mt-4 text-sm leading-relaxed text-white/90">
            Vesk macht aus einem Rohvideo den fertigen Clip, hier auf dem Rechner: schneiden, Hintergrund weich, Kamera
            folgt dem Paar, Zeitlupe, Musik darunter, rendern, als Datei sichern.
          </p>
          <p className="mt-3 text-sm leading-relaxed text-white/90">
            Mit einem Tarvelo-Konto kommen die Videos aus der Mediathek des Studios, und der fertige Clip geht dorthin
            zurück. Ohne Konto geht alles mit Dateien vom Rechner.
          </p>
          <div className="mt-5 flex items-center gap-3">
            <button
              className="rounded-md bg-white/15 px-3 py-1.5 text-sm hover:bg-white/25"
              onClick={() => void updatePruefen(setStatus, true)}
            >
              Nach Updates suchen
            </button>
            <span data-testid="ueber-status" className="flex-1 truncate text-xs text-white/80">
              {status}
            </span>
            <button className="rounded-md bg-white px-3 py-1.5 text-sm text-gray-900" onClick={schliessen}>
              Schließen
            </button>
          </div>
        </div>
        <div className="flex justify-between bg-black/30 px-6 py-2 text-[11px] text-white/70">
          <span>Vesk by tarvelo</span>
          <span>{DANKZEILE}</span>
        </div>
      </div>
    </div>
  );
}
