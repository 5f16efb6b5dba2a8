import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import type { Eintrag } from "../mediathek/lokal";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { FalscheUhr, ruhe } from "../testing/falscheUhr";
import { LadendesVideo, type Frueh } from "../testing/ladendesVideo";
import { clipBildMitte, Spielfuehrung, versatzAus } from "./spielfuehrung";
import { Steuerung } from "./steuerung";
import { Speicher } from "./steuerung/testbett";

const M = "11111111-2222-3333-4444-555555555555";
const eintrag: Eintrag = {
  media_id: M, name: "probe.mp4", public_url: "/daten/probe.mp4", source: "lokal", kind: "marketing", state: "ready",
  thumbnail_url: null, duration_seconds: 60, width: null, height: null, selectable: true,
};

let uhr: FalscheUhr;
let fuehrung: Spielfuehrung | null;

beforeEach(() => {
  uhr = new FalscheUhr();
  fuehrung = null;
  brueckeSetzen(
    new FalscheBruecke()
      .antwort("quelle_laden", { media_id: M, pfad: "/daten/probe.mp4", groesse: 1000 })
      .antwort("quelle_info", { fps: 25, breite: 1920, hoehe: 1080, dauer: 60, ton: true })
      .antwort("takt_quelle", { beats: [], downbeats: [] })
      .antwort("spur_quelle_starten", () => {
        throw "nicht da";
      }),
  );
});

afterEach(() => {
  fuehrung?.beenden();
  brueckeSetzen(undefined);
});

// An editor on a source without marks (source view) and, unless `ohneSpieler`, its player on two
// elements that have not loaded anything yet.
async function editor(frueh: Frueh, ohneSpieler = false) {
  const s = new Steuerung({
    mandant: null, eintrag, marksAnfang: [], speicher: new Speicher([]),
    uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, jetzt: () => new Date(0),
  });
  await s.starten();
  await ruhe();
  const a = new LadendesVideo(frueh);
  const b = new LadendesVideo(frueh);
  const spielerAn = () => {
    fuehrung = new Spielfuehrung(s, [a, b], { planen: uhr.planen, zeit: uhr.zeit });
    s.spielerSetzen(fuehrung);
  };
  if (!ohneSpieler) spielerAn();
  return { s, a, spielerAn };
}

// The time field: pause, then seek in the source.
const zeitTippen = (s: Steuerung, t: number) => {
  s.pause();
  s.quelleSuchen(t);
};

// Loading as the engine does it: metadata, the first frame painted (the one at 0, before any seek
// ended), the seek running to its end, enough data to play. Answers the playhead after each step.
function fertigLaden(s: Steuerung, a: LadendesVideo, zurueckAuf: number | null = null): number[] {
  const koepfe: number[] = [];
  const schritt = (f: () => void) => {
    f();
    koepfe.push(s.zustand.kopf);
  };
  schritt(() => a.laden(1));
  schritt(() => a.malen());
  schritt(() => a.spulenFertig());
  schritt(() => a.laden(2));
  if (zurueckAuf !== null) {
    schritt(() => a.zurueck(zurueckAuf));
    schritt(() => a.malen());
    schritt(() => a.spulenFertig());
  }
  schritt(() => a.laden(4));
  schritt(() => a.malen());
  return koepfe;
}

