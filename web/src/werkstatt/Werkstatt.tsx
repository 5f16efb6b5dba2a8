// The editor screen: header with the way back, the source name and the mark tabs; the player with
// its controls; the side bar (inspector); the bottom panel (timeline, source strip, messages). The
// controller (`Steuerung`) holds every state; the parts below only display it and forward events.
import { useEffect, useRef, useState } from "react";
import type { Mandant } from "../zugang/backend";
import type { Markierung } from "../zugang/plattform";
import { groesseText, type Eintrag } from "../mediathek/lokal";
import { Kopfleiste } from "../shell/teile";
import { vorDemSchliessen } from "../shell/abschied";
import { zehntelText } from "../model";
import { KUERZESTE_MARK_S, Steuerung, marksReihenfolge, type WerkstattZustand } from "./steuerung";
import { useWerkstatt } from "./useWerkstatt";
import { bedienelementLoslassen, befehlAusfuehren, inEingabe, tasteZuBefehl } from "./tasten";
import { ClipReiter } from "./ClipReiter";
import { TastenKarte } from "./TastenKarte";
import { blattHaeltTasten } from "./Blatt";
import { LEISTE_MAX, LEISTE_MIN, untenBegrenzen } from "./layout";
import { Spieler } from "./Spieler";
import { ExportKnopf } from "./teile/ExportKnopf";
import { Inspektor } from "./teile/Inspektor";
import { Quellleiste } from "./teile/Quellleiste";
import { TonKnopf } from "./teile/TonKnopf";
import { tonBindung, tonBindungSchliessen } from "./tonbindung";
import { useTon } from "./useTon";
import { nacharbeitBindung } from "./nacharbeit";
import { zweifelSekunden } from "../tiefe/spurtexte";
import { bereichSekunden } from "../tiefe/nacharbeit";
import { Zeitfeld } from "./teile/Zeitfeld";
import { Zeitleiste } from "./teile/Zeitleiste";
import type { TeilProps } from "./teile/TeilProps";
import type { AuswahlZug, TitelZug } from "../zeitleiste/Zeitleiste";

export interface WerkstattProps {
  mandant: Mandant | null;
  eintrag: Eintrag;
  marksAnfang: Markierung[];
  onZurueck: (marks: Markierung[]) => void;
}

export function Werkstatt({ mandant, eintrag, marksAnfang, onZurueck }: WerkstattProps) {
  const zurueckRef = useRef(onZurueck);
  zurueckRef.current = onZurueck;
  const anfang = useRef({ mandant, eintrag, marksAnfang });
  anfang.current = { mandant, eintrag, marksAnfang };
  const [s, setS] = useState<Steuerung | null>(null);

  // One controller per source, created and closed with the screen.
  useEffect(() => {
    const neu = new Steuerung(anfang.current);
    setS(neu);
    tonBindung(neu);
    const nacharbeit = nacharbeitBindung(neu);
    void neu.starten();
    const sichern = () => void neu.sichern();
    const versteckt = () => {
      if (document.visibilityState === "hidden") sichern();
    };
    window.addEventListener("beforeunload", sichern);
    window.addEventListener("pagehide", sichern);
    document.addEventListener("visibilitychange", versteckt);
    const abmelden = vorDemSchliessen(() => neu.sichern());
    return () => {
      window.removeEventListener("beforeunload", sichern);
      window.removeEventListener("pagehide", sichern);
      document.removeEventListener("visibilitychange", versteckt);
      abmelden();
      tonBindungSchliessen(neu);
      nacharbeit.beenden();
      void neu.schliessen();
    };
  }, [eintrag.media_id]);

  if (!s) return null;
  return <Schirm s={s} zurueck={async () => zurueckRef.current(await s.schliessen())} />;
}

