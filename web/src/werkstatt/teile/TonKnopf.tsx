// Place of the sound button (M) of the player's controls.
import type { TeilProps } from "./TeilProps";

export function TonKnopf({ s, z }: TeilProps) {
  return (
    <button className="rounded px-2 py-1 text-sm hover:bg-gray-100" onClick={() => s.tonUmschalten()}>
      {z.tonAn ? "Ton an" : "Ton aus"}
    </button>
  );
}
