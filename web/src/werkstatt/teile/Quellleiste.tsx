// The source strip on the editor screen: the controller's state mapped onto the strip's inputs,
// its callbacks onto the controller's commands. The music list, the sound envelope and the
// depth-track row come from other surfaces through `extra` and stay empty until they hand them over.
import { useMemo, type MutableRefObject } from "react";
import { einsBeiQuelle, zeitCode, type Spuren } from "../../model";
import { QuellLeiste, type BlendeDaten, type LegeArt, type Nutzung } from "../../quellleiste/QuellLeiste";
import type { TitelZeile } from "../../quellleiste/logik";
import type { AuswahlZug, TitelZug } from "../../zeitleiste/Zeitleiste";
import { stueckFarbe } from "../../zeitleiste/achse";
import type { TeilProps } from "./TeilProps";

export interface QuellleisteExtra {
  welle?: { spitzen: ArrayLike<number>; proSek: number } | null;
  musik?: readonly TitelZeile[];
  musikImClip?: string | null;
  blende?: BlendeDaten | null;
  onMusikAusDatei?: () => void;
}

const OTON_FARBE = "#0284c7";

/** The stretches of the source that the clip uses, one bar row per track kind. */
export function nutzung(sp: Spuren, fps: number): Nutzung[] {
  const bereich = (von: number, bis: number) => `${zeitCode(von, fps)} – ${zeitCode(bis, fps)}`;
  return [
    ...sp.eins.map((p, i) => ({ von: p.von, bis: p.bis, farbe: stueckFarbe(p.id), reihe: 0 as const, text: `Spur 1, Stück ${i + 1} · ${bereich(p.von, p.bis)}` })),
    ...sp.oben.map((p) => ({ von: p.von, bis: p.bis, farbe: stueckFarbe(p.id), reihe: 1 as const, text: `Spur ${p.spur} · ${bereich(p.von, p.bis)}` })),
    ...sp.oton.map((p) => ({ von: p.von, bis: p.bis, farbe: OTON_FARBE, reihe: 2 as const, text: `O-Ton · ${bereich(p.von, p.bis)}` })),
  ];
}

const LEGE_ART: Record<LegeArt, "eins" | "darueber" | "gleich" | "oton"> = { einfuegen: "eins", darueber: "darueber", gleich: "gleich", oton: "oton" };

export function Quellleiste({
  s, z, auswahlZugRef, titelZugRef, extra = {},
}: TeilProps & { auswahlZugRef?: MutableRefObject<AuswahlZug | null>; titelZugRef?: MutableRefObject<TitelZug | null>; extra?: QuellleisteExtra }) {
  const p = z.projekt;
  const fertig = z.takt.art === "fertig" ? z.takt.messung : null;
  const genutzt = useMemo(() => (p ? nutzung(p.spuren, z.fps) : []), [p, z.fps]);
  const mark = z.marks.find((m) => m.id === z.offeneMarkId) ?? null;
  const auswahl = p ? z.quellWahl : z.neuerBereich;
  const stueck = z.wahl && (z.wahl.art === "eins" || z.wahl.art === "oben") ? z.wahl : null;
  const ton = z.quelle.art === "bereit" ? z.quelle.ton : true;
  // with a mark open but its project still loading, the strip waits for the project
  const ohneClip = z.offeneMarkId === null
    ? { onAnlegen: () => void s.markNeu(), onGanzes: () => void s.ganzesVideo(), speichert: z.marksSpeichern }
    : null;
  return (
    <QuellLeiste
      name={z.eintrag.name}
      bilder={z.filmstreifen}
      dauer={z.dauer}
      fps={z.fps}
      beats={fertig ? fertig.beats : null}
      taktanfaenge={fertig ? fertig.downbeats : null}
      taktFehler={z.takt.art === "fehler" ? z.takt.text : null}
      markierung={mark ? { von: mark.start_sec, bis: mark.end_sec } : null}
      genutzt={genutzt}
      auswahl={auswahl}
      kopf={z.quelle.art === "bereit" ? z.kopf : null}
      gesperrt={z.gesperrt}
      welle={extra.welle ?? null}
      otonMoeglich={ton}
      musik={extra.musik ?? []}
      musikImClip={extra.musikImClip ?? p?.ton.musik_id ?? null}
      gleichMoeglich={!!p && !!auswahl && einsBeiQuelle(p.spuren.eins, auswahl.von) !== null}
      blende={extra.blende ?? null}
      ohneClip={ohneClip}
      onAuswahl={(b) => (s.zustand.projekt ? s.quellWahlSetzen(b) : s.neuerBereichSetzen(b))}
      onSpulen={(t) => s.quelleSuchen(t)}
      onAuswahlZiehen={(x, y) => auswahlZugRef?.current?.(x, y)}
      onTitelZiehen={(id, name, x, y) => titelZugRef?.current?.(id, name, x, y)}
      onLegen={(art) => s.auswahlLegen(LEGE_ART[art])}
      onErsetzen={stueck ? () => s.ersetzen() : undefined}
      onMusikAusDatei={extra.onMusikAusDatei ?? (() => {})}
    />
  );
}

