import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import { einsTeilen } from "../../model";
import type { Markierung } from "../../zugang/plattform";
import { Steuerung } from "../steuerung";
import { brueckeAufbauen, bereit, b, uhr, mark, eintrag, Speicher, speicherungen } from "./testbett";

brueckeAufbauen();

describe("marks", () => {
  it("I at 100 s outside every mark starts 100..115, near the end up to the source's end", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.markOeffnen(null);
    await ruhe();
    s.spielerMelden({ kopf: 100 });
    s.anfangEnde("I");
    expect(s.zustand.neuerBereich).toEqual({ von: 100, bis: 115 });
    s.neuerBereichSetzen(null);
    s.spielerMelden({ kopf: 195, dauer: 200 });
    s.anfangEnde("I");
    expect(s.zustand.neuerBereich).toEqual({ von: 195, bis: 200 });
    s.spielerMelden({ kopf: 198 });
    s.anfangEnde("O");
    expect(s.zustand.neuerBereich!.von).toBe(195);
    expect(s.zustand.neuerBereich!.bis).toBeCloseTo(198.04, 6);
  });

  it("a mark shorter than 0.04 s is not created; a longer one is saved and opened", async () => {
    const speicher = new Speicher([]);
    const s = await bereit([], speicher);
    await s.markNeu(5, 5.03);
    expect(speicher.liste).toHaveLength(0);
    await s.markNeu(5, 9);
    await ruhe();
    expect(speicher.liste).toEqual([expect.objectContaining({ start_sec: 5, end_sec: 9, sort_order: 0, audio_kind: null })]);
    expect(s.zustand.offeneMarkId).toBe(speicher.liste[0].id);
    expect(s.zustand.projekt?.mark_id).toBe(speicher.liste[0].id);
  });

  it("a failed mark save shows its message", async () => {
    const speicher = new Speicher([]);
    speicher.fehler = "Netz weg";
    const s = await bereit([], speicher);
    await s.markNeu(5, 9);
    expect(s.zustand.meldung).toBe("Markierung nicht gespeichert: Netz weg");
    expect(s.zustand.marksSpeichern).toBe(false);
  });

  it("leaving writes the pending save and hands the marks back", async () => {
    let zurueck: Markierung[] | null = null;
    const s = new Steuerung({
      mandant: null, eintrag, marksAnfang: [mark("a", 10, 20)], speicher: new Speicher([mark("a", 10, 20)]),
      uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, zurueck: (m) => (zurueck = m),
    });
    await s.starten();
    await ruhe();
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 15), true);
    const n = speicherungen("a").length;
    await s.schliessen();
    expect(speicherungen("a")).toHaveLength(n + 1);
    expect(zurueck).toEqual([mark("a", 10, 20)]);
    expect(b.aufrufeVon("spur_quelle_stoppen")).toHaveLength(1);
  });
});
