// The timeline (`Zeitleiste`): the clip's tracks on one axis of clip seconds. It owns view state
// only (zoom, row height, the running drag, the open context menu); every change of the tracks
// goes out through `onAendern` as a whole new `Spuren` built by one edit operation, uncommitted
// while a drag runs and committed on release. Runs on the page thread; handlers read the latest
// props through a ref, a running drag keeps what it froze at its start.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties, PointerEvent as ReactPointerEvent, MouseEvent as ReactMouseEvent } from "react";
import type { Bereich, FlachTeil, Spuren, Stuetzpunkt, Wahl } from "../model/typen";
import { ankerZeit, begrenzen, einsDauer, einsStarts, musikBereich, stueckDauer } from "../model/spuren";
import { schlaegeImClip } from "../model/fang";
import { kantenListe } from "../model/auftrag";
import { uebergangSetzen } from "../model/eins";
import { bedienelementLoslassen, inTextfeld } from "../shell/textfeld";
import {
  achsenSpanne, fokus, KLICK_SCHWELLE_PX, kopfFolgen, menueLage, reihenHoehen, ROLL_RAND_PX, ROLL_SCHRITT_PX,
  taktRaster,
} from "./achse";
import { naechsterUebergang } from "./beschriftung";
import {
  auswahlAblegen, hereinAuswerten, hereinBeginnen, punktZiehen, zugAuswerten, zugBeginnen,
  type HereinBild, type HereinZug, type Reihe, type StueckZug, type ZugArt, type ZugBild, type ZugLage, type ZugTeil,
} from "./zug";
import { menueEintraege, type Aktion, type Eintrag, type MenueZiel } from "./menue";
import { prozentVon } from "./Stuecke";
import { HinterEnde, Lineal, TaktReihe } from "./Lineal";
import { Werkzeuge } from "./Werkzeuge";
import { Kontextmenue } from "./Kontextmenue";
import { EinsReihe, MusikReihe, ObenReihe, OtonReihe, ReihenKoepfe, type ReihenUmfeld } from "./Reihen";
import type { Anzeige, ZeitleisteProps } from "./typen";

export type { AuswahlZug, TitelZug, ZeitleisteMusik, ZeitleisteProps } from "./typen";

/** The running drag: scrubbing, an item, a key point, or something dragged in. */
type Zug =
  | { art: "kopf" }
  | { art: "stueck"; z: StueckZug; lage: ZugLage | null; bild: ZugBild | null; gesendet: Spuren }
  | { art: "punkt"; index: number; startX: number; startZeit: number; tempo: number; laenge: number; punkte: readonly Stuetzpunkt[]; aktiv: boolean; t: number }
  | { art: "herein"; z: HereinZug; lage: ZugLage | null; bild: HereinBild | null };

const KEINE: Anzeige = { zugArt: null, aktiv: false, bild: null, herein: null, x: 0, y: 0 };

function reiheUnter(x: number, y: number): Reihe {
  const el = document.elementFromPoint(x, y)?.closest("[data-reihe]");
  const r = el?.getAttribute("data-reihe");
  if (r === "1" || r === "2" || r === "3") return Number(r) as 1 | 2 | 3;
  if (r === "oton" || r === "musik") return r;
  return null;
}

const tasten = (e: { ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }) => ({
  // Ctrl switches snapping off; Alt makes a copy, and so does Ctrl+Shift where the window
  // manager keeps Alt-drags for itself.
  frei: (e.ctrlKey || e.metaKey) && !e.shiftKey,
  kopie: e.altKey || (e.ctrlKey && e.shiftKey),
});

