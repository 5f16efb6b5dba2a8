// The range-and-doubt panel: the doubtful stretches of the depth track in the clip's material,
// the current range with its buttons, running recomputes, results and stored hints. It keeps no
// state; every action goes to the controller's rework binding.
import type { ReactNode } from "react";
import {
  anfangText, bereichText, bereichZeile, fortschrittText, hinweisText, nachErgebnisText, NACHARBEIT_TEXTE, zweifelZeile, bereichSchluessel,
  hinweisFuer, ueberlappen, gleicherBereich,
} from "./nacharbeit";
import { alleKnopfText, alleKnopfTooltip, bereichLage, hinweisTooltip, hinweiseTitel, zweifelZahlText } from "./panelLogik";
import type { Laufend, Nacharbeit, SpurHinweis, SpurQuelleStand } from "./typen";

export interface NacharbeitAktionen {
  onFokusZeigen: () => void;
  onNachrechnen: () => void;
  onFertig: () => void;
  onZweifelWaehlen: (i: number) => void;
  onAlle: () => void;
  onHinweisEntfernen: (h: SpurHinweis) => void;
  onErgebnisseWeg: () => void;
}

export interface BereichPanelProps extends NacharbeitAktionen {
  stand: SpurQuelleStand;
  stuecke: readonly { von: number; bis: number }[];
  gesperrt: boolean;
  einzeln: boolean;
  nacharbeit: Nacharbeit;
}

const KNOPF = "rounded border border-gray-300 bg-white px-2 py-0.5 text-xs hover:bg-gray-50 disabled:opacity-40";

function Fortschritt({ l }: { l: Laufend }) {
  const f = l.fortschritt ? fortschrittText(l.fortschritt) : { text: "Nachrechnen angestoßen …", anteil: 0 };
  return (
    <div className="space-y-0.5" data-testid="nachrechnen-fortschritt">
      <div className="flex text-[11px] text-gray-700">
        <span className="flex-1">{(l.mitHinweis ? "Mit Hinweis: " : "") + f.text}</span>
        <span className="tabular">{Math.round(f.anteil * 100)} %</span>
      </div>
      <div className="h-1 rounded bg-orange-100">
        <div className="h-full rounded bg-orange-500" style={{ width: `${Math.round(f.anteil * 100)}%` }} />
      </div>
    </div>
  );
}

function ErgebnisZeile({ e, vor }: { e: Nacharbeit["ergebnisse"][number]; vor?: string }) {
  const farbe = e.art === "weg" ? "text-green-700" : e.art === "unsicher" ? "text-orange-600" : "text-red-700";
  return (
    <div className={`text-[11px] ${farbe}`} role={e.art === "fehler" ? "alert" : undefined} data-testid="nachrechnen-ergebnis">
      {vor}
      {e.art === "fehler" ? `Nachrechnen fehlgeschlagen: ${e.text}` : e.text}
    </div>
  );
}

