// The export sheet of the open mark: title, recipe, render with progress, the result (watch, reveal,
// save as a file) and — with a studio — the upload into the media library and the list of clips
// already made from this source. It lives as long as its mark is open; closed it is only hidden.
import { useEffect, useRef, useState } from "react";
import { convertFileSrc } from "../../bruecke";
import { auftragBauen, eigeneBlendeAn, effektZusammenfassung, rezeptText, zweifelText, type FlachTeil, type MaskeStufe, type Mischung, type Projekt, type Staerkewahl, type UploadDaten } from "../../model";
import { groesseText } from "../../mediathek/lokal";
import type { Mandant } from "../../zugang/backend";
import { aufrufen, fehlerText } from "../../zugang/nativ";
import { clipsLaden, mediathekOeffnen, type Markierung, type MediathekZeile } from "../../zugang/plattform";
import {
  ClipListe, clipRechnen, clipHochladen, detailZeile, encoderText, fortschrittsZeile, herkunft, hochladenFehlerText, hochladenWarnung,
  standardTitel, RENDERER, SCHRITT_TEXTE, type ClipErgebnis, type ClipListeZustand, type HochladenSchritt, type RenderZustand,
} from "./logik";

export interface ExportBlattProps {
  mandant: Mandant | null;
  projekt: Projekt;
  kameraFolge?: (p: Projekt) => FlachTeil[] | Promise<FlachTeil[]>;
  quellePfad: string;
  quelleName: string;
  mischung: (Mischung & { bereit: boolean }) | null;
  bloecke?: () => { fertig: number; gesamt: number } | null;
  clip: ClipErgebnis | null;
  markierungen: Markierung[];
  titel: string | null;
  offen: boolean;
  quelleSchaerfe: Staerkewahl | null;
  quelleMaske: MaskeStufe | null;
  fps: number;
  onClip: (e: ClipErgebnis) => void;
  onVorschau: (url: string, label: string) => void;
  onLaeuft: (laeuft: boolean) => void;
  onFortschritt: (f: { anteil: number; text: string } | null) => void;
  onTitel: (markId: string, text: string) => void;
  onHochgeladen: (markId: string, mediaId: string) => void;
}

type Hochladen =
  | { art: "bereit" }
  | { art: "laeuft"; schritt: HochladenSchritt; anteil: number }
  | { art: "fertig"; ergebnis: MediathekZeile }
  | { art: "fehler"; text: string };
type Sichern = null | { art: "fertig"; pfad: string } | { art: "fehler"; text: string };

const knopf = "rounded-md px-3 py-1.5 text-sm disabled:cursor-not-allowed disabled:opacity-50";
const blau = `${knopf} bg-blue-600 text-white hover:bg-blue-700`;
const weiss = `${knopf} border border-gray-300 bg-white hover:bg-gray-50`;
const link = "text-blue-600 hover:underline";

function Balken({ anteil }: { anteil: number | null }) {
  return (
    <div className="h-1.5 overflow-hidden rounded bg-gray-200" data-testid="balken">
      {anteil === null ? (
        <div className="balken-unbestimmt h-full bg-blue-500" />
      ) : (
        <div className="h-full bg-blue-500" style={{ width: `${Math.round(anteil * 100)}%` }} />
      )}
    </div>
  );
}

function Box({ farbe, children, testId, titel }: { farbe: "rot" | "gruen" | "grau" | "amber" | "violett"; children: React.ReactNode; testId?: string; titel?: string }) {
  const f = {
    rot: "border-red-200 bg-red-50 text-red-700", gruen: "border-green-200 bg-green-50 text-green-800", grau: "border-gray-200 bg-gray-50",
    amber: "border-amber-200 bg-amber-50 text-amber-800", violett: "border-violet-200 bg-violet-50 text-violet-800",
  }[farbe];
  return <div data-testid={testId} title={titel} className={`whitespace-pre-wrap rounded-md border px-3 py-2 text-sm ${f}`}>{children}</div>;
}

