// The inspector's panels of a selected piece of track 1 or 2/3: camera, tempo, background (blur,
// sharpening, mask), sound, transition, track. Each control turns into one pure edit operation.
import { bereichFreimachen, blendeSetzen, fahrtSekSetzen, fahrtSetzen, gesichtSetzen, kameraArtSetzen, maskeSetzen, obenEigenschaft, obenStart, obenTon, obenVerschieben, paarSetzen, schaerfeSetzen, sekundenText, stueckDauer, tempoSetzen, uebergangSetzen, werSetzen, zielSetzen, ankerZeit, MASKE_STANDARD, SCHAERFE_STANDARD, type EinsStueck, type Kamera, type ObenStueck, type Staerkewahl } from "../../model";
import { Auswahl, Hinweis, KLEIN_KNOPF, Regler } from "./Bedienung";
import { MaskeBlock, SchaerfeBlock } from "./Bloecke";
import { blendeKurz, maskeReduziert, prozent, randWahl, reduziert, tempoZeichen, wirksam, zwischenbilderSekunden, zwischenbilderText } from "./logik";
import type { PanelKontext } from "./typen";




export function KameraPanel({ umfeld, s }: { umfeld: PanelKontext; s: EinsStueck | ObenStueck }) {
  const { p, sp, w, g, aendern } = umfeld;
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
}

export function TempoPanel({ umfeld, s }: { umfeld: PanelKontext; s: EinsStueck | ObenStueck }) {
  const { p, sp, w, g, m, aendern } = umfeld;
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
}

export function HintergrundPanel({ umfeld, s }: { umfeld: PanelKontext; s: EinsStueck | ObenStueck }) {
  const { p, sp, w, g, aendern } = umfeld;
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
}

export function TonPanel({ umfeld, s }: { umfeld: PanelKontext; s: EinsStueck | ObenStueck }) {
  const { p, sp, g, m, aendern } = umfeld;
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
}

export function UebergangPanel({ umfeld, s }: { umfeld: PanelKontext; s: EinsStueck | ObenStueck }) {
  const { sp, g, m, aendern } = umfeld;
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
}

export function SpurPanel({ umfeld, o }: { umfeld: PanelKontext; o: ObenStueck }) {
  const { sp, g, aendern } = umfeld;
  return (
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
}
