// Drawing of the timeline's items: piece boxes of tracks 1–3 with thumbnails, badges, doubt bars
// and key points; original-sound boxes with their envelope; the music box. Positions are
// percentages of the content width for clip times over the axis span. Presses are handed to the
// timeline, which owns every gesture.
import type { PointerEvent as ReactPointerEvent, ReactNode } from "react";
import type { EinsStueck, ObenStueck, OtonStueck, Staerkewahl, Stuetzpunkt, Wahl } from "../model/typen";
import { stueckDauer } from "../model/spuren";
import { begrenzen } from "../model/spuren";
import { ganzOderNichts, usePassend } from "../shell/passend";
import { stueckBilder, stueckFarbe, WEICHE_KANTE_S } from "./achse";
import {
  balkenImStueck, inArbeit, maskeZweifelTitel, PLAKETTE_FARBEN, plaketten, plaketteTitel, punktTitel, stueckEtikett,
  zweifelTitel, type InspektorZeile,
} from "./beschriftung";
import type { ZugTeil } from "./zug";

export const prozentVon = (t: number, spanne: number) => `${(t / spanne) * 100}%`;

export type Druck = (e: ReactPointerEvent, teil: ZugTeil) => void;

const RAND_TITEL = "Rand ziehen: kürzen oder verlängern";

function Rand({ seite, titel, druck }: { seite: "links" | "rechts"; titel: string; druck: Druck }) {
  return (
    <div
      data-rand={seite}
      title={titel}
      onPointerDown={(e) => druck(e, seite)}
      className={"absolute top-0 bottom-0 z-10 flex w-[10px] cursor-ew-resize items-center justify-center " + (seite === "links" ? "left-0" : "right-0")}
    >
      <div className="h-3 w-[2px] rounded bg-white/80" />
    </div>
  );
}

export interface BildDaten {
  bilder: readonly string[];
  quelleDauer: number;
}

export interface BoxDaten {
  p: EinsStueck | ObenStueck;
  clipStart: number;
  spanne: number;
  titel: string;
  gewaehlt: boolean;
  gesperrt: boolean;
  bild: BildDaten;
  quelleBlendeAn: boolean;
  quelleSchaerfe: Staerkewahl | null;
  zweifel: readonly { von: number; bis: number }[];
  maskeZweifel: readonly { von: number; bis: number }[];
  bereichQuelle: { von: number; bis: number } | null;
  punkte: readonly Stuetzpunkt[] | null;
  /** shift in clip seconds while the body is dragged, and whether it is drawn faded */
  versatz?: number;
  blass?: boolean;
  druck: Druck;
  onPlakette: (zeile: InspektorZeile) => void;
  onZweifel: (index: number) => void;
  onPunktDruck: (e: ReactPointerEvent, index: number) => void;
  onMenue: (e: React.MouseEvent) => void;
  vorne?: ReactNode;
}

function Bilder({ p, bild }: { p: { von: number; bis: number; tempo?: number }; bild: BildDaten }) {
  const idx = stueckBilder(p.von, p.bis, stueckDauer(p), bild.quelleDauer, bild.bilder.length);
  if (idx.length === 0) return null;
  return (
    <div className="pointer-events-none absolute inset-0 flex overflow-hidden">
      {idx.map((i, k) => (
        <img key={k} src={bild.bilder[i]} alt="" draggable={false} className="h-full min-w-0 flex-1 object-cover opacity-80" />
      ))}
    </div>
  );
}

function WeicheKante({ seite, dauer, deckung }: { seite: "links" | "rechts"; dauer: number; deckung: number }) {
  const breite = dauer > 0 ? (Math.min(WEICHE_KANTE_S, dauer / 2) / dauer) * 100 : 0;
  const richtung = seite === "links" ? "to right" : "to left";
  return (
    <div
      data-weich={seite}
      className="pointer-events-none absolute top-0 bottom-0"
      style={{ [seite === "links" ? "left" : "right"]: 0, width: `${breite}%`, background: `linear-gradient(${richtung}, rgba(255,255,255,${deckung}), rgba(255,255,255,0))` }}
    />
  );
}

