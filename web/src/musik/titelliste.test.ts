// The editor's title list: order, one measurement per local title, "Musik öffnen", failures.
import { describe, expect, it } from "vitest";
import type { TitelEintrag } from "./titel";
import { TitelListe, type TitelQuellen } from "./titelliste";

const eintrag = (id: string, lokal = true): TitelEintrag => ({ id, name: id, public_url: `/m/${id}.mp3`, track: null, lokal });
const takt = (id: string) => ({ media_id: id, name: id, url: id, bpm: 100, duration_sec: 60, beats_per_bar: 4, beats: [], downbeats: [], best_window: null });

function quellen(extra: Partial<TitelQuellen> = {}): TitelQuellen & { gemessen: string[] } {
  const gemessen: string[] = [];
  return {
    gemessen,
    lokal: async () => [eintrag("a"), eintrag("b")],
    messen: async (e) => {
      gemessen.push(e.id);
      if (e.id === "b") throw new Error("kein Takt");
      return { ...e, track: takt(e.id) };
    },
    plattform: async () => [eintrag("p", false)],
    oeffnen: async () => eintrag("neu"),
    rubberband: async () => true,
    ...extra,
  };
}

describe("TitelListe", () => {
  it("lists local titles first, measures each once, keeps failures without description", async () => {
    const q = quellen();
    const l = new TitelListe(q);
    await l.laden("t-1");
    expect(l.liste.map((e) => [e.id, !!e.track])).toEqual([["a", true], ["b", false], ["p", false]]);
    expect(q.gemessen).toEqual(["a", "b"]);
    expect(l.rubberband).toBe(true);
  });

  it("puts an opened title first without duplicates and measures it", async () => {
    const q = quellen({ oeffnen: async () => eintrag("b") });
    const l = new TitelListe(q);
    await l.laden(null);
    expect(l.liste.map((e) => e.id)).toEqual(["a", "b"]);
    await l.oeffnen();
    await new Promise((f) => setTimeout(f, 0));
    expect(l.liste.map((e) => e.id)).toEqual(["b", "a"]);
  });

  it("counts failing loads as empty and wraps a failing dialog", async () => {
    const l = new TitelListe(quellen({ plattform: async () => { throw new Error("x"); }, rubberband: async () => false }));
    await l.laden("t-1");
    expect(l.liste.map((e) => e.id)).toEqual(["a", "b"]);
    const k = new TitelListe(quellen({ oeffnen: async () => { throw new Error("Datei weg"); } }));
    await expect(k.oeffnen()).rejects.toThrow("Musik nicht geöffnet: Datei weg");
  });
});
