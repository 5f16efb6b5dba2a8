// Place of the timeline (tracks, playhead, snapping, drags). Until it is built, the clip's track-1
// pieces are listed so that a selection can be made.
import { einsStarts, sekundenText, stueckDauer } from "../../model";
import type { TeilProps } from "./TeilProps";

export function Zeitleiste({ s, z }: TeilProps) {
  const p = z.projekt;
  if (!p) return null;
  const starts = einsStarts(p.spuren.eins);
  return (
    <div data-testid="zeitleiste" className="flex gap-1 overflow-x-auto p-2">
      {p.spuren.eins.map((st, i) => (
        <button
          key={st.id}
          data-testid="stueck"
          disabled={false}
          onClick={() => {
            s.waehlen({ art: "eins", id: st.id });
            s.clipSuchen(starts[i]);
          }}
          className={`rounded border px-2 py-1 text-xs tabular ${
            z.wahl?.art === "eins" && z.wahl.id === st.id ? "border-blue-500 bg-blue-50" : "border-gray-300 bg-white"
          }`}
        >
          Spur 1, Stück {i + 1} · {sekundenText(stueckDauer(st))}
        </button>
      ))}
    </div>
  );
}
