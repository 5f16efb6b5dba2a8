// The source strip (`QuellLeiste`): the whole source on one axis of source seconds, where the
// user selects material (drag across the film), hands the selection or a music title to the
// timeline, or places the selection with a button. It owns only view state (the tab and the
// running drag); the selection, the player and the project belong to the editor controller.
import { useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { usePassend } from "../shell/passend";
import { sekundenText } from "../model/texte";
import type { Bereich } from "../model/typen";
import {
  auswahlRand, auswahlSpanne, auswahlText, BLENDE_KLICK_PX, bpmText, filmBilder, griffZiehen, huelleSpalten, KLICK_PX, quellProzent,
  markenAnteil, quellZeit, schlagArten, titelStatus, titelTooltip, wortweiseKuerzen, zeitMarken, type TitelZeile,
} from "./logik";

export type LegeArt = "einfuegen" | "darueber" | "gleich" | "oton";

export interface Nutzung {
  von: number;
  bis: number;
  farbe: string;
  reihe: 0 | 1 | 2;
  text: string;
}

export interface BlendeDaten {
  bloecke: readonly boolean[];
  blockSek: number;
  zweifel: readonly (Bereich & { grund?: string })[];
  bereich: Bereich | null;
  onZweifel: (index: number) => void;
  onBereich: (von: number, bis: number, commit: boolean) => void;
}

export interface QuellLeisteProps {
  name: string;
  bilder: readonly string[];
  dauer: number;
  fps: number;
  beats: readonly number[] | null;
  taktanfaenge: readonly number[] | null;
  /** the beat measurement's failure text; without it and without beats the row says they are being measured */
  taktFehler?: string | null;
  markierung: Bereich | null;
  genutzt: readonly Nutzung[];
  auswahl: Bereich | null;
  kopf: number | null;
  gesperrt: boolean;
  welle: { spitzen: ArrayLike<number>; proSek: number } | null;
  otonMoeglich: boolean;
  musik: readonly TitelZeile[];
  musikImClip: string | null;
  gleichMoeglich: boolean;
  blende: BlendeDaten | null;
  ohneClip: { onAnlegen: () => void; onGanzes: () => void; speichert: boolean } | null;
  onAuswahl: (b: Bereich) => void;
  onSpulen: (quellSek: number) => void;
  onAuswahlZiehen: (x: number, y: number) => void;
  onTitelZiehen: (id: string, name: string, x: number, y: number) => void;
  onLegen: (art: LegeArt) => void;
  onErsetzen?: () => void;
  onMusikAusDatei: () => void;
}

/** Key hints on Linux: Ctrl for the command key, Alt for option. */
export const LEGE_KNOEPFE: { art: LegeArt; text: string; titel: string }[] = [
  { art: "einfuegen", text: "Auf Spur 1 einfügen Strg+⇧+↵", titel: "Die Auswahl am Abspielkopf in Spur 1 einfügen — was dahinter liegt, rückt samt Musik nach" },
  { art: "darueber", text: "Darüberlegen Strg+↵", titel: "Die Auswahl am Abspielkopf auf die nächste freie Spur oben legen — sie verdeckt das Original" },
  {
    art: "gleich", text: "An gleicher Stelle Strg+Alt+⇧+↵",
    titel: "Die Auswahl genau dorthin auf die nächste freie Spur oben legen, wo Spur 1 denselben Moment zeigt — im Tempo des Stücks darunter, Bild für Bild deckungsgleich",
  },
  { art: "oton", text: "Als O-Ton Strg+Alt+↵", titel: "Nur den Ton der Auswahl am Abspielkopf in die O-Ton-Spur legen (z. B. Applaus) — er klingt zusätzlich zur Musik" },
];

// A header text that runs out of room loses whole words: it wraps at word gaps into a second line
// that the one-line box hides, instead of cutting a word.
const WORTWEISE = "h-4 min-w-0 overflow-hidden break-normal leading-4 text-gray-500";

// The header's hint takes the room the buttons leave; what does not fit is cut at a word, and the
// whole text is the tooltip.
function KopfText({ text }: { text: string }) {
  const [ref, gezeigt] = usePassend<HTMLSpanElement>(text, wortweiseKuerzen);
  return (
    <span
      ref={ref}
      data-testid="ql-auswahltext"
      title={gezeigt === text ? undefined : text}
      className="min-w-0 flex-1 basis-0 overflow-hidden whitespace-nowrap text-gray-500 tabular"
    >
      {gezeigt}
    </span>
  );
}
const KNOPF = "shrink-0 rounded border border-gray-300 bg-white px-2 py-[2px] text-[12px] whitespace-nowrap hover:bg-gray-50 disabled:cursor-default disabled:opacity-40 disabled:hover:bg-white";
const SCHRAFFUR = "repeating-linear-gradient(45deg, #e5e7eb 0 3px, #f9fafb 3px 6px)";

type Tasten = { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean };
const frei = (e: Tasten) => (e.ctrlKey || e.metaKey) && !e.shiftKey;

export function QuellLeiste(props: QuellLeisteProps) {
  const akt = useRef(props);
  akt.current = props;
  const [reiter, setReiter] = useState<"quelle" | "musik">("quelle");
  const [ziehtAuswahl, setZiehtAuswahl] = useState(false);
  const achse = useRef<HTMLDivElement>(null);
  const { dauer, auswahl, gesperrt, ohneClip } = props;
  const clipOffen = !ohneClip;
  const aktiverReiter = clipOffen ? reiter : "quelle";

  const zeitBei = (x: number) => {
    const r = achse.current?.getBoundingClientRect();
    return r ? quellZeit(x, r.left, r.width, akt.current.dauer) : 0;
  };
  const rand = (x: number, e: Tasten) => auswahlRand(zeitBei(x), akt.current.beats, akt.current.fps, frei(e));

  const fensterZug = (bewegen: (e: PointerEvent) => void, ende: (e: PointerEvent) => void) => {
    const move = (e: PointerEvent) => bewegen(e);
    const fertig = (e: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", fertig);
      window.removeEventListener("pointercancel", fertig);
      ende(e);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", fertig);
    window.addEventListener("pointercancel", fertig);
  };

  // 1. A new selection across the film, beat, sound and time rows; a click moves the player.
  const filmDruck = (e: ReactPointerEvent) => {
    if (e.button !== 0 || !(akt.current.dauer > 0)) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const roh = zeitBei(x0);
    const anfang = rand(x0, e);
    let aktiv = false;
    setZiehtAuswahl(true);
    fensterZug(
      (m) => {
        if (!aktiv && Math.hypot(m.clientX - x0, m.clientY - y0) < KLICK_PX) return;
        aktiv = true;
        const s = auswahlSpanne(anfang, rand(m.clientX, m));
        if (s) akt.current.onAuswahl(s);
      },
      () => {
        setZiehtAuswahl(false);
        if (!aktiv) akt.current.onSpulen(roh);
      },
    );
  };

  // 2. A handle of the selection; the other edge stays.
  const griffDruck = (seite: "links" | "rechts") => (e: ReactPointerEvent) => {
    e.stopPropagation();
    const a = akt.current.auswahl;
    if (e.button !== 0 || !a) return;
    setZiehtAuswahl(true);
    fensterZug(
      (m) => {
        const jetzt = akt.current.auswahl ?? a;
        akt.current.onAuswahl(griffZiehen(seite === "links" ? { von: a.von, bis: jetzt.bis } : { von: jetzt.von, bis: a.bis }, seite, rand(m.clientX, m), akt.current.dauer));
      },
      () => setZiehtAuswahl(false),
    );
  };

  // 3. The selection box hands its drag to the timeline.
  const boxDruck = (e: ReactPointerEvent) => {
    e.stopPropagation();
    if (e.button !== 0 || akt.current.gesperrt || akt.current.ohneClip) return;
    akt.current.onAuswahlZiehen(e.clientX, e.clientY);
  };

  // 4. The depth-track row: drag marks a range, a click moves the player.
  const blendeDruck = (e: ReactPointerEvent) => {
    e.stopPropagation();
    const b = akt.current.blende;
    if (e.button !== 0 || !b || akt.current.gesperrt) return;
    const x0 = e.clientX;
    const t0 = zeitBei(x0);
    let aktiv = false;
    fensterZug(
      (m) => {
        if (!aktiv && Math.abs(m.clientX - x0) < BLENDE_KLICK_PX) return;
        aktiv = true;
        akt.current.blende?.onBereich(t0, zeitBei(m.clientX), false);
      },
      (m) => {
        if (aktiv) akt.current.blende?.onBereich(t0, zeitBei(m.clientX), true);
        else akt.current.onSpulen(t0);
      },
    );
  };

  const pos = (t: number) => `${quellProzent(t, dauer)}%`;
  const breite = (a: number, b: number, mindestens = 0) => `max(${quellProzent(b, dauer) - quellProzent(a, dauer)}%, ${mindestens}%)`;
  const huelle = props.welle ? huelleSpalten(props.welle.spitzen, props.welle.proSek, dauer) : null;
  const nutzung = (reihe: 0 | 1 | 2) => props.genutzt.filter((g) => g.reihe === reihe);
  const ueberlagen = (inhalt: ReactNode) => <div className="pointer-events-none absolute inset-0">{inhalt}</div>;
  const keineAuswahl = gesperrt || !auswahl;

  return (
    <div data-testid="quellleiste" className="flex flex-col border-b border-gray-200 bg-white text-gray-800">
      <div className="flex h-8 shrink-0 items-center gap-2 overflow-hidden border-b border-gray-200 bg-gray-50 px-2 text-[12px]">
        <Reiter an={aktiverReiter === "quelle"} onClick={() => setReiter("quelle")} titel="Die Quelle: Bild und Ton in die Spuren ziehen">
          Quelle
        </Reiter>
        {clipOffen && (
          <Reiter an={aktiverReiter === "musik"} onClick={() => setReiter("musik")} titel="Musik des Studios: einen Titel in die Musik-Spur ziehen">
            ♫ Musik
          </Reiter>
        )}
        {aktiverReiter === "quelle" ? (
          <>
            <span className="max-w-[12rem] shrink-0 truncate font-medium" title={props.name}>
              {props.name}
            </span>
            <KopfText text={auswahlText(auswahl, clipOffen)} />
            {ohneClip ? (
              <>
                <button className={KNOPF} disabled={gesperrt || ohneClip.speichert || !auswahl} onClick={ohneClip.onAnlegen}
                  title="Aus der Auswahl einen Clip anlegen (⏎) — danach schneiden, Musik, Effekte, Export">
                  {ohneClip.speichert ? "Legt an …" : "Als Clip anlegen ⏎"}
                </button>
                <button className={KNOPF} disabled={gesperrt || ohneClip.speichert || !(dauer > 0)} onClick={ohneClip.onGanzes}
                  title="Einen Clip über das ganze Video anlegen">
                  Ganzes Video
                </button>
              </>
            ) : (
              <>
                {LEGE_KNOEPFE.map((k) => {
                  const aus = keineAuswahl || (k.art === "oton" && !props.otonMoeglich) || (k.art === "gleich" && !props.gleichMoeglich);
                  let titel = k.titel;
                  if (k.art === "gleich" && !props.gleichMoeglich) titel = "Spur 1 zeigt den Anfang der Auswahl nicht — dann „Darüberlegen“ am Abspielkopf";
                  if (k.art === "oton" && !props.otonMoeglich) titel = "Die Quelle hat keinen Ton";
                  return (
                    <button key={k.art} data-legen={k.art} className={KNOPF} disabled={aus} title={titel} onClick={() => props.onLegen(k.art)}>
                      {k.text}
                    </button>
                  );
                })}
                {props.onErsetzen && (
                  <button className={KNOPF} disabled={keineAuswahl} onClick={props.onErsetzen}
                    title="Das gewählte Stück bekommt den Bereich der Auswahl — Kamera, Effekte und Übergänge bleiben">
                    Gewähltes ersetzen
                  </button>
                )}
              </>
            )}
          </>
        ) : (
          <>
            <span className={WORTWEISE}>
              Einen Titel in die Musik-Spur ziehen — er wird einmal auf das Tempo des Paares gezogen und liegt dann fest. Schneiden rechnet an ihm nichts mehr nach.
            </span>
            <span className="flex-1" />
            <button className={KNOPF} disabled={gesperrt} onClick={props.onMusikAusDatei}
              title="Einen Titel vom Rechner öffnen (mp3, m4a, wav …) — Vesk misst seinen Takt selbst">
              Vom Rechner …
            </button>
          </>
        )}
      </div>

      {aktiverReiter === "musik" && (
        <MusikListe zeilen={props.musik} imClip={props.musikImClip} gesperrt={gesperrt} onTitelZiehen={props.onTitelZiehen} />
      )}

      <div className={"relative flex " + (aktiverReiter === "musik" ? "hidden" : "")}>
        <div className="w-[92px] shrink-0 border-r border-gray-200 bg-gray-50 text-[11px] text-gray-600">
          <div className="flex h-[46px] flex-col justify-center border-b border-gray-200 px-2">
            <span className="font-medium text-gray-700">Quelle</span>
            <span className="text-[10px] tabular">{sekundenText(dauer)}</span>
          </div>
          {props.blende && <div className="flex h-[10px] items-center px-2 text-[8px] leading-none">Blende</div>}
          <div className="flex h-[47px] flex-col justify-center px-2 text-[10px]">
            <span>Takt</span>
            <span>Ton</span>
          </div>
        </div>
        <div ref={achse} data-testid="ql-achse" className="relative min-w-0 flex-1" onPointerDown={filmDruck}>
          <div data-zeile="film" className="relative h-[46px] overflow-hidden bg-gray-900">
            <div className="pointer-events-none absolute inset-0 flex">
              {filmBilder(props.bilder.length).map((i, k) => (
                <img key={k} src={props.bilder[i]} alt="" draggable={false} className="h-full min-w-0 flex-1 object-cover opacity-90" />
              ))}
            </div>
            {props.markierung && (
              <div
                data-testid="ql-markierung"
                className="pointer-events-none absolute top-[2px] bottom-[2px] rounded border-2 border-dashed border-white"
                style={{ left: pos(props.markierung.von), width: breite(props.markierung.von, props.markierung.bis) }}
              >
                <span className="absolute top-0 left-1 text-[9px] font-semibold text-white drop-shadow">Markierung</span>
              </div>
            )}
            {nutzung(0).concat(nutzung(1)).map((g, k) => (
              <div
                key={k}
                data-nutzung={g.reihe}
                title={g.text}
                className="absolute h-[4px]"
                style={{ left: pos(g.von), width: breite(g.von, g.bis, 0.3), bottom: g.reihe === 0 ? 2 : 7, background: g.farbe }}
              />
            ))}
          </div>
          {props.blende && <BlendeReihe b={props.blende} pos={pos} breite={breite} onDruck={blendeDruck} />}
          <div
            data-zeile="takt"
            className="relative h-[10px] border-t border-gray-100"
          >
            {!props.beats && <span className="pointer-events-none absolute inset-0 text-[8px] leading-[10px] text-gray-400 pl-1">{props.taktFehler ?? "Takt wird gemessen …"}</span>}
            {props.beats &&
              schlagArten(props.beats, props.taktanfaenge ?? []).map((s, k) => (
                <div
                  key={k}
                  className={"pointer-events-none absolute bottom-0 " + (s.eins ? "top-0 w-[2px] bg-violet-800" : "h-[5px] w-px bg-violet-300")}
                  style={{ left: pos(s.t) }}
                />
              ))}
          </div>
          <div
            data-zeile="ton"
            className="relative h-[22px]"
            title="Ton der Quelle — dort, wo es laut wird (Applaus …), lässt sich der Ton als O-Ton holen"
          >
            {huelle && huelle.spalten.length > 0 ? (
              <svg className="pointer-events-none absolute top-0 bottom-0 left-0 h-full" style={{ width: `${huelle.anteil * 100}%` }}
                viewBox={`0 0 ${huelle.spalten.length} 20`} preserveAspectRatio="none">
                <path
                  d={huelle.spalten.map((v, j) => (v > 0.05 ? `M${j + 0.5} ${10 - Math.min(1, v) * 9.5}V${10 + Math.min(1, v) * 9.5}` : "")).join("")}
                  stroke="#64748b" strokeWidth={1} vectorEffect="non-scaling-stroke" fill="none"
                />
              </svg>
            ) : (
              <span className="pointer-events-none absolute inset-0 pl-1 text-[10px] leading-[22px] text-gray-400">
                {props.otonMoeglich ? "Ton der Quelle wird geladen …" : "Quelle ohne Ton"}
              </span>
            )}
            {nutzung(2).map((g, k) => (
              <div key={k} data-nutzung={2} title={g.text} className="absolute bottom-0 h-[3px]" style={{ left: pos(g.von), width: breite(g.von, g.bis, 0.3), background: g.farbe }} />
            ))}
          </div>
          <div data-zeile="zeit" className="relative h-[15px] border-t border-gray-100">
            {zeitMarken(dauer).map((t) => (
              <span key={t} className="pointer-events-none absolute top-0 text-[9px] leading-[15px] whitespace-nowrap text-gray-500 tabular"
                style={{ left: pos(t), transform: `translateX(${-markenAnteil(t, dauer) * 100}%)` }}>
                {sekundenText(t)}
              </span>
            ))}
          </div>
          {auswahl && dauer > 0 && (
            <div className="pointer-events-none absolute top-0 bottom-[15px]" style={{ left: pos(auswahl.von), width: breite(auswahl.von, auswahl.bis) }}>
              <div
                data-testid="ql-auswahl"
                title="Anfassen und in eine Spur ziehen: Spur 1 = einfügen, Spur 2/3 = darüberlegen"
                onPointerDown={boxDruck}
                className={"pointer-events-auto absolute inset-0 border-2 border-blue-500 bg-blue-500/25 " + (clipOffen && !gesperrt ? "cursor-grab" : "")}
              >
                <span className="absolute top-[1px] left-[6px] rounded bg-blue-600 px-1 text-[10px] font-medium whitespace-nowrap text-white">
                  ⠿ {sekundenText(auswahl.bis - auswahl.von)}
                </span>
              </div>
              <div data-griff="links" title="Anfang der Auswahl ziehen" onPointerDown={griffDruck("links")}
                className="pointer-events-auto absolute top-0 bottom-0 left-[-4px] w-[8px] cursor-ew-resize" />
              <div data-griff="rechts" title="Ende der Auswahl ziehen" onPointerDown={griffDruck("rechts")}
                className="pointer-events-auto absolute top-0 right-[-4px] bottom-0 w-[8px] cursor-ew-resize" />
            </div>
          )}
          {props.kopf !== null &&
            dauer > 0 &&
            ueberlagen(<div data-testid="ql-kopf" className="absolute top-0 bottom-[15px] w-[2px] -translate-x-1/2 bg-red-600" style={{ left: pos(props.kopf) }} />)}
          {ziehtAuswahl && <div className="absolute inset-0 z-20" />}
        </div>
      </div>
    </div>
  );
}

function Reiter({ an, onClick, titel, children }: { an: boolean; onClick: () => void; titel: string; children: ReactNode }) {
  return (
    <button
      role="tab"
      aria-selected={an}
      title={titel}
      onClick={onClick}
      className={"shrink-0 rounded px-2 py-[2px] text-[12px] font-medium " + (an ? "bg-white text-gray-900 shadow-sm ring-1 ring-gray-300" : "text-gray-500 hover:text-gray-800")}
    >
      {children}
    </button>
  );
}

function BlendeReihe({
  b, pos, breite, onDruck,
}: { b: BlendeDaten; pos: (t: number) => string; breite: (a: number, b: number, m?: number) => string; onDruck: (e: ReactPointerEvent) => void }) {
  return (
    <div
      data-zeile="blende"
      onPointerDown={onDruck}
      title="Blende: hell = Schärfe-Spur gerechnet, schraffiert = noch nicht · orange = Zweifel (Klick markiert ihn) · ziehen = Bereich markieren, dann zeigt man das Paar"
      className="relative h-[10px] overflow-hidden"
    >
      {b.bloecke.map((fertig, i) => (
        <div
          key={i}
          className="pointer-events-none absolute top-0 bottom-0"
          style={{ left: pos(i * b.blockSek), width: breite(i * b.blockSek, (i + 1) * b.blockSek), background: fertig ? "#d1fae5" : SCHRAFFUR }}
        />
      ))}
      {b.zweifel.map((z, i) => (
        <button
          key={i}
          data-zweifel={i}
          title={`Zweifel der Blende ${sekundenText(z.von)} – ${sekundenText(z.bis)} — Klick markiert ihn als Bereich`}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={() => b.onZweifel(i)}
          className="absolute top-0 bottom-0 bg-orange-500"
          style={{ left: pos(z.von), width: `max(${breite(z.von, z.bis)}, 3px)` }}
        />
      ))}
      {b.bereich && (
        <div className="pointer-events-none absolute top-0 bottom-0 bg-blue-500/80" style={{ left: pos(b.bereich.von), width: breite(b.bereich.von, b.bereich.bis, 0.3) }} />
      )}
    </div>
  );
}

function MusikListe({
  zeilen, imClip, gesperrt, onTitelZiehen,
}: { zeilen: readonly TitelZeile[]; imClip: string | null; gesperrt: boolean; onTitelZiehen: (id: string, name: string, x: number, y: number) => void }) {
  if (zeilen.length === 0)
    return <div className="px-3 py-4 text-[12px] text-gray-500">Noch keine Musik — „Vom Rechner …" holt einen Titel aus einer Datei.</div>;
  return (
    // one grid for all rows (each row a subgrid), so the last column is as wide as its widest text
    <div data-testid="ql-musikliste" className="grid max-h-[150px] grid-cols-[minmax(0,1fr)_80px_minmax(0,200px)_60px_max-content] overflow-y-auto text-[12px]">
      {zeilen.map((z) => {
        const ziehbar = z.ablegbar && !gesperrt;
        const drin = z.id === imClip;
        return (
          <div
            key={z.id}
            data-titel={z.id}
            title={titelTooltip(z)}
            onPointerDown={(e) => {
              if (e.button !== 0 || !ziehbar) return;
              e.preventDefault();
              onTitelZiehen(z.id, z.name, e.clientX, e.clientY);
            }}
            className={
              "col-span-full grid grid-cols-subgrid items-center gap-2 border-b border-gray-100 px-3 py-[3px] " +
              (drin ? "bg-green-50 " : "") +
              (ziehbar ? "cursor-grab hover:bg-blue-50" : "text-gray-400")
            }
          >
            <span className={"truncate " + (z.ablegbar ? "font-semibold text-gray-900" : "")}>♫ {z.name}</span>
            <span className="tabular">{bpmText(z)}</span>
            <span className={"truncate " + (z.ablegbar ? "text-green-700" : "text-orange-600")}>{titelStatus(z)}</span>
            <span className="tabular">{z.dauer !== null && Number.isFinite(z.dauer) ? sekundenText(z.dauer) : ""}</span>
            <span className="whitespace-nowrap text-gray-500">{drin ? "liegt im Clip ✓" : z.ablegbar ? "⠿ in die Musik-Spur ziehen" : ""}</span>
          </div>
        );
      })}
    </div>
  );
}
