// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { bedienelementLoslassen, inEingabe, tasteZuBefehl, type Taste } from "./tasten";

const taste = (key: string, mods = ""): Taste => ({
  key, shiftKey: mods.includes("⇧"), altKey: mods.includes("⌥"), ctrlKey: mods.includes("^"), metaKey: mods.includes("⌘"),
});
const mitProjekt = { projekt: true, bereit: true };

describe("key map", () => {
  it.each([
    [" ", "", "abspielen"],
    ["ArrowLeft", "", "bildZurueck"],
    ["ArrowRight", "⇧", "sekundeVor"],
    ["ArrowLeft", "⌥", "schiebenZurueck"],
    ["Home", "", "anfang"],
    ["End", "", "ende"],
    ["Tab", "", "ansicht"],
    ["S", "⇧", "teilen"],
    ["s", "⌥", "teilenOhneRasten"],
    ["Backspace", "", "loeschen"],
    ["Delete", "", "loeschen"],
    ["z", "^", "zurueck"],
    ["z", "⌘", "zurueck"],
    ["z", "", "punktSetzen"],
    ["Z", "⇧", "punktEntfernen"],
    ["Enter", "", "markAnlegen"],
    ["Enter", "^", "darueber"],
    ["Enter", "⌥⇧^", "gleich"],
    ["Enter", "⇧^", "eins"],
    ["Enter", "⌥^", "oton"],
    ["i", "", "anfangSetzen"],
    ["o", "", "endeSetzen"],
    ["m", "", "ton"],
    ["k", "", "metronom"],
    ["Escape", "", "esc"],
    ["?", "⇧", "karte"],
  ])("%s with '%s' → %s", (key, mods, befehl) => {
    expect(tasteZuBefehl(taste(key, mods), mitProjekt)).toBe(befehl);
  });

  it("without a ready source only the key card answers; Tab and ⌥← need a project", () => {
    expect(tasteZuBefehl(taste(" "), { projekt: false, bereit: false })).toBeNull();
    expect(tasteZuBefehl(taste("?"), { projekt: false, bereit: false })).toBe("karte");
    expect(tasteZuBefehl(taste("Tab"), { projekt: false, bereit: true })).toBeNull();
    expect(tasteZuBefehl(taste("ArrowLeft", "⌥"), { projekt: false, bereit: true })).toBeNull();
    expect(tasteZuBefehl(taste("?", "^"), mitProjekt)).toBeNull();
  });

  // Text fields keep their keys; a slider, a checkbox, a choice or a button clicked with the pointer
  // does not, so Space, ←/→ and Esc act on the editor after it.
  it.each([
    ["INPUT", "text", true],
    ["INPUT", "", true],
    ["INPUT", "number", true],
    ["INPUT", "search", true],
    ["TEXTAREA", undefined, true],
    ["INPUT", "range", false],
    ["INPUT", "checkbox", false],
    ["INPUT", "radio", false],
    ["SELECT", undefined, false],
    ["BUTTON", "button", false],
    ["DIV", undefined, false],
  ])("%s type=%s takes the keys: %s", (tagName, type, text) => {
    expect(inEingabe({ tagName, type } as unknown as EventTarget)).toBe(text);
  });

  it("an editable element takes the keys", () => {
    expect(inEingabe({ tagName: "DIV", isContentEditable: true } as unknown as EventTarget)).toBe(true);
  });

  it("a control gives the focus up, a text field keeps it", () => {
    const knopf = document.createElement("button");
    const regler = Object.assign(document.createElement("input"), { type: "range" });
    const feld = Object.assign(document.createElement("input"), { type: "text" });
    for (const el of [knopf, regler, feld]) document.body.appendChild(el);
    for (const el of [knopf, regler, feld]) {
      el.focus();
      bedienelementLoslassen(el);
      expect(document.activeElement === el).toBe(el === feld);
    }
    for (const el of [knopf, regler, feld]) el.remove();
  });
});
