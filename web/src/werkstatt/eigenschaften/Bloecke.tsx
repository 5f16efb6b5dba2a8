// The sharpening and mask blocks (also used by the source-wide background panel) and the key-point
// panel of an own camera.
import { kameraBei, ohneZoom, punktBeiIndex, punktText, staerkeText, maskeText, bildBei, type MaskeStufe, type Staerkewahl, type Stuetzpunkt } from "../../model";
import { Auswahl, Hinweis, KLEIN_KNOPF, KLEIN_KNOPF_GEDRUECKT, Regler } from "./Bedienung";
import { schaerfeText } from "./logik";

export interface SchaerfeBlockProps {
  wert: Staerkewahl;
  eigen: boolean;
  standard: Staerkewahl;
  gesperrt: boolean;
  von?: number;
  bis?: number;
  fps: number;
  vergleich: boolean;
  onVergleich: (staerke: number | null) => void;
  /** The new choice, or none to take the default again. */
  onSetzen: (v: Staerkewahl | null) => void;
}

export function SchaerfeBlock(p: SchaerfeBlockProps) {
  const schaetzung = p.von !== undefined && p.bis !== undefined ? schaerfeText(p.von, p.bis, p.fps) : null;
  return (
    <div className="space-y-2" data-testid="schaerfe-block">
      <div className="text-xs font-semibold">Paar nachschärfen</div>
      <Auswahl gesperrt={p.gesperrt} aktiv={p.wert.an} optionen={[{ wert: false, text: "Aus" }, { wert: true, text: "An" }]}
        onWahl={(an) => {
          if (!an && p.vergleich) p.onVergleich(null);
          p.onSetzen({ an, staerke: p.wert.staerke });
        }} />
      {p.wert.an && (
        <>
          <button className={p.vergleich ? KLEIN_KNOPF_GEDRUECKT : KLEIN_KNOPF}
            title={p.vergleich ? "Vergleich schließen (Abspielen schließt ihn auch)" : "Das Bild am Abspielkopf vorher und nachher zeigen — links das Original, rechts nachgeschärft"}
            onClick={() => p.onVergleich(p.vergleich ? null : p.wert.staerke)}>Vergleich</button>
          <Regler titel="Stärke" wert={p.wert.staerke} min={1} max={2} schritt={0.25} gesperrt={p.gesperrt} anzeige={staerkeText}
            onFest={(v) => {
              p.onSetzen({ an: true, staerke: v });
              if (p.vergleich) p.onVergleich(v);
            }} />
        </>
      )}
      <Hinweis>Holt ein Paar zurück, auf das die Kamera nicht scharf gestellt hat. Gerechnet wird beim „Clip erzeugen“{schaetzung ? ` – ${schaetzung} für dieses Stück.` : "."}</Hinweis>
      {p.eigen && (
        <div className="flex items-center gap-2">
          <Hinweis farbe="violett">Nur dieses Stück. Standard des Videos: {p.standard.an ? `scharf ${staerkeText(p.standard.staerke)}` : "nicht nachgeschärft"}</Hinweis>
          <button className={KLEIN_KNOPF} disabled={p.gesperrt} title="Wieder den Standard des Videos nehmen" onClick={() => p.onSetzen(null)}>↺ Standard</button>
        </div>
      )}
    </div>
  );
}

export function MaskeBlock(p: { wert: MaskeStufe; eigen: boolean; standard: MaskeStufe; gesperrt: boolean; clipSek?: number | null; onSetzen: (v: MaskeStufe | null) => void }) {
  return (
    <div className="space-y-2" data-testid="maske-block">
      <div className="text-xs font-semibold">Maske</div>
      <Auswahl gesperrt={p.gesperrt} aktiv={p.wert} optionen={[{ wert: "schnell" as MaskeStufe, text: "Schnell" }, { wert: "genau" as MaskeStufe, text: "Genau" }]}
        onWahl={(v) => p.onSetzen(v)} />
      <Hinweis>{maskeText(p.wert, p.clipSek)}</Hinweis>
      {p.eigen && (
        <div className="flex items-center gap-2">
          <Hinweis farbe="violett">Nur dieses Stück. Standard des Videos: {p.standard}</Hinweis>
          <button className={KLEIN_KNOPF} disabled={p.gesperrt} title="Wieder den Standard des Videos nehmen" onClick={() => p.onSetzen(null)}>↺ Standard</button>
        </div>
      )}
    </div>
  );
}

