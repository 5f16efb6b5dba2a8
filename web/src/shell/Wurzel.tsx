// The root of the page: session, screen flow, footer, About dialog and the error boundary.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import type { Session } from "@supabase/supabase-js";
import { backendClient, mandantenLaden, type Mandant } from "../zugang/backend";
import { abonnieren, aufrufen, fehlerText } from "../zugang/nativ";
import type { Markierung } from "../zugang/plattform";
import { eintragAusLokal, lokaleMarksLaden, type Eintrag, type LokaleDatei } from "../mediathek/lokal";
import { nachMandanten, type Bildschirm } from "./bildschirm";
import { Fehlergrenze } from "./Fehlergrenze";
import { MandantWahl } from "./MandantWahl";
import { Start } from "./Start";
import { Ueber } from "./Ueber";
import { updatePruefen } from "./update";
import { appInfo } from "./appInfo";
import { abschiedNehmen } from "./abschied";
import { bruecke } from "../bruecke";
import { entfernen, lesen, MANDANT_SCHLUESSEL, schreiben } from "./speicher";
import { RoteBox } from "./teile";

// The media library and the editor are most of the page's code and never the first screen: they
// load on their own, once the footer is painted, or when a screen first needs them.
const mediathekLaden = () => import("../mediathek/Mediathek");
const werkstattLaden = () => import("../werkstatt/Werkstatt");
const Mediathek = lazy(() => mediathekLaden().then((m) => ({ default: m.Mediathek })));
const Werkstatt = lazy(() => werkstattLaden().then((m) => ({ default: m.Werkstatt })));

function Laedt() {
  return (
    <div data-vesk-ziehen="" className="flex h-full items-center justify-center text-sm text-gray-500">
      Wird geladen …
    </div>
  );
}