function Schirm({ s, zurueck }: { s: Steuerung; zurueck: () => Promise<void> }) {
  const z = useWerkstatt(s);
  const { mandant, eintrag } = z;

  useEffect(() => {
    const taste = (e: KeyboardEvent) => {
      if (inEingabe(e.target)) return;
      if (blattHaeltTasten() && !e.ctrlKey && !e.metaKey) return;
      const b = tasteZuBefehl(e, { projekt: s.zustand.projekt !== null, bereit: s.zustand.quelle.art === "bereit" });
      if (!b) return;
      e.preventDefault();
      bedienelementLoslassen(e.target);
      befehlAusfuehren(s, b, (x) => nacharbeitBindung(s).taste(x));
    };
    window.addEventListener("keydown", taste);
    return () => window.removeEventListener("keydown", taste);
  }, [s]);

  const teil: TeilProps = { s, z };

  return (
    <div data-testid="werkstatt" className="flex h-full flex-col">
      <Kopfleiste>
        <span className="text-gray-400">/</span>
        <button className="rounded-md px-2 py-1 text-sm hover:bg-gray-100" onClick={() => void zurueck()}>
          {mandant ? "Mediathek" : "Dateien"}
        </button>
        <span className="text-gray-400">/</span>
        <span
          data-testid="werkstatt-quelle"
          title={eintrag.source === "lokal" ? (eintrag.public_url ?? eintrag.name) : eintrag.name}
          className="max-w-[240px] truncate text-sm font-medium"
        >
          {eintrag.name}
        </span>
        <span className="text-gray-400">/</span>
        <Reiter {...teil} />
        <span className="flex-1" />
        <QuellFakten z={z} />
        <ExportKnopf {...teil} />
      </Kopfleiste>
      <div className="flex min-h-0 flex-1">
        <main className="flex min-w-0 flex-1 flex-col">
          <Spieler {...teil} />
          <Steuerleiste {...teil} />
        </main>
        <Leiste {...teil} />
      </div>
      <Unten {...teil} />
      <TastenKarte offen={z.layout.tastenOffen} onSchliessen={() => s.layoutSetzen({ tastenOffen: false }, false)} />
    </div>
  );
}

function QuellFakten({ z }: { z: WerkstattZustand }) {
  if (z.quelle.art !== "bereit") return null;
  const q = z.quelle;
  const fps = Number.isInteger(z.fps) ? String(z.fps) : z.fps.toFixed(2);
  return (
    <span data-testid="quell-fakten" className="text-xs text-gray-500 tabular">
      {q.breite && q.hoehe ? `${q.breite} × ${q.hoehe} · ` : ""}
      {fps} B/s · {groesseText(q.groesse)}
    </span>
  );
}

function Reiter({ s, z }: TeilProps) {
  const b = z.quellWahl ?? z.neuerBereich;
  const neuTitel = b
    ? `Neuer Clip aus der Auswahl ${zehntelText(b.von)} – ${zehntelText(b.bis)}`
    : "Neuer Clip — das ganze Video liegt dann in Spur 1, danach schneiden";
  return (
    <ClipReiter
      marks={marksReihenfolge(z.marks)}
      offenId={z.offeneMarkId}
      abweichend={s.markWeicht}
      gesperrt={z.gesperrt || z.marksSpeichern || z.quelle.art !== "bereit"}
      neuTitel={neuTitel}
      onOeffnen={(id) => s.markOeffnen(id)}
      onUmbenennen={(id, titel) => void s.markUmbenennen(id, titel)}
      onLoeschen={(id) => void s.markLoeschen(id)}
      onAngleichen={() => void s.markAngleichen()}
      onNeu={() => void (b ? s.markNeu(b.von, b.bis) : s.ganzesVideo())}
    />
  );
}

