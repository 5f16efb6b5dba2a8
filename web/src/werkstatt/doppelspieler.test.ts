import { describe, expect, it } from "vitest";
import { flachMachen, neueKamera, type EinsStueck, type Spuren, type Uebergang } from "../model";
import { FalscheUhr } from "../testing/falscheUhr";
import { BildrateMessung, bildrateEinrasten, Doppelspieler, kantenArt, type Video } from "./doppelspieler";

class FalschesVideo implements Video {
  private t = 0;
  spulungen: number[] = [];
  paused = true;
  seeking = false;
  readyState = 4;
  playbackRate = 1;
  get currentTime() {
    return this.t;
  }
  set currentTime(v: number) {
    this.t = v;
    this.spulungen.push(v);
  }
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
}

const stueck = (id: string, von: number, bis: number, uebergang: Uebergang = "hart", tempo = 1): EinsStueck => ({
  id, von, bis, tempo, kamera: neueKamera(), uebergang,
});
const folgeAus = (...eins: EinsStueck[]) =>
  flachMachen({ eins, oben: [], oton: [], musik: { ab: null, bis: null, liedAb: 0 } } as Spuren);

function aufbau() {
  const uhr = new FalscheUhr();
  const a = new FalschesVideo();
  const b = new FalschesVideo();
  const d = new Doppelspieler([a, b], uhr.planen, uhr.zeit);
  return { uhr, a, b, d };
}

const FPS = 30;

describe("edge kinds", () => {
  it.each([
    ["the same source continued at the same tempo", [stueck("s1", 0, 2), stueck("s2", 2, 4)], "nahtlos"],
    ["a jump", [stueck("s1", 0, 2), stueck("s2", 10, 12)], "hart"],
    ["the same source at another tempo", [stueck("s1", 0, 2), stueck("s2", 2, 4, "hart", 0.5)], "hart"],
    ["a crossfade", [stueck("s1", 0, 2), stueck("s2", 10, 12, "weich")], "weich"],
  ])("%s", (_, eins, art) => {
    expect(kantenArt(folgeAus(...eins), 1)).toBe(art);
  });
});