export function StueckBox(d: BoxDaten) {
  const { p } = d;
  const dauer = stueckDauer(p);
  const farbe = stueckFarbe(p.id);
  const blendeAn = p.fx?.blende ? p.fx.blende.an : d.quelleBlendeAn;
  const oben = "spur" in p ? p : null;
  const plak = plaketten(p, d.quelleSchaerfe);
  const laenge = p.bis - p.von;
  return (
    <div
      data-testid="zl-stueck"
      data-id={p.id}
      data-art={oben ? "oben" : "eins"}
      data-gewaehlt={d.gewaehlt || undefined}
      title={d.titel}
      onPointerDown={(e) => d.druck(e, "koerper")}
      onContextMenu={d.onMenue}
      className={"absolute top-[3px] bottom-[3px] overflow-hidden rounded-md border-2 bg-gray-800 " + (d.gesperrt ? "cursor-default" : "cursor-grab")}
      style={{
        left: prozentVon(d.clipStart + (d.versatz ?? 0), d.spanne),
        width: prozentVon(dauer, d.spanne),
        borderColor: farbe,
        opacity: d.blass ? 0.6 : 1,
        zIndex: d.gewaehlt ? 5 : d.blass ? 6 : 1,
        boxShadow: d.gewaehlt ? "0 0 0 2px #3b82f6" : undefined,
      }}
    >
      <Bilder p={p} bild={d.bild} />
      {oben?.anfang === "weich" && <WeicheKante seite="links" dauer={dauer} deckung={0.8} />}
      {oben?.ende === "weich" && <WeicheKante seite="rechts" dauer={dauer} deckung={0.8} />}
      {plak.length > 0 && (
        <div className="absolute top-[2px] left-[12px] right-[12px] z-[8] flex gap-[3px] overflow-hidden">
          {plak.map((b, k) => (
            <button
              key={k}
              data-plakette={b.zeile}
              title={plaketteTitel(b)}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                d.onPlakette(b.zeile);
              }}
              className="shrink-0 rounded px-[4px] text-[10px] leading-[14px] font-bold whitespace-nowrap text-white"
              style={{ background: PLAKETTE_FARBEN[b.farbe] }}
            >
              {b.text}
            </button>
          ))}
        </div>
      )}
      {blendeAn &&
        balkenImStueck(d.zweifel, p.von, p.bis).map((b) => (
          <button
            key={"z" + b.index}
            data-zweifel={b.index}
            title={zweifelTitel(b.bereich.von, b.bereich.bis)}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              d.onZweifel(b.index);
            }}
            className="absolute bottom-0 z-[7] h-[6px]"
            style={{
              left: `${b.links * 100}%`, width: `${b.breite * 100}%`, minWidth: 5,
              background: inArbeit(b.bereich, d.bereichQuelle) ? "#3b82f6" : "#f97316",
            }}
          />
        ))}
      {blendeAn &&
        balkenImStueck(d.maskeZweifel, p.von, p.bis).map((b) => (
          <div
            key={"m" + b.index}
            data-maske-zweifel={b.index}
            title={maskeZweifelTitel(b.bereich.von, b.bereich.bis)}
            className="absolute bottom-[7px] z-[7] h-[4px] bg-violet-500"
            style={{ left: `${b.links * 100}%`, width: `${b.breite * 100}%`, minWidth: 5 }}
          />
        ))}
      {d.gewaehlt &&
        d.punkte?.map((q, k) => (
          <div
            key={"p" + k}
            data-punkt={k}
            title={punktTitel(q.faktor)}
            onPointerDown={(e) => d.onPunktDruck(e, k)}
            className="absolute top-1/2 z-[9] h-[10px] w-[10px] -translate-x-1/2 -translate-y-1/2 rotate-45 border-2 border-blue-600 bg-white"
            style={{ left: `${begrenzen(laenge > 0 ? q.t / laenge : 0, 0, 1) * 100}%`, cursor: d.gesperrt ? "default" : "ew-resize" }}
          />
        ))}
      <div className="pointer-events-none absolute right-0 bottom-0 left-0 truncate bg-gradient-to-t from-black/80 to-transparent px-[12px] pt-2 text-[10px] leading-[14px] text-white">
        <span style={{ color: farbe }}>●</span> {stueckEtikett(p, dauer)}
      </div>
      {!d.gesperrt && <Rand seite="links" titel={RAND_TITEL} druck={d.druck} />}
      {!d.gesperrt && <Rand seite="rechts" titel={RAND_TITEL} druck={d.druck} />}
      {d.vorne}
    </div>
  );
}

/** The source sound's envelope for a source range as a 20-unit-high drawing. */
export function Huelle({ welle, von, bis, pegel }: { welle: { spitzen: ArrayLike<number>; proSek: number }; von: number; bis: number; pegel: number }) {
  const a = Math.max(0, Math.floor(von * welle.proSek));
  const b = Math.min(welle.spitzen.length, Math.ceil(bis * welle.proSek));
  if (b <= a) return null;
  const faktor = Math.max(0.2, pegel);
  let pfad = "";
  for (let j = a; j < b; j++) {
    const v = welle.spitzen[j];
    if (!(v > 0.05)) continue;
    const h = Math.min(1, v * faktor) * 9.5;
    const x = j - a + 0.5;
    pfad += `M${x} ${10 - h}V${10 + h}`;
  }
  return (
    <svg className="pointer-events-none absolute inset-0 h-full w-full" viewBox={`0 0 ${b - a} 20`} preserveAspectRatio="none">
      <path d={pfad} stroke="#0284c7" strokeWidth={0.6} vectorEffect="non-scaling-stroke" fill="none" />
    </svg>
  );
}

