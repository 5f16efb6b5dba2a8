// React access to the editor's controller: the current state snapshot, re-rendered on every change.
import { useSyncExternalStore } from "react";
import type { Steuerung, WerkstattZustand } from "./steuerung";

export function useWerkstatt(s: Steuerung): WerkstattZustand {
  return useSyncExternalStore(
    (f) => s.abonnieren(f),
    () => s.zustand,
  );
}
