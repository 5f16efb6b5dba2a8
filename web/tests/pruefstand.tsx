// A test bench of the browser tests: the export sheet, the clip tabs, the time field and the
// inspector of a fixed two-piece clip, wired as the workshop wires them, on the fake bridge and the
// loopback platform stand-in. Mounted by the test entry with ?pruefstand=export.
import { useRef, useState } from "react";
import { anmelden, type Mandant } from "../src/zugang/backend";
import { projektNeu, mitSpuren, type Spuren, type Wahl } from "../src/model";
import type { Markierung } from "../src/zugang/plattform";
import { Blatt } from "../src/werkstatt/Blatt";
import { ClipReiter } from "../src/werkstatt/ClipReiter";
import { ZeitFeld } from "../src/werkstatt/ZeitFeld";
import { TastenKarte } from "../src/werkstatt/TastenKarte";
import { ExportBlatt } from "../src/werkstatt/export/ExportBlatt";
import { Eigenschaften } from "../src/werkstatt/eigenschaften/Eigenschaften";
import type { ZeilenSchluessel } from "../src/werkstatt/eigenschaften/logik";
import type { ClipErgebnis } from "../src/werkstatt/export/logik";
import { RenderLauf } from "../src/werkstatt/steuerung/rendern";

const MISCHUNG = { originalTon: true, titel: null, pegel: 0.3, plan: null, bereit: true };

export const QUELLE = "5b0e8d7c-1111-4222-8333-444455556666";
const MARKS: Markierung[] = [
  { id: "8f3a0c1e-0000-4000-8000-000000000001", media_id: QUELLE, start_sec: 62.9, end_sec: 70, title: "Drehung", description: null, audio_kind: null, sort_order: 0, clip_media_id: null },
  { id: "8f3a0c1e-0000-4000-8000-000000000002", media_id: QUELLE, start_sec: 80, end_sec: 84, title: null, description: null, audio_kind: null, sort_order: 1, clip_media_id: null },
];

function zweiStuecke(): Spuren {
  const p = projektNeu(QUELLE, MARKS[0]);
  return { ...p.spuren, eins: [{ ...p.spuren.eins[0], bis: 66 }, { ...p.spuren.eins[0], id: "s2", von: 67, bis: 70, uebergang: "weich" }] };
}

export async function pruefstandVorbereiten(anmeldung: { email: string; passwort: string } | undefined): Promise<void> {
  if (anmeldung) await anmelden(anmeldung.email, anmeldung.passwort);
}

export function Pruefstand({ mandant }: { mandant: Mandant | null }) {
  const [projekt, setProjekt] = useState(() => mitSpuren(projektNeu(QUELLE, MARKS[0]), zweiStuecke()));
  const [marks, setMarks] = useState(MARKS);
  const [offen, setOffen] = useState(false);
  const [tasten, setTasten] = useState(false);
  const [clip, setClip] = useState<ClipErgebnis | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [wahl, setWahl] = useState<Wahl | null>({ art: "eins", id: "s2" });
  const [zeile, setZeile] = useState<ZeilenSchluessel | null>("tempo");
  const [zeit, setZeit] = useState(0);
  const [protokoll, setProtokoll] = useState<string[]>([]);
  const melden = (s: string) => setProtokoll((l) => [...l, s]);
  // The render run wired as the workshop wires it, its reports into the bench's state and log.
  const eingaben = useRef({ mandant, projekt });
  eingaben.current = { mandant, projekt };
  const [lauf] = useState(() => new RenderLauf(MARKS[0].id, {
    eingaben: () => ({ ...eingaben.current, mischung: MISCHUNG, quellePfad: "/home/lena/Videos/Gala.mp4", quelleSchaerfe: null, quelleMaske: null }),
    onClip: setClip,
    onVorschau: (url, label) => melden(`vorschau ${label} ${url}`),
    onLaeuft: setLaeuft,
    onFortschritt: (f) => f && melden(`fortschritt ${Math.round(f.anteil * 100)} ${f.text}`),
    onHochgeladen: (id, mediaId) => {
      melden(`hochgeladen ${id} ${mediaId}`);
      setMarks((l) => l.map((m) => (m.id === id ? { ...m, clip_media_id: mediaId } : m)));
    },
  }, null));
  return (
    <div className="flex h-full">
      <aside className="w-[360px] border-r border-gray-200 bg-white" data-testid="leiste">
        <div className="bg-gray-100 p-1">
          <ClipReiter marks={marks} offenId={projekt.mark_id} abweichend={false} gesperrt={laeuft} neuTitel="Neue Markierung"
            onOeffnen={(id) => melden(`oeffnen ${id}`)} onAngleichen={() => melden("angleichen")} onNeu={() => melden("neu")}
            onLoeschen={(id) => melden(`loeschen ${id}`)}
            onUmbenennen={(id, titel) => {
              melden(`umbenennen ${id} ${JSON.stringify(titel)}`);
              setMarks((l) => l.map((m) => (m.id === id ? { ...m, title: titel || null } : m)));
            }} />
        </div>
        <Eigenschaften spuren={projekt.spuren} wahl={wahl} fps={30} gesperrt={laeuft} quelleBlende={projekt.blende} quelleSchaerfe={null}
          quelleMaske={null} tonBild musik={{ titel: null, pegel: 0.3, taktgenau: false }} clipName="Clip 1 · Drehung"
          exportText={clip ? "erzeugt, noch nicht hochgeladen" : "noch nicht erzeugt"} offen={zeile} onOffen={setZeile} vergleich={false}
          onVergleich={() => undefined} onAendern={(sp) => setProjekt((p) => mitSpuren(p, sp))} onWaehlen={setWahl} onKameraProbe={() => undefined}
          onDoppeln={() => melden("doppeln")} onEntfernen={() => melden("entfernen")} onSpulen={setZeit} onInQuelle={() => undefined}
          onMusikPegel={() => undefined} onExport={() => setOffen(true)} />
      </aside>
      <main className="flex-1 space-y-2 p-4">
        <div className="flex gap-2">
          <button data-testid="exportieren" className="rounded border px-3 py-1" onClick={() => setOffen(true)}>Exportieren …</button>
          <button className="rounded border px-3 py-1" onClick={() => setTasten(true)}>?</button>
          <ZeitFeld wert={zeit} fps={30} max={7.1} onTippenBeginn={() => melden("pause")} onSprung={setZeit} />
          <span data-testid="zeit">{zeit}</span>
        </div>
        <pre data-testid="protokoll" className="text-xs">{protokoll.join("\n")}</pre>
      </main>
      <Blatt offen={offen} titel="Drehung exportieren" onSchliessen={() => setOffen(false)} testId="export-rahmen">
        <ExportBlatt lauf={lauf} mandant={mandant} projekt={projekt} quelleName="Gala.mp4" mischung={MISCHUNG} clip={clip}
          markierungen={marks} titel={marks[0].title} offen={offen} quelleSchaerfe={null} quelleMaske={null} fps={30}
          onTitel={(id, text) => melden(`titel ${id} ${JSON.stringify(text.trim())}`)} />
      </Blatt>
      <TastenKarte offen={tasten} onSchliessen={() => setTasten(false)} />
    </div>
  );
}
