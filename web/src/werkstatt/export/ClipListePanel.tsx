// The export sheet's list of the clips already made from this source (with a studio): each with its
// origin and a link into the media library; the clips of the open mark stand out.
import type { Markierung } from "../../zugang/plattform";
import { detailZeile, herkunft, type ClipListeZustand } from "./logik";
import { link, Box } from "./bausteine";

export interface ClipListePanelProps {
  liste: ClipListeZustand;
  markierungen: Markierung[];
  markId: string;
  mediaId: string;
  /** The clip uploaded last from this sheet. */
  neuId: string | null;
  linkFehler: string | null;
  onNeuLaden: () => void;
  onOeffnen: (mediaId: string, reiter?: string) => void;
}

export function ClipListePanel({ liste, markierungen, markId, mediaId, neuId, linkFehler, onNeuLaden, onOeffnen }: ClipListePanelProps) {
  return (
    <div className="border-t border-gray-200 pt-3" data-testid="clip-liste">
      <div className="mb-2 flex items-center gap-2">
        <span className="flex-1 font-medium">
          In der Mediathek aus dieser Quelle{liste.clips && ` (${liste.clips.length})`}
        </span>
        <button className={`${link} text-xs`} title={'Die Quelle in Tarvelo öffnen, Reiter „Clips" (im Browser)'} onClick={() => onOeffnen(mediaId, "clips")}>
          Mediathek in Tarvelo öffnen
        </button>
      </div>
      {liste.fehler ? (
        <p className="text-xs text-red-700">
          Clips nicht geladen: {liste.fehler}{" "}
          <button className={link} onClick={onNeuLaden}>Erneut laden</button>
        </p>
      ) : liste.clips === null ? (
        <p className="text-xs text-gray-500">{liste.laedt ? "Clips werden geladen …" : "Abschnitt aufklappen, um die Clips zu laden."}</p>
      ) : liste.clips.length === 0 ? (
        <p className="text-xs text-gray-500">Noch kein Clip aus dieser Quelle.</p>
      ) : (
        <ul className="space-y-1">
          {liste.laedt && <li className="text-xs text-gray-500">Wird neu geladen …</li>}
          {liste.clips.map((c) => {
            const detail = detailZeile(c, markierungen, markId);
            const vonHier = herkunft(c, markierungen)?.id === markId;
            return (
              <li key={c.media_id} className={`rounded px-2 py-1 ${vonHier ? "bg-blue-50" : ""}`} title={detail} data-testid="clip-zeile">
                <div className="flex items-center gap-2">
                  <span className={`flex-1 truncate font-semibold ${vonHier ? "text-blue-700" : ""}`}>{c.name}</span>
                  {c.media_id === neuId && <span className="text-xs text-green-700">neu</span>}
                  <button className={`${link} text-xs`} title="Diesen Clip in Tarvelo öffnen (im Browser)" onClick={() => onOeffnen(c.media_id)}>
                    In Tarvelo öffnen
                  </button>
                </div>
                <div className="text-xs text-gray-500">{detail}</div>
              </li>
            );
          })}
        </ul>
      )}
      {linkFehler && <Box farbe="rot">{linkFehler}</Box>}
    </div>
  );
}
