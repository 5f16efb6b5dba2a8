// The running export's progress line, shared by the export button and the inspector's export row
// while the sheet renders (none when nothing renders).
import { useSyncExternalStore } from "react";

export type ExportFortschritt = { anteil: number; text: string } | null;

let aktuell: ExportFortschritt = null;
const hoerer = new Set<() => void>();

export function exportFortschrittSetzen(f: ExportFortschritt): void {
  if (f === aktuell || (f && aktuell && f.anteil === aktuell.anteil && f.text === aktuell.text)) return;
  aktuell = f;
  hoerer.forEach((h) => h());
}

export function useExportFortschritt(): ExportFortschritt {
  return useSyncExternalStore(
    (h) => {
      hoerer.add(h);
      return () => hoerer.delete(h);
    },
    () => aktuell,
  );
}

/** The export status text of the inspector's clip row. */
export function exportText(f: ExportFortschritt, hatClipInMediathek: boolean, erzeugt: boolean): string {
  if (f) return `rechnet … ${Math.round(f.anteil * 100)} %`;
  if (hatClipInMediathek) return "in der Mediathek";
  return erzeugt ? "erzeugt, noch nicht hochgeladen" : "noch nicht erzeugt";
}
