// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { wurzelAnlegen } from "../testing/wurzel";
import { Fehlergrenze } from "./Fehlergrenze";

describe("error boundary", () => {
  it("shows the failure and draws the screen again on 'Nochmal versuchen'", () => {
    let kaputt = true;
    function Schirm() {
      if (kaputt) throw new Error("Zeichnen scheiterte");
      return <p>wieder da</p>;
    }
    const { knoten, zeigen, abbauen } = wurzelAnlegen();
    const konsole = vi.spyOn(console, "error").mockImplementation(() => undefined);
    zeigen(<Fehlergrenze><Schirm /></Fehlergrenze>);
    expect(knoten.textContent).toContain("Hier ist etwas schiefgegangen.");
    expect(knoten.querySelector("pre")?.textContent).toContain("Zeichnen scheiterte");
    kaputt = false;
    act(() => knoten.querySelector("button")!.click());
    expect(knoten.textContent).toBe("wieder da");
    abbauen();
    konsole.mockRestore();
  });
});
