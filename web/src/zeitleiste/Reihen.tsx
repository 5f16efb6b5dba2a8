// The timeline's rows below the ruler and the beat row: tracks 3 and 2 (overlays), track 1 (the
// original with the cut buttons), the O-Ton row and the music row. The timeline hands each row what
// it shows and its pointer handlers in one `ReihenUmfeld`; the rows hold no state of their own.
// Beside them, the label column (`ReihenKoepfe`).
import type { ReactNode, Ref, PointerEvent as ReactPointerEvent, MouseEvent as ReactMouseEvent } from "react";
import type { Spuren, Wahl } from "../model/typen";
import type { musikBereich } from "../model/spuren";
import type { kantenListe } from "../model/auftrag";
import { LABEL_BREITE_PX, type reihenHoehen } from "./achse";
import { KOPIE_HINWEIS, einsTitel, musikTitel, obenTitel, otonTitel, schnittTitel, urteilBei, URTEIL_FARBE } from "./beschriftung";
import type { Ziel, ZugArt, ZugTeil } from "./zug";
import type { MenueZiel } from "./menue";
import { MusikBox, OtonBox, prozentVon, StueckBox, wahlGleich, type BoxDaten } from "./Stuecke";
import type { Anzeige, ZeitleisteMusik, ZeitleisteProps } from "./typen";

export interface ReihenUmfeld {
  props: ZeitleisteProps;
  spuren: Spuren;
  /** the axis span in clip seconds */
  spanne: number;
  gesperrt: boolean;
  gewaehlt: Wahl | null;
  hoehen: ReturnType<typeof reihenHoehen>;
  hinterEnde: ReactNode;
  boxGemeinsam: Pick<BoxDaten, "spanne" | "gesperrt" | "bild" | "quelleBlendeAn" | "quelleSchaerfe" | "zweifel" | "maskeZweifel" | "bereichQuelle">;
  /** clip starts of overlays and sound pieces, by id */
  ankerStarts: Map<string, number>;
  /** clip starts of the track-1 pieces */
  starts: number[];
  kanten: ReturnType<typeof kantenListe>;
  /** what the running drag shows, and where it would land */
  a: Anzeige;
  ziel: Ziel | null;
  stueckKoerperZug: boolean;
  gezogeneId: string | null | undefined;
  musik: ZeitleisteMusik | null;
  mb: ReturnType<typeof musikBereich>;
  /** the clip's length in seconds */
  L: number;
  titelZug: boolean;
  titelZeit: number | null;
  kopfDruck: (e: ReactPointerEvent, leeren: boolean) => void;
  menueOeffnen: (e: ReactMouseEvent, ziel: MenueZiel, wahl?: Wahl) => void;
  hierBei: (e: ReactMouseEvent) => number;
  stueckDruck: (art: ZugArt, id: string | null) => (e: ReactPointerEvent, teil: ZugTeil) => void;
  punktDruck: (p: { von: number; bis: number; tempo: number }) => (e: ReactPointerEvent, index: number) => void;
  schnittKlick: (i: number) => void;
}

// The dashed box where a dragged piece would land in this row.
function zielBox(ziel: ReihenUmfeld["ziel"], spanne: number, reihe: 2 | 3 | "oton") {
  return ziel && ziel.art === "box" && ziel.reihe === reihe ? (
    <div
      data-testid="zl-ziel"
      className="pointer-events-none absolute top-[3px] bottom-[3px] z-20 rounded-md border-2 border-dashed border-blue-500"
      style={{ left: prozentVon(ziel.t, spanne), width: prozentVon(ziel.dauer, spanne) }}
    />
  ) : null;
}

const zielAuf = (ziel: ReihenUmfeld["ziel"], reihe: 2 | 3 | "oton") => !!ziel && ziel.art === "box" && ziel.reihe === reihe;

