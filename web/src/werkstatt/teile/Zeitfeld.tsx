// The time field of the controls: the clock in the clip view, the playhead in the source view, and
// the whole length after "/ ". Typing a time jumps into the middle of the frame it names.
import { bildBei, bildMitte, folgeDauer, minSek } from "../../model";
import { ZeitFeld } from "../ZeitFeld";
import type { TeilProps } from "./TeilProps";
import { useKopf } from "../useWerkstatt";

export function Zeitfeld({ s, z }: TeilProps) {
  const clip = z.ansicht === "clip" && z.projekt !== null;
  // every frame while playing, also between the whole screen's renders
  const t = useKopf(s, (x) => (clip ? (x.uhr ?? 0) : x.kopf));
  const laenge = clip ? folgeDauer(z.projekt!.folge) : z.dauer;
  return (
    <span data-testid="zeit" className="flex items-center gap-1 text-sm text-gray-700">
      <ZeitFeld
        wert={t}
        fps={z.fps}
        max={laenge}
        onTippenBeginn={() => s.pause()}
        onSprung={(x) => (clip ? s.clipSuchen(x, true) : s.quelleSuchen(Math.min(bildMitte(bildBei(x, z.fps), z.fps), laenge || Infinity)))}
      />
      <span className="tabular text-gray-400">/ {minSek(laenge)}</span>
    </span>
  );
}
