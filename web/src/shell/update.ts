// The update check: the updater finds a signed release, the user is asked, the update is
// installed with progress and the program restarts. Only an interactive check reports failures.
// Checks run one after the other, and an interactive request while an interactive check runs (its
// dialog still up) is that check: the footer, the menu and the About dialog never stack dialogs.
import { abschiedNehmen } from "./abschied";
import { bruecke } from "../bruecke";
import { fehlerText } from "../zugang/nativ";

const ZUSTIMMUNG = new Set(["Aktualisieren", "Ok", "Yes"]);

let laufend: Promise<void> = Promise.resolve();
let interaktivLaeuft: Promise<void> | null = null;

export function updatePruefen(fortschritt: (text: string) => void, interaktiv: boolean): Promise<void> {
  if (interaktiv && interaktivLaeuft) return interaktivLaeuft;
  const p = laufend.then(() => pruefen(fortschritt, interaktiv));
  laufend = p;
  if (!interaktiv) return p;
  const q = p.finally(() => {
    if (interaktivLaeuft === q) interaktivLaeuft = null;
  });
  interaktivLaeuft = q;
  return q;
}

async function pruefen(fortschritt: (text: string) => void, interaktiv: boolean): Promise<void> {
  let b: ReturnType<typeof bruecke> | undefined;
  try {
    b = bruecke();
    const update = await b.updaterCheck();
    if (!update) {
      if (interaktiv) {
        await b.dialogMessage("Du hast die neueste Version von Vesk.", { title: "Kein Update", kind: "info" });
      }
      return;
    }
    const frage =
      `Vesk ${update.version} ist da (du hast ${update.currentVersion}).\n\n` +
      `${update.body ?? ""}\n\nJetzt laden und neu starten?`;
    const antwort = await b.dialogMessage(frage, {
      title: "Neue Version",
      kind: "info",
      buttons: { ok: "Aktualisieren", cancel: "Später" },
    });
    if (!ZUSTIMMUNG.has(antwort)) return;
    let gesamt = 0;
    let erhalten = 0;
    await b.updaterDownloadAndInstall((e) => {
      if (e.event === "Started") {
        gesamt = e.data.contentLength ?? 0;
      } else if (e.event === "Progress") {
        erhalten += e.data.chunkLength;
        fortschritt(gesamt > 0 ? `Update ${Math.round((erhalten / gesamt) * 100)} %` : "Update lädt …");
      } else if (e.event === "Finished") {
        fortschritt("Update installiert, Neustart …");
      }
    });
    await abschiedNehmen();
    await b.restart();
  } catch (e) {
    if (!interaktiv || !b) return;
    try {
      await b.dialogMessage(
        `Update-Prüfung nicht möglich: ${fehlerText(e)}\n\n(Im Dev-Lauf gibt es keinen Updater.)`,
        { title: "Update", kind: "warning" },
      );
    } catch {
      // no dialog either: nothing left to tell the user through
    }
  }
}
