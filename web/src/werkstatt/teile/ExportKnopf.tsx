// The export button of the header and the export sheet of the open mark. One sheet per open mark:
// it stays alive (hidden) while closed, so a render or an upload goes on and keeps its state.
import { Blatt } from "../Blatt";
import { marksReihenfolge } from "../steuerung";
import { ExportBlatt } from "../export/ExportBlatt";
import { exportFortschrittSetzen, useExportFortschritt } from "../export/stand";
import type { ClipErgebnis } from "../export/logik";
import type { Mischung } from "../../model";
import type { TeilProps } from "./TeilProps";

// The sound settings the render reads: the sound panel's report when it has one, else the
// project's own sound setting without music.
function mischungVon({ z }: Pick<TeilProps, "z">): (Mischung & { bereit: boolean }) | null {
  const t = z.tonEinstellungen as Partial<Mischung & { bereit: boolean }> | null | undefined;
  if (t && typeof t === "object" && typeof t.bereit === "boolean" && typeof t.originalTon === "boolean") {
    return t as Mischung & { bereit: boolean };
  }
  if (!z.projekt) return null;
  const ton = z.quelle.art === "bereit" ? z.quelle.ton : false;
  return { originalTon: z.projekt.ton.original && ton, titel: null, pegel: z.projekt.ton.pegel, plan: null, bereit: true };
}

export function ExportKnopf({ s, z }: TeilProps) {
  const fortschritt = useExportFortschritt();
  const marks = marksReihenfolge(z.marks);
  const p = z.projekt;
  const n = p ? marks.findIndex((m) => m.id === p.mark_id) + 1 : 0;
  const mark = p ? (marks[n - 1] ?? null) : null;
  const offen = z.layout.exportOffen && p !== null;
  return (
    <>
      <button
        data-testid="export-knopf"
        disabled={!p || z.quelle.art !== "bereit"}
        title={fortschritt?.text ?? "Clip erzeugen, ansehen und hochladen"}
        onClick={() => s.layoutSetzen({ exportOffen: true }, false)}
        className="rounded-md bg-gray-900 px-3 py-1 text-sm font-medium text-white disabled:opacity-40"
      >
        {fortschritt ? `Rechnet ${Math.round(fortschritt.anteil * 100)} %` : "Exportieren …"}
      </button>
      {p && z.quelle.art === "bereit" && (
        <Blatt
          key={p.mark_id}
          offen={offen}
          titel={mark?.title ? `${mark.title} exportieren` : `Clip ${n} exportieren`}
          onSchliessen={() => s.layoutSetzen({ exportOffen: false }, false)}
          testId="export-rahmen"
        >
          <ExportBlatt
            mandant={z.eintrag.source === "lokal" ? null : z.mandant}
            projekt={p}
            quellePfad={z.quelle.pfad}
            kameraFolge={s.kameraFolge}
            quelleName={z.eintrag.name}
            mischung={mischungVon({ z })}
            clip={(z.clipErgebnisse[p.mark_id] as ClipErgebnis | undefined) ?? null}
            markierungen={marks}
            titel={mark?.title ?? null}
            offen={offen}
            quelleSchaerfe={z.effekte?.nachschaerfen ?? null}
            quelleMaske={z.effekte?.maske ?? null}
            fps={z.fps}
            onClip={(r) => s.clipErgebnisSetzen(p.mark_id, r)}
            onVorschau={(url, titel) => s.vorschauClipSetzen({ url, titel })}
            onLaeuft={(b) => s.exportLaeuftSetzen(b)}
            onFortschritt={exportFortschrittSetzen}
            onTitel={(id, text) => void s.markUmbenennen(id, text)}
            onHochgeladen={(id, mediaId) => s.clipMediaIdSetzen(id, mediaId)}
          />
        </Blatt>
      )}
    </>
  );
}
