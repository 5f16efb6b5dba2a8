// The key card "Tasten": what every key of the workshop does (the keys themselves are handled by
// the workshop). Linux names: Ctrl stands where the workshop reads ⌘, Alt for ⌥.
import { Blatt, Taste } from "./Blatt";

type Zeile = [string[], string];
export const TASTEN: [string, Zeile[]][] = [
  ["Abspielen", [
    [["Leertaste"], "Abspielen / Pause"],
    [["←", "→"], "Ein Bild zurück / vor"],
    [["⇧←", "⇧→"], "Eine Sekunde zurück / vor"],
    [["Pos1", "Ende"], "An den Anfang / ans Ende"],
    [["Tab"], "Player: Quelle / Clip"],
    [["M"], "Ton beim Abspielen an / aus"],
    [["K"], "Takt hören"],
    [["Zeit anklicken"], "Zeit tippen (1:02.15 · 62,5), ↵ springt hin"],
  ]],
  ["Schneiden", [
    [["S"], "Teilen am Abspielkopf, auf den Schlag (Alt+S ohne Rasten)"],
    [["⌫"], "Gewähltes löschen"],
    [["Strg+Z"], "Zurück"],
    [["Alt+←", "Alt+→"], "Gewähltes Stück schieben"],
    [["Ziehen"], "Verschieben, mit Alt (oder Strg+⇧) eine Kopie, mit Strg ohne Rasten"],
    [["F", "⇧F"], "Spuren: Gewähltes / alles zeigen"],
  ]],
  ["Aus der Quelle", [
    [["I", "O"], "Anfang / Ende der Auswahl"],
    [["Strg+↵"], "Auswahl darüberlegen"],
    [["Alt+⇧+Strg+↵"], "Auswahl an gleicher Stelle darüberlegen (wo Spur 1 denselben Moment zeigt)"],
    [["⇧+Strg+↵"], "Auswahl in Spur 1 einfügen"],
    [["Alt+Strg+↵"], "Auswahl als O-Ton"],
    [["↵"], "Auswahl als Clip anlegen (wenn kein Clip offen ist)"],
  ]],
  ["Kamera und Blende", [
    [["Z"], "Stützpunkt am Abspielkopf setzen"],
    [["⇧Z"], "Stützpunkt entfernen"],
    [["B"], "Bereich markieren: Anfang, dann Ende (oder in der Blende-Zeile ziehen)"],
    [["P"], "Fokus zeigen"],
    [["N"], "Bereich nachrechnen"],
    [["Esc"], "Fertig — Bereich, Auswahl, Blatt schließen"],
    [["?"], "Diese Karte"],
  ]],
];

export function TastenKarte({ offen, onSchliessen }: { offen: boolean; onSchliessen: () => void }) {
  const abschnitt = ([titel, zeilen]: [string, Zeile[]]) => (
    <div key={titel} className="mb-3">
      <h3 className="mb-1 text-xs font-semibold uppercase tracking-wide text-gray-500">{titel}</h3>
      {zeilen.map(([tasten, text]) => (
        <div key={text} className="flex items-start justify-between gap-2 py-0.5 text-xs">
          <span className="text-gray-700">{text}</span>
          <span className="shrink-0">{tasten.map((t) => <Taste key={t}>{t}</Taste>)}</span>
        </div>
      ))}
    </div>
  );
  return (
    <Blatt offen={offen} titel="Tasten" breite="42rem" schliessTaste="?" onSchliessen={onSchliessen} testId="tasten-karte">
      <div className="grid grid-cols-2 gap-6">
        <div>{TASTEN.slice(0, 2).map(abschnitt)}</div>
        <div>{TASTEN.slice(2).map(abschnitt)}</div>
      </div>
    </Blatt>
  );
}