function Steuerleiste({ s, z }: TeilProps) {
  const bereit = z.quelle.art === "bereit";
  const quellAnsicht = z.ansicht === "quelle" && z.projekt !== null;
  const knopf = "rounded px-2 py-1 text-sm hover:bg-gray-100 disabled:opacity-40";
  return (
    <div data-testid="steuerleiste" className="flex h-11 shrink-0 items-center gap-2 border-t border-gray-200 bg-white px-3">
      <button className={knopf} disabled={!bereit} title="Ein Bild zurück (←)" onClick={() => s.bildSchritt(-1)}>
        ‹
      </button>
      <button
        data-testid="abspielen"
        className={`${knopf} w-20 font-medium`}
        disabled={!bereit}
        title="Abspielen / Pause (Leertaste)"
        onClick={() => s.abspielenPause()}
      >
        {z.spielt ? "Pause" : "Abspielen"}
      </button>
      <button className={knopf} disabled={!bereit} title="Ein Bild vor (→)" onClick={() => s.bildSchritt(1)}>
        ›
      </button>
      <Zeitfeld s={s} z={z} />
      {quellAnsicht && (
        <button
          className="rounded bg-amber-100 px-2 py-1 text-sm text-amber-900"
          title="Der Player zeigt gerade die Quelle (ganzes Video) — zurück zum Clip (Tab)"
          onClick={() => s.ansichtSetzen("clip")}
        >
          Quelle · zurück zum Clip
        </button>
      )}
      <span className="flex-1" />
      {z.marksSpeichern && <span className="text-xs text-gray-500">Speichert …</span>}
      <TonKnopf s={s} z={z} />
      <button
        className={`${knopf} ${z.metronom ? "bg-gray-200" : ""}`}
        title="Takt hören — ein Klick auf jedem Schlag des Paares (K)"
        onClick={() => s.metronomUmschalten()}
      >
        ♩ Takt
      </button>
      <button className={knopf} title="Alle Tasten (?)" onClick={() => s.layoutSetzen({ tastenOffen: !z.layout.tastenOffen }, false)}>
        ?
      </button>
    </div>
  );
}

function Leiste({ s, z }: TeilProps) {
  const ziehen = useZiehen((dx) => s.layoutSetzen({ leisteBreite: Math.min(LEISTE_MAX, Math.max(LEISTE_MIN, z.layout.leisteBreite - dx)) }, false), () =>
    s.layoutSetzen({}, true),
  );
  let inhalt;
  if (z.neuerBereich && !z.projekt) {
    inhalt = (
      <p className="p-4 text-sm text-gray-600">
        Neue Markierung — mit <kbd className="rounded border px-1">⏎</kbd>{" "}
        {z.mandant && z.eintrag.source !== "lokal" ? "in Tarvelo anlegen" : "anlegen"}, danach Blende, Ton und Export. Die Griffe an
        den Kanten verschieben sie.
      </p>
    );
  } else if (z.marks.length === 0) {
    inhalt = (
      <div className="space-y-3 p-4 text-sm text-gray-600">
        <p>Noch kein Clip. Unten in der Quelle über das Bild ziehen — oder Anfang mit I, Ende mit O —, dann ⏎.</p>
        <button
          data-testid="ganzes-video"
          disabled={z.quelle.art !== "bereit" || z.gesperrt || !(z.dauer >= KUERZESTE_MARK_S)}
          title="Eine Markierung über das ganze Video anlegen"
          onClick={() => void s.ganzesVideo()}
          className="rounded-md bg-gray-900 px-3 py-1.5 text-sm font-medium text-white disabled:opacity-40"
        >
          Ganzes Video nehmen
        </button>
      </div>
    );
  } else if (z.projektLaedt) {
    inhalt = <p className="p-4 text-sm text-gray-500">Projekt wird geladen …</p>;
  } else {
    inhalt = <Inspektor s={s} z={z} />;
  }
  return (
    <aside data-testid="leiste" style={{ width: z.layout.leisteBreite }} className="relative shrink-0 overflow-y-auto border-l border-gray-200 bg-white">
      <div
        title="Ziehen: Leiste breiter oder schmaler"
        onPointerDown={ziehen}
        className="absolute inset-y-0 left-0 w-1.5 cursor-col-resize hover:bg-gray-200"
      />
      {inhalt}
    </aside>
  );
}

