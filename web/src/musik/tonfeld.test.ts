// The sound panel's report: picture sound, the plan of a beat-exact title (computed or fixed),
// its errors and the warning about cuts off the beat.
import { describe, expect, it } from "vitest";
import { flachMachen } from "../model/folge";
import { musikFestlegen } from "../model/musik";
import { e, sp } from "../model/testhilfen";
import type { ProjektTon } from "../model/projekt";
import type { Spuren } from "../model/typen";
import type { TitelEintrag } from "./titel";
import { type TaktStand, tonfeldRechnen } from "./tonfeld";

// the machine may be busy with other builds: time limits only against hangs

const reihe = (n: number, p: number, t0 = 0) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));
const beats = reihe(200, 0.5, 0.05);
const titel: TitelEintrag = {
  id: "t1", name: "Lied", public_url: "https://x/l.mp3",
  track: {
    media_id: "t1", name: "Lied", url: "https://x/l.mp3", bpm: 61, duration_sec: 200, beats_per_bar: 4,
    beats: reihe(190, 60 / 61, 0.3), downbeats: reihe(48, 240 / 61, 0.3), best_window: null,
  },
};
const fertig: TaktStand = { art: "fertig", messung: { beats, downbeats: [], measured_range: { start_sec: 0, end_sec: 100 } } };
const ton = (extra: Partial<ProjektTon> = {}): ProjektTon => ({ original: true, musik_id: "t1", pegel: 0.7, taktgenau: true, ...extra });
const rechnen = (spuren: Spuren, t: ProjektTon, takt: TaktStand = fertig) =>
  tonfeldRechnen({ ton: t, quelleTon: true, liste: [titel], folge: flachMachen(spuren), spuren, takt, rubberband: false });

describe("tonfeldRechnen", () => {
  const spuren = sp([e("s1", 10, 40)]);

  it("computes the plan of a beat-exact title and replaces the picture sound", () => {
    const s = rechnen(spuren, ton());
    expect(s.raster.art).toBe("fertig");
    expect(s.plan?.method).toBe("asetrate");
    expect(s.bericht).toMatchObject({ originalTon: false, titel, pegel: 0.7, ausFest: false, bereit: true, fehler: null });
    expect(s.bericht.plan).toEqual({ start_sec: s.plan!.start_sec, speed: s.plan!.speed, method: "asetrate", stretch_pct: s.plan!.stretch_pct });
  });

  it("reports a fixed placement from the track, without recomputing", () => {
    const fest = musikFestlegen(spuren, 0, { titel: "t1", speed: 0.98, method: "asetrate", liedBeiEinsatz: 3.5 });
    const s = rechnen(fest, ton(), { art: "misst", text: "…" });
    expect(s.plan).toBeNull();
    expect(s.bericht).toMatchObject({ ausFest: true, bereit: true, fehler: null, plan: { start_sec: 3.5, speed: 0.98, method: "asetrate", stretch_pct: -2 } });
  });

  it.each([
    ["still measuring", { art: "misst", text: "Takt der Quelle wird gemessen …" } as TaktStand, null],
    ["measurement failed", { art: "fehler", text: "Takt der Quelle nicht gemessen: x" } as TaktStand, "Takt der Quelle nicht gemessen: x"],
    [
      "too few beats",
      { art: "fertig", messung: { beats: reihe(5, 0.5, 10), downbeats: [], measured_range: { start_sec: 0, end_sec: 9 } } } as TaktStand,
      /^In diesem Bereich sind nur 5 Schläge/,
    ],
  ])("is not ready while %s", (_, takt, fehler) => {
    const s = rechnen(spuren, ton(), takt);
    expect(s.bericht.bereit).toBe(false);
    expect(s.bericht.plan).toBeNull();
    if (fehler instanceof RegExp) expect(s.bericht.fehler).toMatch(fehler);
    else expect(s.bericht.fehler).toBe(fehler);
  });

  it("keeps the picture sound for a free title and counts cuts off the beat", () => {
    const frei = rechnen(spuren, ton({ taktgenau: false }));
    expect(frei.bericht).toMatchObject({ originalTon: true, plan: null, bereit: true, fehler: null });
    // two cuts a quarter beat off the source beats
    const versetzt = sp([e("s1", 10, 14), e("s2", 20.125, 24), e("s3", 30.125, 36)]);
    expect(rechnen(versetzt, ton()).kantenWarnung).toBe(
      "2 Kanten liegen nicht auf dem Schlag — die Musik versetzt sich dort gegen das Paar. Kanten auf einen Schlag ziehen.",
    );
    expect(rechnen(sp([e("s1", 10, 14), e("s2", 20, 24)]), ton()).kantenWarnung).toBeNull();
  });
});
