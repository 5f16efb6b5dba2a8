import { describe, expect, it } from "vitest";
import type { Markierung, Video } from "../zugang/plattform";
import {
  datumZeile,
  filterZahlen,
  kachelTitel,
  mediathekLaden,
  sichtbareVideos,
  tagesGruppen,
  tagUeberschrift,
  videoMediaId,
  vorschauSchritt,
  type LadeZiel,
  type MarksKarte,
} from "./logik";

const mark = (media_id: string, start_sec: number, end_sec: number, id = `${media_id}-${start_sec}`): Markierung => ({
  id,
  media_id,
  start_sec,
  end_sec,
  title: null,
  description: null,
  audio_kind: null,
  sort_order: 0,
  clip_media_id: null,
});

// Local-time timestamps so the day headings do not depend on the machine's zone.
const lokal = (j: number, m: number, t: number, h = 10, min = 5) => new Date(j, m - 1, t, h, min).toISOString();

const videos: Video[] = [
  { id: "1", media_id: "a", title: "Salsa Basis", recorded_at: lokal(2026, 3, 3), status: "published" },
  { id: "2", media_id: "b", title: "Tango", recorded_at: lokal(2026, 3, 3, 18), skipped_at: "x", status: "published" },
  { id: "3", source_media_id: "c", media_id: "zz", title: "Walzer", created_at: lokal(2026, 2, 1), visible_by_level: 1 },
  { id: "4", media_id: "d", title: "Inbox-Video", created_at: lokal(2026, 1, 31), marketing_approved_at: "2026-01-31" },
  { id: "5", title: "Ohne Id", recorded_at: lokal(2025, 12, 24), level_name: "Stufe 2" },
];
const marks: MarksKarte = { b: [mark("b", 1, 2)], c: [mark("c", 3, 4), mark("c", 5, 6)] };

describe("filters and counts", () => {
  it("counts each chip over the whole list; marks count as advertising material", () => {
    expect(filterZahlen(videos, marks)).toEqual({ alle: 5, inbox: 2, stufe: 1, veroeffentlicht: 1, werbung: 3, aussortiert: 1 });
  });

  it("combines filter, search and 'nur mit Markierung'", () => {
    const ids = (f: Parameters<typeof sichtbareVideos>[2]) => sichtbareVideos(videos, marks, f).map((v) => v.id);
    expect(ids({ filter: "werbung", suche: "", nurMitMarkierung: true })).toEqual(["2", "3"]);
    expect(ids({ filter: "alle", suche: "  MÄRZ ", nurMitMarkierung: false })).toEqual(["1", "2"]);
    expect(ids({ filter: "alle", suche: "märz", nurMitMarkierung: false })).toEqual(["1", "2"]);
    expect(ids({ filter: "alle", suche: "stufe 2", nurMitMarkierung: false })).toEqual(["5"]);
    expect(ids({ filter: "alle", suche: "hochgeladen 01.02.2026", nurMitMarkierung: false })).toEqual(["3"]);
    expect(ids({ filter: "inbox", suche: "", nurMitMarkierung: false })).toEqual(["4", "5"]);
  });

  it("takes source_media_id before media_id, and none without both", () => {
    expect(videos.map(videoMediaId)).toEqual(["a", "b", "c", "d", null]);
  });
});

describe("day headings and date lines", () => {
  it.each([
    [lokal(2026, 3, 3), "Di 3. März 2026"],
    [lokal(2026, 3, 2), "Mo 2. März 2026"],
    [lokal(2026, 9, 27), "So 27. Sept. 2026"],
    [lokal(2025, 6, 1), "So 1. Juni 2025"],
    ["kein datum", ""],
    [null, ""],
  ])("%s → %s", (text, erwartet) => expect(tagUeberschrift(text)).toBe(erwartet));

  it("writes the tile's date line from recorded_at or created_at", () => {
    expect(datumZeile(videos[0])).toBe("Aufgenommen 03.03.2026 · 10:05");
    expect(datumZeile(videos[2])).toBe("Hochgeladen 01.02.2026 · 10:05");
    expect(datumZeile({ id: "x", created_at: "??" })).toBe("");
  });

  it("groups consecutive videos of the same day", () => {
    expect(tagesGruppen(videos).map((g) => [g.ueberschrift, g.videos.length])).toEqual([
      ["Di 3. März 2026", 2],
      ["So 1. Feb. 2026", 1],
      ["Sa 31. Jan. 2026", 1],
      ["Mi 24. Dez. 2025", 1],
    ]);
  });
});

