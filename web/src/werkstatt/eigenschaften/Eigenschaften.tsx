// The inspector: what the selected item of the timeline is (or the whole clip), as a header and a
// list of rows that open one panel each. Every control turns into one pure edit operation handed
// to the controller (`onAendern`) or into one of the controller's own actions.
import type { ReactNode } from "react";
import type { EinsStueck, ObenStueck, OtonStueck, Spuren } from "../../model";
import { stueckFarbe } from "../farbe";
import { Hinweis, KLEIN_KNOPF } from "./Bedienung";
import { HintergrundPanel, KameraPanel, SpurPanel, TempoPanel, TonPanel, UebergangPanel } from "./StueckPanels";
import { ClipPanel, MusikPanel, OtonPanel } from "./ClipPanels";
import { Symbol } from "./Symbole";
import type { EigenschaftenProps, PanelKontext } from "./typen";
import { clipZusammenfassung, kopf, modus, nachbar, zeilen, type Zeile, type ZeilenSchluessel } from "./logik";


const ART_KLASSE = {
  normal: "text-gray-500", gesetzt: "text-gray-900", eigen: "font-bold text-violet-700", stumm: "text-gray-300",
} as const;

function ZeilenKopf({ z, offen, onKlick }: { z: Zeile; offen: boolean; onKlick: () => void }) {
  const stumm = z.art === "stumm";
  return (
    <button
      data-testid={`zeile-${z.schluessel}`}
      data-art={z.art}
      disabled={stumm}
      title={stumm ? z.wert : offen ? "Zuklappen" : "Aufklappen"}
      className={`flex w-full items-center gap-2 px-3 py-2 text-left text-[13px] ${stumm ? "cursor-default" : "hover:bg-gray-50"}`}
      onClick={onKlick}
    >
      <span className="text-gray-600"><Symbol schluessel={z.schluessel} blass={stumm} /></span>
      <span className={stumm ? "text-gray-400" : "font-medium"}>{z.titel}</span>
      <span className={`min-w-0 flex-1 truncate text-right text-xs ${ART_KLASSE[z.art]}`}>{z.wert}</span>
      {!stumm && <span className={`text-gray-400 transition-transform ${offen ? "rotate-90" : ""}`}>›</span>}
    </button>
  );
}

