// A React root for component tests in jsdom: an element of its own in the test document, rendered
// into and taken down inside `act`, so effects have run when a call returns.
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

// React accepts `act` outside its own test renderer only with this flag set.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Wurzel {
  /** The element the component renders into, attached to `document.body`. */
  readonly knoten: HTMLDivElement;
  /** Renders `inhalt` inside `act`. */
  zeigen(inhalt: ReactNode): void;
  /** Unmounts inside `act` and removes the element. */
  abbauen(): void;
}

export function wurzelAnlegen(): Wurzel {
  const knoten = document.createElement("div");
  document.body.appendChild(knoten);
  const root = createRoot(knoten);
  return {
    knoten,
    zeigen: (inhalt) => act(() => root.render(inhalt)),
    abbauen: () => {
      act(() => root.unmount());
      knoten.remove();
    },
  };
}

/**
 * A fresh root for every test of the enclosing suite, made before each test and taken down after
 * it. Call it after the suite's own `beforeEach`/`afterEach` that the rendering relies on: the root
 * is then made after their set-up and taken down before their clean-up.
 */
export function wurzelJeTest(): Wurzel {
  let aktuell: Wurzel | null = null;
  const jetzt = () => {
    if (!aktuell) throw new Error("Wurzel nur innerhalb eines Tests");
    return aktuell;
  };
  beforeEach(() => {
    aktuell = wurzelAnlegen();
  });
  afterEach(() => {
    aktuell?.abbauen();
    aktuell = null;
  });
  return {
    get knoten() {
      return jetzt().knoten;
    },
    zeigen: (inhalt) => jetzt().zeigen(inhalt),
    abbauen: () => jetzt().abbauen(),
  };
}
