import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { FalscheBruecke } from "../testing/falscheBruecke";
import type { Markierung } from "../zugang/plattform";
import { groesseText, lokaleMarkLoeschen, lokaleMarksLaden, lokaleMarksSpeichern, marksSpeicher, marksZusammenfuehren } from "./lokal";

const M = "11111111-2222-3333-4444-555555555555";
const gespeichert: Markierung[] = [
  { id: "x", media_id: M, start_sec: 20, end_sec: 25, title: "B", description: "d", audio_kind: "musik", sort_order: 1, clip_media_id: "c" },
  { id: "y", media_id: M, start_sec: 5, end_sec: 8, title: "A", description: null, audio_kind: null, sort_order: 1, clip_media_id: null },
];

describe("merging local marks", () => {
  const neueId = () => "neu";

  it("updates named fields, keeps missing ones, clears explicit nulls and sorts", () => {
    const ergebnis = marksZusammenfuehren(gespeichert, [{ id: "x", start_sec: 1, end_sec: 2, title: null, sort_order: null as unknown as number }], M, neueId);
    expect(ergebnis.map((m) => m.id)).toEqual(["x", "y"]);
    expect(ergebnis[0]).toEqual({ ...gespeichert[0], start_sec: 1, end_sec: 2, title: null });
  });

  it("appends a new mark with defaults, sorted before higher sort_order", () => {
    const ergebnis = marksZusammenfuehren(gespeichert, [{ start_sec: 30, end_sec: 31 }], M, neueId);
    expect(ergebnis.map((m) => m.id)).toEqual(["neu", "y", "x"]);
    expect(ergebnis[0]).toEqual({
      id: "neu", media_id: M, start_sec: 30, end_sec: 31, title: null, description: null, audio_kind: null, sort_order: 0, clip_media_id: null,
    });
  });

  it.each([
    [[{ start_sec: 5, end_sec: 5 }], "Das Ende muss hinter dem Anfang liegen"],
    [[{ start_sec: 1, end_sec: 2 }, { id: "weg", start_sec: 1, end_sec: 2 }], "Diese Markierung gibt es nicht mehr"],
  ])("fails whole: %j", (neue, text) => {
    expect(() => marksZusammenfuehren(gespeichert, neue, M, neueId)).toThrow(text);
  });
});

describe("local store through the bridge", () => {
  let b: FalscheBruecke;
  let datei: unknown;
  beforeEach(() => {
    b = new FalscheBruecke();
    brueckeSetzen(b);
    datei = [...gespeichert];
    // a store whose reads and writes take a while, as the disk does
    const warten = () => new Promise((r) => setTimeout(r, 2));
    b.antwort("lokal_marks_laden", async () => {
      await warten();
      return structuredClone(datei);
    });
    b.antwort("lokal_marks_speichern", async (args: Record<string, unknown>) => {
      await warten();
      datei = structuredClone(args.marks);
      return null;
    });
  });
  afterEach(() => brueckeSetzen(undefined));

  it("reads only lists, sorted", async () => {
    expect((await lokaleMarksLaden(M)).map((m) => m.id)).toEqual(["y", "x"]);
    datei = { kein: "liste" };
    expect(await lokaleMarksLaden(M)).toEqual([]);
  });

  it("a failed save writes nothing", async () => {
    await expect(lokaleMarksSpeichern(M, [{ start_sec: 5, end_sec: 5 }])).rejects.toThrow("Das Ende muss hinter dem Anfang liegen");
    expect(b.aufrufeVon("lokal_marks_speichern")).toHaveLength(0);
  });

  it("two saves and a delete in flight lose nothing", async () => {
    const [a, c] = await Promise.all([
      lokaleMarksSpeichern(M, [{ start_sec: 40, end_sec: 41, title: "eins" }]),
      lokaleMarksSpeichern(M, [{ start_sec: 50, end_sec: 51, title: "zwei" }]),
      lokaleMarkLoeschen(M, "y"),
    ]);
    expect(a).toHaveLength(3);
    expect(c.map((m) => m.title)).toEqual(["eins", "zwei", "A", "B"]);
    expect((datei as Markierung[]).map((m) => m.title)).toEqual(["eins", "zwei", "B"]);
  });

  it("a failing save does not block the next one", async () => {
    const erster = lokaleMarksSpeichern(M, [{ id: "weg", start_sec: 1, end_sec: 2 }]);
    const zweiter = lokaleMarksSpeichern(M, [{ start_sec: 60, end_sec: 61 }]);
    await expect(erster).rejects.toThrow("Diese Markierung gibt es nicht mehr");
    expect(await zweiter).toHaveLength(3);
  });

  it("marksSpeicher picks the local store for local entries or without studio, else the platform", async () => {
    const studio = { tenant_id: "t", tenant_name: "S", role_name: "tenant_admin", is_active: true };
    await marksSpeicher({ media_id: M, source: "lokal" }, studio).speichern([{ start_sec: 1, end_sec: 2 }]);
    await marksSpeicher({ media_id: M, source: null }, null).loeschen("x");
    expect(b.aufrufeVon("lokal_marks_speichern")).toHaveLength(2);
    expect(b.aufrufeVon("plugin:http|fetch")).toHaveLength(0);
  });
});

describe("groesseText", () => {
  it.each([
    [0, "0 KB"],
    [1536, "2 KB"],
    [1024 ** 2 * 1.4, "1 MB"],
    [1024 ** 2 * 999.6, "1000 MB"],
    [1024 ** 3, "1.0 GB"],
    [1024 ** 3 * 2.25, "2.3 GB"],
  ])("%d → %s", (n, t) => expect(groesseText(n)).toBe(t));
});