export function ExportBlatt(p: ExportBlattProps) {
  const markId = p.projekt.mark_id;
  const mark = p.markierungen.find((m) => m.id === markId) ?? null;
  const [render, setRender] = useState<RenderZustand>(() => (p.clip ? { art: "fertig", ergebnis: p.clip, sekunden: 0 } : { art: "bereit" }));
  const [upload, setUpload] = useState<Hochladen>({ art: "bereit" });
  const [sichern, setSichern] = useState<Sichern>(null);
  const [daten, setDaten] = useState<UploadDaten | null>(null);
  const [liste, setListe] = useState<ClipListeZustand>({ clips: null, laedt: false, fehler: null });
  const [linkFehler, setLinkFehler] = useState<string | null>(null);
  const [neuId, setNeuId] = useState<string | null>(null);
  const [, neuZeichnen] = useState(0);

  // ---- title with its 600 ms hand-over ----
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

  // ---- the clip list, one per sheet ----
  const clipListe = useRef<ClipListe | null>(null);
  const mandantId = p.mandant?.tenant_id ?? null;
  const mediaId = p.projekt.media_id;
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
    if (p.offen) void clipListe.current?.neuLaden();
  }, [p.offen, mandantId, mediaId]);
  useEffect(
    () => () => {
      titelAbgeben();
      props.current.onFortschritt(null);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // ---- a result handed over by the workshop ----
  const eigenesErgebnis = useRef<ClipErgebnis | null>(null);
  useEffect(() => {
    if (p.clip && p.clip !== eigenesErgebnis.current) {
      eigenesErgebnis.current = p.clip;
      setRender({ art: "fertig", ergebnis: p.clip, sekunden: 0 });
      setDaten(null);
    }
  }, [p.clip]);

  // ---- progress for the workshop ----
  const laeuft = render.art === "laeuft";
  const zeile = render.art === "laeuft" ? fortschrittsZeile(render, render.schritt === "spur" ? (p.bloecke?.() ?? null) : null) : null;
  useEffect(() => {
    props.current.onFortschritt(zeile ? { anteil: zeile.anteil ?? 0, text: zeile.text } : null);
  }, [zeile?.text, zeile?.anteil]);
  useEffect(() => {
    if (!laeuft || render.schritt !== "spur" || !p.bloecke) return;
    const uhr = setInterval(() => neuZeichnen((n) => n + 1), 500);
    return () => clearInterval(uhr);
  }, [laeuft, render.art === "laeuft" && render.schritt]);

  const moeglich = !!p.mischung?.bereit && p.projekt.folge.length > 0;
  const rendern = async () => {
    const { projekt, mischung } = props.current;
    if (!mischung || !mischung.bereit || projekt.folge.length === 0) return;
    const start = Date.now();
    const blende = projekt.blende.an || eigeneBlendeAn(projekt.spuren);
    setRender({ art: "laeuft", anteil: 0, start, schritt: blende ? "spur" : "render", text: null });
    props.current.onLaeuft(true);
    try {
      const { auftrag, ablage } = await auftragBauen(
        {
          projekt, kameraFolge: props.current.kameraFolge, mischung, quellePfad: props.current.quellePfad,
          quelleSchaerfe: props.current.quelleSchaerfe, quelleMaske: props.current.quelleMaske,
          melden: (text) => setRender((z) => (z.art === "laeuft" ? { ...z, text } : z)),
        },
        aufrufen,
      );
      setRender({ art: "laeuft", anteil: 0, start, schritt: "render", text: null });
      const ergebnis = await clipRechnen(auftrag, (anteil, text) =>
        setRender((z) => (z.art === "laeuft" ? { ...z, schritt: "render", anteil, text } : z)),
      );
      eigenesErgebnis.current = ergebnis;
      setDaten(ablage);
      setUpload({ art: "bereit" });
      setSichern(null);
      setRender({ art: "fertig", ergebnis, sekunden: Math.max(0.001, (Date.now() - start) / 1000) });
      props.current.onVorschau(`${convertFileSrc(ergebnis.pfad)}?v=${ergebnis.groesse}`, "Fertiger Clip");
      props.current.onClip(ergebnis);
    } catch (e) {
      setRender({ art: "fehler", text: fehlerText(e) });
    } finally {
      props.current.onLaeuft(false);
    }
  };

  const vorschlag = () => titelText.trim() || standardTitel(p.quelleName, p.projekt.folge, mark?.start_sec);
  const alsDateiSichern = async (ergebnis: ClipErgebnis) => {
    titelAbgeben();
    setSichern(null);
    try {
      const pfad = await aufrufen<string | null>("datei_sichern", { pfad: ergebnis.pfad, vorschlag: vorschlag() });
      if (pfad) setSichern({ art: "fertig", pfad });
    } catch (e) {
      setSichern({ art: "fehler", text: fehlerText(e) });
    }
  };

  const hochladen = async (ergebnis: ClipErgebnis) => {
    if (!p.mandant || !daten) return;
    titelAbgeben();
    setUpload({ art: "laeuft", schritt: "poster", anteil: 0 });
    try {
      const zeile = await clipHochladen(
        {
          tenantId: p.mandant.tenant_id, markId, pfad: ergebnis.pfad, dauer: ergebnis.dauer, groesse: ergebnis.groesse,
          breite: ergebnis.breite, hoehe: ergebnis.hoehe, ...daten, renderer: RENDERER, titel: titelText.trim() || null,
        },
        (schritt, anteil) => setUpload({ art: "laeuft", schritt, anteil }),
      );
      setUpload({ art: "fertig", ergebnis: zeile });
      setNeuId(zeile.media_id);
      props.current.onHochgeladen(markId, zeile.media_id);
      void clipListe.current?.neuLaden();
    } catch (e) {
      setUpload({ art: "fehler", text: hochladenFehlerText(fehlerText(e)) });
    }
  };

  const oeffnen = async (mediaId: string, reiter?: string) => {
    setLinkFehler(null);
    try {
      await mediathekOeffnen(mediaId, reiter);
    } catch (e) {
      setLinkFehler(fehlerText(e));
    }
  };
  const zeigen = (pfad: string) => void aufrufen("im_finder_zeigen", { pfad }).catch(() => undefined);

  const rezept = rezeptText({
    stuecke: p.projekt.plenvik.stuecke, zoom: p.projekt.zoom.stuetzpunkte, blende: p.projekt.blende, folge: p.projekt.folge,
    ton: p.mischung ? { originalTon: p.mischung.originalTon, titel: p.mischung.titel?.name ?? null, taktgenau: p.projekt.ton.taktgenau } : null,
    ...effektZusammenfassung(p.projekt.folge, p.projekt.blende, p.quelleSchaerfe, p.quelleMaske, p.fps),
  });
  const ergebnis = render.art === "fertig" ? render.ergebnis : null;
  const sitzungsErgebnis = render.art === "fertig" && render.sekunden > 0;
  const hochLaeuft = upload.art === "laeuft";
  const warnung = mark && daten ? hochladenWarnung(mark, liste.clips ? liste.clips : null) : null;

  return (
    <div className="space-y-3 text-sm" data-testid="export-blatt">
      <label className="block">
        <span className="font-medium">Titel</span>{" "}
        <span className="text-xs text-gray-500">{p.mandant ? "Name des Clips in der Mediathek" : "Name der Datei beim Sichern"}</span>
        <input
          data-testid="export-titel"
          className="mt-1 w-full rounded-md border border-gray-300 px-2 py-1.5 disabled:bg-gray-100"
          value={titelText}
          placeholder={standardTitel(p.quelleName, p.projekt.folge, mark?.start_sec)}
          disabled={laeuft || hochLaeuft}
          title={
            p.mandant
              ? "Titel der Markierung in Tarvelo — Hochladen nennt den Clip so. Leer: Tarvelo nimmt den grauen Vorschlag."
              : 'Titel der Markierung — „Als Datei sichern" schlägt ihn als Dateinamen vor. Leer: der graue Vorschlag.'
          }
          onChange={(e) => {
            setTitelText(e.target.value);
            titelOffen.current = e.target.value;
            if (titelUhr.current) clearTimeout(titelUhr.current);
            titelUhr.current = setTimeout(titelAbgeben, 600);
          }}
          onBlur={titelAbgeben}
        />
      </label>
      <p className="text-[11px] text-gray-500" data-testid="rezept">{rezept}</p>

      <button
        data-testid="rendern"
        className={sitzungsErgebnis ? weiss : blau}
        disabled={laeuft || !moeglich}
        title={!moeglich ? (p.mischung?.fehler || "Taktgenau: erst muss der Takt gemessen und ein passender Titel gewählt sein") : undefined}
        onClick={() => void rendern()}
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
        <Box farbe="grau" testId="ergebnis">
          <div className="space-y-2">
            <button className={weiss} onClick={() => p.onVorschau(`${convertFileSrc(ergebnis.pfad)}?v=${ergebnis.groesse}`, "Fertiger Clip")}>
              Clip im Player ansehen
            </button>
            <div className="flex items-center gap-2 text-xs text-gray-600">
              <span className="flex-1" data-testid="ergebnis-zeile">
                {groesseText(ergebnis.groesse)} · {encoderText(ergebnis.encoder)}
                {render.art === "fertig" && render.sekunden > 0 && ` · ${render.sekunden.toFixed(1).replace(".", ",")} s gerechnet`}
              </span>
              <button className={link} onClick={() => zeigen(ergebnis.pfad)}>Im Dateimanager zeigen</button>
            </div>
            {ergebnis.maske_zweifel && zweifelText(ergebnis.maske_zweifel) && <Box farbe="violett">{zweifelText(ergebnis.maske_zweifel)}</Box>}
            <button
              data-testid="sichern"
              className={p.mandant ? weiss : `${blau} px-4 py-2`}
              title="Den fertigen Clip als .mp4 dorthin sichern, wo du ihn haben willst"
              onClick={() => void alsDateiSichern(ergebnis)}
            >
              Als Datei sichern …
            </button>
            {sichern?.art === "fertig" && (
              <Box farbe="gruen" testId="gesichert">
                <div className="flex items-center gap-2">
                  <span className="min-w-0 flex-1 break-words">Gesichert: <Pfad pfad={sichern.pfad} /></span>
                  <button className={link} onClick={() => zeigen(sichern.pfad)}>Im Dateimanager zeigen</button>
                </div>
              </Box>
            )}
            {sichern?.art === "fehler" && <Box farbe="rot">{sichern.text}</Box>}
          </div>
        </Box>
      )}

      {ergebnis && p.mandant && (
        <div className="space-y-2" data-testid="hochladen">
          {upload.art === "fertig" ? (
            <Box farbe="gruen" testId="hochgeladen">
              In der Mediathek: {upload.ergebnis.name}
              {upload.ergebnis.warnings && upload.ergebnis.warnings.length > 0 && ` · ${upload.ergebnis.warnings.join(" · ")}`}{" "}
              <button className={link} title="Den neuen Clip in Tarvelo öffnen" onClick={() => void oeffnen(upload.ergebnis.media_id)}>In Tarvelo öffnen</button>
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
                onClick={() => void hochladen(ergebnis)}
              >
                In die Mediathek hochladen
              </button>
              {!daten && <p className="text-xs text-gray-500">Clip aus einem früheren Lauf — zum Hochladen einmal neu erzeugen.</p>}
              {upload.art === "fehler" && <Box farbe="rot" testId="hochladen-fehler">{upload.text}</Box>}
            </>
          )}
        </div>
      )}

      {p.mandant && (
        <div className="border-t border-gray-200 pt-3" data-testid="clip-liste">
          <div className="mb-2 flex items-center gap-2">
            <span className="flex-1 font-medium">
              In der Mediathek aus dieser Quelle{liste.clips && ` (${liste.clips.length})`}
            </span>
            <button className={`${link} text-xs`} title={'Die Quelle in Tarvelo öffnen, Reiter „Clips" (im Browser)'} onClick={() => void oeffnen(p.projekt.media_id, "clips")}>
              Mediathek in Tarvelo öffnen
            </button>
          </div>
          {liste.fehler ? (
            <p className="text-xs text-red-700">
              Clips nicht geladen: {liste.fehler}{" "}
              <button className={link} onClick={() => void clipListe.current?.neuLaden()}>Erneut laden</button>
            </p>
          ) : liste.clips === null ? (
            <p className="text-xs text-gray-500">{liste.laedt ? "Clips werden geladen …" : "Abschnitt aufklappen, um die Clips zu laden."}</p>
          ) : liste.clips.length === 0 ? (
            <p className="text-xs text-gray-500">Noch kein Clip aus dieser Quelle.</p>
          ) : (
            <ul className="space-y-1">
              {liste.laedt && <li className="text-xs text-gray-500">Wird neu geladen …</li>}
              {liste.clips.map((c) => {
                const detail = detailZeile(c, p.markierungen, markId);
                const vonHier = herkunft(c, p.markierungen)?.id === markId;
                return (
                  <li key={c.media_id} className={`rounded px-2 py-1 ${vonHier ? "bg-blue-50" : ""}`} title={detail} data-testid="clip-zeile">
                    <div className="flex items-center gap-2">
                      <span className={`flex-1 truncate font-semibold ${vonHier ? "text-blue-700" : ""}`}>{c.name}</span>
                      {c.media_id === neuId && <span className="text-xs text-green-700">neu</span>}
                      <button className={`${link} text-xs`} title="Diesen Clip in Tarvelo öffnen (im Browser)" onClick={() => void oeffnen(c.media_id)}>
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
      )}
    </div>
  );
}

// A path that wraps after its separators, not inside a folder's or the file's name.
function Pfad({ pfad }: { pfad: string }) {
  const teile = pfad.split("/");
  return (
    <>
      {teile.map((t, i) => (
        <span key={i}>
          {t}
          {i < teile.length - 1 && (
            <>
              /<wbr />
            </>
          )}
        </span>
      ))}
    </>
  );
}
