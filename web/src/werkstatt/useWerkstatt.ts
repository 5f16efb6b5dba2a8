// React access to the editor's controller: the current state snapshot, re-rendered on every change
// (while the player plays, the playhead's moves reach it at a slower pace: `useKopf` follows every frame).
import { useSyncExternalStore } from "react";
import type { Steuerung, WerkstattZustand } from "./steuerung";

export function useWerkstatt(s: Steuerung): WerkstattZustand {
  return useSyncExternalStore(
    (f) => s.abonnieren(f),
    () => s.zustand,
  );
}

/** A value of the playhead (`kopf`, `uhr`, `teilIndex`), re-rendered on every painted frame while playing. */
export function useKopf<T extends number | null>(s: Steuerung, lesen: (z: WerkstattZustand) => T): T {
  return useSyncExternalStore(
    (f) => s.kopfAbonnieren(f),
    () => lesen(s.zustand),
  );
}
