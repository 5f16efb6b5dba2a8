// The export sheet's upload panel (with a studio): the upload's steps, its result or error, and the
// warning that an upload adds a second clip of the mark.
import { SCHRITT_TEXTE } from "./logik";
import type { Hochladen } from "../steuerung/rendern";
import { blau, link, Box, Balken } from "./bausteine";

export interface HochladenPanelProps {
  upload: Hochladen;
  warnung: string | null;
  /** The clip was rendered in this session (a clip of an earlier run has no upload data). */
  daten: boolean;
  onHochladen: () => void;
  onOeffnen: (mediaId: string) => void;
}

export function HochladenPanel({ upload, warnung, daten, onHochladen, onOeffnen }: HochladenPanelProps) {
  return (
    <div className="space-y-2" data-testid="hochladen">
      {upload.art === "fertig" ? (
        <Box farbe="gruen" testId="hochgeladen">
          In der Mediathek: {upload.ergebnis.name}
          {upload.ergebnis.warnings && upload.ergebnis.warnings.length > 0 && ` · ${upload.ergebnis.warnings.join(" · ")}`}{" "}
          <button className={link} title="Den neuen Clip in Tarvelo öffnen" onClick={() => onOeffnen(upload.ergebnis.media_id)}>In Tarvelo öffnen</button>
        </Box>
      ) : upload.art === "laeuft" ? (
        <div className="space-y-1">
          <Balken anteil={upload.anteil} />
          <div className="text-xs text-gray-600">{SCHRITT_TEXTE[upload.schritt]}</div>
        </div>
      ) : (
        <>
          {warnung && (
            <Box farbe="amber" testId="warnung" titel="Tarvelo legt beim Hochladen immer eine neue Mediathek-Zeile an; den alten Clip löscht man dort.">
              {warnung}
            </Box>
          )}
          <button
            data-testid="hochladen-knopf"
            className={blau}
            disabled={!daten}
            title={daten ? "Clip nach Tarvelo hochladen, Mediathek-Zeile anlegen" : "Erst neu erzeugen, dann hochladen"}
            onClick={onHochladen}
          >
            In die Mediathek hochladen
          </button>
          {!daten && <p className="text-xs text-gray-500">Clip aus einem früheren Lauf — zum Hochladen einmal neu erzeugen.</p>}
          {upload.art === "fehler" && <Box farbe="rot" testId="hochladen-fehler">{upload.text}</Box>}
        </>
      )}
    </div>
  );
}