describe("Doppelspieler", () => {
  it("plays through a seamless edge on the front video without a hand-over", () => {
    const { a, b, d } = aufbau();
    const folge = folgeAus(stueck("s1", 0, 2), stueck("s2", 2, 4));
    a.play();
    const s = d.meister(folge, 0, 1.96, FPS, true, 1000);
    expect(s).toEqual({ index: 1, uhr: 2, springen: null, ende: false });
    expect(d.vorne).toBe(a);
    expect(b.paused).toBe(true);
    d.bildVorne(a, 1010, 2, true, true, FPS);
    expect(d.protokoll).toEqual([]);
  });

  function zurKante(mitGemalt: boolean) {
    const w = aufbau();
    const { uhr, a, b, d } = w;
    const folge = folgeAus(stueck("s1", 0, 2), stueck("s2", 10, 12));
    a.play();
    // 0.5 s before the edge: parked on the second part's first frame, no lead without samples
    d.meister(folge, 0, 1.5, FPS, true, uhr.jetzt);
    expect(d.rolle).toMatchObject({ art: "vorrat", index: 1, kante: "hart", vorlauf: 0 });
    expect(b.currentTime).toBeCloseTo(10 + 0.5 / FPS, 9);
    expect(b.spulungen).toHaveLength(1);
    // close to the edge the pre-start is timed so that the video runs when the edge comes
    uhr.vor(450);
    d.meister(folge, 0, 1.93, FPS, true, uhr.jetzt);
    expect(d.rolle.art).toBe("vorrat");
    uhr.vor(30);
    expect(d.rolle.art).toBe("vorrat");
    uhr.vor(10);
    expect(d.rolle.art).toBe("vorstart");
    expect(b.paused).toBe(false);
    if (mitGemalt) d.bildAnderes(b, uhr.jetzt);
    const s = d.meister(folge, 0, 1.96, FPS, true, uhr.jetzt);
    expect(s.springen).toBeNull();
    expect(d.vorne).toBe(b);
    expect(a.paused).toBe(true);
    expect(b.spulungen).toHaveLength(1); // swapped without a seek
    return { ...w, folge };
  }

  it("swaps a parked, pre-started video in at a hard edge", () => {
    const { d } = zurKante(true);
    expect(d.rolle.art).toBe("frei");
    expect(d.sicht().oben).toBeNull();
  });

  it("keeps the old front on top at full opacity until the new front paints", () => {
    const { a, b, d, uhr } = zurKante(false);
    expect(d.rolle.art).toBe("wartet");
    expect(d.sicht()).toMatchObject({ vorne: b, oben: a, deckkraft: 1, obenIndex: 0 });
    expect(d.bildVorne(b, uhr.jetzt + 30, 2.03, true, true, FPS)).toBe(true);
    expect(d.sicht().oben).toBeNull();
    expect(d.protokoll).toHaveLength(1);
    expect(d.protokoll[0]).toMatchObject({ kante: 1, art: "hart", vorlaufBilder: 0 });
    expect(d.protokoll[0].lueckeMs).toBeCloseTo(30, 6);
  });

  it("a forced swap drops the old front from the top", () => {
    const { d } = zurKante(false);
    d.wechselErzwingen();
    expect(d.sicht().oben).toBeNull();
    expect(d.rolle.art).toBe("frei");
  });

  it("a parked video that is still seeking is not swapped in: the front seeks itself", () => {
    const { a, b, d } = aufbau();
    const folge = folgeAus(stueck("s1", 0, 2), stueck("s2", 10, 12));
    a.play();
    d.meister(folge, 0, 1.5, FPS, true, 0);
    b.seeking = true;
    const s = d.meister(folge, 0, 1.97, FPS, true, 500);
    expect(s.springen).toBe(10);
    expect(d.vorne).toBe(a);
  });

  it("a soft edge: the incoming part rises over the front, then the swapped outgoing part falls from 0.5", () => {
    const { a, b, d } = aufbau();
    const folge = folgeAus(stueck("s1", 0, 2), stueck("s2", 10, 12, "weich"));
    // sequence: part 0 is 0..2.25 s, part 1 from 9.75 s with a 0.5 s crossfade from clip 1.75 s
    d.meister(folge, 0, 1.8, FPS, false, 0);
    expect(d.sicht()).toMatchObject({ oben: b, obenIndex: 1 });
    expect(d.deckkraft).toBeCloseTo(0.1, 9);
    a.play();
    d.meister(folge, 0, 1.9, FPS, true, 100);
    expect(d.deckkraft).toBeCloseTo(0.3, 9);
    expect(b.paused).toBe(false);
    d.deckkraft = 0.5; // at the middle
    const s = d.meister(folge, 0, 1.96, FPS, true, 160);
    expect(s.springen).toBeNull();
    expect(d.vorne).toBe(b);
    expect(d.sicht()).toMatchObject({ oben: a, obenIndex: 0 });
    d.meister(folge, 1, 10.1, FPS, true, 200); // clip 2.1: 0.35 s into the crossfade
    expect(d.deckkraft).toBeCloseTo(0.3, 9);
    d.meister(folge, 1, 10.3, FPS, true, 400); // past the crossfade
    expect(d.sicht().oben).toBeNull();
  });

  it("the last part ends playback at the clip's length", () => {
    const { d, a } = aufbau();
    const folge = folgeAus(stueck("s1", 0, 2), stueck("s2", 10, 12));
    a.play();
    expect(d.meister(folge, 1, 11.96, FPS, true, 0)).toEqual({ index: 1, uhr: 4, springen: null, ende: true });
  });

  it("waits with parking while few lag samples exist; a large lag still gives at most 0.1 s of lead", () => {
    const { a, d } = aufbau();
    const folge = folgeAus(stueck("s1", 0, 5), stueck("s2", 10, 12));
    a.play();
    d.meister(folge, 0, 3, FPS, true, 0);
    expect(d.rolle.art).toBe("frei");
    d.proben = [0.2, 0.3, 0.2, 0.25];
    d.meister(folge, 0, 3.1, FPS, true, 100);
    expect(d.rolle).toMatchObject({ art: "vorrat", vorlauf: 0.1 });
  });

  it("measures the start lag from the play request to the first painted frame", () => {
    const { a, b, d } = aufbau();
    const folge = folgeAus(stueck("s1", 0, 2), stueck("s2", 10, 12, "weich"));
    a.play();
    d.meister(folge, 0, 1.8, FPS, true, 1000);
    d.bildAnderes(b, 1060);
    expect(d.anlaufSek).toBeCloseTo(0.06, 9);
    expect(d.internerStart(b)).toBe(true);
    expect(d.internerStart(b)).toBe(false);
  });
});

describe("frame-rate measurement", () => {
  it.each([
    [1 / 29.5, 29.97],
    [1 / 33, 33],
    [1 / 25, 25],
  ])("frame interval %f gives %f", (dt, fps) => {
    const m = new BildrateMessung();
    let r: number | null = null;
    for (let i = 0; i < 24; i++) r = m.bild(i * dt) ?? r;
    expect(r).toBe(fps);
    expect(bildrateEinrasten(59.5)).toBe(59.94);
  });
});
