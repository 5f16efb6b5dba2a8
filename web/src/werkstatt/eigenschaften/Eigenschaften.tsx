// The inspector: what the selected item of the timeline is (or the whole clip), as a header and a
// list of rows that open one panel each. Every control turns into one pure edit operation handed
// to the controller (`onAendern`) or into one of the controller's own actions.
import type { ReactNode } from "react";
import {
  bereichFreimachen, blendeSetzen, fahrtSekSetzen, fahrtSetzen, gesichtSetzen, kameraArtSetzen, maskeSetzen, musikBereich,
  musikVorneAuffuellen, obenEigenschaft, obenStart, obenTon, obenVerschieben, otonEigenschaft, otonPegel, paarSetzen,
  schaerfeSetzen, sekundenText, stueckDauer, tempoSetzen, uebergangSetzen, vorneAuffuellenMoeglich, werSetzen, zehntelText,
  zielSetzen, einsDauer, ankerZeit, MASKE_STANDARD, SCHAERFE_STANDARD,
  type EinsStueck, type Kamera, type MaskeStufe, type ObenStueck, type OtonStueck, type Rand, type Spuren, type Staerkewahl, type Wahl,
} from "../../model";
import { stueckFarbe } from "../farbe";
import { Auswahl, Hinweis, KLEIN_KNOPF, Regler } from "./Bedienung";
import { MaskeBlock, SchaerfeBlock } from "./Bloecke";
import { Symbol } from "./Symbole";
import {
  blendeKurz, clipZusammenfassung, kopf, maskeReduziert, modus, nachbar, prozent, reduziert, tempoZeichen, wirksam, zeilen, zwischenbilderSekunden,
  zwischenbilderText, type MusikStand, type Zeile, type ZeilenSchluessel,
} from "./logik";

export interface EigenschaftenProps {
  spuren: Spuren;
  wahl: Wahl | null;
  fps: number;
  gesperrt: boolean;
  quelleBlende: Staerkewahl;
  quelleSchaerfe: Staerkewahl | null;
  quelleMaske: MaskeStufe | null;
  tonBild: boolean;
  musik: MusikStand;
  clipName: string;
  exportText: string;
  offen: ZeilenSchluessel | null;
  onOffen: (z: ZeilenSchluessel | null) => void;
  kameraStand?: { art: string; text: string } | null;
  zoom?: ReactNode;
  zweifelAmStueck?: ((von: number, bis: number) => ReactNode) | null;
  blendeStandard?: ReactNode;
  tonClip?: ReactNode;
  clipHinweis?: ReactNode;
  vergleich: boolean;
  onVergleich: (staerke: number | null) => void;
  onAendern: (sp: Spuren) => void;
  onWaehlen: (w: Wahl | null) => void;
  onKameraProbe: (wert: number | null) => void;
  onDoppeln: () => void;
  onEntfernen: () => void;
  onSpulen: (clipSek: number) => void;
  onInQuelle: (von: number, bis: number) => void;
  onMusikPegel: (pegel: number) => void;
  onExport: () => void;
}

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

const randOptionen = (an: string, aus: string) => (rand: "anfang" | "ende") =>
  rand === "anfang"
    ? [{ wert: "hart" as Rand, text: "Hart" }, { wert: "weich" as Rand, text: an }]
    : [{ wert: "hart" as Rand, text: "Hart" }, { wert: "weich" as Rand, text: aus }];
