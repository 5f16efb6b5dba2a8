import { describe, expect, it } from "vitest";
import { inEingabe, tasteZuBefehl, type Taste } from "./tasten";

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

  it("ignores keys typed into fields", () => {
    for (const tagName of ["INPUT", "TEXTAREA", "SELECT"]) expect(inEingabe({ tagName } as unknown as EventTarget)).toBe(true);
    expect(inEingabe({ tagName: "DIV" } as unknown as EventTarget)).toBe(false);
  });
});
