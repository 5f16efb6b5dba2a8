// What the music and sound binding hands the source strip and the timeline: the music tab's rows,
// "Musik öffnen", the waveform, the music on the clip and the title drop.
import { useMemo, useSyncExternalStore } from "react";
import { SPITZEN_JE_SEKUNDE } from "../ton/spitzen";
import type { Steuerung } from "./steuerung";
import { tonBindung } from "./tonbindung";
import type { QuellleisteExtra } from "./teile/Quellleiste";
import type { ZeitleisteExtra } from "./teile/Zeitleiste";

export function useTon(s: Steuerung): { quellleiste: QuellleisteExtra; zeitleiste: ZeitleisteExtra } {
  const b = tonBindung(s);
  const version = useSyncExternalStore(
    (f) => b.abonnieren(f),
    () => b.stand_version,
  );
  const zeilen = b.zeilen();
  const spitzen = b.vorschau.spitzen();
  const musik = b.zeitleisteMusik();
  return useMemo(() => {
    const welle = spitzen ? { spitzen, proSek: SPITZEN_JE_SEKUNDE } : null;
    return {
      quellleiste: { musik: zeilen, welle, onMusikAusDatei: () => void b.musikOeffnen() },
      zeitleiste: { musik, welle, onMusikAblegen: (id: string, t: number) => b.titelAblegen(id, t) },
    };
  }, [b, version]);
}
