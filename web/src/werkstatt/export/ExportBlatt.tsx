// The export sheet of the open mark: title, recipe, render with progress, the result (watch, reveal,
// save as a file) and — with a studio — the upload into the media library and the list of clips
// already made from this source. It lives as long as its mark is open; closed it is only hidden.
// The render itself runs in the controller's `RenderLauf`; the sheet shows its state and calls it.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { effektZusammenfassung, rezeptText, type MaskeStufe, type Mischung, type Projekt, type Staerkewahl } from "../../model";
import type { Mandant } from "../../zugang/backend";
import { fehlerText } from "../../zugang/nativ";
import { clipsLaden, mediathekOeffnen, type Markierung } from "../../zugang/plattform";
import { ClipListe, hochladenWarnung, standardTitel, type ClipErgebnis, type ClipListeZustand } from "./logik";
import type { RenderLauf } from "../steuerung/rendern";
import { blau, weiss, Box, Balken } from "./bausteine";
import { ErgebnisPanel } from "./ErgebnisPanel";
import { HochladenPanel } from "./HochladenPanel";
import { ClipListePanel } from "./ClipListePanel";

export interface ExportBlattProps {
  lauf: RenderLauf;
  mandant: Mandant | null;
  projekt: Projekt;
  quelleName: string;
  mischung: (Mischung & { bereit: boolean }) | null;
  clip: ClipErgebnis | null;
  markierungen: Markierung[];
  titel: string | null;
  offen: boolean;
  quelleSchaerfe: Staerkewahl | null;
  quelleMaske: MaskeStufe | null;
  fps: number;
  onTitel: (markId: string, text: string) => void;
}

/** A typed title goes to the mark after this pause. */
const TITEL_RUHE_MS = 600;

// The title with its 600 ms hand-over: typing waits for a pause, leaving the field or an action hands it over at once.
function useTitel(p: ExportBlattProps, markId: string) {
  const [titelText, setTitelText] = useState(p.titel ?? "");
  const titelUhr = useRef<ReturnType<typeof setTimeout> | null>(null);
  const titelOffen = useRef<string | null>(null);
  const props = useRef(p);
  props.current = p;
  const titelAbgeben = () => {
    if (titelUhr.current) clearTimeout(titelUhr.current);
    titelUhr.current = null;
    if (titelOffen.current === null) return;
    const text = titelOffen.current;
    titelOffen.current = null;
    props.current.onTitel(markId, text);
  };
  useEffect(() => {
    if (titelOffen.current === null) setTitelText(p.titel ?? "");
  }, [p.titel]);
  const tippen = (text: string) => {
    setTitelText(text);
    titelOffen.current = text;
    if (titelUhr.current) clearTimeout(titelUhr.current);
    titelUhr.current = setTimeout(titelAbgeben, TITEL_RUHE_MS);
  };
  return { titelText, tippen, titelAbgeben };
}

// The clip list, one per sheet, reloaded whenever the sheet opens.
function useClipListe(mandantId: string | null, mediaId: string, offen: boolean) {
  const [liste, setListe] = useState<ClipListeZustand>({ clips: null, laedt: false, fehler: null });
  const clipListe = useRef<ClipListe | null>(null);
  useEffect(() => {
    if (!mandantId) return;
    const l = new ClipListe(() => clipsLaden(mandantId, mediaId), setListe);
    clipListe.current = l;
    return () => {
      l.beenden();
      if (clipListe.current === l) clipListe.current = null;
    };
  }, [mandantId, mediaId]);
  useEffect(() => {
    if (offen) void clipListe.current?.neuLaden();
  }, [offen, mandantId, mediaId]);
  return { liste, neuLaden: () => void clipListe.current?.neuLaden() };
}

function TitelFeld({ mandant, wert, vorschlag, gesperrt, onTippen, onAbgeben }: {
  mandant: boolean; wert: string; vorschlag: string; gesperrt: boolean; onTippen: (t: string) => void; onAbgeben: () => void;
}) {
  return (
    <label className="block">
      <span className="font-medium">Titel</span>{" "}
      <span className="text-xs text-gray-500">{mandant ? "Name des Clips in der Mediathek" : "Name der Datei beim Sichern"}</span>
      <input
        data-testid="export-titel"
        className="mt-1 w-full rounded-md border border-gray-300 px-2 py-1.5 disabled:bg-gray-100"
        value={wert}
        placeholder={vorschlag}
        disabled={gesperrt}
        title={
          mandant
            ? "Titel der Markierung in Tarvelo — Hochladen nennt den Clip so. Leer: Tarvelo nimmt den grauen Vorschlag."
            : 'Titel der Markierung — „Als Datei sichern" schlägt ihn als Dateinamen vor. Leer: der graue Vorschlag.'
        }
        onChange={(e) => onTippen(e.target.value)}
        onBlur={onAbgeben}
      />
    </label>
  );
}