/** Track 2 or 3: the overlays of that track, or the hint that it is free. */
export function ObenReihe({ u, spur }: { u: ReihenUmfeld; spur: 2 | 3 }) {
  const { spuren, spanne, gewaehlt, hoehen, hinterEnde, boxGemeinsam, ankerStarts, props, ziel, kopfDruck, menueOeffnen, hierBei, stueckDruck, punktDruck } = u;
  const stuecke = spuren.oben.filter((o) => o.spur === spur);
  const hoehe = spur === 3 ? hoehen.spur3 : hoehen.spur2;
  return (
    <div
      data-reihe={String(spur)}
      onPointerDown={(e) => kopfDruck(e, true)}
      onContextMenu={(e) => menueOeffnen(e, { art: "leer", reihe: spur, hier: hierBei(e) })}
      className={"relative border-b border-gray-200 " + (zielAuf(ziel, spur) ? "bg-blue-50" : "")}
      style={{ height: hoehe }}
    >
      {hinterEnde}
      {stuecke.length === 0 && hoehe > 16 && (
        <div className="pointer-events-none absolute inset-0 flex items-center px-2 text-[11px] text-gray-400">
          {spur === 2 ? `frei — ein Stück hierher ziehen (${KOPIE_HINWEIS}): es verdeckt das Original` : "frei"}
        </div>
      )}
      {hoehe > 16 &&
        stuecke.map((o) => {
          const s = ankerStarts.get(o.id) ?? 0;
          return (
            <StueckBox
              key={o.id}
              {...boxGemeinsam}
              p={o}
              clipStart={s}
              titel={obenTitel(o, s)}
              gewaehlt={wahlGleich(gewaehlt, "oben", o.id)}
              punkte={wahlGleich(gewaehlt, "oben", o.id) && o.kamera.art === "eigen" ? props.zoomPunkte : null}
              druck={stueckDruck("oben", o.id)}
              onPlakette={(z) => props.onPlakette({ art: "oben", id: o.id }, z)}
              onZweifel={(i) => props.onZweifel(i, { art: "oben", id: o.id })}
              onPunktDruck={punktDruck(o)}
              onMenue={(e) => menueOeffnen(e, { art: "oben", id: o.id, hier: hierBei(e) }, { art: "oben", id: o.id })}
            />
          );
        })}
      {zielBox(ziel, spanne, spur)}
    </div>
  );
}

/** Track 1: the original's pieces, the cut buttons between them, and where a dragged piece lands. */
export function EinsReihe({ u }: { u: ReihenUmfeld }) {
  const { spuren, spanne, gewaehlt, hoehen, hinterEnde, boxGemeinsam, starts, kanten, props, a, ziel, kopfDruck, menueOeffnen, hierBei, stueckDruck, punktDruck, schnittKlick, stueckKoerperZug, gezogeneId } = u;
  return (
    <div
      data-reihe="1"
      onPointerDown={(e) => kopfDruck(e, true)}
      onContextMenu={(e) => menueOeffnen(e, { art: "leer", reihe: 1, hier: hierBei(e) })}
      className="relative border-b border-gray-200"
      style={{ height: hoehen.spur1 }}
    >
      {hinterEnde}
      {spuren.eins.map((p, i) => (
        <StueckBox
          key={p.id}
          {...boxGemeinsam}
          p={p}
          clipStart={starts[i]}
          titel={einsTitel(i + 1, p, starts[i])}
          gewaehlt={wahlGleich(gewaehlt, "eins", p.id)}
          punkte={wahlGleich(gewaehlt, "eins", p.id) && p.kamera.art === "eigen" ? props.zoomPunkte : null}
          versatz={gezogeneId === p.id ? a.bild?.versatz ?? 0 : 0}
          blass={gezogeneId === p.id}
          druck={stueckDruck("eins", p.id)}
          onPlakette={(z) => props.onPlakette({ art: "eins", id: p.id }, z)}
          onZweifel={(k) => props.onZweifel(k, { art: "eins", id: p.id })}
          onPunktDruck={punktDruck(p)}
          onMenue={(e) => menueOeffnen(e, { art: "eins", id: p.id, hier: hierBei(e) }, { art: "eins", id: p.id })}
        />
      ))}
      {spuren.eins.map((p, i) => {
        if (i === 0) return null;
        const urteil = urteilBei(kanten, starts[i]);
        const farbe = URTEIL_FARBE(urteil);
        const fuellung = p.uebergang === "weich" ? "#7c3aed" : p.uebergang === "zoom" ? "#0d9488" : "#ffffff";
        const zeichen = p.uebergang === "hart" ? farbe : "#ffffff";
        return (
          <button
            key={"k" + p.id}
            data-testid="zl-schnitt"
            data-uebergang={p.uebergang}
            title={schnittTitel(i + 1, p.uebergang, urteil)}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => schnittKlick(i)}
            className="absolute top-1/2 z-[12] flex h-5 w-5 -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full border-2"
            style={{ left: prozentVon(starts[i], spanne), borderColor: farbe, background: fuellung }}
          >
            <SchnittZeichen art={p.uebergang} farbe={zeichen} />
          </button>
        );
      })}
      {ziel?.art === "kante" && (a.zugArt === "eins" || a.zugArt === "oben" || a.zugArt === "auswahl") && (a.zugArt !== "eins" || stueckKoerperZug) && (
        <div
          data-testid="zl-landung"
          className="pointer-events-none absolute top-0 bottom-0 z-20 w-[4px] -translate-x-1/2 bg-blue-500"
          style={{ left: prozentVon(ziel.t, spanne) }}
        />
      )}
    </div>
  );
}