describe("a time asked for while the source is still loading", () => {
  it.each<[string, Frueh, number[], number, number | null]>([
    ["an engine that drops early seeks", "vergisst", [30], 30, null],
    ["an engine that keeps the early time as its start", "merkt", [30], 30, null],
    ["a later load event that sets the element back to 0", "merkt", [30], 30, 0],
    ["the last of two requests", "vergisst", [30, 12.5], 12.5, null],
    ["a last request back to the start", "merkt", [30, 0], 0, null],
  ])("%s: the playhead stays there while loading and the player ends there", async (_, frueh, zeiten, ziel, zurueck) => {
    const { s, a } = await editor(frueh);
    for (const t of zeiten) zeitTippen(s, t);
    expect(s.zustand.kopf).toBe(ziel);
    const koepfe = fertigLaden(s, a, zurueck);
    expect(koepfe.every((k) => k === ziel), `Abspielkopf beim Laden: ${koepfe.join(", ")}`).toBe(true);
    expect(a.currentTime).toBe(ziel);
    expect(a.seeking).toBe(false);
  });

  it("typed before the player exists, it is applied when the player comes", async () => {
    const { s, a, spielerAn } = await editor("vergisst", true);
    zeitTippen(s, 42);
    expect(s.zustand.kopf).toBe(42);
    spielerAn();
    expect(fertigLaden(s, a)).not.toContain(0);
    expect(a.currentTime).toBe(42);
    expect(s.zustand.kopf).toBe(42);
  });

  it("once arrived, painted frames move the playhead again and a seek on the ready element is direct", async () => {
    const { s, a } = await editor("vergisst");
    zeitTippen(s, 30);
    fertigLaden(s, a);
    a.zurueck(31);
    a.malen();
    expect(s.zustand.kopf).toBe(31);
    const vorher = a.spulungen.length;
    zeitTippen(s, 5);
    expect(a.spulungen.slice(vorher)).toEqual([5]);
    a.spulenFertig();
    a.malen();
    expect(s.zustand.kopf).toBe(5);
  });

  it("an element that keeps losing the time is given it a bounded number of times", async () => {
    const { s, a } = await editor("vergisst");
    zeitTippen(s, 30);
    a.laden(1);
    a.spulenFertig();
    a.laden(2);
    for (let i = 0; i < 10; i++) {
      a.zurueck(0);
      a.malen();
      a.spulenFertig();
    }
    expect(a.spulungen.filter((t) => t === 30).length).toBeLessThanOrEqual(5);
    // given up: the frames it paints move the playhead again
    a.malen();
    expect(s.zustand.kopf).toBe(0);
  });
});

describe("a frame painted while a seek runs", () => {
  it("does not take the playhead back to the time before the seek; the seek's end sets it", async () => {
    const { s, a } = await editor("vergisst");
    fertigLaden(s, a);
    zeitTippen(s, 10);
    // the frame of the old time, painted late
    a.malen();
    expect(s.zustand.kopf).toBe(10);
    a.spulenFertig();
    expect(s.zustand.kopf).toBe(10);
    a.zurueck(10.04);
    a.malen();
    expect(s.zustand.kopf).toBe(10.04);
  });
});

describe("frame times of an engine that reports them late", () => {
  // WebKitGTK reports a painted frame's media time later than the frame by the file's
  // presentation delay (two frames with B-frames); its current time and the picture are right.
  const VERSATZ = 2 / 25;

  it("a paused seek keeps the time asked for, and playing frames lose the delay learned there", async () => {
    const { s, a } = await editor("vergisst");
    a.meldeVersatz = VERSATZ;
    fertigLaden(s, a);
    zeitTippen(s, 10.02);
    a.spulenFertig();
    a.malen();
    expect(s.zustand.kopf).toBe(10.02);
    void a.play();
    a.zurueck(11);
    a.malen();
    expect(s.zustand.kopf).toBeCloseTo(11, 9);
    // paused, the engine's current time lags the frame it paints last: the frame counts
    a.angehaltenBei(11.01, 11.08);
    a.malen();
    expect(s.zustand.kopf).toBeCloseTo(11.08, 9);
    // a step back from the paused frame goes back
    s.bildSchritt(-1);
    a.spulenFertig();
    a.malen();
    expect(s.zustand.kopf).toBeCloseTo(11.06, 9);
  });

  it.each([
    ["two frames late: the delay", 2 / 30, 2 / 30],
    ["the frame's start reported (half a frame early): none", -0.5 / 30, 0],
    ["exactly the time: none", 0, 0],
    ["a frame from before the seek: the delay so far stays", 3, 0.04],
  ])("delay from one paused frame: %s", (_, differenz, erwartet) => {
    expect(versatzAus(differenz, 30, 0.04)).toBeCloseTo(erwartet, 9);
  });
});

