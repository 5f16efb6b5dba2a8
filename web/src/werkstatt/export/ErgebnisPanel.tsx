// The export sheet's result panel: watch the clip, its size and encoder, reveal it, what the render
// could not compute, the mask's doubts, and saving it as a file.
import { zweifelText } from "../../model";
import { groesseText } from "../../mediathek/lokal";
import { encoderText, fehltText, type ClipErgebnis } from "./logik";
import type { Sichern } from "../steuerung/rendern";
import { blau, weiss, link, Box, Pfad } from "./bausteine";

export interface ErgebnisPanelProps {
  ergebnis: ClipErgebnis;
  /** Seconds the render of this session took; 0 for a result from before. */
  sekunden: number;
  mandant: boolean;
  sichern: Sichern;
  onAnsehen: () => void;
  onZeigen: (pfad: string) => void;
  onSichern: () => void;
}

export function ErgebnisPanel({ ergebnis, sekunden, mandant, sichern, onAnsehen, onZeigen, onSichern }: ErgebnisPanelProps) {
  const fehlt = fehltText(ergebnis);
  return (
    <Box farbe="grau" testId="ergebnis">
      <div className="space-y-2">
        <button className={weiss} onClick={onAnsehen}>
          Clip im Player ansehen
        </button>
        <div className="flex items-center gap-2 text-xs text-gray-600">
          <span className="flex-1" data-testid="ergebnis-zeile">
            {groesseText(ergebnis.groesse)} · {encoderText(ergebnis.encoder)}
            {sekunden > 0 && ` · ${sekunden.toFixed(1).replace(".", ",")} s gerechnet`}
          </span>
          <button className={link} onClick={() => onZeigen(ergebnis.pfad)}>Im Dateimanager zeigen</button>
        </div>
        {fehlt && <Box farbe="amber" testId="ergebnis-fehlt">{fehlt}</Box>}
        {ergebnis.maske_zweifel && zweifelText(ergebnis.maske_zweifel) && <Box farbe="violett">{zweifelText(ergebnis.maske_zweifel)}</Box>}
        <button
          data-testid="sichern"
          className={mandant ? weiss : `${blau} px-4 py-2`}
          title="Den fertigen Clip als .mp4 dorthin sichern, wo du ihn haben willst"
          onClick={onSichern}
        >
          Als Datei sichern …
        </button>
        {sichern?.art === "fertig" && (
          <Box farbe="gruen" testId="gesichert">
            <div className="flex items-center gap-2">
              <span className="min-w-0 flex-1 break-words">Gesichert: <Pfad pfad={sichern.pfad} /></span>
              <button className={link} onClick={() => onZeigen(sichern.pfad)}>Im Dateimanager zeigen</button>
            </div>
          </Box>
        )}
        {sichern?.art === "fehler" && <Box farbe="rot">{sichern.text}</Box>}
      </div>
    </Box>
  );
}