/** The O-Ton row: sound pieces from the source, heard on top of the music. */
export function OtonReihe({ u }: { u: ReihenUmfeld }) {
  const { spuren, spanne, gesperrt, gewaehlt, hoehen, hinterEnde, ankerStarts, props, ziel, kopfDruck, menueOeffnen, hierBei, stueckDruck } = u;
  return (
    <div
      data-reihe="oton"
      onPointerDown={(e) => kopfDruck(e, true)}
      onContextMenu={(e) => menueOeffnen(e, { art: "leer", reihe: "oton", hier: hierBei(e) })}
      className={"relative border-b border-gray-200 " + (zielAuf(ziel, "oton") ? "bg-blue-50" : "")}
      style={{ height: hoehen.oton }}
    >
      {hinterEnde}
      {spuren.oton.length === 0 && (
        <div className="pointer-events-none absolute inset-0 flex items-center px-2 text-[11px] text-gray-400">
          frei — Ton aus der Quelle hierher ziehen (z. B. Applaus) · klingt zusätzlich zur Musik
        </div>
      )}
      {spuren.oton.map((o) => {
        const s = ankerStarts.get(o.id) ?? 0;
        return (
          <OtonBox
            key={o.id}
            p={o}
            clipStart={s}
            spanne={spanne}
            titel={otonTitel(o, s)}
            gewaehlt={wahlGleich(gewaehlt, "oton", o.id)}
            gesperrt={gesperrt}
            welle={props.welle}
            druck={stueckDruck("oton", o.id)}
            onMenue={(e) => menueOeffnen(e, { art: "oton", id: o.id, hier: hierBei(e) }, { art: "oton", id: o.id })}
          />
        );
      })}
      {zielBox(ziel, spanne, "oton")}
    </div>
  );
}

