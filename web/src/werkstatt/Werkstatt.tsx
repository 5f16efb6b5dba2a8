// The workshop screen's frame: which source is open and the way back. The editor itself lives in
// its own modules and fills this screen.
import type { Mandant } from "../zugang/backend";
import type { Markierung } from "../zugang/plattform";
import type { Eintrag } from "../mediathek/lokal";
import { Kopfleiste } from "../shell/teile";

export interface WerkstattProps {
  mandant: Mandant | null;
  eintrag: Eintrag;
  marksAnfang: Markierung[];
  onZurueck: () => void;
}

export function Werkstatt({ mandant, eintrag, marksAnfang, onZurueck }: WerkstattProps) {
  return (
    <div className="flex h-full flex-col">
      <Kopfleiste>
        <span className="text-gray-400">/</span>
        <span data-testid="werkstatt-quelle" className="truncate text-sm font-medium">
          {eintrag.name}
        </span>
        <span className="flex-1" />
        {mandant && <span className="text-xs text-gray-500">{mandant.tenant_name}</span>}
        <button className="rounded-md border border-gray-300 px-3 py-1 text-sm hover:bg-gray-50" onClick={onZurueck}>
          Zurück
        </button>
      </Kopfleiste>
      <div className="flex-1 p-6 text-sm text-gray-600">
        <span className="tabular">{marksAnfang.length}</span> Markierungen
      </div>
    </div>
  );
}
