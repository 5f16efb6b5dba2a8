// Dropping, locking and removing the music on the tracks and sound settings.
import { describe, expect, it } from "vitest";
import { flachMachen } from "../model/folge";
import { e, sp } from "../model/testhilfen";
import { liedZeitBei } from "../model/musik";
import type { ProjektTon } from "../model/projekt";
import type { TitelEintrag } from "./titel";
import { musikEntfernen, planFestmachen, titelAblegen } from "./ablegen";
import { tonfeldRechnen } from "./tonfeld";

// the machine may be busy with other builds: time limits only against hangs

const reihe = (n: number, p: number, t0 = 0) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));
const lied: TitelEintrag = {
  id: "t1", name: "Lied", public_url: "https://x/l.mp3",
  track: {
    media_id: "t1", name: "Lied", url: "https://x/l.mp3", bpm: 61, duration_sec: 200, beats_per_bar: 4,
    beats: reihe(190, 60 / 61, 0.3), downbeats: reihe(48, 240 / 61, 0.3), best_window: null,
  },
};
const langsam: TitelEintrag = { ...lied, id: "t2", name: "Zäh", track: { ...lied.track!, media_id: "t2", name: "Zäh", bpm: 90 } };
const ton: ProjektTon = { original: true, musik_id: null, pegel: 0.3, taktgenau: false };
const spuren = sp([e("s1", 10, 40)]);
const folge = flachMachen(spuren);
const beats = reihe(200, 0.5, 0.05);

describe("titelAblegen", () => {
  it("locks a title on a clip with a beat grid so that its planned start plays at the drop point", () => {
    const r = titelAblegen({ spuren, folge, ton, titel: lied, liste: [lied], t: 4, beats, rubberband: false });
    if ("fehler" in r) throw new Error(r.fehler);
    expect(r.ton).toEqual({ original: false, musik_id: "t1", pegel: 0.7, taktgenau: true });
    const f = r.spuren.musik.fest!;
    expect(f).toMatchObject({ titel: "t1", method: "asetrate" });
    expect(Number.isInteger(Math.round(f.speed * 48000 * 1e6) / 1e6)).toBe(true);
    // the music starts at the drop point with the plan's title time
    expect(liedZeitBei(r.spuren, 4)).toBeCloseTo(f.liedAmHaken, 9);
  });

  it("reports the fitting's error and changes nothing", () => {
    expect(titelAblegen({ spuren, folge, ton, titel: langsam, liste: [langsam], t: 4, beats, rubberband: false })).toEqual({
      fehler: "„Zäh\" müsste um 33,3 % gezogen werden — darüber klingt jedes Verfahren falsch (Grenze 10 %).",
    });
  });

  it("lays a title freely without beats, clamping the drop point", () => {
    const r = titelAblegen({ spuren, folge, ton, titel: lied, liste: [lied], t: 99, beats: null, rubberband: false });
    if ("fehler" in r) throw new Error(r.fehler);
    expect(r.spuren.musik).toEqual({ ab: { anker: "s1", quell: 39 }, bis: null, liedAb: 0 });
    expect(r.ton.taktgenau).toBe(false);
  });
});

describe("planFestmachen and musikEntfernen", () => {
  it("locks an arriving plan once and leaves locked music alone", () => {
    const t: ProjektTon = { original: false, musik_id: "t1", pegel: 0.7, taktgenau: true };
    const stand = tonfeldRechnen({ ton: t, quelleTon: true, liste: [lied], folge, spuren, takt: { art: "fertig", messung: { beats, downbeats: [], measured_range: { start_sec: 0, end_sec: 99 } } }, rubberband: false });
    const b = stand.bericht!.plan!;
    const plan = { titel: "t1", speed: b.speed, method: b.method, liedBeiEinsatz: b.start_sec };
    const fest = planFestmachen(spuren, t, plan);
    expect(fest.musik.fest).toMatchObject({ titel: "t1", liedAmHaken: stand.plan!.start_sec, haken: { anker: "s1", quell: 10 } });
    expect(planFestmachen(fest, t, plan)).toBe(fest);
    expect(planFestmachen(spuren, { ...t, taktgenau: false }, plan)).toBe(spuren);
    expect(planFestmachen(spuren, t, { ...plan, ausFest: true })).toBe(spuren);
    expect(planFestmachen(spuren, t, { ...plan, titel: "t2" })).toBe(spuren);
  });

  it("resets the track and the sound settings by the source's sound", () => {
    const r = titelAblegen({ spuren, folge, ton, titel: lied, liste: [lied], t: 4, beats, rubberband: false });
    if ("fehler" in r) throw new Error(r.fehler);
    expect(musikEntfernen(r.spuren, r.ton, true)).toEqual({ spuren: { ...spuren, musik: spuren.musik }, ton });
    expect(musikEntfernen(r.spuren, r.ton, false).ton).toEqual({ original: false, musik_id: null, pegel: 0.7, taktgenau: false });
  });
});
