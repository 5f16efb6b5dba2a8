// Place of the source strip (the whole recording with its marks, used ranges and the source
// selection). Until it is built, it shows the drawn range or selection as text.
import { zehntelText } from "../../model";
import type { TeilProps } from "./TeilProps";

export function Quellleiste({ z }: TeilProps) {
  const b = z.quellWahl ?? z.neuerBereich;
  if (!b) return null;
  return (
    <div data-testid="quellleiste" className="px-3 py-1 text-xs text-gray-600 tabular">
      Auswahl {zehntelText(b.von)} – {zehntelText(b.bis)}
    </div>
  );
}
