// The clip's sound panel: picture sound on or off, the music title with its level or its beat
// fit, and the report of the sound settings (also mounted invisibly, only to report).
import { useEffect, useMemo, useRef, useState } from "react";
import type { ProjektTon } from "../model/projekt";
import type { TaktMethode } from "../model/typen";
import { zahl, ziehText } from "../musik/format";
import type { TitelEintrag } from "../musik/titel";
import { type TonBericht, type TonfeldEingabe, type TonfeldStand, tonfeldRechnen } from "../musik/tonfeld";

export interface TonfeldProps extends TonfeldEingabe {
  gesperrt: boolean;
  sichtbar?: boolean;
  onTon?: (ton: ProjektTon) => void;
  onEntfernen?: () => void;
  onBericht?: (b: TonBericht) => void;
}

export function verfahrenWorte(m: TaktMethode): string {
  if (m === "asetrate") return " abgespielt";
  if (m === "rubberband") return " gezogen, Tonhöhe bleibt";
  return " — passt ohne Ziehen";
}

const warnKlasse = "mt-2 rounded-md border border-amber-300 bg-amber-50 px-2 py-1 text-xs text-amber-900";
const fehlerKlasse = "mt-2 rounded-md border border-red-300 bg-red-50 px-2 py-1 text-xs text-red-800";

function Hinweise({ texte, klasse = warnKlasse }: { texte: (string | null | undefined)[]; klasse?: string }) {
  return (
    <>
      {texte.filter((t): t is string => !!t).map((t, i) => (
        <p key={i} className={klasse}>
          {t}
        </p>
      ))}
    </>
  );
}

function TaktInfo({ s, titel, rubberband }: { s: TonfeldStand; titel: TitelEintrag; rubberband: boolean }) {
  const r = s.raster;
  if (r.art === "misst") return <p className="mt-2 text-xs text-gray-600">{r.text}</p>;
  if (r.art === "fehler")
    return <Hinweise klasse={fehlerKlasse} texte={[r.text, s.kantenWarnung]} />;
  if (r.art !== "fertig") return null;
  const g = r.grid;
  const p = s.plan;
  const puls = g.stable
    ? `(Puls auf ${zahl(g.residual_ms, 0)} ms genau)`
    : `(Puls schwankt um ${zahl(g.residual_ms, 1)} ms, sauberste Stelle ${zahl(g.window_residual_ms, 1)} ms)`;
  const mult = p?.track.tempo_multiple === 2 ? " (im Doppeltakt gezählt)" : p?.track.tempo_multiple === 0.5 ? " (im Halbtakt gezählt)" : "";
  return (
    <div className="mt-2 text-xs text-gray-700" data-testid="takt-info">
      <p>
        Video {zahl(g.bpm, 1)} BPM {puls}
      </p>
      <Hinweise klasse={fehlerKlasse} texte={[s.planFehler]} />
      {p && (
        <p className="mt-1" data-testid="takt-plan">
          Titel {titel.name} · {zahl(p.track.effective_bpm, 1)} BPM{mult}
          <br />
          ab Sekunde {zahl(p.start_sec, 1)} · {ziehText(p.stretch_pct)}
          {verfahrenWorte(p.method)}
          {p.method === "asetrate" && Math.abs(p.speed - 1) > 0.03 && (
            <>
              {" "}
              {(rubberband ? "" : "Dieser ffmpeg kann kein rubberband — ") +
                `die Tonhöhe wandert um ${zahl(Math.abs(12 * Math.log2(p.speed)), 1)} Halbton mit.`}
            </>
          )}
        </p>
      )}
      <Hinweise texte={[...(p?.warnings ?? []), ...r.warnings, s.kantenWarnung]} />
    </div>
  );
}