describe("played and paused", () => {
  // On a busy machine the element's picture runs ahead of the last frame it reported, and after the
  // pause no further report may come: the player seeks to the clock's frame, so that the time field,
  // the picture and the preview show that frame, and the next step counts from it.
  it.each([["clip", 11.02, 11.06], ["quelle", 11.02, 11.06]] as const)(
    "in the %s view the picture is seeked to the frame the time field names",
    async (ansicht, frame, danach) => {
      const { s, a } = await editor("vergisst");
      fertigLaden(s, a);
      if (ansicht === "clip") {
        await s.ganzesVideo();
        await ruhe();
        expect(s.zustand.projekt?.folge.length).toBe(1);
      }
      s.ansichtSetzen(ansicht);
      a.spulenFertig();
      s.abspielenPause();
      a.zurueck(11.01);
      a.malen();
      // the picture moves on without a report
      a.zurueck(11.3);
      const zeit = () => (ansicht === "clip" ? s.zustand.uhr : s.zustand.kopf);
      expect(zeit()).toBeCloseTo(11.01, 9);
      const vorher = a.spulungen.length;
      s.abspielenPause();
      expect(a.paused).toBe(true);
      expect(a.spulungen.slice(vorher).map((t) => Math.round(t * 1e6) / 1e6)).toEqual([frame]);
      // a late report of the frame from before the seek does not move the playhead
      a.malen();
      a.spulenFertig();
      a.malen();
      expect(zeit()).toBeCloseTo(frame, 9);
      expect(s.zustand.kopf).toBeCloseTo(frame, 9);
      s.bildSchritt(1);
      a.spulenFertig();
      a.malen();
      expect(zeit()).toBeCloseTo(danach, 9);
    },
  );
});

describe("a pause whose element reports it late", () => {
  // WebKit's element fires "pause" once its pipeline has stopped; under load that took seconds, and
  // the play button went on saying "Pause" meanwhile.
  it("shows the pause at once and stays paused when the event comes", async () => {
    const { s, a } = await editor("vergisst");
    fertigLaden(s, a);
    s.abspielenPause();
    expect(s.zustand.spielt).toBe(true);
    // the element's events held back until after the check
    const element = a as unknown as { feuern: (name: string) => void };
    const feuern = element.feuern.bind(a);
    const spaeter: string[] = [];
    element.feuern = (name) => void spaeter.push(name);
    s.abspielenPause();
    expect(a.paused).toBe(true);
    expect(s.zustand.spielt).toBe(false);
    element.feuern = feuern;
    for (const name of spaeter) feuern(name);
    expect(spaeter).toContain("pause");
    expect(s.zustand.spielt).toBe(false);
  });
});

describe("the playhead while playing", () => {
  // Every painted frame moves the playhead; a render of the whole screen on each held a slow
  // machine's only thread. The snapshot and the playhead's own subscribers follow every frame, the
  // whole screen at most every 100 ms, and at once on anything else (the pause).
  it("reaches the playhead's subscribers every frame and the whole screen at most every 100 ms", async () => {
    const { s, a } = await editor("vergisst");
    fertigLaden(s, a);
    let schirm = 0;
    let kopf = 0;
    s.abonnieren(() => schirm++);
    s.kopfAbonnieren(() => kopf++);
    s.abspielenPause();
    expect(s.zustand.spielt).toBe(true);
    [schirm, kopf] = [0, 0];
    for (let i = 1; i <= 9; i++) {
      a.zurueck(10 + i / 25);
      a.malen();
      uhr.vor(40);
    }
    expect(s.zustand.kopf).toBeCloseTo(10 + 9 / 25, 9);
    expect(kopf).toBeGreaterThanOrEqual(9);
    expect(schirm).toBeGreaterThanOrEqual(3);
    expect(schirm).toBeLessThanOrEqual(4);
    s.abspielenPause();
    expect(s.zustand.spielt).toBe(false);
    const nachPause = schirm;
    uhr.vor(500);
    expect(schirm).toBe(nachPause);
  });
});

describe("a clip time snapped to a frame", () => {
  it.each([
    ["the start: the first frame's middle", 0, 10, 1 / 60],
    ["within a frame: its middle", 0.05, 10, 0.05],
    ["on a frame's edge: the frame that starts there", 2 / 30, 10, 2.5 / 30],
    ["the end: the last frame's middle", 10, 10, 299.5 / 30],
    ["an end inside a frame: that frame, not beyond the end", 10, 9.99, 299.5 / 30],
  ])("%s", (_, t, ende, erwartet) => {
    expect(clipBildMitte(t, ende, 30)).toBeCloseTo(erwartet, 9);
  });
});
