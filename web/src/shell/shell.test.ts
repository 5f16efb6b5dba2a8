import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { mandantenAuswaehlen, type Mandant } from "../zugang/backend";
import { nachMandanten, rollenText } from "./bildschirm";
import { updatePruefen } from "./update";

const m = (tenant_id: string, tenant_name: string, role_name: string | null = "tenant_admin", is_active = true): Mandant => ({
  tenant_id,
  tenant_name,
  role_name,
  is_active,
});

describe("studios", () => {
  it("keeps active staff rows, the first per studio, sorted with German collation", () => {
    const zeilen = [
      m("z", "Zumba Zone"),
      m("a", "Äpfel Tanz", "tenant_teacher"),
      m("a", "Äpfel Tanz", "tenant_superadmin"),
      m("b", "Ballett", "student"),
      m("c", "Capoeira", null),
      m("d", "Disco", "tenant_manager", false),
      m("e", "ernst", "tenant_admin"),
    ];
    expect(mandantenAuswaehlen(zeilen).map((x) => [x.tenant_id, x.role_name])).toEqual([
      ["a", "tenant_teacher"],
      ["e", "tenant_admin"],
      ["z", "tenant_admin"],
    ]);
    expect(mandantenAuswaehlen(null)).toEqual([]);
  });

  it.each([
    ["stored studio present", [m("a", "A"), m("b", "B")], "b", "mediathek b", null],
    ["stored studio gone, two studios", [m("a", "A"), m("b", "B")], "x", "mandant", null],
    ["stored studio gone, one studio", [m("a", "A")], "x", "mediathek a", "a"],
    ["nothing stored, one studio", [m("a", "A")], null, "mediathek a", "a"],
    ["no studio", [], "a", "mandant", null],
  ])("%s", (_, mandanten, gespeichert, bildschirm, speichern) => {
    const wahl = nachMandanten(mandanten, gespeichert);
    const art = wahl.bildschirm.art === "mediathek" ? `mediathek ${wahl.bildschirm.mandant.tenant_id}` : wahl.bildschirm.art;
    expect([art, wahl.speichern]).toEqual([bildschirm, speichern]);
  });

  it.each([
    ["tenant_superadmin", "Superadmin"],
    ["tenant_teacher", "Lehrer"],
    ["studio_owner", "studio_owner"],
  ])("role %s reads %s", (rolle, text) => expect(rollenText(rolle)).toBe(text));
});

describe("updatePruefen", () => {
  let b: FalscheBruecke;
  let texte: string[];
  beforeEach(() => {
    b = new FalscheBruecke();
    brueckeSetzen(b);
    texte = [];
  });
  afterEach(() => brueckeSetzen(undefined));

  it("interactive without update says so; silent says nothing", async () => {
    await updatePruefen((t) => texte.push(t), false);
    expect(b.dialoge).toEqual([]);
    await updatePruefen((t) => texte.push(t), true);
    expect(b.dialoge).toEqual([{ text: "Du hast die neueste Version von Vesk.", optionen: { title: "Kein Update", kind: "info" } }]);
  });

  it("asks also in the silent check; 'Später' leaves no trace", async () => {
    b.updateInfo = { version: "0.15.0", currentVersion: "0.14.2" };
    b.dialogAntworten = ["Später"];
    await updatePruefen((t) => texte.push(t), false);
    expect(b.dialoge[0].text).toBe("Vesk 0.15.0 ist da (du hast 0.14.2).\n\n\n\nJetzt laden und neu starten?");
    expect(b.dialoge[0].optionen).toEqual({ title: "Neue Version", kind: "info", buttons: { ok: "Aktualisieren", cancel: "Später" } });
    expect(texte).toEqual([]);
    expect(b.aufrufeVon("plugin:updater|download_and_install")).toHaveLength(0);
  });

  it.each([
    [1000, ["Update 30 %", "Update 100 %", "Update installiert, Neustart …"]],
    [undefined, ["Update lädt …", "Update lädt …", "Update installiert, Neustart …"]],
  ])("installs with progress (total %s) and restarts", async (gesamt, erwartet) => {
    b.updateInfo = { version: "0.15.0", currentVersion: "0.14.2", body: "Neu: alles" };
    b.dialogAntworten = ["Aktualisieren"];
    b.updateEreignisse = [
      { event: "Started", data: { contentLength: gesamt } },
      { event: "Progress", data: { chunkLength: 300 } },
      { event: "Progress", data: { chunkLength: 700 } },
      { event: "Finished" },
    ];
    await updatePruefen((t) => texte.push(t), false);
    expect(b.dialoge[0].text).toContain("\n\nNeu: alles\n\n");
    expect(texte).toEqual(erwartet);
    expect(b.aufrufeVon("plugin:process|restart")).toHaveLength(1);
  });

  it("a request while an interactive check's dialog is up opens no second dialog; after it, one asks again", async () => {
    const offen: ((antwort: string) => void)[] = [];
    b.dialogMessage = () => new Promise<string>((r) => offen.push(r));
    const weiter = () => new Promise((r) => setTimeout(r, 0));
    const erste = updatePruefen((t) => texte.push(t), true);
    await weiter();
    const zweite = updatePruefen((t) => texte.push(t), true);
    const still = updatePruefen((t) => texte.push(t), false);
    await weiter();
    expect(offen).toHaveLength(1);
    offen[0]("Ok");
    await Promise.all([erste, zweite, still]);
    expect(offen).toHaveLength(1);
    const dritte = updatePruefen((t) => texte.push(t), true);
    await weiter();
    expect(offen).toHaveLength(2);
    offen[1]("Ok");
    await dritte;
  });

  it("reports a failure only when interactive", async () => {
    b.updateFehler = "Signatur ungültig";
    await updatePruefen((t) => texte.push(t), false);
    expect(b.dialoge).toEqual([]);
    await updatePruefen((t) => texte.push(t), true);
    expect(b.dialoge).toEqual([
      {
        text: "Update-Prüfung nicht möglich: Signatur ungültig\n\n(Im Dev-Lauf gibt es keinen Updater.)",
        optionen: { title: "Update", kind: "warning" },
      },
    ]);
  });
});