const randWahl = randOptionen("Weich einblenden", "Weich ausblenden");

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

  const stueck: EinsStueck | ObenStueck | null =
    m === "eins" ? sp.eins.find((s) => s.id === w.id)! : m === "oben" ? sp.oben.find((s) => s.id === w.id)! : null;
  const oton: OtonStueck | null = m === "oton" ? sp.oton.find((s) => s.id === w.id)! : null;

  // ---- panels ----
  const kameraPanel = (s: EinsStueck | ObenStueck) => {
    const kam: Kamera = s.kamera;
    const gesicht = kam.ziel === "gesicht";
    const fahrtText = kam.fahrt === "heran" ? "am Anfang des Stücks" : kam.fahrt === "zurueck" ? "am Ende des Stücks" : "am Anfang und am Ende";
    const stand = p.kameraStand;
    const standFarbe = stand ? (stand.art === "ok" ? "gruen" : stand.art === "fehler" ? "rot" : "amber") : "grau";
    const standText = stand?.text ?? (gesicht
      ? kam.wer === "beide" ? "Hält beide Gesichter in dieser Größe und folgt ihnen." : "Hält das Gesicht in dieser Größe und folgt ihm."
      : "Hält das Paar in dieser Größe und folgt ihm.");
    const info = gesicht
      ? "Stirn bis Kinn in dieser Höhe, vom ersten Bild an. Links/Rechts: das Gesicht, das zu Beginn des Stücks links bzw. rechts ist; Automatisch: das, das am längsten zu sehen ist; Beide: beide Gesichter zusammen, die Größe meint dann von der oberen Stirn bis zum unteren Kinn — näher als beide Köpfe nebeneinander geht es nicht. Dreht es sich weg, schwenkt die Kamera ruhig dorthin, wo es wieder auftaucht. Heran: das Stück beginnt beim Paar und ist nach der Dauer am Gesicht. Zurück: am Ende fährt die Kamera vom Gesicht zurück aufs Paar. Heran + zurück: beides. Beim „Clip erzeugen“ wird der Ausschnitt scharf hochgezogen (Real-ESRGAN) — das kostet etwa 5 bis 10 Sekunden je Sekunde des Stücks."
      : "Hält das Paar vom ersten Bild an in dieser Größe und folgt ihm. Wo es eng wird (Abtauchen, Drehung), geht die Kamera vorher zurück — das Paar bleibt ganz im Bild.";
    return (
      <div className="space-y-2">
        <Auswahl<Kamera["art"]> testId="kamera-art" gesperrt={g} aktiv={kam.art} onWahl={(a) => aendern(kameraArtSetzen(sp, w, a))}
          optionen={[{ wert: "fest", text: "Fest" }, { wert: "folgt", text: "Folgt" }, { wert: "eigen", text: "Eigene" }]} />
        {kam.art === "fest" && <Hinweis>Das ganze Bild, kein Zoom.</Hinweis>}
        {kam.art === "eigen" && p.zoom}
        {kam.art === "folgt" && (
          <>
            <Auswahl titel="Hält im Bild" gesperrt={g} aktiv={gesicht ? "gesicht" : "paar"} onWahl={(v) => aendern(zielSetzen(sp, w, v))}
              optionen={[{ wert: "paar", text: "Das Paar" }, { wert: "gesicht", text: "Ein Gesicht" }]} />
            {gesicht ? (
              <>
                <Auswahl<"" | "links" | "rechts" | "beide"> titel="Welches Gesicht" gesperrt={g} aktiv={kam.wer ?? ""} onWahl={(v) => aendern(werSetzen(sp, w, v || null))}
                  optionen={[{ wert: "", text: "Automatisch" }, { wert: "links", text: "Links" }, { wert: "rechts", text: "Rechts" }, { wert: "beide", text: "Beide" }]} />
                <Regler titel={kam.wer === "beide" ? "Größe beider Gesichter" : "Größe des Gesichts"} wert={kam.gesicht ?? 0.4} min={0.2} max={0.6}
                  schritt={0.05} anzeige={(v) => `${prozent(v)} der Bildhöhe`} gesperrt={g} onProbe={p.onKameraProbe}
                  onFest={(v) => aendern(gesichtSetzen(sp, w, v))} />
                <Auswahl<"" | "heran" | "zurueck" | "beides"> titel="Fahrt" gesperrt={g} aktiv={kam.fahrt ?? ""} onWahl={(v) => aendern(fahrtSetzen(sp, w, v || null))}
                  optionen={[{ wert: "", text: "Steht" }, { wert: "heran", text: "Heran" }, { wert: "zurueck", text: "Zurück" }, { wert: "beides", text: "Heran + zurück" }]} />
                {kam.fahrt && (
                  <Regler titel="Dauer der Fahrt" wert={kam.fahrtSek ?? 2} min={0.5} max={5} schritt={0.1} gesperrt={g}
                    anzeige={(v) => `${sekundenText(v)} ${fahrtText}`} onFest={(v) => aendern(fahrtSekSetzen(sp, w, v))} />
                )}
              </>
            ) : (
              <Regler titel="Größe des Paars" wert={kam.paar ?? 0.7} min={0.4} max={0.85} schritt={0.05} gesperrt={g}
                anzeige={(v) => `${prozent(v)} der Bildhöhe`} onProbe={p.onKameraProbe} onFest={(v) => aendern(paarSetzen(sp, w, v))} />
            )}
            <div className="flex items-start gap-1">
              <Hinweis farbe={standFarbe}>{standText}</Hinweis>
              <span className="cursor-help rounded-full border border-gray-300 px-1 text-[10px] text-gray-500" title={info}>i</span>
            </div>
          </>
        )}
      </div>
    );
  };

  const tempoPanel = (s: EinsStueck | ObenStueck) => {
    const eins = m === "eins";
    const langsam = s.tempo < 1;
    return (
      <div className="space-y-2">
        <Auswahl testId="tempo" gesperrt={g} aktiv={s.tempo} onWahl={(v) => aendern(tempoSetzen(sp, w, v))}
          optionen={[1, 0.5, 0.25, 0.125].map((t) => ({ wert: t, text: tempoZeichen(t) }))} />
        {!langsam ? (
          <Hinweis>{eins ? "Langsamer = länger, dahinter rückt alles samt Musik nach." : "Langsamer = verdeckt länger."}</Hinweis>
        ) : (
          <Hinweis>
            {sekundenText(s.bis - s.von)} der Quelle → <b>{sekundenText(stueckDauer(s))} im Clip</b>;{" "}
            {eins ? "dahinter rückt alles samt Musik nach." : "verdeckt entsprechend länger."} Die Vorschau spielt nur langsamer, flüssig wird es beim „Clip erzeugen" (Zwischenbilder {zwischenbilderText(zwischenbilderSekunden(s.von, s.bis, s.tempo, p.fps))}). Ton der Quelle stumm.
          </Hinweis>
        )}
      </div>
    );
  };

  const hintergrundPanel = (s: EinsStueck | ObenStueck) => {
    const eff = wirksam(s.fx, { blende: p.quelleBlende, schaerfe: p.quelleSchaerfe, maske: p.quelleMaske });
    const blendeSetzenReduziert = (v: Staerkewahl) => aendern(blendeSetzen(sp, w, reduziert(v, p.quelleBlende)));
    const standardSchaerfe = p.quelleSchaerfe ?? SCHAERFE_STANDARD;
    const standardMaske = p.quelleMaske ?? MASKE_STANDARD;
    return (
      <div className="space-y-3">
        <div className="space-y-2">
          <Auswahl testId="blende-an" gesperrt={g} aktiv={eff.blende.an} onWahl={(an) => blendeSetzenReduziert({ an, staerke: eff.blende.staerke })}
            optionen={[{ wert: false, text: "Aus" }, { wert: true, text: "An" }]} />
          {eff.blende.an && (
            <Regler titel="Stärke" wert={eff.blende.staerke} min={4} max={40} schritt={1} gesperrt={g} anzeige={(v) => String(Math.round(v))}
              onFest={(v) => blendeSetzenReduziert({ an: true, staerke: v })} />
          )}
          {s.fx?.blende ? (
            <div className="flex items-center gap-2">
              <Hinweis farbe="violett">Nur dieses Stück. Standard des Videos: {blendeKurz(p.quelleBlende).toLowerCase()}</Hinweis>
              <button className={KLEIN_KNOPF} disabled={g} title="Wieder den Standard des Videos nehmen" onClick={() => aendern(blendeSetzen(sp, w, null))}>↺ Standard</button>
            </div>
          ) : (
            <Hinweis>Wie der Standard des Videos. Änderst du hier etwas, gilt es nur für dieses Stück.</Hinweis>
          )}
        </div>
        <SchaerfeBlock wert={eff.schaerfe} eigen={!!s.fx?.nachschaerfen} standard={standardSchaerfe} gesperrt={g}
          von={s.von} bis={s.bis} fps={p.fps} vergleich={p.vergleich} onVergleich={p.onVergleich}
          onSetzen={(v) => aendern(schaerfeSetzen(sp, w, v === null ? null : reduziert(v, standardSchaerfe)))} />
        {eff.blende.an && (
          <MaskeBlock wert={eff.maske} eigen={!!s.fx?.maske} standard={standardMaske} gesperrt={g} clipSek={stueckDauer(s)}
            onSetzen={(v) => aendern(maskeSetzen(sp, w, v === null ? null : maskeReduziert(v, standardMaske)))} />
        )}
        {eff.blende.an && p.zweifelAmStueck?.(s.von, s.bis)}
      </div>
    );
  };

  const tonPanel = (s: EinsStueck | ObenStueck) => {
    if (m === "eins") {
      return (
        <div className="space-y-2">
          <Hinweis>
            {s.tempo < 1
              ? "In der Zeitlupe ist der Ton der Quelle stumm, die Musik läuft weiter."
              : `Spur 1 klingt mit dem Ton des Bildes, wenn er im Clip an ist — gerade ist er ${p.tonBild ? "an" : "aus"}.`}
          </Hinweis>
          <button className="text-xs text-blue-600 hover:underline" onClick={() => { p.onWaehlen(null); p.onOffen("ton"); }}>Ton des Clips einstellen →</button>
          <Hinweis>Applaus oder eine Ansage zusätzlich: in der Quelle wählen, dann „Als O-Ton".</Hinweis>
        </div>
      );
    }
    const o = s as ObenStueck;
    return (
      <div className="space-y-2">
        <Auswahl gesperrt={g} aktiv={o.ton === "unten" ? "unten" : "eigen"} onWahl={(v) => aendern(obenTon(sp, o.id, v))}
          optionen={[{ wert: "eigen", text: "Eigener" }, { wert: "unten", text: "Von darunter" }]} />
        <Hinweis>
          {o.tempo < 1
            ? 'In der Zeitlupe ist der Ton der Quelle stumm. Mit „Von darunter" klingt Spur 1 weiter.'
            : o.ton === "unten"
              ? `Dieses Stück ist stumm, es klingt ${o.spur === 2 ? "Spur 1" : "was darunter liegt"}.`
              : "Das Stück bringt seinen eigenen Ton mit (wenn der Ton des Bildes im Clip an ist)."}
        </Hinweis>
      </div>
    );
  };

  const uebergangPanel = (s: EinsStueck | ObenStueck) => {
    if (m === "eins") {
      const i = sp.eins.findIndex((x) => x.id === s.id);
      const e = s as EinsStueck;
      return (
        <div className="space-y-2">
          <Auswahl<EinsStueck["uebergang"]> titel={`Zu Stück ${i}`} gesperrt={g} aktiv={e.uebergang} onWahl={(v) => aendern(uebergangSetzen(sp, i, v))}
            optionen={[{ wert: "hart", text: "Hart" }, { wert: "weich", text: "Weich" }, { wert: "zoom", text: "Zoom" }]} />
          <Hinweis>
            {e.uebergang === "zoom"
              ? "Zoom = hart geschnitten, die Kamera fährt davor in 0,4 s aufs Gesicht und danach wieder zurück. So versteckt sich der Sprung, wenn ein Schnipsel herausgenommen ist. Beim „Clip erzeugen“ wird der Ausschnitt dort scharf hochgezogen."
              : "Weich = 0,5 s Überblendung mittig über der Kante. Zoom = durch den Schnitt aufs Gesicht. Der runde Knopf zwischen den Stücken schaltet auch."}
          </Hinweis>
        </div>
      );
    }
    const o = s as ObenStueck;
    return (
      <div className="space-y-2">
        <Auswahl titel="Anfang" gesperrt={g} aktiv={o.anfang} onWahl={(v) => aendern(obenEigenschaft(sp, o.id, "anfang", v))} optionen={randWahl("anfang")} />
        <Auswahl titel="Ende" gesperrt={g} aktiv={o.ende} onWahl={(v) => aendern(obenEigenschaft(sp, o.id, "ende", v))} optionen={randWahl("ende")} />
      </div>
    );
  };

  const spurPanel = (o: ObenStueck) => (
    <div className="space-y-2">
      <Auswahl gesperrt={g} aktiv={o.spur} optionen={[{ wert: 2 as const, text: "Spur 2" }, { wert: 3 as const, text: "Spur 3" }]}
        onWahl={(spur) => {
          const c = obenStart(sp, o);
          const neu = obenVerschieben(sp, o.id, c, spur);
          if (neu === sp) return;
          const n = neu.oben.find((x) => x.id === o.id)!;
          const a = ankerZeit(neu.eins, n);
          aendern(bereichFreimachen(neu, spur, a, a + stueckDauer(n), o.id));
        }} />
      <Hinweis>Spur 3 verdeckt Spur 2. Das Stück hängt am Tanz darunter: rückt der Tanz, rückt es mit.</Hinweis>
    </div>
  );

  const musikPanel = (schluessel: ZeilenSchluessel) => {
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
  };

  const otonPanel = (o: OtonStueck, schluessel: ZeilenSchluessel) => {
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
  };

  const clipPanel = (schluessel: ZeilenSchluessel) => {
    if (schluessel === "blende") return p.blendeStandard ?? null;
    if (schluessel === "ton") return p.tonClip ?? null;
    return (
      <div className="space-y-2">
        <Hinweis>Titel, Rezept, Clip erzeugen und Hochladen liegen im Blatt hinter dem Knopf oben rechts.</Hinweis>
        <button className={KLEIN_KNOPF} onClick={p.onExport}>Exportieren …</button>
      </div>
    );
  };

  const panel = (schluessel: ZeilenSchluessel): ReactNode => {
    if (m === "clip") return clipPanel(schluessel);
    if (m === "musik") return musikPanel(schluessel);
    if (m === "oton") return otonPanel(oton!, schluessel);
    const s = stueck!;
    switch (schluessel) {
      case "kamera": return kameraPanel(s);
      case "tempo": return tempoPanel(s);
      case "blende": return hintergrundPanel(s);
      case "ton": return tonPanel(s);
      case "uebergang": return uebergangPanel(s);
      case "spur": return spurPanel(s as ObenStueck);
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
