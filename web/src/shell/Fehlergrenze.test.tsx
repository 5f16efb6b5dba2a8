// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { Fehlergrenze } from "./Fehlergrenze";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("error boundary", () => {
  it("shows the failure and draws the screen again on 'Nochmal versuchen'", () => {
    let kaputt = true;
    function Schirm() {
      if (kaputt) throw new Error("Zeichnen scheiterte");
      return <p>wieder da</p>;
    }
    const knoten = document.createElement("div");
    const root = createRoot(knoten);
    const konsole = vi.spyOn(console, "error").mockImplementation(() => undefined);
    act(() => root.render(<Fehlergrenze><Schirm /></Fehlergrenze>));
    expect(knoten.textContent).toContain("Hier ist etwas schiefgegangen.");
    expect(knoten.querySelector("pre")?.textContent).toContain("Zeichnen scheiterte");
    kaputt = false;
    act(() => knoten.querySelector("button")!.click());
    expect(knoten.textContent).toBe("wieder da");
    act(() => root.unmount());
    konsole.mockRestore();
  });
});