function ziel(aktuell = () => true) {
  const log: string[] = [];
  let karte: MarksKarte | undefined;
  let liste: Video[] | null | undefined;
  let fehler: string | null = null;
  const z: LadeZiel = {
    aktuell,
    videos: (l) => {
      liste = l;
      log.push(l === null ? "laedt" : `videos ${l.length}`);
    },
    marks: (k) => {
      karte = k;
      log.push("marks");
    },
    fehler: (t) => {
      fehler = t;
    },
  };
  return { z, log, get karte() { return karte; }, get liste() { return liste; }, get fehler() { return fehler; } };
}

describe("mediathekLaden", () => {
  it("queries 130 distinct ids in batches of 60, 60, 10, one after the other; a failing batch is skipped", async () => {
    const viele: Video[] = Array.from({ length: 131 }, (_, i) => ({ id: `v${i}`, media_id: `m${i % 130}` }));
    const stapel: string[][] = [];
    let laufend = 0;
    const z = ziel();
    await mediathekLaden(
      "t",
      {
        videosLaden: async () => viele,
        marksLaden: async (_t, ids) => {
          expect(laufend++).toBe(0);
          stapel.push(ids);
          await new Promise((r) => setTimeout(r, 1));
          laufend--;
          if (stapel.length === 2) throw new Error("weg");
          return Object.fromEntries(ids.map((id) => [id, [mark(id, 0, 1)]]));
        },
      },
      z.z,
    );
    expect(stapel.map((s) => s.length)).toEqual([60, 60, 10]);
    expect(Object.keys(z.karte!)).toHaveLength(70);
    expect(z.log).toEqual(["laedt", "videos 131", "marks"]);
  });

  it("shows a failing list as error with an empty list", async () => {
    const z = ziel();
    await mediathekLaden("t", { videosLaden: async () => Promise.reject(new Error("")), marksLaden: async () => ({}) }, z.z);
    expect(z.fehler).toBe("Unbekannter Fehler");
    expect(z.liste).toEqual([]);
  });

  it("drops the answers of a load that is no longer current", async () => {
    let aktuell = true;
    let freigeben!: () => void;
    const z = ziel(() => aktuell);
    const laden = mediathekLaden(
      "alt",
      {
        videosLaden: () => new Promise<Video[]>((r) => (freigeben = () => r([videos[0]]))),
        marksLaden: async () => ({}),
      },
      z.z,
    );
    aktuell = false; // another studio or a newer load took over
    freigeben();
    await laden;
    expect(z.log).toEqual(["laedt"]);
  });
});

describe("tile preview", () => {
  it("plays 10–12, jumps to 30, plays to 31 and back to 10", () => {
    const liste = [mark("a", 10, 12), mark("a", 30, 31)];
    const schritte: [number, number | null][] = [];
    let index = 0;
    for (const zeit of [10, 11.5, 12, 30.5, 31, 10.2, 8.9]) {
      const s = vorschauSchritt(zeit, liste, index);
      index = s.index;
      schritte.push([index, s.sprung]);
    }
    expect(schritte).toEqual([
      [0, null],
      [0, null],
      [1, 30],
      [1, null],
      [0, 10],
      [0, null],
      [1, 30],
    ]);
  });
});

describe("kachelTitel", () => {
  it.each<[string, Video, string]>([
    ["offen", { id: "1", media_id: "a", public_url: "https://x/a.mp4" }, "In der Werkstatt öffnen"],
    ["ohne Adresse", { id: "2", media_id: "a", public_url: null }, "Keine Mediathek-Datei verknüpft"],
    ["ohne Media-Id", { id: "3", public_url: "https://x/a.mp4" }, "Keine Mediathek-Datei verknüpft"],
    ["Adresse verworfen", { id: "4", media_id: "a", public_url: null, adresseVerworfen: true }, "Mediathek-Datei nicht abspielbar: ihre Adresse ist kein https-Link"],
  ])("%s", (_, v, text) => expect(kachelTitel(v)).toBe(text));
});
