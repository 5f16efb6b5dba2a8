// The sound button (M) of the player's controls: the preview sound's state text, coloured by its
// state, with the retry or the mix figures in the tooltip.
import { useSyncExternalStore } from "react";
import { tonBindung } from "../tonbindung";
import type { TeilProps } from "./TeilProps";

const FARBE = { fehler: "text-red-700", warnung: "text-amber-700", rechnet: "text-gray-500" } as const;

export function TonKnopf({ s }: TeilProps) {
  const b = tonBindung(s);
  useSyncExternalStore(
    (f) => b.abonnieren(f),
    () => b.stand_version,
  );
  const k = b.vorschau.stand().knopf;
  return (
    <button
      data-testid="tonknopf"
      className={`max-w-[28rem] truncate rounded px-2 py-1 text-sm hover:bg-gray-100 ${k.zustand ? FARBE[k.zustand] : ""}`}
      title={k.tipp}
      onClick={() => s.tonUmschalten()}
    >
      {k.text}
    </button>
  );
}
