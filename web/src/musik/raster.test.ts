// Beat grids: fitting, searching, refining and the clip grid with its windows and warnings.
import { describe, expect, it } from "vitest";
import { flachMachen } from "../model/folge";
import { e, sp, zufall } from "../model/testhilfen";
import { besserAls, clipRaster, fensterAnfaenge, rasterAnpassen, rasterSuchen, rasterVerfeinern, TAKT_SCHWANZ } from "./raster";

// the machine may be busy with other builds: time limits only against hangs

/** n beats from t0 at period p, with a seeded jitter of ±j seconds. */
function schlaege(n: number, p: number, t0 = 0, j = 0, saat = 1): number[] {
  const z = zufall(saat);
  return Array.from({ length: n }, (_, i) => t0 + i * p + (j ? (z() * 2 - 1) * j : 0));
}

const folge = (von: number, bis: number) => flachMachen(sp([e("s1", von, bis)]));

describe("rasterAnpassen", () => {
  it("needs eight kept beats: eight fit, seven do not", () => {
    const acht = rasterAnpassen(schlaege(8, 0.5, 3), 0.5);
    expect(acht).toMatchObject({ bpm: 120, period_sec: 0.5, anchor_sec: 3, residual_ms: 0, used_beats: 8, coverage: 1, start_sec: 3, end_sec: 6.5 });
    expect(rasterAnpassen(schlaege(7, 0.5, 3), 0.5)).toBeNull();
  });

  it("keeps the first time per grid index and counts gaps against the coverage", () => {
    // doubled detections and two missing beats
    const t = [0, 0.02, 0.5, 1, 1.03, 1.5, 2.5, 3, 3.5, 4.5, 5];
    const r = rasterAnpassen(t, 0.5)!;
    expect(r.used_beats).toBe(9);
    expect(r.coverage).toBeCloseTo(9 / 11, 3);
    expect(r.period_sec).toBeCloseTo(0.5, 3);
  });

  it.each([
    ["period zero", schlaege(10, 0.5), 0],
    ["negative period", schlaege(10, 0.5), -0.5],
    ["too fast (above 200 BPM)", schlaege(20, 0.25), 0.25],
    ["too slow (below 40 BPM)", schlaege(20, 2), 2],
  ])("%s gives no grid", (_, t, p) => {
    expect(rasterAnpassen(t, p)).toBeNull();
  });

  it("refits at the measured slope, so a slightly wrong start period still finds the true one", () => {
    const r = rasterAnpassen(schlaege(40, 0.4878), 0.49)!;
    expect(r.period_sec).toBeCloseTo(0.4878, 6);
    expect(r.bpm).toBeCloseTo(60 / 0.4878, 3);
  });
});

describe("rasterSuchen", () => {
  it("finds the beat of jittered times given out of order", () => {
    const t = schlaege(60, 0.5, 1.2, 0.004, 7).reverse();
    const r = rasterSuchen(t)!;
    expect(r.bpm).toBeCloseTo(120, 0);
    expect(r.residual_ms).toBeGreaterThan(0);
    expect(r.residual_ms).toBeLessThan(4);
  });

  it("needs eight times and seven intervals above 50 ms", () => {
    expect(rasterSuchen(schlaege(7, 0.5))).toBeNull();
    // eight times, but four of them are doubles 10 ms after a beat
    expect(rasterSuchen([0, 0.01, 0.5, 0.51, 1, 1.01, 1.5, 1.51])).toBeNull();
  });

  it.each([
    ["residual smaller by more than 0.5 ms wins", { residual_ms: 10.0, used_beats: 20 }, { residual_ms: 10.6, used_beats: 30 }, true],
    ["10.2 against 10.6 ms: more beats win", { residual_ms: 10.6, used_beats: 31 }, { residual_ms: 10.2, used_beats: 30 }, true],
    ["10.2 against 10.6 ms: fewer beats lose", { residual_ms: 10.2, used_beats: 29 }, { residual_ms: 10.6, used_beats: 30 }, false],
    ["exactly 0.5 ms apart counts as equal", { residual_ms: 10.5, used_beats: 31 }, { residual_ms: 10.0, used_beats: 30 }, true],
    ["equal beats do not replace", { residual_ms: 10.2, used_beats: 30 }, { residual_ms: 10.6, used_beats: 30 }, false],
  ])("%s", (_, neu, alt, erwartet) => {
    expect(besserAls(neu, alt)).toBe(erwartet);
  });
});

