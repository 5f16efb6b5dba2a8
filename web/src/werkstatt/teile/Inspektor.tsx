// The side bar's inspector on the controller: the selected item's or the clip's properties.
import { TonfeldAnschluss } from "../TonfeldAnschluss";
import { tonBindung } from "../tonbindung";
import { BLENDE_STANDARD, MASKE_STANDARD, SCHAERFE_STANDARD, punktEntfernen, stueckZuWahl, type Staerkewahl } from "../../model";
import { marksReihenfolge } from "../steuerung";
import { Eigenschaften } from "../eigenschaften/Eigenschaften";
import { Auswahl, Hinweis, Regler } from "../eigenschaften/Bedienung";
import { MaskeBlock, SchaerfeBlock, StuetzpunktPanel } from "../eigenschaften/Bloecke";
import type { ZeilenSchluessel } from "../eigenschaften/logik";
import { exportText, useExportFortschritt } from "../export/stand";
import type { TeilProps } from "./TeilProps";

// The source-wide defaults of the clip's "Hintergrund weich" row.
function BlendeStandard({ s, z, blende }: TeilProps & { blende: Staerkewahl }) {
  const schaerfe = z.effekte?.nachschaerfen ?? SCHAERFE_STANDARD;
  const maske = z.effekte?.maske ?? MASKE_STANDARD;
  return (
    <div className="space-y-3" data-testid="blende-standard">
      <Auswahl gesperrt={z.gesperrt} aktiv={blende.an} optionen={[{ wert: false, text: "Aus" }, { wert: true, text: "An" }]}
        onWahl={(an) => void s.blendeVorgabe({ an, staerke: blende.staerke })} />
      {blende.an && (
        <Regler titel="Stärke" wert={blende.staerke} min={4} max={40} schritt={1} gesperrt={z.gesperrt} anzeige={(v) => String(Math.round(v))}
          onFest={(v) => void s.blendeVorgabe({ an: true, staerke: v })} />
      )}
      <Hinweis>Gilt für alle Stücke dieses Videos, die nichts Eigenes haben.</Hinweis>
      <SchaerfeBlock wert={schaerfe} eigen={false} standard={schaerfe} gesperrt={z.gesperrt} fps={z.fps} vergleich={false}
        onVergleich={() => undefined} onSetzen={(v) => v && void s.schaerfeVorgabe(v)} />
      {blende.an && <MaskeBlock wert={maske} eigen={false} standard={maske} gesperrt={z.gesperrt} onSetzen={(v) => v && void s.maskeVorgabe(v)} />}
    </div>
  );
}

export function Inspektor({ s, z }: TeilProps) {
  const fortschritt = useExportFortschritt();
  const p = z.projekt;
  if (!p) return <p className="p-4 text-sm text-gray-500">Kein Clip offen — oben einen Reiter wählen.</p>;
  const marks = marksReihenfolge(z.marks);
  const n = marks.findIndex((m) => m.id === p.mark_id) + 1;
  const mark = marks[n - 1];
  const blende = z.effekte?.blende ?? p.blende ?? BLENDE_STANDARD;
  const stueck = stueckZuWahl(p.spuren, z.wahl);
  const w = z.wahl;
  const zoom =
    stueck && w && stueck.kamera.art === "eigen" ? (
      <StuetzpunktPanel
        punkte={stueck.kamera.stuetzpunkte.map((q) => ({ ...q, t: stueck.von + q.t }))}
        zeit={z.kopf}
        fps={z.fps}
        gesperrt={z.gesperrt}
        onFaktor={(faktor) => s.punktSetzen({ faktor })}
        onSetzen={() => s.punktSetzen()}
        onEntfernen={(t) => s.kameraPunkte(w, punktEntfernen(stueck.kamera.stuetzpunkte, t - stueck.von), true)}
        onAlleEntfernen={() => s.kameraPunkte(w, [], true)}
        onSpulen={(t) => s.quelleSuchen(t)}
      />
    ) : null;
  const ton = z.quelle.art === "bereit" ? z.quelle.ton : false;
  return (
    <Eigenschaften
      spuren={p.spuren}
      wahl={z.wahl}
      fps={z.fps}
      gesperrt={z.gesperrt}
      quelleBlende={blende}
      quelleSchaerfe={z.effekte?.nachschaerfen ?? null}
      quelleMaske={z.effekte?.maske ?? null}
      tonBild={p.ton.original && ton}
      musik={{ titel: p.ton.musik_id ? (tonBindung(s).stand?.bericht.titel?.name ?? "Musik") : null, pegel: p.ton.pegel, taktgenau: p.ton.taktgenau }}
      tonClip={<TonfeldAnschluss s={s} z={z} />}
      clipName={`Clip ${n}${mark?.title ? ` · ${mark.title}` : ""}`}
      exportText={exportText(fortschritt, !!mark?.clip_media_id, !!z.clipErgebnisse[p.mark_id])}
      offen={(z.layout.inspektorTeil as ZeilenSchluessel | null) ?? null}
      onOffen={(k) => s.layoutSetzen({ inspektorTeil: k }, false)}
      zoom={zoom}
      blendeStandard={<BlendeStandard s={s} z={z} blende={blende} />}
      vergleich={false}
      onVergleich={() => undefined}
      onAendern={(sp) => s.spurenAendern(sp, true)}
      onWaehlen={(wahl) => s.waehlen(wahl)}
      kameraStand={s.kameraStand()}
      onKameraProbe={(wert) => s.kameraProbe(wert)}
      onDoppeln={() => s.doppeln()}
      onEntfernen={() => s.loeschen()}
      onSpulen={(t) => s.clipSuchen(t)}
      onInQuelle={(von, bis) => {
        s.quellWahlSetzen({ von, bis });
        s.ansichtSetzen("quelle");
        s.quelleSuchen(von);
      }}
      onMusikPegel={(pegel) => s.projektAendern((q) => ({ ...q, ton: { ...q.ton, pegel } }))}
      onExport={() => s.layoutSetzen({ exportOffen: true }, false)}
    />
  );
}
