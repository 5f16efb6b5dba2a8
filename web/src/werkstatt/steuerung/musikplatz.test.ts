// The music's place on the clip survives what a person does around it: it lies at 7.0 s, on piece 2
// of a mark cut in two, and stays there through splits and their undo, a view change, the save and
// a restart of the editor; undoing the drop itself takes the title away instead of leaving it at
// the start of piece 1.
import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import { einsTeilen, musikBereich, projektLesen, type MusikPlan } from "../../model";
import type { Steuerung } from "../steuerung";
import { brueckeAufbauen, bereit, gespeichert, mark, uhr } from "./testbett";

brueckeAufbauen();

const MARKE = mark("a", 30, 90);
const PLAN: MusikPlan = { titel: "lied", speed: 1.02, method: "asetrate", liedBeiEinsatz: 4.5 };
const AM_PLATZ = { anker: "s2", quell: 37 };

// The mark cut at source 35 (piece 1: 30–35, piece 2: 35–90), the title dropped at clip 7.0 s,
// freely or locked to the beat.
async function mitMusik(plan: MusikPlan | null): Promise<Steuerung> {
  const s = await bereit([MARKE]);
  s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 35), true);
  s.musikAblegen("lied", 7, plan);
  uhr.vor(1000);
  await ruhe();
  return s;
}

const musik = (s: Steuerung) => s.zustand.projekt!.spuren.musik;
const einsatz = (s: Steuerung) => musikBereich(s.zustand.projekt!.spuren).ab;

function amPlatz(s: Steuerung, gelockt: boolean): void {
  expect(musik(s).ab).toEqual(AM_PLATZ);
  expect(einsatz(s)).toBeCloseTo(7, 9);
  expect(s.zustand.projekt!.ton.musik_id).toBe("lied");
  if (gelockt) expect(musik(s).fest?.haken).toEqual(AM_PLATZ);
}

describe.each([
  ["frei gelegt", null],
  ["im Takt fest", PLAN],
])("die Musik auf Stück 2 bei 7,0 s (%s)", (_, plan) => {
  const gelockt = plan !== null;

  it("bleibt bei einem Schnitt hinter und vor ihrem Einsatz und dessen Rücknahme", async () => {
    const s = await mitMusik(plan);
    amPlatz(s, gelockt);
    const eins = () => s.zustand.projekt!.spuren;
    // behind the music's start: its piece keeps it
    s.spurenAendern(einsTeilen(eins(), 1, 40), true);
    amPlatz(s, gelockt);
    s.zurueck();
    amPlatz(s, gelockt);
    // before its start: it goes with the right half, at the same clip time, and back on undo
    s.spurenAendern(einsTeilen(eins(), 1, 36), true);
    expect(musik(s).ab).toEqual({ anker: "s3", quell: 37 });
    expect(einsatz(s)).toBeCloseTo(7, 9);
    s.zurueck();
    amPlatz(s, gelockt);
  });

  it("bleibt beim fertigen Clip im Player, „Zurück zur Quelle“ und dem Wechsel zur Quelle und zurück", async () => {
    const s = await mitMusik(plan);
    s.clipErgebnisSetzen("a", { art: "fertig" });
    s.clipAnsehen("/daten/clips/a.mp4", "Clip 1");
    s.vorschauClipSetzen(null);
    s.ansichtWechseln();
    s.ansichtWechseln();
    uhr.vor(1000);
    await ruhe();
    amPlatz(s, gelockt);
  });

  it("steht so in der Projektdatei und ist nach einem Neustart des Editors wieder da", async () => {
    const s = await mitMusik(plan);
    await s.schliessen();
    const datei = JSON.parse(JSON.stringify(gespeichert.a)) as { spuren: { musik: { ab: unknown } } };
    expect(datei.spuren.musik.ab).toEqual(AM_PLATZ);
    expect(projektLesen(datei)?.spuren.musik.ab).toEqual(AM_PLATZ);
    const neu = await bereit([MARKE]);
    amPlatz(neu, gelockt);
    await neu.schliessen();
  });

  it("die Rücknahme des Ablegens nimmt den Titel mit, statt ihn an den Anfang von Stück 1 zu legen", async () => {
    const s = await mitMusik(plan);
    s.zurueck();
    expect(s.zustand.projekt!.ton.musik_id).toBeNull();
    expect(s.zustand.projekt!.ton.taktgenau).toBe(false);
    expect(musik(s).fest).toBeUndefined();
    uhr.vor(1000);
    await ruhe();
    const datei = gespeichert.a as { ton: { musik_id: unknown } };
    expect(datei.ton.musik_id).toBeNull();
  });

  it("nach dem Entfernen holt die Rücknahme den Titel an seinen Platz zurück", async () => {
    const s = await mitMusik(plan);
    s.musikEntfernen();
    expect(s.zustand.projekt!.ton.musik_id).toBeNull();
    s.zurueck();
    amPlatz(s, gelockt);
    expect(s.zustand.projekt!.ton.taktgenau).toBe(gelockt);
  });
});

describe("Rücknahme und Ton", () => {
  it("ein späterer Pegel bleibt, wenn ein Schnitt zurückgenommen wird", async () => {
    const s = await mitMusik(null);
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 1, 50), true);
    s.projektAendern((p) => ({ ...p, ton: { ...p.ton, pegel: 0.4 } }));
    s.zurueck();
    expect(s.zustand.projekt!.ton.pegel).toBe(0.4);
    expect(s.zustand.projekt!.ton.musik_id).toBe("lied");
  });

  it("ein Titel, der schon am Anfang lag, kommt nach dem Entfernen mit der Rücknahme zurück", async () => {
    const s = await bereit([MARKE]);
    s.musikAblegen("lied", 0, null);
    s.musikEntfernen();
    expect(s.zustand.projekt!.ton.musik_id).toBeNull();
    s.zurueck();
    expect(s.zustand.projekt!.ton.musik_id).toBe("lied");
  });
});