export interface StuetzpunktPanelProps {
  /** The piece's key points with `t` already in source seconds (the piece's `von` + the point's `t`). */
  punkte: Stuetzpunkt[];
  zeit: number; // the player's source time
  fps: number;
  gesperrt: boolean;
  onFaktor: (faktor: number) => void;
  onSetzen: () => void;
  onEntfernen: (t: number) => void;
  onAlleEntfernen: () => void;
  onSpulen: (t: number) => void;
}

const faktorText = (f: number) => `${f.toFixed(1).replace(".", ",")}×`;
function punktZeit(t: number, fps: number): string {
  const n = bildBei(t, fps);
  const s = Math.floor(n / fps);
  const f = Math.round(n - s * fps);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}.${String(f).padStart(2, "0")}`;
}

export function StuetzpunktPanel(p: StuetzpunktPanelProps) {
  const jetzt = kameraBei(p.punkte, p.zeit);
  const hier = punktBeiIndex(p.punkte, p.zeit);
  const mehr = p.punkte.length === 1 ? "1 Stützpunkt" : `${p.punkte.length} Stützpunkte`;
  return (
    <div className="space-y-2" data-testid="stuetzpunkte">
      <div className="text-xs">
        Faktor am Abspielkopf <b>{faktorText(jetzt.faktor)}</b>
        {hier !== null && <span className="rounded bg-amber-100 px-1"> · Stützpunkt</span>}
      </div>
      <Regler titel="" wert={Math.round(jetzt.faktor * 10) / 10} min={1} max={3} schritt={0.1} jedeBewegung gesperrt={p.gesperrt}
        anzeige={faktorText} tooltip="Faktor am Abspielkopf — ziehen setzt oder aktualisiert den Stützpunkt dort" onFest={p.onFaktor} />
      <div className="flex gap-1">
        <button className={KLEIN_KNOPF} disabled={p.gesperrt} title="Stützpunkt am Abspielkopf setzen — mit dem Faktor und der Mitte, die dort gerade gelten (Z)" onClick={p.onSetzen}>Stützpunkt setzen</button>
        <button className={KLEIN_KNOPF} disabled={p.gesperrt || hier === null}
          title={hier === null ? "Am Abspielkopf liegt kein Stützpunkt" : "Den Stützpunkt am Abspielkopf entfernen (⇧Z)"}
          onClick={() => hier !== null && p.onEntfernen(p.punkte[hier].t)}>Stützpunkt entfernen</button>
      </div>
      <Hinweis>Bei Faktor über 1 den Bildausschnitt im Player ziehen — die Mitte des Stützpunkts am Abspielkopf wandert mit. Zwischen den Stützpunkten zieht der Zoom linear, davor und dahinter hält er.</Hinweis>
      {p.punkte.length === 0 ? (
        <Hinweis>Kein Zoom. Regler ziehen oder Z drücken: ein Stützpunkt am Abspielkopf.</Hinweis>
      ) : (
        <>
          <ul className="space-y-0.5 text-xs">
            {p.punkte.map((q, i) => (
              <li key={i} className={`flex items-center gap-1 ${i === hier ? "rounded bg-amber-50" : ""}`}>
                <button className="flex-1 text-left hover:underline" title="Zum Stützpunkt spulen" onClick={() => p.onSpulen(q.t)}>
                  {punktZeit(q.t, p.fps)} · {punktText(q)}
                </button>
                <button className="px-1 text-gray-500" disabled={p.gesperrt} title="Diesen Stützpunkt entfernen" onClick={() => p.onEntfernen(q.t)}>×</button>
              </li>
            ))}
          </ul>
          <div className="flex items-center gap-2">
            <Hinweis>{ohneZoom(p.punkte) ? "Kein Zoom — alle Stützpunkte stehen auf 1,0×." : mehr}</Hinweis>
            <button className={KLEIN_KNOPF} disabled={p.gesperrt} title="Alle Stützpunkte entfernen — kein Zoom mehr" onClick={p.onAlleEntfernen}>Alle entfernen</button>
          </div>
        </>
      )}
    </div>
  );
}

