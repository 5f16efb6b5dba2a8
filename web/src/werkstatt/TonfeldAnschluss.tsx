// The sound panel on the controller, for the inspector's sound section: settings changes go to
// the project (no undo step), "Entfernen" removes the music.
import { useSyncExternalStore } from "react";
import { Tonfeld } from "../ton/Tonfeld";
import { tonBindung } from "./tonbindung";
import type { TeilProps } from "./teile/TeilProps";

export function TonfeldAnschluss({ s, z }: TeilProps) {
  const b = tonBindung(s);
  useSyncExternalStore(
    (f) => b.abonnieren(f),
    () => b.stand_version,
  );
  const p = z.projekt;
  if (!p) return null;
  return (
    <Tonfeld
      ton={p.ton}
      quelleTon={z.quelle.art === "bereit" ? z.quelle.ton : true}
      liste={b.titel.liste}
      folge={p.folge}
      spuren={p.spuren}
      takt={z.takt}
      rubberband={b.titel.rubberband}
      gesperrt={z.gesperrt}
      onTon={(ton) => s.projektAendern((x) => ({ ...x, ton }))}
      onEntfernen={() => s.musikEntfernen()}
    />
  );
}
