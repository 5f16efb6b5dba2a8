// Titles against the clip: beat descriptions from rows and measurements, matches, methods, plans,
// the music tab's rows and beat snapping.
import { describe, expect, it } from "vitest";
import { flachMachen } from "../model/folge";
import { e, sp } from "../model/testhilfen";
import { clipRaster, type ClipRaster } from "./raster";
import {
  HOECHSTE_SCHLAEGE, planFuerTitel, schlagFangen, titelAusMessung, titelAusZeile, titelListe, titelPlanen, titelVergleichen,
  type TitelEintrag, type TitelTakt, ziehVerfahren, musikSchlaege,
} from "./titel";

// the machine may be busy with other builds: time limits only against hangs

const reihe = (n: number, p: number, t0 = 0) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));

/** A title at `bpm` with `dauer` seconds, beats from t0, a downbeat every 4th beat from `db0` (none with null). */
function titel(id: string, bpm: number, dauer: number, t0 = 0.2, db0: number | null = 0, extra: Partial<TitelTakt> = {}): TitelTakt {
  const p = 60 / bpm;
  const beats = reihe(Math.floor((dauer - t0) / p) + 1, p, t0);
  return {
    media_id: id,
    name: id,
    url: `https://x/${id}.mp3`,
    bpm,
    duration_sec: dauer,
    beats_per_bar: 4,
    beats,
    downbeats: db0 === null ? [] : beats.filter((_, i) => i >= db0 && (i - db0) % 4 === 0),
    best_window: null,
    ...extra,
  };
}

/** The grid of a 120 BPM clip of length L whose first source beat sits at clip 0.05. */
function clip120(L: number): ClipRaster {
  return clipRaster(reihe(Math.ceil((L + 6) / 0.5) + 1, 0.5, 7.05), flachMachen(sp([e("s1", 10, 10 + L)]))).grid;
}

describe("titelAusZeile", () => {
  const zeile = (beat: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
    id: "t1", name: "  Lied  ", public_url: "https://x/l.mp3", metadata: { beat }, ...extra,
  });
  const zehn = reihe(10, 0.5);

  it("reads a platform row and keeps only finite times, in order", () => {
    const t = titelAusZeile(
      zeile({ bpm: 120, beats: [...zehn.slice(5), "x", null, Infinity, ...zehn.slice(0, 5)], downbeats: [2, NaN, 0], meter_beats_per_bar: 3, best_window: { start_sec: 4 } }),
    );
    expect(t).toEqual({
      media_id: "t1", name: "Lied", url: "https://x/l.mp3", bpm: 120, duration_sec: null, beats_per_bar: 3, beats: zehn,
      downbeats: [0, 2], best_window: { start_sec: 4, end_sec: 4 },
    });
  });

  it.each([
    ["no url", zeile({ bpm: 120, beats: zehn }, { public_url: null })],
    ["no bpm", zeile({ beats: zehn })],
    ["nine beats", zeile({ bpm: 120, beats: zehn.slice(1) })],
    ["ten beats only with strings", zeile({ bpm: 120, beats: zehn.map(String) })],
    ["no beat object", { id: "t", public_url: "https://x", metadata: {} }],
  ])("%s gives no description", (_, z) => {
    expect(titelAusZeile(z)).toBeNull();
  });

  it("cuts a hostile beat array and falls back to four beats per bar", () => {
    const riesig = Array.from({ length: HOECHSTE_SCHLAEGE + 1000 }, (_, i) => i * 0.3);
    const t = titelAusZeile(zeile({ bpm: 200, beats: riesig, downbeats: riesig, meter_beats_per_bar: 1 }))!;
    expect(t.beats.length).toBe(HOECHSTE_SCHLAEGE);
    expect(t.downbeats.length).toBe(HOECHSTE_SCHLAEGE);
    expect(t.beats_per_bar).toBe(4);
  });
});

describe("titelAusMessung", () => {
  it("takes the median interval and counts beats per bar from three downbeats", () => {
    const beats = reihe(30, 0.6, 1);
    const downbeats = beats.filter((_, i) => i % 3 === 0);
    const t = titelAusMessung("l1", "Walzer", "/m/w.mp3", { beats, downbeats, measured_range: { start_sec: 0, end_sec: 19.5 } }, null)!;
    expect(t).toMatchObject({ media_id: "l1", url: "/m/w.mp3", bpm: 100, beats_per_bar: 3, duration_sec: 19.5, best_window: null });
    expect(titelAusMessung("l1", "W", "/w", { beats, downbeats: [1, 2.8], measured_range: { start_sec: 0, end_sec: 20 } }, 42)).toMatchObject({
      beats_per_bar: 4, duration_sec: 42,
    });
    expect(titelAusMessung("l1", "W", "/w", { beats: beats.slice(0, 9), downbeats: [], measured_range: { start_sec: 0, end_sec: 9 } }, 9)).toBeNull();
  });
});