export function Tonfeld(props: TonfeldProps) {
  const { ton, quelleTon, liste, folge, spuren, takt, rubberband, gesperrt } = props;
  const s = useMemo(
    () => tonfeldRechnen({ ton, quelleTon, liste, folge, spuren, takt, rubberband }),
    [ton, quelleTon, liste, folge, spuren, takt, rubberband],
  );
  const gemeldet = useRef<string | null>(null);
  const onBericht = props.onBericht;
  useEffect(() => {
    const text = JSON.stringify({ ...s.bericht, titel: s.bericht.titel?.id ?? null });
    if (text === gemeldet.current) return;
    gemeldet.current = text;
    onBericht?.(s.bericht);
  }, [s.bericht, onBericht]);
  const [pegel, setPegel] = useState(ton.pegel);
  useEffect(() => setPegel(ton.pegel), [ton.pegel]);
  if (props.sichtbar === false) return null;

  const titel = s.bericht.titel;
  const original = ton.original && quelleTon;
  const schalten = (an: boolean) => props.onTon?.({ ...ton, original: an, pegel: an ? 0.3 : 0.7 });
  const schalterAus = !quelleTon || gesperrt || s.taktgenau;
  const fest = s.fest && spuren.musik.fest ? s.bericht.plan : null;
  return (
    <section className="space-y-3 text-sm" data-testid="tonfeld">
      <div>
        <h3 className="font-medium">
          Ton des Bildes{!quelleTon ? " (Quelle ohne Ton)" : s.taktgenau ? " (die Musik im Takt ersetzt ihn)" : ""}
        </h3>
        <div className="mt-1 inline-flex overflow-hidden rounded-md border border-gray-300">
          {(["Aus", "An"] as const).map((t) => {
            const an = t === "An";
            return (
              <button
                key={t}
                disabled={schalterAus}
                aria-pressed={original === an}
                className={`px-3 py-1 text-xs ${original === an ? "bg-gray-800 text-white" : "bg-white"} disabled:opacity-50`}
                onClick={() => original !== an && schalten(an)}
              >
                {t}
              </button>
            );
          })}
        </div>
      </div>
      <div>
        <h3 className="font-medium">Musik</h3>
        {ton.musik_id === null ? (
          <p className="mt-1 text-xs text-gray-600">
            Keine Musik — oben in der Quelle den Reiter ♫ Musik öffnen und einen Titel in die Musik-Spur ziehen. Er wird einmal auf das Tempo
            des Paares gezogen und liegt dann fest.
          </p>
        ) : !titel ? (
          <p className="mt-1 text-xs text-gray-600">
            Der gespeicherte Titel ist nicht mehr in der Bibliothek — einen anderen in die Musik-Spur ziehen.
          </p>
        ) : (
          <>
            <div className="mt-1 flex items-center gap-2">
              <span className="truncate" data-testid="tonfeld-titel">
                ♫ {titel.name}
              </span>
              <span className="text-xs text-gray-500">{s.fest ? "fest im Takt" : s.taktgenau ? "Takt …" : "frei"}</span>
              <span className="flex-1" />
              <button
                className="rounded border border-gray-300 px-2 py-0.5 text-xs hover:bg-gray-50 disabled:opacity-50"
                title="Die Musik aus dem Clip nehmen"
                disabled={gesperrt}
                onClick={() => props.onEntfernen?.()}
              >
                Entfernen
              </button>
            </div>
            {!s.taktgenau && (
              <label className="mt-2 flex items-center gap-2 text-xs">
                <span>Lautstärke der Musik</span>
                <input
                  type="range"
                  min={0}
                  max={1}
                  step={0.05}
                  value={pegel}
                  disabled={gesperrt}
                  onChange={(ev) => setPegel(Number(ev.currentTarget.value))}
                  onPointerUp={() => pegel !== ton.pegel && props.onTon?.({ ...ton, pegel })}
                  onKeyUp={() => pegel !== ton.pegel && props.onTon?.({ ...ton, pegel })}
                />
                <span className="tabular w-10 text-right">{Math.round(pegel * 100)} %</span>
              </label>
            )}
            {fest && (
              <div className="mt-2 text-xs text-gray-700" data-testid="takt-fest">
                <p>
                  Fest im Takt: ab Sekunde {zahl(fest.start_sec, 1)} · {ziehText(fest.stretch_pct)}
                  {verfahrenWorte(fest.method)}
                </p>
                <p className="mt-1">Schneiden rechnet an der Musik nichts nach — die Kanten rasten auf ihre Schläge.</p>
                <Hinweise texte={[s.kantenWarnung]} />
              </div>
            )}
            {s.taktgenau && !s.fest && <TaktInfo s={s} titel={titel} rubberband={rubberband} />}
          </>
        )}
      </div>
    </section>
  );
}
