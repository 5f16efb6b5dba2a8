import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { abonnieren, bildbereichUeberlappt, fehlerText, gleicheMarkId, mitFortschritt } from "./nativ";
import { quelleLaden } from "../mediathek/lokal";

let b: FalscheBruecke;
beforeEach(() => {
  b = new FalscheBruecke();
  brueckeSetzen(b);
});
afterEach(() => brueckeSetzen(undefined));

describe("fehlerText", () => {
  it.each([
    [new Error("kaputt"), "kaputt"],
    ["Ungültige media_id", "Ungültige media_id"],
    [{ message: "m" }, "m"],
    [42, "42"],
  ])("%j → %s", (e, t) => expect(fehlerText(e)).toBe(t));
});

describe("call-scoped progress", () => {
  it("delivers only this call's events, only while it runs, and always unsubscribes", async () => {
    const gesehen: unknown[] = [];
    let beenden!: (wert: unknown) => void;
    b.antwort("quelle_laden", () => {
      // subscription is in place before the command starts
      expect(b.hoererZahl("quelle-fortschritt")).toBe(1);
      return new Promise((fertig) => (beenden = fertig));
    });
    const laden = quelleLaden("m-1", "https://x/v.mp4", (p) => gesehen.push(p));
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    b.senden("quelle-fortschritt", { media_id: "m-2", geladen: 1, gesamt: 9 });
    b.senden("quelle-fortschritt", { media_id: "m-1", geladen: 5, gesamt: null });
    beenden({ media_id: "m-1", pfad: "/q/m-1.mp4", groesse: 9 });
    expect(await laden).toEqual({ media_id: "m-1", pfad: "/q/m-1.mp4", groesse: 9 });
    b.senden("quelle-fortschritt", { media_id: "m-1", geladen: 9, gesamt: 9 });
    expect(gesehen).toEqual([{ media_id: "m-1", geladen: 5, gesamt: null }]);
    expect(b.hoererZahl("quelle-fortschritt")).toBe(0);
    expect(b.aufrufe.map((a) => a.name)).toEqual(["plugin:event|listen", "quelle_laden", "plugin:event|unlisten"]);
  });

  it("unsubscribes when the command fails and passes its text on", async () => {
    b.antwort("quelle_laden", () => {
      throw "Download fehlgeschlagen: HTTP 403";
    });
    await expect(mitFortschritt("quelle-fortschritt", () => true, () => undefined, () => b.invoke("quelle_laden"))).rejects.toBe(
      "Download fehlgeschlagen: HTTP 403",
    );
    expect(b.hoererZahl("quelle-fortschritt")).toBe(0);
  });

  it("without a callback subscribes to nothing", async () => {
    b.antwort("quelle_laden", { media_id: "m", pfad: "/p", groesse: 1 });
    await quelleLaden("m", "u");
    expect(b.aufrufeVon("plugin:event|listen")).toHaveLength(0);
  });
});

describe("job-scoped subscription", () => {
  it("ended before the shell confirmed it: unsubscribes on confirmation and delivers nothing", async () => {
    b.listenZurueckhalten = true;
    const gesehen: unknown[] = [];
    const abo = abonnieren("rahmen-fortschritt", (p) => gesehen.push(p));
    abo.beenden();
    b.bestaetigen();
    await abo.bereit;
    b.senden("rahmen-fortschritt", { media_id: "m" });
    expect(gesehen).toEqual([]);
    expect(b.aufrufeVon("plugin:event|unlisten")).toHaveLength(1);
    expect(b.hoererZahl("rahmen-fortschritt")).toBe(0);
  });
});

describe("progress filters", () => {
  it.each([
    [{ media_id: "m", von_bild: 0, bis_bild: 100 }, true],
    [{ media_id: "m", von_bild: 100, bis_bild: 100 }, true],
    [{ media_id: "m", von_bild: 200, bis_bild: 300 }, true],
    [{ media_id: "m", von_bild: 201, bis_bild: 300 }, false],
    [{ media_id: "m", von_bild: 0, bis_bild: 99.5 }, false],
    [{ media_id: "x", von_bild: 150, bis_bild: 160 }, false],
    [{ media_id: "m" }, false],
  ])("frames 100–200 of m: %j → %s", (p, passt) => expect(bildbereichUeberlappt("m", 100, 200)(p)).toBe(passt));

  it("clip progress of another mark is dropped", () => {
    expect(gleicheMarkId("a")({ mark_id: "a" })).toBe(true);
    expect(gleicheMarkId("a")({ mark_id: "b" })).toBe(false);
  });
});
