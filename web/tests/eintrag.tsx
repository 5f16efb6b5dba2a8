// Entry of the browser-test build: the real root with the fake bridge in place of the shell.
// The query names the stand-ins (backend, plattform, schluessel); `window.__VESK_TEST__`, set by
// the test before the page loads, scripts command answers, dialog answers and the updater.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../src/index.css";
import { brueckeSetzen, type UpdateEreignis, type UpdateInfo } from "../src/bruecke";
import type { Befehl } from "../src/befehle";
import { einstellungenSetzen } from "../src/einstellungen";
import { Wurzel } from "../src/shell/Wurzel";
import { FalscheBruecke } from "../src/testing/falscheBruecke";
import type { Mandant } from "../src/zugang/backend";
import { Pruefstand, pruefstandVorbereiten } from "./pruefstand";

interface TestSkript {
  antworten?: Record<string, unknown>;
  dialogAntworten?: string[];
  updateInfo?: UpdateInfo | null;
  updateFehler?: string | null;
  updateEreignisse?: UpdateEreignis[];
  // native paths become addresses below this base (a loopback server of the test)
  assetBasis?: string;
  // ?pruefstand=export: sign in with this login and show the export bench for this studio
  anmeldung?: { email: string; passwort: string };
  mandant?: Mandant | null;
}

declare global {
  interface Window {
    __VESK_TEST__?: TestSkript;
    __FALSCH__?: FalscheBruecke;
  }
}

const suche = new URLSearchParams(window.location.search);
einstellungenSetzen({
  backendUrl: suche.get("backend") ?? "",
  plattformUrsprung: suche.get("plattform") ?? "",
  backendSchluessel: suche.get("schluessel") ?? "",
});

const skript = window.__VESK_TEST__ ?? {};
const b = new FalscheBruecke();
for (const [befehl, wert] of Object.entries(skript.antworten ?? {})) {
  const fehler = wert && typeof wert === "object" && "__fehler" in wert ? String((wert as { __fehler: unknown }).__fehler) : null;
  b.antwort(
    befehl as Befehl,
    fehler !== null
      ? () => {
          throw fehler;
        }
      : () => structuredClone(wert),
  );
}
b.dialogAntworten = skript.dialogAntworten ?? [];
b.updateInfo = skript.updateInfo ?? null;
b.updateFehler = skript.updateFehler ?? null;
b.updateEreignisse = skript.updateEreignisse ?? [];
b.fetchBehandler = (url, init) => window.fetch(url, init);
if (skript.assetBasis) {
  const basis = skript.assetBasis;
  b.convertFileSrc = (pfad) => basis + pfad;
}
brueckeSetzen(b);
window.__FALSCH__ = b;

if (suche.get("pruefstand") === "export") {
  void pruefstandVorbereiten(skript.anmeldung).then(() =>
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <Pruefstand mandant={skript.mandant ?? null} />
      </StrictMode>,
    ),
  );
} else {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Wurzel />
    </StrictMode>,
  );
}