export function Eigenschaften(p: EigenschaftenProps) {
  const sp = p.spuren;
  const m = modus(sp, p.wahl, p.musik.titel);
  const g = p.gesperrt;
  const w = p.wahl!;
  const aendern = (neu: Spuren) => {
    if (neu !== sp) p.onAendern(neu);
  };
  const rows = zeilen({
    spuren: sp, wahl: p.wahl, standards: { blende: p.quelleBlende, schaerfe: p.quelleSchaerfe, maske: p.quelleMaske },
    tonBild: p.tonBild, musik: p.musik, exportText: p.exportText,
  });
  const k = kopf(sp, p.wahl, p.musik.titel, stueckFarbe);
  const hatItems = sp.eins.length + sp.oben.length + sp.oton.length > 0;

  const umfeld: PanelKontext = { p, sp, w, g, m, aendern };
  const stueck: EinsStueck | ObenStueck | null =
    m === "eins" ? sp.eins.find((s) => s.id === w.id)! : m === "oben" ? sp.oben.find((s) => s.id === w.id)! : null;
  const oton: OtonStueck | null = m === "oton" ? sp.oton.find((s) => s.id === w.id)! : null;


  const panel = (schluessel: ZeilenSchluessel): ReactNode => {
    if (m === "clip") return <ClipPanel umfeld={umfeld} schluessel={schluessel} />;
    if (m === "musik") return <MusikPanel umfeld={umfeld} schluessel={schluessel} />;
    if (m === "oton") return <OtonPanel umfeld={umfeld} o={oton!} schluessel={schluessel} />;
    const s = stueck!;
    switch (schluessel) {
      case "kamera": return <KameraPanel umfeld={umfeld} s={s} />;
      case "tempo": return <TempoPanel umfeld={umfeld} s={s} />;
      case "blende": return <HintergrundPanel umfeld={umfeld} s={s} />;
      case "ton": return <TonPanel umfeld={umfeld} s={s} />;
      case "uebergang": return <UebergangPanel umfeld={umfeld} s={s} />;
      case "spur": return <SpurPanel umfeld={umfeld} o={s as ObenStueck} />;
      default: return null;
    }
  };

  const einziges = m === "eins" && sp.eins.length === 1;
  return (
    <div className="flex flex-col text-sm" data-testid="eigenschaften" data-modus={m}>
      <div className="border-b border-gray-200 px-3 py-3">
        {m === "clip" ? (
          <>
            <div className="font-semibold">{p.clipName}</div>
            <div className="text-xs text-gray-600">{clipZusammenfassung(sp)}</div>
            <Hinweis>Nichts gewählt: hier steht, was für den ganzen Clip gilt. Ein Stück anklicken zeigt seine Eigenschaften.</Hinweis>
          </>
        ) : (
          k && (
            <>
              <div className="flex items-center gap-2">
                <span className="h-3 w-3 shrink-0 rounded-sm" style={{ background: k.farbe ?? undefined }} />
                <span className="flex-1 truncate font-semibold" data-testid="kopf-titel">{k.titel}</span>
                {hatItems && (
                  <>
                    <button className={KLEIN_KNOPF} title="Vorheriges Stück" onClick={() => p.onWaehlen(nachbar(sp, p.wahl, -1))}>‹</button>
                    <button className={KLEIN_KNOPF} title="Nächstes Stück" onClick={() => p.onWaehlen(nachbar(sp, p.wahl, 1))}>›</button>
                  </>
                )}
              </div>
              <button className="text-xs text-gray-600 hover:underline" title="Player an den Anfang" onClick={() => p.onSpulen(k.clipStart)} data-testid="kopf-zeile">
                {k.zeile}
              </button>
              {k.quelle && k.quelleBereich && (
                <div className="text-xs text-gray-600">
                  {k.quelle}{" "}
                  <button className="text-blue-600 hover:underline" onClick={() => p.onInQuelle(k.quelleBereich!.von, k.quelleBereich!.bis)}>in der Quelle zeigen</button>
                </div>
              )}
              {k.musikZeile && <div className="text-xs text-gray-600">{k.musikZeile}</div>}
            </>
          )
        )}
      </div>
      {m === "clip" && p.clipHinweis}
      <div className="divide-y divide-gray-100">
        {rows.map((z) => {
          const offen = p.offen === z.schluessel && z.art !== "stumm";
          return (
            <div key={z.schluessel}>
              <ZeilenKopf z={z} offen={offen} onKlick={() => p.onOffen(offen ? null : z.schluessel)} />
              {offen && <div className="px-3 pb-3" data-testid={`panel-${z.schluessel}`}>{panel(z.schluessel)}</div>}
            </div>
          );
        })}
      </div>
      {m !== "clip" && (
        <div className="flex gap-2 border-t border-gray-200 px-3 py-2">
          {m === "musik" ? (
            <button className={KLEIN_KNOPF} disabled={g} title="Die Musik aus dem Clip nehmen (⌫)" onClick={p.onEntfernen}>Musik entfernen</button>
          ) : (
            <>
              <button className={KLEIN_KNOPF} disabled={g} title="Eine Kopie direkt dahinter" onClick={p.onDoppeln}>Doppeln</button>
              <button className={KLEIN_KNOPF} disabled={g || einziges} onClick={p.onEntfernen}
                title={einziges ? "Das letzte Stück von Spur 1 bleibt — ein Clip braucht eins" : "Löschen (⌫, Strg+Z holt es zurück)"}>
                Löschen
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