export function ExportBlatt(p: ExportBlattProps) {
  const { lauf } = p;
  const markId = p.projekt.mark_id;
  const mark = p.markierungen.find((m) => m.id === markId) ?? null;
  const { render, upload, sichern, daten, neuId, zeile } = useSyncExternalStore(lauf.abonnieren, () => lauf.stand);
  const { titelText, tippen, titelAbgeben } = useTitel(p, markId);
  const { liste, neuLaden } = useClipListe(p.mandant?.tenant_id ?? null, p.projekt.media_id, p.offen);
  // While the sheet is there, the workshop shows the run's progress; leaving hands a typed title over.
  useEffect(() => {
    lauf.anmelden();
    return () => {
      titelAbgeben();
      lauf.abmelden();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => lauf.ergebnisUebernehmen(p.clip), [p.clip, lauf]);

  const laeuft = render.art === "laeuft";
  const moeglich = !!p.mischung?.bereit && p.projekt.folge.length > 0;
  const vorschlag = standardTitel(p.quelleName, p.projekt.folge, mark?.start_sec);
  const alsDateiSichern = (ergebnis: ClipErgebnis) => {
    titelAbgeben();
    void lauf.alsDateiSichern(ergebnis, titelText.trim() || vorschlag);
  };
  const hochladen = (ergebnis: ClipErgebnis) => {
    if (!p.mandant || !daten) return;
    titelAbgeben();
    void lauf.hochladen(ergebnis, titelText.trim() || null, neuLaden);
  };

  const [linkFehler, setLinkFehler] = useState<string | null>(null);
  const oeffnen = async (mediaId: string, reiter?: string) => {
    setLinkFehler(null);
    try {
      await mediathekOeffnen(mediaId, reiter);
    } catch (e) {
      setLinkFehler(fehlerText(e));
    }
  };

  const rezept = rezeptText({
    stuecke: p.projekt.plenvik.stuecke, zoom: p.projekt.zoom.stuetzpunkte, blende: p.projekt.blende, folge: p.projekt.folge,
    ton: p.mischung ? { originalTon: p.mischung.originalTon, titel: p.mischung.titel?.name ?? null, taktgenau: p.projekt.ton.taktgenau } : null,
    ...effektZusammenfassung(p.projekt.folge, p.projekt.blende, p.quelleSchaerfe, p.quelleMaske, p.fps),
  });
  const ergebnis = render.art === "fertig" ? render.ergebnis : null;
  const sitzungsErgebnis = render.art === "fertig" && render.sekunden > 0;
  const warnung = mark && daten ? hochladenWarnung(mark, liste.clips ? liste.clips : null) : null;

  return (
    <div className="space-y-3 text-sm" data-testid="export-blatt">
      <TitelFeld mandant={!!p.mandant} wert={titelText} vorschlag={vorschlag} gesperrt={laeuft || upload.art === "laeuft"}
        onTippen={tippen} onAbgeben={titelAbgeben} />
      <p className="text-[11px] text-gray-500" data-testid="rezept">{rezept}</p>

      <button
        data-testid="rendern"
        className={sitzungsErgebnis ? weiss : blau}
        disabled={laeuft || !moeglich}
        title={!moeglich ? (p.mischung?.fehler || "Taktgenau: erst muss der Takt gemessen und ein passender Titel gewählt sein") : undefined}
        onClick={() => void lauf.rendern()}
      >
        {laeuft ? "Rechnet …" : ergebnis ? "Clip neu erzeugen" : "Clip erzeugen"}
      </button>

      {zeile && (
        <div className="space-y-1" data-testid="fortschritt">
          <Balken anteil={zeile.anteil} />
          <div className="text-xs text-gray-600">
            {zeile.text}
            {zeile.anteil !== null && ` · ${Math.round(zeile.anteil * 100)} %`}
          </div>
        </div>
      )}
      {render.art === "fehler" && <Box farbe="rot" testId="render-fehler">{render.text}</Box>}

      {ergebnis && (
        <ErgebnisPanel ergebnis={ergebnis} sekunden={render.art === "fertig" ? render.sekunden : 0} mandant={!!p.mandant} sichern={sichern}
          onAnsehen={() => lauf.ansehen(ergebnis)} onZeigen={(pfad) => lauf.zeigen(pfad)} onSichern={() => alsDateiSichern(ergebnis)} />
      )}
      {ergebnis && p.mandant && (
        <HochladenPanel upload={upload} warnung={warnung} daten={!!daten} onHochladen={() => hochladen(ergebnis)}
          onOeffnen={(id) => void oeffnen(id)} />
      )}
      {p.mandant && (
        <ClipListePanel liste={liste} markierungen={p.markierungen} markId={markId} mediaId={p.projekt.media_id} neuId={neuId}
          linkFehler={linkFehler} onNeuLaden={neuLaden} onOeffnen={(id, reiter) => void oeffnen(id, reiter)} />
      )}
    </div>
  );
}
