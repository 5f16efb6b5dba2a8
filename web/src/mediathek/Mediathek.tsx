// The media library screen of one studio: counts, filter chips, search, day groups of tiles.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Mandant } from "../zugang/backend";
import { marksLaden, videosLaden, type Markierung, type Video } from "../zugang/plattform";
import { Kopfleiste, RoteBox } from "../shell/teile";
import type { Eintrag } from "./lokal";
import {
  FILTER,
  filterZahlen,
  marksVon,
  mediathekLaden,
  sichtbareVideos,
  tagesGruppen,
  videoMediaId,
  type FilterSchluessel,
  type MarksKarte,
} from "./logik";
import { Kachel } from "./Kachel";

interface Props {
  mandant: Mandant;
  dateiFehler: string | null;
  studioWechseln: () => void;
  abmelden: () => void;
  oeffnen: (eintrag: Eintrag, marks: Markierung[]) => void;
  lokalOeffnen: () => void;
}

export function eintragAusVideo(v: Video): Eintrag {
  return {
    media_id: videoMediaId(v) ?? "",
    name: v.title ?? "",
    public_url: v.public_url ?? null,
    source: null,
    kind: "course",
    state: "active",
    thumbnail_url: v.thumbnail_url ?? null,
    duration_seconds: v.duration_seconds ?? null,
    width: v.width ?? null,
    height: v.height ?? null,
    selectable: true,
  };
}

export function Mediathek({ mandant, dateiFehler, studioWechseln, abmelden, oeffnen, lokalOeffnen }: Props) {
  const [videos, setVideos] = useState<Video[] | null>(null);
  const [marks, setMarks] = useState<MarksKarte>({});
  const [fehler, setFehler] = useState<string | null>(null);
  const [suche, setSuche] = useState("");
  const [filter, setFilter] = useState<FilterSchluessel>("alle");
  const [nurMit, setNurMit] = useState(false);
  const [neuLaden, setNeuLaden] = useState(0);
  const ladeNummer = useRef(0);

  useEffect(() => {
    // Only the newest load of the newest studio may write the state.
    const nummer = ++ladeNummer.current;
    const aktuell = () => nummer === ladeNummer.current;
    void mediathekLaden(
      mandant.tenant_id,
      { videosLaden, marksLaden },
      {
        aktuell,
        videos: (l) => aktuell() && setVideos(l),
        marks: (k) => aktuell() && setMarks(k),
        fehler: (t) => aktuell() && setFehler(t),
      },
    );
    return () => {
      if (nummer === ladeNummer.current) ladeNummer.current++;
    };
  }, [mandant.tenant_id, neuLaden]);

  const liste = videos ?? [];
  const zahlen = useMemo(() => filterZahlen(liste, marks), [liste, marks]);
  const sichtbar = useMemo(
    () => sichtbareVideos(liste, marks, { filter, suche, nurMitMarkierung: nurMit }),
    [liste, marks, filter, suche, nurMit],
  );
  const gruppen = useMemo(() => tagesGruppen(sichtbar), [sichtbar]);
  const laedt = videos === null;
  const gefiltert = suche !== "" || filter !== "alle" || nurMit;

  return (
    <div className="flex h-full flex-col">
      <Kopfleiste>
        <span className="text-gray-400">/</span>
        <button title="Studio wechseln" className="text-sm font-medium hover:text-indigo-700" onClick={studioWechseln}>
          {mandant.tenant_name}
        </button>
        <span className="flex-1 self-stretch" data-vesk-ziehen="" />
        <button
          title="Ein Video vom Rechner öffnen — Markierungen bleiben dann auf dem Rechner, der Clip lässt sich als Datei sichern"
          className="rounded-md border border-gray-300 px-3 py-1 text-sm hover:bg-gray-50"
          onClick={lokalOeffnen}
        >
          Video vom Rechner …
        </button>
        <button className="rounded-md px-3 py-1 text-sm text-gray-600 hover:bg-gray-100" onClick={abmelden}>
          Abmelden
        </button>
      </Kopfleiste>
      {dateiFehler && (
        <div className="px-6 pt-3">
          <RoteBox testId="datei-fehler">{dateiFehler}</RoteBox>
        </div>
      )}
      <main data-vesk-ziehen="" className="min-h-0 flex-1 overflow-auto p-6">
        <h1 className="text-xl font-semibold">Mediathek</h1>
        <div data-testid="anzahl" className="mt-0.5 text-sm text-gray-500">
          {laedt ? (
            "—"
          ) : (
            <>
              <span className="tabular">{sichtbar.length}</span> von <span className="tabular">{liste.length}</span>{" "}
              Videos
            </>
          )}
        </div>
        <div className="mt-4 flex flex-wrap gap-2">
          {FILTER.map((f) => (
            <button
              key={f.schluessel}
              data-filter={f.schluessel}
              onClick={() => setFilter(f.schluessel)}
              className={
                "rounded-full border px-3 py-1 text-sm " +
                (filter === f.schluessel
                  ? "border-gray-900 bg-gray-900 text-white"
                  : "border-gray-300 bg-white text-gray-700 hover:border-gray-400")
              }
            >
              {f.text} <span className="tabular">{laedt ? "—" : zahlen[f.schluessel]}</span>
            </button>
          ))}
        </div>
        <div className="mt-4 flex items-center gap-4">
          <input
            type="search"
            value={suche}
            onChange={(e) => setSuche(e.target.value)}
            placeholder="Titel, Kurs, Stufe, Datum …"
            className="w-72 rounded-md border border-gray-300 px-3 py-1.5 text-sm outline-none focus:border-indigo-500"
          />
          <label className="flex items-center gap-2 text-sm text-gray-700">
            <input type="checkbox" checked={nurMit} onChange={(e) => setNurMit(e.target.checked)} />
            nur mit Markierung
          </label>
          <span className="flex-1" />
          <button
            className="rounded-md border border-gray-300 px-3 py-1.5 text-sm hover:bg-gray-50"
            onClick={() => setNeuLaden((n) => n + 1)}
          >
            Neu laden
          </button>
        </div>
        {fehler && (
          <div className="mt-4">
            <RoteBox testId="mediathek-fehler">Mediathek konnte nicht geladen werden: {fehler}</RoteBox>
          </div>
        )}
        <div className="mt-6">
          {laedt ? (
            <div className="grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-4">
              {Array.from({ length: 8 }, (_, i) => (
                <div key={i} className="aspect-video animate-pulse rounded-lg bg-gray-200" />
              ))}
            </div>
          ) : sichtbar.length === 0 ? (
            <div className="text-sm text-gray-500">
              Keine Videos.
              {gefiltert && (
                <button
                  className="ml-2 text-indigo-700 underline"
                  onClick={() => {
                    setSuche("");
                    setFilter("alle");
                    setNurMit(false);
                  }}
                >
                  Filter zurücksetzen
                </button>
              )}
            </div>
          ) : (
            gruppen.map((g, i) => (
              <section key={i} className="mb-6">
                <h2 className="mb-2 text-xs font-semibold uppercase tracking-wide text-gray-500">{g.ueberschrift}</h2>
                <div className="grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-4">
                  {g.videos.map((v) => (
                    <Kachel
                      key={v.id}
                      video={v}
                      marks={marksVon(v, marks)}
                      oeffnen={() => oeffnen(eintragAusVideo(v), marksVon(v, marks))}
                    />
                  ))}
                </div>
              </section>
            ))
          )}
        </div>
      </main>
    </div>
  );
}