export function Wurzel() {
  const [sitzung, setSitzung] = useState<Session | null | undefined>(undefined);
  const [bildschirm, setBildschirm] = useState<Bildschirm>({ art: "laedt" });
  const [fussText, setFussText] = useState("");
  const [versionText, setVersionText] = useState("");
  const [ueberOffen, setUeberOffen] = useState(() => window.location.hash === "#ueber");
  const [dateiFehler, setDateiFehler] = useState<string | null>(null);
  const ueberSchliessen = useCallback(() => setUeberOffen(false), []);
  const bildschirmRef = useRef(bildschirm);
  bildschirmRef.current = bildschirm;

  useEffect(() => {
    let client: ReturnType<typeof backendClient>;
    try {
      client = backendClient();
    } catch {
      setSitzung(null); // no backend configured: the start screen, whose sign-in says why
      return;
    }
    let aktiv = true;
    let abo: { unsubscribe(): void } | undefined;
    client.then(
      ({ auth }) => {
        if (!aktiv) return;
        void auth.getSession().then(({ data }) => {
          if (aktiv) setSitzung(data.session);
        });
        abo = auth.onAuthStateChange((_, neu) => setSitzung(neu)).data.subscription;
      },
      () => {
        if (aktiv) setSitzung(null);
      },
    );
    return () => {
      aktiv = false;
      abo?.unsubscribe();
    };
  }, []);

  useEffect(() => {
    let aktiv = true;
    appInfo()
      .then((info) => {
        if (!aktiv) return;
        const v = `${info.version} · ${info.plattform}/${info.architektur}`;
        setFussText("Vesk " + v);
        setVersionText(v);
      })
      .catch(() => {
        if (aktiv) setFussText("Vesk (Browser-Vorschau)");
      });
    void updatePruefen(setFussText, false);
    let abos: { beenden(): void }[] = [];
    try {
      abos = [
        abonnieren("update-suchen", () => void updatePruefen(setFussText, true)),
        abonnieren("ueber-zeigen", () => setUeberOffen(true)),
        // the window is about to close: write what is pending, then let the shell close it
        abonnieren("fenster-schliesst", () => {
          void abschiedNehmen().then(() => bruecke().fensterSchliessenBereit().catch(() => undefined));
        }),
      ];
    } catch {
      // no shell: the page runs without menu events
    }
    return () => {
      aktiv = false;
      abos.forEach((a) => a.beenden());
    };
  }, []);

  // Once the footer shows the version and the browser has painted it, the shell logs that the
  // page is ready (the start-up figure).
  const bereitGemeldet = useRef(false);
  useEffect(() => {
    if (!versionText || bereitGemeldet.current) return;
    bereitGemeldet.current = true;
    requestAnimationFrame(() =>
      setTimeout(() => {
        try {
          void bruecke().seiteBereit().catch(() => undefined);
        } catch {
          // no shell: nobody to tell
        }
        void mediathekLaden().catch(() => undefined);
        void werkstattLaden().catch(() => undefined);
      }, 0),
    );
  }, [versionText]);

  const userId = sitzung === undefined ? undefined : (sitzung?.user.id ?? null);
  useEffect(() => {
    if (userId === undefined) return;
    if (userId === null) {
      setBildschirm({ art: "anmelden" });
      return;
    }
    let abgebrochen = false;
    setBildschirm({ art: "laedt" });
    mandantenLaden(userId)
      .then((mandanten) => {
        if (abgebrochen) return;
        const { bildschirm: neu, speichern } = nachMandanten(mandanten, lesen(MANDANT_SCHLUESSEL));
        if (speichern) schreiben(MANDANT_SCHLUESSEL, speichern);
        setBildschirm(neu);
      })
      .catch((e) => {
        if (!abgebrochen) setBildschirm({ art: "fehler", text: fehlerText(e) });
      });
    return () => {
      abgebrochen = true;
    };
  }, [userId]);

  const abmelden = useCallback(() => {
    entfernen(MANDANT_SCHLUESSEL);
    try {
      void backendClient().then(({ auth }) => auth.signOut());
    } catch {
      setSitzung(null);
    }
  }, []);

  const mandantWaehlen = useCallback((mandanten: Mandant[], m: Mandant) => {
    schreiben(MANDANT_SCHLUESSEL, m.tenant_id);
    setBildschirm({ art: "mediathek", mandanten, mandant: m });
  }, []);

  const lokalOeffnen = useCallback(async (id?: string) => {
    const von = bildschirmRef.current;
    if (von.art !== "anmelden" && von.art !== "mediathek") return;
    setDateiFehler(null);
    try {
      const datei = id
        ? await aufrufen<LokaleDatei>("lokal_wieder", { mediaId: id })
        : await aufrufen<LokaleDatei | null>("lokal_oeffnen", { art: "video" });
      if (!datei) return;
      const marks = await lokaleMarksLaden(datei.id);
      const jetzt = bildschirmRef.current;
      if (jetzt !== von) return; // the user moved on while the dialog was open
      setBildschirm({
        art: "werkstatt",
        mandanten: von.art === "mediathek" ? von.mandanten : null,
        mandant: von.art === "mediathek" ? von.mandant : null,
        eintrag: eintragAusLokal(datei),
        marks,
      });
    } catch (e) {
      setDateiFehler(fehlerText(e));
    }
  }, []);

  const ausMediathekOeffnen = useCallback((eintrag: Eintrag, marks: Markierung[]) => {
    const von = bildschirmRef.current;
    if (von.art !== "mediathek") return;
    setBildschirm({ art: "werkstatt", mandanten: von.mandanten, mandant: von.mandant, eintrag, marks });
  }, []);

  const schirm = (() => {
    switch (bildschirm.art) {
      case "laedt":
        return <Laedt />;
      case "anmelden":
        return <Start dateiFehler={dateiFehler} lokalOeffnen={(id) => void lokalOeffnen(id)} />;
      case "mandant":
        return (
          <MandantWahl
            mandanten={bildschirm.mandanten}
            waehlen={(m) => mandantWaehlen(bildschirm.mandanten, m)}
            abmelden={abmelden}
          />
        );
      case "mediathek":
        return (
          <Mediathek
            mandant={bildschirm.mandant}
            dateiFehler={dateiFehler}
            studioWechseln={() => setBildschirm({ art: "mandant", mandanten: bildschirm.mandanten })}
            abmelden={abmelden}
            oeffnen={ausMediathekOeffnen}
            lokalOeffnen={() => void lokalOeffnen()}
          />
        );
      case "werkstatt":
        return (
          <Werkstatt
            mandant={bildschirm.mandant}
            eintrag={bildschirm.eintrag}
            marksAnfang={bildschirm.marks}
            onZurueck={() =>
              setBildschirm(
                bildschirm.mandant && bildschirm.mandanten
                  ? { art: "mediathek", mandanten: bildschirm.mandanten, mandant: bildschirm.mandant }
                  : { art: "anmelden" },
              )
            }
          />
        );
      case "fehler":
        return (
          <div className="flex h-full items-center justify-center p-6">
            <div className="w-[420px] space-y-3">
              <RoteBox testId="fehler-text">{bildschirm.text}</RoteBox>
              <button className="text-sm text-gray-600 underline hover:text-gray-900" onClick={abmelden}>
                Abmelden
              </button>
            </div>
          </div>
        );
    }
  })();

  return (
    <div className="flex h-full flex-col">
      <div className="min-h-0 flex-1">
        <Fehlergrenze>
          <Suspense fallback={<Laedt />}>{schirm}</Suspense>
        </Fehlergrenze>
      </div>
      <footer className="flex h-6 shrink-0 items-center gap-3 border-t border-gray-200 bg-white px-3 text-[11px] text-gray-500">
        <button data-testid="fusszeile" title="Über Vesk" className="tabular hover:text-gray-800" onClick={() => setUeberOffen(true)}>
          {fussText}
        </button>
        <button
          title="Jetzt nach einer neuen Version sehen"
          className="hover:text-gray-800"
          onClick={() => void updatePruefen(setFussText, true)}
        >
          Nach Updates suchen
        </button>
      </footer>
      <Ueber offen={ueberOffen} versionText={versionText} schliessen={ueberSchliessen} />
    </div>
  );
}
