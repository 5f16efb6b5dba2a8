// @vitest-environment jsdom
// The beat row says the beats are being measured only while they are: a failed measurement shows
// its failure text instead, and measured beats show no text at all.
import { describe, expect, it } from "vitest";
import { wurzelJeTest } from "../testing/wurzel";
import { TaktReihe } from "./Lineal";

describe("TaktReihe", () => {
  const w = wurzelJeTest();
  const faelle: [string, { schlaege: number[]; eins: number[] } | null, string | null, string][] = [
    ["misst", null, null, "Takt wird gemessen …"],
    ["fehler", null, "Takt der Quelle nicht gemessen: Modell tamrola.onnx nicht ladbar: x", "Takt der Quelle nicht gemessen: Modell tamrola.onnx nicht ladbar: x"],
    ["fertig", { schlaege: [0.5, 1], eins: [0.5] }, null, ""],
  ];
  it.each(faelle)("%s", (_, takt, fehler, text) => {
    w.zeigen(<TaktReihe spanne={2} hoehe={16} takt={takt} fehler={fehler} L={2} onDruck={() => undefined} />);
    expect(w.knoten.textContent).toBe(text);
  });
});