export function BereichPanel(p: BereichPanelProps) {
  const { stand: st, nacharbeit: n } = p;
  const fps = st.fps;
  const l = bereichLage(st, p.stuecke, n);
  const kopf = n.bereich || n.anfang !== null ? "Bereich" : "Zweifel";
  let box: ReactNode;
  if (n.anfang !== null) {
    box = (
      <div className="flex items-center gap-2 rounded bg-blue-50 px-2 py-1.5 text-xs text-blue-900">
        <span className="flex-1">{anfangText(n.anfang)}</span>
        <button className={KNOPF} title="Angefangenen Bereich verwerfen (Esc)" onClick={p.onFertig}>
          Abbrechen
        </button>
      </div>
    );
  } else if (l.bereich) {
    const r = l.bereich;
    const laufend = n.laufend[bereichSchluessel(r.b)];
    const frage = n.fokusFrage;
    const gesperrt = p.gesperrt || !!r.fehlt;
    box = (
      <div className="space-y-1.5 rounded bg-blue-50 px-2 py-1.5 text-xs text-blue-900" data-testid="bereich-box">
        <div>
          {bereichZeile(r.b, fps)}
          {r.zweifel > 0 && <span className="text-orange-600">{r.zweifel === 1 ? " · 1 Zweifel" : ` · ${r.zweifel} Zweifel`}</span>}
          {!r.imClip && (
            <span className="text-gray-500" title="Liegt in einer Auslassung oder außerhalb der Stücke — kommt nicht in den Clip">
              {" · nicht im Clip"}
            </span>
          )}
          {r.hinweis && " · mit Hinweis"}
        </div>
        {laufend ? (
          <Fortschritt l={laufend} />
        ) : (
          <div className="flex flex-wrap gap-1">
            <button
              data-testid="fokus-zeigen"
              className={frage && !r.ergebnis ? "rounded bg-blue-600 px-2 py-0.5 text-xs text-white disabled:opacity-40" : KNOPF}
              disabled={gesperrt}
              title={r.fehlt ?? (frage ? "Fokus erfragen abbrechen — der Bereich bleibt (P)" : "Danach im Player auf das Paar klicken — seine Tiefe wird über den ganzen Bereich gehalten (P)")}
              onClick={p.onFokusZeigen}
            >
              {frage ? "Abbrechen (P)" : "Fokus zeigen"}
            </button>
            <button
              data-testid="nachrechnen"
              className={KNOPF}
              disabled={gesperrt}
              title={r.fehlt ?? (r.hinweis
                ? "Intensiver nachrechnen, OHNE Hinweis — der abgelegte Hinweis wird dabei entfernt (N)"
                : "Diesen Bereich intensiver nachrechnen: Anlauf, vorwärts und rückwärts, Glätter mit der Spanne davor (N)")}
              onClick={p.onNachrechnen}
            >
              Nachrechnen
            </button>
            <button
              className={r.ergebnis?.art === "weg" ? "rounded bg-green-600 px-2 py-0.5 text-xs text-white" : KNOPF}
              title={NACHARBEIT_TEXTE.schliessen}
              onClick={p.onFertig}
            >
              Fertig
            </button>
          </div>
        )}
        {!laufend && r.fehlt && <div className="text-red-700">{r.fehlt}</div>}
        {!laufend && !r.fehlt && frage && !r.ergebnis && <div>Wo ist das Paar? Im Player ins Bild klicken — ←/→ wählt ein anderes Bild im Bereich.</div>}
        {!laufend && r.ergebnis && <ErgebnisZeile e={r.ergebnis} />}
        {!laufend && r.ergebnis && r.ergebnis.art !== "fehler" && (
          <div className={r.ergebnis.art === "weg" ? "text-green-700" : "text-orange-600"}>{nachErgebnisText(frage)}</div>
        )}
      </div>
    );
  } else {
    box = (
      <p className="text-[11px] text-gray-600">
        Was falsch aussieht, als Bereich markieren: in der Blende-Zeile der Quelle ziehen, oder <kbd className="rounded border px-1">B</kbd> am
        Anfang und <kbd className="rounded border px-1">B</kbd> am Ende. Danach fragt die Werkstatt, wo das Paar ist. Ein Zweifel übernimmt per
        Klick seine Grenzen.
      </p>
    );
  }
  const andereLaufend = Object.entries(n.laufend).filter(([k]) => !n.bereich || k !== bereichSchluessel(n.bereich));
  const andereErgebnisse = n.ergebnisse.filter((e) => !gleicherBereich(e, n.bereich));
  const hinweise = st.hinweise;
  return (
    <div className="space-y-2" data-testid="bereich-panel">
      <div className="flex items-baseline text-xs">
        <span className="flex-1 font-medium">{kopf}</span>
        <span className="text-gray-500">{zweifelZahlText(l.imStueck.length, p.einzeln)}</span>
      </div>
      {box}
      {l.imStueck.length > 0 && (
        <>
          {(n.bereich || n.anfang !== null) && <div className="text-[11px] text-gray-500">Zweifel — Klick übernimmt die Grenzen</div>}
          <div className="max-h-[9rem] space-y-1 overflow-y-auto">
            {l.imStueck.map((i) => {
              const d = st.zweifel[i];
              const gleich = gleicherBereich(n.bereich, d);
              return (
                <button
                  key={i}
                  data-testid="zweifel-knopf"
                  disabled={p.gesperrt}
                  title="Diesen Zweifel als Bereich markieren — danach fragt die Werkstatt, wo das Paar ist"
                  className={`block w-full rounded px-2 py-0.5 text-left text-[11px] disabled:opacity-50 ${gleich ? "bg-blue-100 text-blue-900" : "bg-orange-50 text-orange-800"}`}
                  onClick={() => p.onZweifelWaehlen(i)}
                >
                  {zweifelZeile(d, fps)}
                  {n.bereich && !gleich && ueberlappen(d, n.bereich) && " · im Bereich"}
                  {hinweisFuer(hinweise, d) && " · Hinweis"}
                  {n.laufend[bereichSchluessel(d)] && " · rechnet …"}
                </button>
              );
            })}
          </div>
          <button
            data-testid="alle-zweifel"
            className={KNOPF}
            disabled={p.gesperrt || l.bereit.length === 0}
            title={alleKnopfTooltip(l.bereit.length, l.mitHinweis.length === l.imStueck.length)}
            onClick={p.onAlle}
          >
            {alleKnopfText(l.bereit.length, l.mitHinweis.length, p.einzeln)}
          </button>
        </>
      )}
      {andereLaufend.map(([k, x]) => (
        <div key={k} className="text-[11px]">
          {bereichText(x, fps)} · <Fortschritt l={x} />
        </div>
      ))}
      {andereErgebnisse.length > 0 && (
        <div className="space-y-0.5">
          {andereErgebnisse.map((e, i) => (
            <ErgebnisZeile key={i} e={e} vor={`${bereichText(e, fps)} · `} />
          ))}
          <button className="text-[11px] text-blue-700 underline" onClick={p.onErgebnisseWeg}>
            Ergebnisse ausblenden
          </button>
        </div>
      )}
      {hinweise.length > 0 && (
        <div className="space-y-0.5 text-[11px]">
          <div className="font-medium text-gray-600">{hinweiseTitel(hinweise.length)}</div>
          {hinweise.map((h, i) => {
            const rechnet = !!n.laufend[bereichSchluessel(h)];
            return (
              <div key={i} className="flex gap-2" title={hinweisTooltip(h)}>
                <span className="flex-1">{`${hinweisText(h, fps)} · gilt ${bereichText(h, fps)}`}</span>
                <button
                  className="text-blue-700 underline disabled:opacity-40"
                  disabled={p.gesperrt || rechnet}
                  title={rechnet ? "Der Bereich wird gerade nachgerechnet" : "Hinweis entfernen — der Bereich wird ohne Hinweis nachgerechnet"}
                  onClick={() => p.onHinweisEntfernen(h)}
                >
                  Hinweis entfernen
                </button>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
