// The side bar's inspector on the controller: the selected item's or the clip's properties.
import { TonfeldAnschluss } from "../TonfeldAnschluss";
import { tonBindung } from "../tonbindung";
import {
  BLENDE_STANDARD, MASKE_STANDARD, SCHAERFE_STANDARD, abdeckung, eigeneBlendeAn, punktEntfernen, stueckZuWahl, type Staerkewahl,
} from "../../model";
import { BlendePanel } from "../../tiefe/BlendePanel";
import { BereichPanel, type NacharbeitAktionen } from "../../tiefe/BereichPanel";
import { abweichende } from "../../tiefe/panelLogik";
import { nacharbeitBindung, type Nacharbeitsbindung } from "../nacharbeit";
import { marksReihenfolge } from "../steuerung";
import { Eigenschaften } from "../eigenschaften/Eigenschaften";
import { Auswahl, Regler } from "../eigenschaften/Bedienung";
import { MaskeBlock, SchaerfeBlock, StuetzpunktPanel } from "../eigenschaften/Bloecke";
import type { ZeilenSchluessel } from "../eigenschaften/logik";
import { exportText, useExportFortschritt } from "../export/stand";
import type { TeilProps } from "./TeilProps";

// The source-wide defaults of the clip's "Hintergrund weich" row, with the depth track's state.
function BlendeStandard({ s, z, blende }: TeilProps & { blende: Staerkewahl }) {
  const schaerfe = z.effekte?.nachschaerfen ?? SCHAERFE_STANDARD;
  const maske = z.effekte?.maske ?? MASKE_STANDARD;
  const p = z.projekt!;
  const n = nacharbeitBindung(s);
  return (
    <BlendePanel
      blende={blende}
      onBlende={(w) => void s.blendeVorgabe(w)}
      onBlendeProbe={(v) => s.blendeProbeSetzen(v)}
      auswahl={({ an, onWahl }) => (
        <Auswahl gesperrt={z.gesperrt} aktiv={an} optionen={[{ wert: false, text: "Aus" }, { wert: true, text: "An" }]} onWahl={onWahl} />
      )}
      regler={({ wert, onFest, onProbe }) => (
        <Regler titel="Stärke" wert={wert} min={4} max={40} schritt={1} gesperrt={z.gesperrt} anzeige={(v) => String(Math.round(v))}
          onFest={onFest} onProbe={onProbe} testId="blende-staerke" />
      )}
      schaerfeBlock={
        <SchaerfeBlock wert={schaerfe} eigen={false} standard={schaerfe} gesperrt={z.gesperrt} fps={z.fps} vergleich={!!z.vergleich}
          onVergleich={(v) => s.vergleichSetzen(v)} onSetzen={(v) => v && void s.schaerfeVorgabe(v)} />
      }
      maskeBlock={<MaskeBlock wert={maske} eigen={false} standard={maske} gesperrt={z.gesperrt} onSetzen={(v) => v && void s.maskeVorgabe(v)} />}
      spur={z.schaerfeSpur.stand}
      spurHinweis={z.schaerfeSpur.hinweis}
      stuecke={abdeckung(p.folge)}
      abweichendeListe={abweichende(p.spuren).map((a) => ({
        ...a,
        onZeigen: () => {
          s.waehlen(a.wahl);
          s.layoutSetzen({ inspektorTeil: "blende" }, false);
        },
      }))}
      eigeneAn={eigeneBlendeAn(p.spuren)}
      gesperrt={z.gesperrt}
      nacharbeit={{ ...z.nacharbeit, ...nacharbeitAktionen(n) }}
    />
  );
}

function nacharbeitAktionen(n: Nacharbeitsbindung): NacharbeitAktionen {
  return {
    onFokusZeigen: () => n.fokusZeigen(),
    onNachrechnen: () => n.nachrechnen(),
    onFertig: () => n.fertig(),
    onZweifelWaehlen: (i) => n.zweifelWaehlen(i),
    onAlle: () => n.alle(),
    onHinweisEntfernen: (h) => n.hinweisEntfernen(h),
    onErgebnisseWeg: () => n.ergebnisseWeg(),
  };
}

/** The open mark's range differs from the clip: say so and offer to align it. */
export function MarkAbweichung({ gesperrt, onAngleichen }: { gesperrt: boolean; onAngleichen: () => void }) {
  return (
    <div data-testid="mark-abweichung" className="mx-3 mb-2 flex items-center gap-2 rounded bg-amber-50 px-2 py-1 text-xs text-amber-800">
      <span className="min-w-0 flex-1">Die Markierung in Tarvelo weicht vom Clip ab.</span>
      <button className="rounded border border-amber-300 bg-white px-2 py-0.5 hover:bg-amber-100 disabled:opacity-50" disabled={gesperrt} onClick={onAngleichen}>
        Angleichen
      </button>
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
      clipHinweis={s.markWeicht ? <MarkAbweichung gesperrt={z.gesperrt || z.marksSpeichern} onAngleichen={() => void s.markAngleichen()} /> : null}
      offen={(z.layout.inspektorTeil as ZeilenSchluessel | null) ?? null}
      onOffen={(k) => s.layoutSetzen({ inspektorTeil: k }, false)}
      zoom={zoom}
      blendeStandard={<BlendeStandard s={s} z={z} blende={blende} />}
      zweifelAmStueck={
        z.schaerfeSpur.stand
          ? (von, bis) => (
              <BereichPanel stand={z.schaerfeSpur.stand!} stuecke={[{ von, bis }]} gesperrt={z.gesperrt} einzeln nacharbeit={z.nacharbeit}
                {...nacharbeitAktionen(nacharbeitBindung(s))} />
            )
          : null
      }
      vergleich={!!z.vergleich}
      onVergleich={(v) => s.vergleichSetzen(v)}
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
