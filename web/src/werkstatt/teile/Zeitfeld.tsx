// Place of the time field of the controls: the clock in the clip view, the playhead in the source
// view, and the whole length after "/ ".
import { folgeDauer, minSek, zeitCode } from "../../model";
import type { TeilProps } from "./TeilProps";

export function Zeitfeld({ z }: TeilProps) {
  const clip = z.ansicht === "clip" && z.projekt !== null;
  const t = clip ? (z.uhr ?? 0) : z.kopf;
  const laenge = clip ? folgeDauer(z.projekt!.folge) : z.dauer;
  return (
    <span data-testid="zeit" className="tabular text-sm text-gray-700">
      {zeitCode(t, z.fps)} <span className="text-gray-400">/ {minSek(laenge)}</span>
    </span>
  );
}