describe("ziehVerfahren and titelVergleichen", () => {
  it.each([
    [1.00009, true, "none"],
    [1.03, false, "asetrate"],
    [0.97, true, "asetrate"],
    [1.0301, true, "rubberband"],
    [1.0301, false, "asetrate"],
  ] as const)("speed %s (rubberband %s) → %s", (speed, rb, m) => {
    expect(ziehVerfahren(speed, rb)).toBe(m);
  });

  it("counts a 61 BPM title twice against a 120 BPM clip", () => {
    const [m] = titelVergleichen(120, [titel("a", 61, 120)], true);
    expect(m).toMatchObject({ tempo_multiple: 2, effective_bpm: 122, method: "asetrate", suitable: true, stretch_pct: -1.64 });
    expect(m.speed).toBeCloseTo(0.98361, 5);
  });

  it("calls 10 % still suitable and sorts by the stretch", () => {
    const r = titelVergleichen(110, [titel("weit", 100, 60), titel("nah", 108, 60), titel("zuweit", 99.9, 60), titel("halb", 221, 60)], false);
    expect(r.map((m) => [m.media_id, m.tempo_multiple, m.suitable, m.method])).toEqual([
      ["halb", 0.5, true, "asetrate"],
      ["nah", 1, true, "asetrate"],
      ["weit", 1, true, "asetrate"],
      ["zuweit", 1, false, null],
    ]);
  });
});