function Unten({ s, z }: TeilProps) {
  const ref = useRef<HTMLDivElement>(null);
  // the source strip hands drags of its selection and of music titles to the timeline
  const auswahlZug = useRef<AuswahlZug | null>(null);
  const titelZug = useRef<TitelZug | null>(null);
  const ton = useTon(s);
  const tiefe = useTiefe(s, z);
  const ziehen = useZiehen(
    (_, dy) => {
      const jetzt = z.layout.untenHoehe ?? ref.current?.offsetHeight ?? 240;
      s.layoutSetzen({ untenHoehe: untenBegrenzen(jetzt - dy, window.innerHeight) }, false);
    },
    () => s.layoutSetzen({}, true),
  );
  let hinweis: string | null = null;
  if (!z.projekt) {
    if (z.offeneMarkId) hinweis = "Clip wird geladen …";
    else if (z.marks.length) hinweis = "Kein Clip offen — oben einen Reiter wählen, oder in der Quelle über den Film ziehen und ⏎ für einen neuen.";
    else hinweis = "In der Quelle über den Film ziehen und ⏎ drücken — oder „Als Clip anlegen“ oder „Ganzes Video“.";
  }
  return (
    <div
      ref={ref}
      data-testid="unten"
      style={z.layout.untenHoehe ? { height: z.layout.untenHoehe } : undefined}
      className="relative flex min-h-[160px] shrink-0 flex-col border-t border-gray-200 bg-gray-50"
    >
      <div
        title="Ziehen: mehr Platz für die Zeitleiste oder den Player · Doppelklick: zurück"
        onPointerDown={ziehen}
        onDoubleClick={() => s.layoutSetzen({ untenHoehe: null })}
        className="absolute inset-x-0 top-0 h-1.5 cursor-row-resize hover:bg-gray-200"
      />
      {z.meldung && (
        <div data-testid="meldung" className="flex items-center gap-2 bg-red-50 px-3 py-1.5 text-sm text-red-700">
          <span className="flex-1">{z.meldung}</span>
          <button title="Hinweis ausblenden" onClick={() => s.meldungSetzen(null)}>
            ×
          </button>
        </div>
      )}
      <Quellleiste s={s} z={z} auswahlZugRef={auswahlZug} titelZugRef={titelZug} extra={{ ...ton.quellleiste, blende: tiefe.blende }} />
      {hinweis ? (
        <p className="p-4 text-sm text-gray-500">{hinweis}</p>
      ) : (
        <div className="min-h-0 flex-1">
          <Zeitleiste s={s} z={z} auswahlZugRef={auswahlZug} titelZugRef={titelZug} extra={{ ...ton.zeitleiste, ...tiefe.zeitleiste }} />
        </div>
      )}
    </div>
  );
}

// A pointer drag on a handle: movement deltas while pressed, `ende` on release.
function useZiehen(bewegen: (dx: number, dy: number) => void, ende: () => void) {
  const [, setZieht] = useState(false);
  const bewegenRef = useRef(bewegen);
  bewegenRef.current = bewegen;
  return (e: React.PointerEvent) => {
    e.preventDefault();
    let x = e.clientX;
    let y = e.clientY;
    setZieht(true);
    const bei = (m: PointerEvent) => {
      bewegenRef.current(m.clientX - x, m.clientY - y);
      x = m.clientX;
      y = m.clientY;
    };
    const los = () => {
      window.removeEventListener("pointermove", bei);
      window.removeEventListener("pointerup", los);
      setZieht(false);
      ende();
    };
    window.addEventListener("pointermove", bei);
    window.addEventListener("pointerup", los);
  };
}

// What the depth track hands the timeline and the source strip: its doubts in seconds, the blocks,
// the range under rework, and the actions of choosing a doubt and dragging a range.
function useTiefe(s: Steuerung, z: WerkstattZustand) {
  const st = z.schaerfeSpur.stand;
  const n = nacharbeitBindung(s);
  const zweifel = st ? zweifelSekunden(st.zweifel, st.fps) : [];
  const bereich = st && z.nacharbeit.bereich && st.fps > 0 ? bereichSekunden(z.nacharbeit.bereich, st.fps) : null;
  return {
    zeitleiste: {
      zweifel,
      bereichQuelle: bereich,
      onZweifel: (i: number, w: Parameters<Steuerung["waehlen"]>[0]) => {
        s.waehlen(w);
        s.layoutSetzen({ inspektorTeil: "blende" }, false);
        n.zweifelWaehlen(i);
      },
    },
    blende: st && st.fps > 0
      ? {
          bloecke: st.bloecke_fertig,
          blockSek: st.block_bilder / st.fps,
          zweifel,
          bereich,
          onZweifel: (i: number) => n.zweifelWaehlen(i),
          onBereich: (von: number, bis: number, commit: boolean) => n.bereichZiehen(von, bis, commit),
        }
      : null,
  };
}
