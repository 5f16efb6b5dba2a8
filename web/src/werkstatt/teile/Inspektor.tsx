// Place of the inspector (piece, camera, blur, sound and export panels).
import type { TeilProps } from "./TeilProps";

export function Inspektor({ z }: TeilProps) {
  return <div data-testid="inspektor" className="p-3 text-sm text-gray-500">{z.wahl ? "Stück gewählt" : "Nichts gewählt"}</div>;
}
