// The inspector's panels of the music, an O-Ton piece and the whole clip.
import { musikBereich, musikVorneAuffuellen, otonEigenschaft, otonPegel, sekundenText, vorneAuffuellenMoeglich, zehntelText, einsDauer, type OtonStueck } from "../../model";
import { Auswahl, Hinweis, KLEIN_KNOPF, Regler } from "./Bedienung";
import { prozent, randWahl, type ZeilenSchluessel } from "./logik";
import type { PanelKontext } from "./typen";

export function MusikPanel({ umfeld, schluessel }: { umfeld: PanelKontext; schluessel: ZeilenSchluessel }) {
  const { p, sp, g, aendern } = umfeld;
  const fest = !!sp.musik.fest;
  if (schluessel === "titel") {
    return (
      <div className="space-y-2">
        <Hinweis>{fest ? "Beim Ablegen einmal auf das Tempo des Paares gezogen, danach fest: Schneiden rechnet an der Musik nichts nach, die Kanten rasten auf ihre Schläge." : "Frei gelegt, ohne Takt."}</Hinweis>
        <Hinweis>Anderer Titel: in der Quelle-Leiste den Reiter „♫ Musik" öffnen und einen Titel in die Musik-Spur ziehen.</Hinweis>
      </div>
    );
  }
  if (schluessel === "pegel") {
    return <Regler titel="Lautstärke" testId="musik-pegel" wert={p.musik.pegel} min={0} max={1} schritt={0.05} gesperrt={g} anzeige={prozent} onFest={p.onMusikPegel} />;
  }
  const r = musikBereich(sp);
  const T = einsDauer(sp);
  const ab = sp.musik.ab ? sp.eins.findIndex((s) => s.id === sp.musik.ab!.anker) : -1;
  const tg = p.musik.taktgenau;
  return (
    <div className="space-y-2 text-xs">
      <table className="w-full">
        <tbody>
          <tr><td className="text-gray-500">Einsatz</td><td>{ab >= 0 ? `hängt an Spur 1 · Stück ${ab + 1}` : "Clip-Anfang"}</td></tr>
          <tr><td className="text-gray-500">Ende</td><td>{sp.musik.bis ? "hängt am Tanz" : "mit dem Clip"}</td></tr>
          {!tg && <tr><td className="text-gray-500">Im Titel ab</td><td>{sekundenText(sp.musik.liedAb)}</td></tr>}
        </tbody>
      </table>
      {r.ab > 0.01 && <Hinweis farbe="amber">Vorn {sekundenText(r.ab)} ohne Musik.</Hinweis>}
      <div className="flex gap-1">
        <button className={KLEIN_KNOPF} disabled={g || !vorneAuffuellenMoeglich(sp, tg)}
          title={fest || !tg ? "So weit nach vorn, wie der Titel vor dem Einsatz noch Musik hat" : "Musik ab dem Clip-Anfang — Taktgenau legt den Titel dafür neu an"}
          onClick={() => aendern(musikVorneAuffuellen(sp, tg))}>Vorn auffüllen</button>
        <button className={KLEIN_KNOPF} disabled={g || r.bis >= T - 0.01} title="Die Musik läuft bis zum Ende des Clips"
          onClick={() => aendern({ ...sp, musik: { ...sp.musik, bis: null } })}>Bis zum Ende</button>
      </div>
      <Hinweis>In der Spur: Ränder ziehen = Einsatz und Ende, ganz ziehen = verschieben{tg ? " (in ganzen Schlägen)" : ""}. Rückt der Tanz, rückt die Musik mit.</Hinweis>
    </div>
  );
}

export function OtonPanel({ umfeld, o, schluessel }: { umfeld: PanelKontext; o: OtonStueck; schluessel: ZeilenSchluessel }) {
  const { sp, g, aendern } = umfeld;
  if (schluessel === "lage") {
    return <Hinweis>Ton aus der Quelle {zehntelText(o.von)} – {zehntelText(o.bis)}. Er klingt zusätzlich zur Musik und hängt am Tanz darunter: rückt der Tanz, rückt der O-Ton mit.</Hinweis>;
  }
  if (schluessel === "pegel") {
    return <Regler titel="Lautstärke" wert={o.pegel} min={0} max={1.5} schritt={0.05} gesperrt={g} anzeige={prozent} onFest={(v) => aendern(otonPegel(sp, o.id, v))} />;
  }
  return (
    <div className="space-y-2">
      <Auswahl titel="Anfang" gesperrt={g} aktiv={o.anfang} onWahl={(v) => aendern(otonEigenschaft(sp, o.id, "anfang", v))} optionen={randWahl("anfang")} />
      <Auswahl titel="Ende" gesperrt={g} aktiv={o.ende} onWahl={(v) => aendern(otonEigenschaft(sp, o.id, "ende", v))} optionen={randWahl("ende")} />
      <Hinweis>Weich = 0,5 s ein- bzw. ausblenden.</Hinweis>
    </div>
  );
}

export function ClipPanel({ umfeld, schluessel }: { umfeld: PanelKontext; schluessel: ZeilenSchluessel }) {
  const { p } = umfeld;
  if (schluessel === "blende") return p.blendeStandard ?? null;
  if (schluessel === "ton") return p.tonClip ?? null;
  return (
    <div className="space-y-2">
      <Hinweis>Titel, Rezept, Clip erzeugen und Hochladen liegen im Blatt hinter dem Knopf oben rechts.</Hinweis>
      <button className={KLEIN_KNOPF} onClick={p.onExport}>Exportieren …</button>
    </div>
  );
}