/** The music row: the music title, and where a dragged title lands. */
export function MusikReihe({ u }: { u: ReihenUmfeld }) {
  const { spanne, gesperrt, gewaehlt, hoehen, hinterEnde, kopfDruck, menueOeffnen, hierBei, stueckDruck, musik, mb, L, titelZug, titelZeit } = u;
  return (
    <div
      data-reihe="musik"
      onPointerDown={(e) => kopfDruck(e, true)}
      className={"relative border-b border-gray-200 " + (titelZug && titelZeit !== null ? "bg-green-50 outline-2 -outline-offset-2 outline-green-500" : "")}
      style={{ height: hoehen.musik }}
    >
      {hinterEnde}
      {!musik && !titelZug && (
        <div className="pointer-events-none absolute inset-0 flex items-center px-2 text-[11px] text-gray-400">
          keine Musik — oben in der Quelle den Reiter ♫ Musik öffnen und einen Titel hierher ziehen
        </div>
      )}
      {musik && (
        <MusikBox
          ab={mb.ab}
          bis={mb.bis}
          L={L}
          spanne={spanne}
          name={musik.titel}
          schlaege={musik.schlaege}
          liedanfang={musik.liedanfang}
          titel={musikTitel(musik.titel, mb.ab, mb.bis, musik.taktgenau)}
          gewaehlt={wahlGleich(gewaehlt, "musik")}
          gesperrt={gesperrt}
          druck={stueckDruck("musik", null)}
          onMenue={(e) => menueOeffnen(e, { art: "musik", hier: hierBei(e) }, { art: "musik" })}
        />
      )}
      {titelZug && titelZeit !== null && (
        <div className="pointer-events-none absolute top-0 bottom-0 z-20 w-[3px] bg-green-600" style={{ left: prozentVon(titelZeit, spanne) }} />
      )}
    </div>
  );
}

// The sign in the cut button: a bar for hard, a cross for a crossfade, two frames for a zoom.
function SchnittZeichen({ art, farbe }: { art: "hart" | "weich" | "zoom"; farbe: string }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" className="pointer-events-none">
      {art === "hart" && <path d="M5 1V9" stroke={farbe} strokeWidth="2" />}
      {art === "weich" && <path d="M2 2L8 8M8 2L2 8" stroke={farbe} strokeWidth="1.6" />}
      {art === "zoom" && (
        <>
          <rect x="0.8" y="0.8" width="8.4" height="8.4" stroke={farbe} strokeWidth="1.2" fill="none" />
          <rect x="3.2" y="3.2" width="3.6" height="3.6" stroke={farbe} strokeWidth="1.2" fill="none" />
        </>
      )}
    </svg>
  );
}

/** The label column left of the rows: the ruler, the beat row, the tracks, O-Ton and music. */
export function ReihenKoepfe({
  hoehen, spur3Offen, linealRef,
}: { hoehen: ReturnType<typeof reihenHoehen>; spur3Offen: boolean; linealRef?: Ref<HTMLDivElement> }) {
  const reihen: { key: string; hoehe: number; label: ReactNode }[] = [
    { key: "lineal", hoehe: hoehen.lineal, label: <span className="text-[9px] font-semibold tracking-wide uppercase">Clip-Zeit</span> },
    { key: "takt", hoehe: hoehen.takt, label: "Takt" },
    { key: "3", hoehe: hoehen.spur3, label: spur3Offen ? <Zwei a="Spur 3" b="verdeckt alles" /> : <span className="text-[10px]">Spur 3</span> },
    { key: "2", hoehe: hoehen.spur2, label: <Zwei a="Spur 2" b="verdeckt Spur 1" /> },
    { key: "1", hoehe: hoehen.spur1, label: <Zwei a="Spur 1" b="Original" /> },
    { key: "oton", hoehe: hoehen.oton, label: <Zwei a="O-Ton" b="aus der Quelle" /> },
    { key: "musik", hoehe: hoehen.musik, label: "Musik" },
  ];
  return (
    <div className="shrink-0 border-r border-gray-200 bg-gray-50" style={{ width: LABEL_BREITE_PX }}>
      {reihen.map((r) => (
        <div
          key={r.key}
          ref={r.key === "lineal" ? linealRef : undefined}
          className={`flex items-center border-b border-gray-200 px-2 text-[11px] leading-tight text-gray-600 ${r.key === "lineal" ? "relative z-[25] bg-gray-50" : ""}`}
          style={{ height: r.hoehe }}
        >
          {r.label}
        </div>
      ))}
    </div>
  );
}

function Zwei({ a, b }: { a: string; b: string }) {
  return (
    <span className="flex flex-col">
      <span className="font-medium text-gray-700">{a}</span>
      <span className="text-[10px] text-gray-400">{b}</span>
    </span>
  );
}