export function Zeitleiste(props: ZeitleisteProps) {
  const { spuren, flach, gewaehlt, clipUhr, beats, musik, gesperrt } = props;
  const akt = useRef(props);
  akt.current = props;

  const [zoom, setZoom] = useState(1);
  const [h, setH] = useState(1);
  const [anzeige, setAnzeige] = useState<Anzeige>(KEINE);
  const [menue, setMenue] = useState<{ links: number; oben: number; eintraege: Eintrag[] } | null>(null);
  const sicht = useRef<HTMLDivElement>(null);
  const inhalt = useRef<HTMLDivElement>(null);
  const zug = useRef<Zug | null>(null);
  const rollZiel = useRef<number | null>(null);

  const L = useMemo(() => einsDauer(spuren), [spuren]);
  const liveSpanne = useMemo(() => achsenSpanne(spuren), [spuren]);
  const starts = useMemo(() => einsStarts(spuren.eins), [spuren]);
  // clip starts of overlays and sound pieces, once per change of the tracks
  const ankerStarts = useMemo(() => {
    const m = new Map<string, number>();
    for (const x of [...spuren.oben, ...spuren.oton]) m.set(x.id, ankerZeit(spuren.eins, x));
    return m;
  }, [spuren]);
  const kanten = useMemo(() => kantenListe(flach as FlachTeil[], beats), [flach, beats]);
  const taktImClip = useMemo(() => {
    if (!beats) return null;
    const innen = (t: number) => t >= -1e-6 && t <= L + 1e-6;
    return {
      schlaege: schlaegeImClip(beats, flach as FlachTeil[]).filter(innen),
      eins: schlaegeImClip(props.taktanfaenge ?? [], flach as FlachTeil[]).filter(innen),
    };
  }, [beats, props.taktanfaenge, flach, L]);
  const raster = useMemo(() => taktRaster(taktImClip?.schlaege ?? [], musik), [taktImClip, musik]);
  const rasterRef = useRef(raster);
  rasterRef.current = raster;

  // During an item drag the axis keeps the span of the drag's start.
  const zugSpanne = zug.current?.art === "stueck" ? zug.current.z.spanne : null;
  const spanne = anzeige.aktiv && zugSpanne ? zugSpanne : liveSpanne;
  const spanneRef = useRef(spanne);
  spanneRef.current = spanne;

  // A pending scroll target (from focusing) is applied once the new zoom has been laid out.
  useLayoutEffect(() => {
    if (rollZiel.current !== null && sicht.current) {
      sicht.current.scrollLeft = rollZiel.current;
      rollZiel.current = null;
    }
  });

  // Following the playhead while zoomed in and no drag runs.
  useEffect(() => {
    const el = sicht.current;
    if (!el || zoom <= 1 || clipUhr === null || zug.current) return;
    const p = (begrenzen(clipUhr, 0, L) / spanne) * zoom * el.clientWidth;
    const neu = kopfFolgen(p, el.scrollLeft, el.clientWidth);
    if (neu !== null) el.scrollLeft = neu;
  }, [clipUhr, zoom, spanne, L]);

  const fokussieren = useCallback((b: Bereich | null) => {
    const el = sicht.current;
    const f = fokus(b, spanneRef.current, el?.clientWidth ?? 0);
    setZoom(f.zoom);
    rollZiel.current = f.scrollPx;
  }, []);

  const wahlBereich = useCallback((w: Wahl | null): Bereich | null => {
    const sp = akt.current.spuren;
    if (!w) return null;
    if (w.art === "musik") {
      const r = musikBereich(sp);
      return { von: r.ab, bis: r.bis };
    }
    if (w.art === "eins") {
      const i = sp.eins.findIndex((s) => s.id === w.id);
      if (i < 0) return null;
      const s = einsStarts(sp.eins)[i];
      return { von: s, bis: s + stueckDauer(sp.eins[i]) };
    }
    const p = w.art === "oben" ? sp.oben.find((x) => x.id === w.id) : sp.oton.find((x) => x.id === w.id);
    if (!p) return null;
    const s = ankerZeit(sp.eins, p);
    return { von: s, bis: s + stueckDauer(p) };
  }, []);

  // F shows the selection (or the whole clip), Shift+F the whole clip.
  useEffect(() => {
    const taste = (e: KeyboardEvent) => {
      if (e.key !== "f" && e.key !== "F") return;
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (inTextfeld(e.target)) return;
      e.preventDefault();
      bedienelementLoslassen(e.target);
      fokussieren(e.shiftKey ? null : wahlBereich(akt.current.gewaehlt));
    };
    window.addEventListener("keydown", taste);
    return () => window.removeEventListener("keydown", taste);
  }, [fokussieren, wahlBereich]);

  const zeitBei = (clientX: number, sp = spanneRef.current) => {
    const r = inhalt.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return 0;
    return ((clientX - r.left) / r.width) * sp;
  };
  const inhaltBreite = () => inhalt.current?.getBoundingClientRect().width ?? 0;

  const umgebung = () => ({
    raster: rasterRef.current,
    quellBeats: akt.current.beats,
    musik: akt.current.musik ? { schlaege: akt.current.musik.schlaege, taktgenau: akt.current.musik.taktgenau } : null,
  });

  const rollen = (clientX: number) => {
    const el = sicht.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    if (clientX < r.left + ROLL_RAND_PX) el.scrollLeft = Math.max(0, el.scrollLeft - ROLL_SCHRITT_PX);
    else if (clientX > r.right - ROLL_RAND_PX) el.scrollLeft += ROLL_SCHRITT_PX;
  };

  // One window-wide listener set per drag; removed at release or cancel.
  const fensterZug = (bewegen: (e: PointerEvent) => void, ende: (e: PointerEvent, abgebrochen: boolean) => void) => {
    const move = (e: PointerEvent) => bewegen(e);
    const up = (e: PointerEvent) => fertig(e, false);
    const cancel = (e: PointerEvent) => fertig(e, true);
    function fertig(e: PointerEvent, abgebrochen: boolean) {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      ende(e, abgebrochen);
    }
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
  };

  // 1. Scrubbing: ruler, beat row, or an empty part of a track row (which also clears the selection).
  const kopfDruck = (e: ReactPointerEvent, leeren: boolean) => {
    if (e.button !== 0 || zug.current) return;
    const spulen = (x: number) => akt.current.onSpulen(begrenzen(zeitBei(x, achsenSpanne(akt.current.spuren)), 0, einsDauer(akt.current.spuren)));
    if (leeren) akt.current.onWaehlen(null);
    spulen(e.clientX);
    zug.current = { art: "kopf" };
    fensterZug(
      (m) => spulen(m.clientX),
      () => {
        zug.current = null;
      },
    );
  };

  // 2.–12. An item: select at once; when not locked, a drag that becomes active after 4 px.
  const stueckDruck = (art: ZugArt, id: string | null) => (e: ReactPointerEvent, teil: ZugTeil) => {
    e.stopPropagation();
    if (e.button !== 0) return;
    const p = akt.current;
    p.onWaehlen(art === "musik" ? { art: "musik" } : { art, id: id! });
    if (p.gesperrt || zug.current) return;
    const spAnfang = p.spuren;
    const z = zugBeginnen(art, teil, id, e.clientX, e.clientY, zeitBei(e.clientX), spAnfang, spanneRef.current, inhaltBreite(), p.clipUhr);
    const laufend: Zug = { art: "stueck", z, lage: null, bild: null, gesendet: spAnfang };
    zug.current = laufend;
    const auswerten = (m: { clientX: number; clientY: number; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }) => {
      const lage: ZugLage = { zeit: zeitBei(m.clientX, z.spanne), reihe: reiheUnter(m.clientX, m.clientY), ...tasten(m) };
      laufend.lage = lage;
      laufend.bild = zugAuswerten(z, lage, umgebung());
      return laufend.bild;
    };
    fensterZug(
      (m) => {
        if (!z.aktiv) {
          if (Math.hypot(m.clientX - z.startX, m.clientY - z.startY) < KLICK_SCHWELLE_PX) return;
          z.aktiv = true;
        }
        rollen(m.clientX);
        const bild = auswerten(m);
        if (bild.live !== laufend.gesendet) {
          laufend.gesendet = bild.live;
          akt.current.onAendern(bild.live, false);
        }
        setAnzeige({ zugArt: art, teil, id, aktiv: true, bild, herein: null, x: m.clientX, y: z.startY });
      },
      (m, abgebrochen) => {
        zug.current = null;
        setAnzeige(KEINE);
        if (!z.aktiv) return;
        // a cancelled pointer ends like a release, at the last position seen
        const bild = abgebrochen ? laufend.bild : auswerten(m);
        const ende = bild?.ende;
        if (ende) akt.current.onAendern(ende.spuren, true, ende.wahl);
        else akt.current.onAendern(z.spuren, true);
      },
    );
    setAnzeige({ zugArt: art, teil, id, aktiv: false, bild: null, herein: null, x: e.clientX, y: e.clientY });
  };

  // 15. Key points of the selected piece's own camera.
  const punktDruck = (p: { von: number; bis: number; tempo: number }) => (e: ReactPointerEvent, index: number) => {
    e.stopPropagation();
    if (e.button !== 0 || akt.current.gesperrt || zug.current) return;
    const punkte = akt.current.zoomPunkte ?? [];
    if (!punkte[index]) return;
    const z: Extract<Zug, { art: "punkt" }> = {
      art: "punkt", index, startX: e.clientX, startZeit: zeitBei(e.clientX), tempo: p.tempo, laenge: p.bis - p.von, punkte, aktiv: false, t: punkte[index].t,
    };
    zug.current = z;
    fensterZug(
      (m) => {
        if (!z.aktiv && Math.abs(m.clientX - z.startX) < KLICK_SCHWELLE_PX) return;
        z.aktiv = true;
        z.t = punktZiehen(z.punkte, index, zeitBei(m.clientX) - z.startZeit, z.tempo, z.laenge);
        akt.current.onZoomVerschieben(index, z.t, false);
      },
      () => {
        zug.current = null;
        if (z.aktiv) akt.current.onZoomVerschieben(index, z.t, true);
        else akt.current.onZoomPunkt(index);
      },
    );
  };

  // 13./14. The source strip hands over a drag of the selection or of a music title.
  const hereinStarten = useCallback((art: "auswahl" | "titel", x: number, y: number, titel?: { id: string; name: string }) => {
    const p = akt.current;
    if (p.gesperrt || zug.current) return;
    if (art === "auswahl" && !p.auswahl) return;
    const z = hereinBeginnen(art, p.spuren, spanneRef.current, inhaltBreite(), p.clipUhr, titel);
    const laufend: Extract<Zug, { art: "herein" }> = { art: "herein", z, lage: null, bild: null };
    zug.current = laufend;
    const auswerten = (m: { clientX: number; clientY: number; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }) => {
      laufend.lage = { zeit: zeitBei(m.clientX, z.spanne), reihe: reiheUnter(m.clientX, m.clientY), ...tasten(m) };
      laufend.bild = hereinAuswerten(z, akt.current.spuren, akt.current.auswahl, laufend.lage, umgebung());
      return laufend.bild;
    };
    fensterZug(
      (m) => {
        const bild = auswerten(m);
        setAnzeige({ zugArt: art, aktiv: true, bild: null, herein: bild, x: m.clientX, y: m.clientY });
      },
      (m, abgebrochen) => {
        zug.current = null;
        setAnzeige(KEINE);
        const bild = abgebrochen ? laufend.bild : auswerten(m);
        if (!bild) return;
        const q = akt.current;
        if (q.gesperrt) return;
        if (art === "titel") {
          if (bild.titelZeit !== null && titel) q.onMusikAblegen(titel.id, bild.titelZeit);
          return;
        }
        if (!q.auswahl) return;
        const r = auswahlAblegen(q.spuren, q.auswahl, bild.ziel);
        if (r) q.onAendern(r.spuren, true, r.wahl);
      },
    );
    setAnzeige({ zugArt: art, aktiv: true, bild: null, herein: null, x, y });
  }, []);

  useEffect(() => {
    const a = props.auswahlZugRef;
    const t = props.titelZugRef;
    if (a) a.current = (x, y) => hereinStarten("auswahl", x, y);
    if (t) t.current = (id, name, x, y) => hereinStarten("titel", x, y, { id, name });
    return () => {
      if (a) a.current = null;
      if (t) t.current = null;
    };
  }, [props.auswahlZugRef, props.titelZugRef, hereinStarten]);

  // Context menus.
  const menueOeffnen = (e: ReactMouseEvent, ziel: MenueZiel, wahl?: Wahl) => {
    e.preventDefault();
    e.stopPropagation();
    const p = akt.current;
    if (wahl) p.onWaehlen(wahl);
    const eintraege = menueEintraege(ziel, { spuren: p.spuren, auswahl: p.auswahl, gesperrt: p.gesperrt, taktgenau: p.musik?.taktgenau ?? false });
    if (eintraege.length === 0) return;
    setMenue({ ...menueLage(e.clientX, e.clientY, eintraege.length, window.innerWidth, window.innerHeight), eintraege });
  };
  const hierBei = (e: ReactMouseEvent) => begrenzen(zeitBei(e.clientX), 0, einsDauer(akt.current.spuren));
  const ausfuehren = (a: Aktion) => {
    const p = akt.current;
    if (a.art === "teilen") return p.onTeilen();
    if (a.art === "spulen") return p.onSpulen(a.t);
    if (a.art === "fokus") return fokussieren(a.bereich);
    if (p.gesperrt) return;
    const r = a.f(p.spuren);
    if (r) p.onAendern(r.spuren, true, r.wahl);
  };

  const schnittKlick = (i: number) => {
    const p = akt.current;
    if (p.gesperrt) return;
    const neu = uebergangSetzen(p.spuren, i, naechsterUebergang(p.spuren.eins[i].uebergang));
    if (neu !== p.spuren) p.onAendern(neu, true);
  };

  // What the running drag shows.
  const a = anzeige;
  const stueckZugAktiv = a.aktiv && (a.zugArt === "eins" || a.zugArt === "oben");
  const auswahlZug = a.zugArt === "auswahl";
  const spur3Offen = spuren.oben.some((o) => o.spur === 3) || auswahlZug || stueckZugAktiv;
  const hoehen = reihenHoehen(h, spur3Offen);
  // An empty track 3 that opens for a drag takes no room from the screen: the rows keep the height
  // they had and scroll by the added height, so nothing under the pointer moves.
  const reihenRef = useRef<HTMLDivElement>(null);
  const reihenHoehe = useRef(0);
  // The ruler belongs to the frame, not to the rows: however far the rows scroll down (an opening
  // track 3, a low panel), it stays at the top and shows the times being dragged to.
  const linealRef = useRef<HTMLDivElement>(null);
  const linealKopfRef = useRef<HTMLDivElement>(null);
  const linealHalten = useCallback(() => {
    const y = reihenRef.current?.scrollTop ?? 0;
    for (const el of [linealRef.current, linealKopfRef.current]) if (el) el.style.transform = y > 0 ? `translateY(${y}px)` : "";
  }, []);
  const spur3Zug = spur3Offen && !spuren.oben.some((o) => o.spur === 3);
  useLayoutEffect(() => {
    const el = reihenRef.current;
    if (!el) return;
    if (!spur3Zug) {
      el.style.maxHeight = "";
      reihenHoehe.current = el.offsetHeight;
      linealHalten();
      return;
    }
    el.style.maxHeight = `${reihenHoehe.current}px`;
    el.scrollTop += reihenHoehen(h, true).spur3 - reihenHoehen(h, false).spur3;
    linealHalten();
  }, [spur3Zug, h, linealHalten]);
  const ziel = a.bild?.ziel ?? a.herein?.ziel ?? null;
  const etikett = a.bild?.etikett ?? a.herein?.etikett ?? null;
  const stueckKoerperZug = a.zugArt === "eins" && a.teil === "koerper" && a.aktiv;
  const titelZeit = a.herein?.titelZeit ?? null;
  const titelZug = a.zugArt === "titel";

  const bildDaten = { bilder: props.bilder, quelleDauer: props.quelleDauer };
  const boxGemeinsam = {
    spanne, gesperrt, bild: bildDaten, quelleBlendeAn: props.quelleBlendeAn, quelleSchaerfe: props.quelleSchaerfe,
    zweifel: props.zweifel, maskeZweifel: props.maskeZweifel, bereichQuelle: props.bereichQuelle,
  };

  const hinterEnde = <HinterEnde L={L} spanne={spanne} />;



  const mb = musikBereich(spuren);
  const gezogeneId = stueckKoerperZug ? a.id : null;
  const u: ReihenUmfeld = {
    props, spuren, spanne, gesperrt, gewaehlt, hoehen, hinterEnde, boxGemeinsam, ankerStarts, starts, kanten, a, ziel,
    stueckKoerperZug, gezogeneId, musik, mb, L, titelZug, titelZeit, kopfDruck, menueOeffnen, hierBei, stueckDruck, punktDruck, schnittKlick,
  };

  return (
    <div data-testid="zeitleiste" className="flex h-full min-h-0 flex-col bg-white text-gray-800">
      <Werkzeuge
        L={L}
        gewaehlt={gewaehlt}
        gesperrt={gesperrt}
        zoom={zoom}
        h={h}
        gross={props.gross}
        onGross={props.onGross}
        onTeilen={props.onTeilen}
        onDoppeln={props.onDoppeln}
        onLoeschen={props.onLoeschen}
        onFokusWahl={() => fokussieren(wahlBereich(gewaehlt))}
        onAlles={() => fokussieren(null)}
        onZoom={setZoom}
        onH={setH}
      />
      <div ref={reihenRef} className="flex min-h-0 flex-1 overflow-y-auto" onScroll={linealHalten}>
        <ReihenKoepfe hoehen={hoehen} spur3Offen={spur3Offen} linealRef={linealKopfRef} />
        <div ref={sicht} data-testid="zl-sicht" className="relative min-w-0 flex-1 overflow-x-auto overflow-y-hidden">
          {/* Marks at the very end (playhead, edge handles) must not widen the content by a pixel:
              WebKitGTK then shows a scroll bar over the lowest row, the music row. */}
          <div ref={inhalt} className="relative overflow-x-clip" style={{ width: `${zoom * 100}%` }}>
            <div ref={linealRef} data-testid="zl-lineal" className="relative z-[25]">
              <Lineal spanne={spanne} zoom={zoom} hoehe={hoehen.lineal} kanten={kanten} L={L} onDruck={(e) => kopfDruck(e, false)} />
            </div>
            <TaktReihe spanne={spanne} hoehe={hoehen.takt} takt={taktImClip} fehler={props.taktFehler ?? null} L={L} onDruck={(e) => kopfDruck(e, false)} />
            <ObenReihe u={u} spur={3} />
            <ObenReihe u={u} spur={2} />
            <EinsReihe u={u} />
            <OtonReihe u={u} />
            <MusikReihe u={u} />
            {clipUhr !== null && (
              <div
                data-testid="zl-kopf"
                className="pointer-events-none absolute top-0 bottom-0 z-30 w-[2px] -translate-x-1/2 bg-red-600"
                style={{ left: prozentVon(begrenzen(clipUhr, 0, L), spanne) }}
              />
            )}
          </div>
        </div>
      </div>
      {etikett && a.aktiv && (
        <div
          data-testid="zl-etikett"
          className="pointer-events-none fixed z-50 rounded bg-white px-2 py-[2px] text-[11px] font-medium whitespace-nowrap text-blue-700 shadow"
          style={etikettLage(a.x, a.y, window.innerWidth)}
        >
          {etikett}
        </div>
      )}
      {menue && <Kontextmenue {...menue} onSchliessen={() => setMenue(null)} onWahl={ausfuehren} />}
    </div>
  );
}

// The drag label follows the pointer on the side with more room, so it never runs off the window.
function etikettLage(x: number, y: number, fensterBreite: number): CSSProperties {
  return x > fensterBreite / 2 ? { left: x - 12, top: y + 12, transform: "translateX(-100%)" } : { left: x + 12, top: y + 12 };
}
