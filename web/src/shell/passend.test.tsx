// @vitest-environment jsdom
// A one-line text chosen by measuring it in its element: jsdom has no layout, so the test gives it
// one — a room of 100 px and a typeface whose width per character it can swap, as the page's own
// font does when it arrives after the first paint. The text is chosen again once a font has loaded
// and when the room changes, and shortened further while the drawn text still sticks out.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { wortweiseKuerzen } from "../quellleiste/logik";
import { wurzelJeTest } from "../testing/wurzel";
import { ganzOderNichts, usePassend } from "./passend";

let proZeichen = 5;
let raum = 100;
let ueberDrawn = 0;
const fonts = new EventTarget() as EventTarget & { ready: Promise<void> };
fonts.ready = Promise.resolve();
const beobachter = new Set<() => void>();

beforeEach(() => {
  proZeichen = 5;
  raum = 100;
  ueberDrawn = 0;
  Object.defineProperty(document, "fonts", { configurable: true, value: fonts });
  // a probe's width is its text's length times the current typeface's width per character; the
  // measured element has the room `raum`
  Object.defineProperty(HTMLElement.prototype, "getBoundingClientRect", {
    configurable: true,
    value(this: HTMLElement) {
      const breite = this.dataset.testid === "text" ? raum : (this.textContent ?? "").length * proZeichen;
      return { width: breite, height: 10, top: 0, left: 0, right: breite, bottom: 10, x: 0, y: 0, toJSON: () => null };
    },
  });
  Object.defineProperty(HTMLElement.prototype, "scrollWidth", { configurable: true, get: () => ueberDrawn });
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 0 });
  globalThis.ResizeObserver = class {
    constructor(private f: () => void) {}
    observe() {
      beobachter.add(this.f);
    }
    disconnect() {
      beobachter.delete(this.f);
    }
  } as unknown as typeof ResizeObserver;
});

afterEach(() => {
  delete (HTMLElement.prototype as Partial<HTMLElement>).getBoundingClientRect;
  delete (HTMLElement.prototype as { scrollWidth?: number }).scrollWidth;
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  beobachter.clear();
});

function Text({ text, ganz }: { text: string; ganz?: boolean }) {
  const [ref, gezeigt] = usePassend<HTMLSpanElement>(text, ganz ? ganzOderNichts : wortweiseKuerzen);
  return <span ref={ref} data-testid="text">{gezeigt}</span>;
}

const TEXT = "eins zwei drei vier fünf sechs sieben";
describe("usePassend", () => {
  const w = wurzelJeTest();
  const gezeigt = () => w.knoten.textContent;

  it("measures in the element and again when a font has loaded or the room changes", () => {
    w.zeigen(<Text text={TEXT} />);
    // 5 px a character: 19 characters fit ("eins zwei drei …" is 16, one word more is 21)
    expect(gezeigt()).toBe("eins zwei drei …");
    // the page's own typeface arrives, narrower
    proZeichen = 3;
    act(() => void fonts.dispatchEvent(new Event("loadingdone")));
    expect(gezeigt()).toBe("eins zwei drei vier fünf sechs …");
    raum = 300;
    act(() => beobachter.forEach((f) => f()));
    expect(gezeigt()).toBe(TEXT);
  });

  it("shortens again while the drawn text still sticks out", () => {
    ueberDrawn = 1;
    w.zeigen(<Text text={TEXT} />);
    // every drawn text sticks out by a pixel here: it ends at the shortest form
    expect(gezeigt()).toBe("eins …");
  });

  it("shows a label whole or not at all", () => {
    w.zeigen(<Text text="ohne Musik" ganz />);
    expect(gezeigt()).toBe("ohne Musik");
    raum = 40;
    act(() => beobachter.forEach((f) => f()));
    expect(gezeigt()).toBe("");
  });
});