describe("rasterVerfeinern", () => {
  it("takes the double period when the times sit on every other grid line", () => {
    // beats at 1 s, but the grid came out at 0.5 s with half the lines empty
    const t = schlaege(30, 1);
    const halb = rasterAnpassen(t, 0.5)!;
    expect(halb.coverage).toBe(0.508);
    const r = rasterVerfeinern(t, halb);
    expect(r.period_sec).toBeCloseTo(1, 6);
    expect(r.coverage).toBe(1);
  });

  it("keeps a full grid", () => {
    const t = schlaege(30, 0.5);
    const r = rasterAnpassen(t, 0.5)!;
    expect(rasterVerfeinern(t, r)).toBe(r);
  });
});

describe("clipRaster", () => {
  it("fails on an empty sequence and on too few beats with the tail text", () => {
    expect(() => clipRaster(schlaege(50, 0.5), [])).toThrow("Die Clip-Folge ist leer — es gibt nichts zu vertonen.");
    // 9 beats in the clip [10, 20] and its 3 s margins; the rest lies outside
    const t = [...schlaege(9, 1, 8), 40, 41, 42];
    expect(() => clipRaster(t, folge(10, 20))).toThrow(
      "In diesem Bereich sind nur 9 Schläge zu hören — zu wenig für eine Taktmessung. Taktgenaue Vertonung braucht durchgehende Musik." + TAKT_SCHWANZ,
    );
  });

  it("fails without a steady pulse", () => {
    // pairs of hits 60 ms apart, 3 s between the pairs: no period in 0.3..1.5 s to try
    const t = Array.from({ length: 40 }, (_, i) => Math.floor(i / 2) * 3 + (i % 2) * 0.06);
    expect(() => clipRaster(t, folge(0, 57))).toThrow(/^Im Bereich läuft kein gleichmäßiger Puls .* Schalter aus und erzeugen\.$/);
  });

  it("measures a steady 120 BPM clip on clip time", () => {
    const { grid, warnings } = clipRaster(schlaege(100, 0.5, 0.1), folge(10, 26.5));
    expect(warnings).toEqual([]);
    expect(grid.bpm).toBe(120);
    expect(grid.period_sec).toBe(0.5);
    // beat at source 10.1 is clip 0.1
    expect(grid.anchor_sec).toBeCloseTo(0.1 - 6 * 0.5, 6);
    expect(grid.stable).toBe(true);
    expect(grid.measured_range).toEqual({ start_sec: -3, end_sec: 19.5 });
    expect(grid.n_beats).toBe(33);
  });

  it("uses windows only when the measured range is longer than 22.5 s", () => {
    expect(fensterAnfaenge(16.5)).toEqual([]);
    expect(fensterAnfaenge(20)).toEqual([-3, -0.5, 2]);
  });

  it("lets the cleanest window decide when the clip's tempo drifts, and warns", () => {
    // 22.5 s at 0.5 s, then 23 s at 0.51 s (2 % slower)
    const { grid, warnings } = clipRaster([...schlaege(46, 0.5, 0), ...schlaege(45, 0.51, 23)], folge(3, 45));
    expect(grid).toMatchObject({ bpm: 120, period_sec: 0.5, anchor_sec: -3, window_residual_ms: 0, window: { start_sec: -3, end_sec: 17 } });
    expect(grid.used_beats).toBe(41);
    expect(grid.residual_ms).toBeGreaterThan(25);
    expect(grid.stable).toBe(false);
    expect(warnings).toEqual([
      `Der Takt sitzt im Bereich nicht durchgehend (Streuung ${String(grid.residual_ms).replace(".", ",")} ms gegen 0,0 ms in der saubersten Stelle) — der Titel richtet sich nach dieser sauberen Stelle, an den Rändern kann er auseinanderlaufen. Clip anhören.`,
    ]);
  });

  it("warns when beats are sparse", () => {
    // beats every 1.5 s: 13 of them within the 20 s clip
    const duenn = clipRaster(schlaege(16, 1.5, -2), folge(0, 20));
    expect(duenn.warnings).toEqual([
      "Im Bereich sind nur 13 Schläge auf 20 s — hier läuft vermutlich keine durchgehende Musik. Ein Titel richtet sich dann an etwas aus, das gar nicht da ist.",
    ]);
  });
});
