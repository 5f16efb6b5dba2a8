// The export button of the header and the export sheet of the open mark. One sheet per open mark:
// it stays alive (hidden) while closed, so a render or an upload goes on and keeps its state.
import { useState } from "react";
import { Blatt } from "../Blatt";
import { marksReihenfolge } from "../steuerung";
import { ExportBlatt } from "../export/ExportBlatt";
import { useExportFortschritt } from "../export/stand";
import type { ClipErgebnis } from "../export/logik";
import { mischungVon } from "../steuerung/rendern";
import type { Markierung } from "../../zugang/plattform";
import type { Projekt } from "../../model";
import type { TeilProps } from "./TeilProps";

// The sheet's content for one mark, with the render run the controller made for it.
function MarkExport({ s, z, p, marks, mark, offen }: TeilProps & { p: Projekt; marks: Markierung[]; mark: Markierung | null; offen: boolean }) {
  const [lauf] = useState(() => s.renderLaufAnlegen(p.mark_id));
  return (
    <ExportBlatt
      lauf={lauf}
      mandant={z.eintrag.source === "lokal" ? null : z.mandant}
      projekt={p}
      quelleName={z.eintrag.name}
      mischung={mischungVon(z)}
      clip={(z.clipErgebnisse[p.mark_id] as ClipErgebnis | undefined) ?? null}
      markierungen={marks}
      titel={mark?.title ?? null}
      offen={offen}
      quelleSchaerfe={z.effekte?.nachschaerfen ?? null}
      quelleMaske={z.effekte?.maske ?? null}
      fps={z.fps}
      onTitel={(id, text) => void s.markUmbenennen(id, text)}
    />
  );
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
          <MarkExport s={s} z={z} p={p} marks={marks} mark={mark} offen={offen} />
        </Blatt>
      )}
    </>
  );
}
