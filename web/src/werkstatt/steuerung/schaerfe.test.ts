import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import { brueckeAufbauen, bereit, b, uhr, mark, M } from "./testbett";

brueckeAufbauen();

describe("sharpening comparison and the still playhead", () => {
  it("only the latest request's answer counts; a failure keeps the previous still with its text", async () => {
    const loeser: ((v: unknown) => void)[] = [];
    const scheitern: ((e: unknown) => void)[] = [];
    b.antwort("schaerfen_standbild", () => new Promise((r, f) => (loeser.push(r), scheitern.push(f))));
    const s = await bereit([mark("a", 10, 20)]);
    s.waehlen({ art: "eins", id: "s1" });
    s.vergleichSetzen(1.5);
    expect(s.zustand.vergleich).toMatchObject({ zeit: 15, staerke: 1.5, rechnet: true });
    s.vergleichSetzen(2);
    loeser[1]("zwei");
    await ruhe();
    loeser[0]("eins");
    await ruhe();
    expect(s.zustand.vergleich).toMatchObject({ rechnet: false, bild: { daten: "zwei", staerke: 2, zeit: 15 } });
    s.vergleichSetzen(1.2);
    scheitern[2]("Schärfen: Modell fehlt");
    await ruhe();
    expect(s.zustand.vergleich).toMatchObject({ rechnet: false, fehler: "Schärfen: Modell fehlt", bild: { daten: "zwei" } });
  });

  it("closes when playback starts or the selection changes; a moved still playhead recomputes after 250 ms", async () => {
    b.antwort("schaerfen_standbild", "bild");
    const s = await bereit([mark("a", 10, 20)]);
    s.waehlen({ art: "eins", id: "s1" });
    s.spielerMelden({ kopf: 12 });
    s.vergleichSetzen(1.5);
    await ruhe();
    s.spielerMelden({ kopf: 12.02 }); // within 1.5 frames
    uhr.vor(300);
    expect(b.aufrufeVon("schaerfen_standbild")).toHaveLength(1);
    s.spielerMelden({ kopf: 13 });
    uhr.vor(249);
    expect(b.aufrufeVon("schaerfen_standbild")).toHaveLength(1);
    uhr.vor(1);
    await ruhe();
    expect(b.aufrufeVon("schaerfen_standbild").map((a) => (a.args as { zeit: number }).zeit)).toEqual([12, 13]);
    s.spielerMelden({ spielt: true });
    expect(s.zustand.vergleich).toBeNull();
    s.spielerMelden({ spielt: false });
    s.vergleichSetzen(1.5);
    s.waehlen(null);
    expect(s.zustand.vergleich).toBeNull();
  });

  it("asks the running depth track for priority once the playhead has stood still for 500 ms", async () => {
    b.antwort("spur_quelle_starten", { media_id: M, laeuft: true }).antwort("spur_quelle_vorrang", null);
    const s = await bereit([mark("a", 10, 20)]);
    for (const t of [1, 2, 3]) {
      s.spielerMelden({ kopf: t });
      uhr.vor(200);
    }
    expect(b.aufrufeVon("spur_quelle_vorrang")).toHaveLength(0);
    uhr.vor(300);
    expect(b.aufrufeVon("spur_quelle_vorrang").map((a) => a.args)).toEqual([{ mediaId: M, abSekunde: 3 }]);
  });
});
