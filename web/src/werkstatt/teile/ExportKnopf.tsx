// Place of the export button and its sheet. Until it is built, the button is shown disabled.
import type { TeilProps } from "./TeilProps";

export function ExportKnopf({ z }: TeilProps) {
  return (
    <button
      disabled
      title="Clip erzeugen, ansehen und hochladen"
      className="rounded-md bg-gray-900 px-3 py-1 text-sm font-medium text-white opacity-40"
    >
      {z.gesperrt ? "Rechnet …" : "Exportieren …"}
    </button>
  );
}