describe("titelPlanen", () => {
  const plan = (t: TitelTakt, L = 30, rb = true, start = 0) => {
    const clip = clip120(L);
    const [match] = titelVergleichen(clip.bpm, [t], rb);
    return titelPlanen({ clip, start, ende: start + L, track: t, match, rubberband: rb });
  };

  it("plans a 61 BPM title on a 120 BPM clip: a downbeat on the first clip beat after 0.3 s", () => {
    const p = plan(titel("a", 61, 180));
    expect(p.method).toBe("asetrate");
    expect(p.track.tempo_multiple).toBe(2);
    expect(p.track.effective_bpm).toBeCloseTo(122, 2);
    expect(p.speed).toBeCloseTo(0.98361, 4);
    expect(Number.isInteger(p.speed * 48000)).toBe(true);
    expect(p.aligned_beat_sec).toBe(0.55);
    // the first downbeat (0.2 s) lies too early for the aligned clip beat: one bar later
    expect(p.track.downbeat_sec).toBe(0.2);
    expect(p.start_sec).toBeCloseTo(0.2 - p.speed * 0.55 + p.speed * 0.5 * 4, 4);
    expect(p.start_sec).toBeGreaterThanOrEqual(0);
    expect(p.loop).toBe(false);
    expect(p.warnings).toEqual([]);
  });

  it("moves a start before the title's beginning forward by whole bars", () => {
    // the first downbeat at 0.2 s would need a start before 0
    const p = plan(titel("a", 120, 180, 0.2, 0));
    expect(p.start_sec).toBeCloseTo(0.2 - 0.55 + 4 * 0.5, 4);
    expect(p.method).toBe("none");
    expect(p.speed).toBe(1);
  });

  it("loops a title shorter than the clip and keeps the start at or after 0", () => {
    const p = plan(titel("kurz", 120, 12), 30);
    expect(p.loop).toBe(true);
    expect(p.start_sec).toBeGreaterThanOrEqual(0);
    expect(p.warnings).toContain("„kurz\" ist kürzer als der Clip — der Titel läuft von vorn weiter, an der Nahtstelle kann der Takt springen.");
  });

  it("aligns the first grid beat at or after the search start without downbeats, and warns", () => {
    const p = plan(titel("ohne", 120, 180, 0.2, null, { best_window: { start_sec: 20.1, end_sec: 40 } }));
    expect(p.track.downbeat_sec).toBe(20.2);
    expect(p.warnings).toEqual([
      "Für „ohne\" sind keine Taktanfänge vermessen — der Schlag sitzt, welcher davon die „Eins\" ist, ist geraten.",
    ]);
  });

  it.each([
    ["unsuitable stretch", titel("lahm", 100, 180), /^„lahm" müsste um 20,0 % gezogen werden — darüber klingt jedes Verfahren falsch \(Grenze 10 %\)\.$/],
    [
      "no usable grid",
      titel("leer", 120, 180, 0.2, 0, { beats: reihe(10, 0.02, 5) }),
      /^„leer" hat kein brauchbares Schlagraster — in Tarvelo neu vermessen lassen\.$/,
    ],
  ])("%s fails", (_, t, text) => {
    const clip = clip120(30);
    const match = { ...titelVergleichen(clip.bpm, [t], true)[0] };
    expect(() => titelPlanen({ clip, start: 0, ende: 30, track: t, match, rubberband: true })).toThrow(text);
  });

  it("plans a deviation above 3 % with rubberband, or asetrate when there is none", () => {
    // 116 BPM against 120: 3.4 %
    expect(plan(titel("a", 116, 180), 30, true).method).toBe("rubberband");
    const ohne = plan(titel("a", 116, 180), 30, false);
    expect(ohne.method).toBe("asetrate");
    expect(Number.isInteger(Math.round(ohne.speed * 48000 * 1e6) / 1e6)).toBe(true);
  });
});

describe("planFuerTitel and titelListe", () => {
  const clip = clip120(30);
  const liste: TitelEintrag[] = [
    { id: "p1", name: "Plattform", public_url: "https://x/p1", track: null },
    { id: "l1", name: "Lokal", public_url: "/m/l1.mp3", track: null, lokal: true },
    { id: "a", name: "a", public_url: "https://x/a", track: titel("a", 61, 180) },
    { id: "z", name: "z", public_url: "https://x/z", track: titel("z", 90, 180) },
    { id: "n", name: "n", public_url: "https://x/n", track: titel("n", 119, 180) },
  ];

  it("says why a title has no plan", () => {
    expect(planFuerTitel(clip, liste[0], liste, 0, 30, true).fehler).toBe(
      "„Plattform\" ist noch nicht vermessen — in Tarvelo Takt messen (Mediathek → Titel → Takt messen), dann Vesk neu laden.",
    );
    expect(planFuerTitel(clip, liste[1], liste, 0, 30, true).fehler).toBe(
      "„Lokal\" ist noch nicht vermessen — Vesk misst den Takt gerade (oder erkennt keinen).",
    );
    expect(planFuerTitel(clip, liste[3], liste, 0, 30, true).fehler).toMatch(/^„z" müsste um/);
    const ok = planFuerTitel(clip, liste[2], liste, 5, 5, true);
    expect(ok.fehler).toBeNull();
    expect(ok.plan!.aligned_beat_sec).toBeGreaterThanOrEqual(5.3);
  });

  it("orders the tab: droppable by stretch, then unsuitable, then unmeasured", () => {
    const zeilen = titelListe(clip, liste, true);
    expect(zeilen.map((z) => [z.id, z.ablegbar, z.grund])).toEqual([
      ["n", true, null],
      ["a", true, null],
      ["z", false, "passt nicht zum Paar — so weit klingt kein Ziehen mehr gut"],
      ["p1", false, "nicht vermessen — in Tarvelo Takt messen"],
      ["l1", false, "vom Rechner — Takt wird gemessen …"],
    ]);
    expect(zeilen[1]).toMatchObject({ bpm: 122, dauer: 180, ziehung: -1.64, taktgenau: true });
    expect(titelListe(null, liste, true)[2]).toEqual({
      id: "a", name: "a", bpm: 61, dauer: 180, ziehung: null, ablegbar: true, taktgenau: false, grund: null,
    });
  });
});

describe("schlagFangen and musikSchlaege", () => {
  it.each([
    [10.11, { t: 10, aufSchlag: true }],
    [10.13, { t: 10.13, aufSchlag: false }],
    [10.4, { t: 10.5, aufSchlag: true }],
  ])("%s snaps to %o", (t, erwartet) => {
    expect(schlagFangen(t, { beats: [9.5, 10, 10.5] })).toEqual(erwartet);
  });

  it("keeps the time without beats", () => {
    expect(schlagFangen(3, null)).toEqual({ t: 3, aufSchlag: false });
  });

  it("lays title beats on clip time, pulled with a plan and plain without", () => {
    const t = titel("a", 120, 60, 0);
    expect(musikSchlaege(t, { ab: 2, bis: 4 }, { start_sec: 1, speed: 0.5 }, 0).schlaege).toEqual([2, 3, 4]);
    expect(musikSchlaege(t, { ab: 2, bis: 3 }, null, 0)).toEqual({ schlaege: [2, 2.5, 3], liedanfang: true });
  });
});