export function OtonBox({
  p, clipStart, spanne, titel, gewaehlt, gesperrt, welle, druck, onMenue,
}: {
  p: OtonStueck; clipStart: number; spanne: number; titel: string; gewaehlt: boolean; gesperrt: boolean;
  welle: { spitzen: ArrayLike<number>; proSek: number } | null; druck: Druck; onMenue: (e: React.MouseEvent) => void;
}) {
  const dauer = p.bis - p.von;
  return (
    <div
      data-testid="zl-oton"
      data-id={p.id}
      data-gewaehlt={gewaehlt || undefined}
      title={titel}
      onPointerDown={(e) => druck(e, "koerper")}
      onContextMenu={onMenue}
      className={"absolute top-[3px] bottom-[3px] overflow-hidden rounded border border-sky-500 bg-sky-100 " + (gesperrt ? "" : "cursor-grab")}
      style={{ left: prozentVon(clipStart, spanne), width: prozentVon(dauer, spanne), zIndex: gewaehlt ? 5 : 1, boxShadow: gewaehlt ? "0 0 0 2px #3b82f6" : undefined }}
    >
      {welle && <Huelle welle={welle} von={p.von} bis={p.bis} pegel={p.pegel} />}
      {p.anfang === "weich" && <WeicheKante seite="links" dauer={dauer} deckung={0.9} />}
      {p.ende === "weich" && <WeicheKante seite="rechts" dauer={dauer} deckung={0.9} />}
      <div className="pointer-events-none absolute bottom-0 left-[12px] right-[12px] truncate text-[10px] leading-[13px] text-sky-900">
        {stueckEtikett(p, dauer).split(" · ")[0]} · {Math.round(p.pegel * 100)} %
      </div>
      {!gesperrt && <Rand seite="links" titel={RAND_TITEL} druck={druck} />}
      {!gesperrt && <Rand seite="rechts" titel={RAND_TITEL} druck={druck} />}
    </div>
  );
}

// The gap before the music: a dashed box, labelled when the label fits on its one line.
function OhneMusik({ breite, text }: { breite: string; text: string }) {
  const [ref, gezeigt] = usePassend<HTMLDivElement>(text, ganzOderNichts);
  return (
    <div
      ref={ref}
      data-testid="zl-ohne-musik"
      className="pointer-events-none absolute top-[4px] bottom-[4px] flex items-center justify-center overflow-hidden whitespace-nowrap rounded border border-dashed border-green-500 px-[2px] text-[10px] text-green-700"
      style={{ left: 0, width: breite }}
    >
      {gezeigt}
    </div>
  );
}

export function MusikBox({
  ab, bis, L, spanne, name, schlaege, liedanfang, titel, gewaehlt, gesperrt, druck, onMenue,
}: {
  ab: number; bis: number; L: number; spanne: number; name: string; schlaege: readonly number[]; liedanfang: boolean; titel: string;
  gewaehlt: boolean; gesperrt: boolean; druck: Druck; onMenue: (e: React.MouseEvent) => void;
}) {
  const breite = bis - ab;
  return (
    <>
      {ab > 0.01 && <OhneMusik breite={prozentVon(ab, spanne)} text={ab > 1 ? "ohne Musik" : ""} />}
      {bis < L - 0.01 && (
        <div
          className="pointer-events-none absolute top-[4px] bottom-[4px] rounded border border-dashed border-green-500"
          style={{ left: prozentVon(bis, spanne), width: prozentVon(L - bis, spanne) }}
        />
      )}
      <div
        data-testid="zl-musik"
        title={titel}
        onPointerDown={(e) => druck(e, "koerper")}
        onContextMenu={onMenue}
        className={"absolute top-[3px] bottom-[3px] overflow-hidden rounded border border-green-600 bg-green-100 " + (gesperrt ? "" : "cursor-grab")}
        style={{ left: prozentVon(ab, spanne), width: prozentVon(breite, spanne), zIndex: gewaehlt ? 5 : 1, boxShadow: gewaehlt ? "0 0 0 2px #3b82f6" : undefined }}
      >
        {breite > 0 &&
          schlaege
            .filter((s) => s >= ab && s <= bis)
            .map((s, k) => (
              <div key={k} className="pointer-events-none absolute top-0 bottom-0 w-px bg-green-600/60" style={{ left: `${((s - ab) / breite) * 100}%` }} />
            ))}
        <div className="pointer-events-none absolute top-0 bottom-0 left-[12px] right-[12px] flex items-center truncate text-[11px] font-medium text-green-900">
          ♫ {name}
        </div>
        {!gesperrt && <Rand seite="links" titel="Einsatz der Musik ziehen" druck={druck} />}
        {!gesperrt && <Rand seite="rechts" titel="Ende der Musik ziehen" druck={druck} />}
      </div>
      {liedanfang && (
        <div title="Anfang des Titels" className="absolute top-0 bottom-0 z-[6] w-[3px] bg-green-800" style={{ left: prozentVon(ab, spanne) }} />
      )}
    </>
  );
}

export const wahlGleich = (a: Wahl | null, art: Wahl["art"], id?: string) => !!a && a.art === art && (art === "musik" || a.id === id);
