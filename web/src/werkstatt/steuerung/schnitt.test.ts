import { describe, expect, it } from "vitest";
import { TEXTE } from "../steuerung";
import { brueckeAufbauen, bereit, mark } from "./testbett";

brueckeAufbauen();

describe("editing commands", () => {
  it("S 0.05 s after a beat splits at the beat and moves the player back; ⌥S splits at the playhead", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 11.05 });
    s.teilen();
    expect(s.zustand.projekt!.spuren.eins.map((x) => x.bis)).toEqual([11, 20]);
    expect(s.zustand.kopf).toBeCloseTo(11, 9);
    s.spielerMelden({ kopf: 13.07 });
    s.teilen(true);
    expect(s.zustand.projekt!.spuren.eins.map((x) => x.bis)).toEqual([11, 13.07, 20]);
  });

  it("S outside every piece says so and changes nothing", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 50 });
    const vorher = s.zustand.projekt;
    s.teilen();
    expect(s.zustand.meldung).toBe(TEXTE.keinStueckTeilen);
    expect(s.zustand.projekt).toBe(vorher);
  });

  it("⌫ keeps the last track-1 piece with its message", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const vorher = s.zustand.projekt;
    s.waehlen({ art: "eins", id: "s1" });
    s.loeschen();
    expect(s.zustand.meldung).toBe(TEXTE.letztesStueck);
    expect(s.zustand.projekt).toBe(vorher);
  });

  it("lays the source selection four ways, selects the new piece and clears the selection", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const faelle = [
      ["darueber", "oben"],
      ["gleich", "oben"],
      ["oton", "oton"],
      ["eins", "eins"],
    ] as const;
    for (const [art, wahl] of faelle) {
      s.quellWahlSetzen({ von: 12, bis: 14 });
      s.auswahlLegen(art);
      expect(s.zustand.wahl?.art).toBe(wahl);
      expect(s.zustand.quellWahl).toBeNull();
    }
    const sp = s.zustand.projekt!.spuren;
    expect([sp.eins.length, sp.oben.length, sp.oton.length]).toEqual([2, 2, 1]);
  });

  it("nothing changes the project while an export runs", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.exportLaeuftSetzen(true);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 15 });
    const vorher = s.zustand.projekt;
    s.teilen();
    s.punktSetzen();
    expect(s.zustand.projekt).toBe(vorher);
  });
});
