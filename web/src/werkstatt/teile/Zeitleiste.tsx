// The timeline on the editor screen: the controller's state mapped onto the timeline's inputs,
// its callbacks onto the controller's commands. What other surfaces produce (the music on the
// clip, the sound envelope, the depth-track doubts, the mask doubts of the last render, the range
// under rework) comes in through `extra` and stays empty until they hand it over.
import { useMemo, type MutableRefObject } from "react";
import { ankerZeit, einsStarts, stueckZuWahl, wahlGibtEs, type Bereich, type Stuetzpunkt, type Wahl } from "../../model";
import { Zeitleiste as Leiste, type AuswahlZug, type TitelZug, type ZeitleisteMusik } from "../../zeitleiste/Zeitleiste";
import type { InspektorZeile } from "../../zeitleiste/beschriftung";
import type { TeilProps } from "./TeilProps";
import { untenBegrenzen } from "../layout";

// the lower area counts as large from 55 % of the window height; the toggle sets 68 %
const GROSS_AB = 0.55;
const GROSS = 0.68;

export interface ZeitleisteExtra {
  musik?: ZeitleisteMusik | null;
  welle?: { spitzen: ArrayLike<number>; proSek: number } | null;
  zweifel?: readonly (Bereich & { grund?: string })[];
  maskeZweifel?: readonly Bereich[];
  bereichQuelle?: Bereich | null;
  onMusikAblegen?: (titelId: string, clipSek: number) => void;
  onZweifel?: (index: number, w: Wahl) => void;
}

const LEER: readonly never[] = [];

export function Zeitleiste({
  s, z, auswahlZugRef, titelZugRef, extra = {},
}: TeilProps & { auswahlZugRef?: MutableRefObject<AuswahlZug | null>; titelZugRef?: MutableRefObject<TitelZug | null>; extra?: ZeitleisteExtra }) {
  const p = z.projekt;
  const fertig = z.takt.art === "fertig" ? z.takt.messung : null;
  const punkte = useMemo(() => {
    if (!p || !z.wahl) return null;
    const st = stueckZuWahl(p.spuren, z.wahl);
    return st && st.kamera.art === "eigen" ? st.kamera.stuetzpunkte : null;
  }, [p, z.wahl]);
  if (!p) return null;
  const gross = (z.layout.untenHoehe ?? 0) >= GROSS_AB * window.innerHeight;
  // until the music list hands over the title with its beats, the laid title shows without them
  const sp = p.spuren;
  const musik: ZeitleisteMusik | null =
    extra.musik !== undefined ? extra.musik
    : p.ton.musik_id ? { titel: "Musik", schlaege: [], taktgenau: p.ton.taktgenau, liedanfang: !sp.musik.fest && sp.musik.liedAb <= 0.01 }
    : null;

  // start of the selected piece on the clip (for jumping to a key point)
  const stueckStart = (w: Wahl): { start: number; tempo: number } | null => {
    const sp = s.zustand.projekt?.spuren;
    if (!sp) return null;
    if (w.art === "eins") {
      const i = sp.eins.findIndex((x) => x.id === w.id);
      return i < 0 ? null : { start: einsStarts(sp.eins)[i], tempo: sp.eins[i].tempo };
    }
    const o = sp.oben.find((x) => x.id === w.id);
    return o ? { start: ankerZeit(sp.eins, o), tempo: o.tempo } : null;
  };

  return (
    <Leiste
      spuren={p.spuren}
      flach={p.folge}
      gewaehlt={z.wahl}
      clipUhr={z.ansicht === "clip" ? z.uhr : null}
      beats={fertig ? fertig.beats : null}
      taktanfaenge={fertig ? fertig.downbeats : null}
      taktFehler={z.takt.art === "fehler" ? z.takt.text : null}
      musik={musik}
      auswahl={z.quellWahl}
      bilder={z.filmstreifen}
      quelleDauer={z.dauer}
      gesperrt={z.gesperrt}
      gross={gross}
      onGross={() => s.layoutSetzen({ untenHoehe: gross ? null : untenBegrenzen(Math.round(GROSS * window.innerHeight), window.innerHeight) })}
      welle={extra.welle ?? null}
      zweifel={extra.zweifel ?? LEER}
      maskeZweifel={extra.maskeZweifel ?? LEER}
      quelleBlendeAn={p.blende.an}
      quelleSchaerfe={z.effekte?.nachschaerfen ?? null}
      bereichQuelle={extra.bereichQuelle ?? null}
      zoomPunkte={punkte}
      onAendern={(sp, commit, wahl) => {
        const vorher = s.zustand.projekt?.spuren;
        s.spurenAendern(sp, commit, true, wahl);
        // a newly made item is selected and the source selection is used up
        if (commit && wahl && vorher && !wahlGibtEs(vorher, wahl)) s.quellWahlSetzen(null);
      }}
      onWaehlen={(w) => s.waehlen(w)}
      onSpulen={(t) => s.clipSuchen(t)}
      onTeilen={() => s.teilen()}
      onDoppeln={() => s.doppeln()}
      onLoeschen={() => s.loeschen()}
      onMusikAblegen={(id, t) => (extra.onMusikAblegen ? extra.onMusikAblegen(id, t) : s.musikAblegen(id, t, null))}
      onPlakette={(w: Wahl, zeile: InspektorZeile) => {
        s.waehlen(w);
        s.layoutSetzen({ inspektorTeil: zeile }, false);
      }}
      onZweifel={(i, w) => (extra.onZweifel ? extra.onZweifel(i, w) : s.waehlen(w))}
      onZoomPunkt={(i) => {
        const w = s.zustand.wahl;
        const a = w ? stueckStart(w) : null;
        if (!w || !a || !punkte?.[i]) return;
        s.clipSuchen(a.start + punkte[i].t / a.tempo);
      }}
      onZoomVerschieben={(i, t, commit) => {
        const w = s.zustand.wahl;
        if (!w || !punkte?.[i]) return;
        const neu: Stuetzpunkt[] = punkte.map((q, k) => (k === i ? { ...q, t } : q));
        s.kameraPunkte(w, neu, commit);
      }}
      auswahlZugRef={auswahlZugRef}
      titelZugRef={titelZugRef}
    />
  );
}
