// Keeping the sound in step (with a fake clock), the sound source choice and the button texts.
import { describe, expect, it } from "vitest";
import { Gleichlauf, gueltigeZeit } from "./gleichlauf";
import { type KnopfEingabe, tonKnopf, tonQuelleWaehlen } from "./knopf";

describe("Gleichlauf", () => {
  it("restarts on a drift above 0.08 s only, at most twice per second", () => {
    let jetzt = 0;
    const g = new Gleichlauf(() => jetzt);
    expect(g.zustand(true, 5, { laeuft: false, stelle: null })).toEqual({ art: "spielen", ab: 5 });
    const laufend = (drift: number) => ({ laeuft: true, stelle: 5 + drift });
    // 0.07 s off for a whole second of frames: never restarted
    for (jetzt = 0; jetzt <= 1000; jetzt += 16) expect(g.bild(5, laufend(0.07))).toBeNull();
    expect(g.neustarts).toBe(0);
    // 0.09 s off for a second of frames: restarted on the first frame 500 ms after the last check, twice
    const schritte = [];
    for (let t = 1016; t <= 2016; t += 16) {
      jetzt = t;
      const s = g.bild(5, laufend(0.09));
      if (s) schritte.push([t, s]);
    }
    expect(schritte.length).toBe(2);
    expect(schritte[0][1]).toEqual({ art: "spielen", ab: 5 });
    expect(g.neustarts).toBe(2);
    g.zuruecksetzen();
    expect(g.neustarts).toBe(0);
  });

  it("stops without a clip time or when not playing, and starts a stopped player at once", () => {
    const g = new Gleichlauf(() => 0);
    expect(g.zustand(false, 3, { laeuft: true, stelle: 3 })).toEqual({ art: "anhalten" });
    expect(g.zustand(true, 3, { laeuft: true, stelle: 3.05 })).toBeNull();
    expect(g.bild(null, { laeuft: true, stelle: 3 })).toEqual({ art: "anhalten" });
    expect(g.bild(3, { laeuft: false, stelle: null })).toEqual({ art: "spielen", ab: 3 });
  });

  it("ignores clip times in the last 0.05 s of the buffer", () => {
    expect([gueltigeZeit(9.94, 10), gueltigeZeit(9.96, 10), gueltigeZeit(null, 10)]).toEqual([9.94, null, null]);
  });
});

describe("tonQuelleWaehlen", () => {
  it.each([
    [{ an: false, titelGemischt: true, bildTon: true, clipModus: true, otonDa: true }, "stumm"],
    [{ an: true, titelGemischt: true, bildTon: false, clipModus: false, otonDa: false }, "probe"],
    [{ an: true, titelGemischt: false, bildTon: false, clipModus: true, otonDa: true }, "probe"],
    [{ an: true, titelGemischt: false, bildTon: true, clipModus: true, otonDa: false }, "probe"],
    [{ an: true, titelGemischt: false, bildTon: true, clipModus: false, otonDa: true }, "video"],
    [{ an: true, titelGemischt: false, bildTon: false, clipModus: false, otonDa: false }, "stumm"],
  ] as const)("%o → %s", (e, q) => {
    expect(tonQuelleWaehlen(e)).toBe(q);
  });
});

describe("tonKnopf", () => {
  const basis: KnopfEingabe = {
    an: true, titel: null, bereit: true, plan: null, mix: { fehler: null, bereitet: false, vorigeSpielt: false, fertig: true },
    otonDa: false, bildTon: true, ausMix: true, quelleTon: true, gespielt: null, neustarts: 0,
  };
  const titel = (laden: NonNullable<KnopfEingabe["titel"]>["laden"]) => ({ name: "Lied", laden });

  it.each([
    ["off", { an: false }, "Ton: stumm (M)", null],
    ["title loading", { titel: titel({ art: "laedt" }) }, "Ton: „Lied\" wird geladen …", "rechnet"],
    ["title failed", { titel: titel({ art: "fehler", text: "HTTP 404" }) }, "Ton: „Lied\" nicht geladen (HTTP 404) — M versucht es erneut", "fehler"],
    ["beat-exact not ready", { titel: titel({ art: "bereit" }), bereit: false }, "Ton: stumm — „Lied\" · Taktgenau noch nicht bereit (siehe Ton)", "warnung"],
    ["mix failed", { mix: { ...basis.mix, fehler: "Musik: lädt nicht" } }, "Ton nicht vorbereitet (Musik: lädt nicht) — M versucht es erneut", "fehler"],
    ["mix failed without text", { mix: { ...basis.mix, fehler: "" } }, "Ton nicht vorbereitet — M versucht es erneut", "fehler"],
    ["mix prepared, older plays", { mix: { ...basis.mix, bereitet: true, vorigeSpielt: true } }, "Ton wird vorbereitet … · bis dahin der vorige", "rechnet"],
    ["original from a missing mix", { mix: { ...basis.mix, fertig: false } }, "Ton: stumm — noch nicht vorbereitet", "warnung"],
    ["original with O-Ton", { otonDa: true }, "Ton: Original + O-Ton", null],
    ["O-Ton only", { otonDa: true, bildTon: false }, "Ton: O-Ton", null],
    ["nothing to hear", { bildTon: false }, "Ton: stumm — Original-Ton aus, keine Musik", null],
    ["source without sound", { bildTon: false, quelleTon: false }, "Ton: stumm — Quelle ohne Ton", null],
    ["free title over the original", { titel: titel({ art: "bereit" }) }, "Ton: Original + „Lied\"", null],
    [
      "title in step",
      { titel: titel({ art: "bereit" }), bildTon: false, otonDa: true, plan: { start_sec: 62.46, stretch_pct: -1.64 } },
      "Ton: „Lied\" · im Takt + O-Ton · ab 1:02,5 · 1,6 % langsamer",
      null,
    ],
  ] as const)("%s", (_, extra, text, zustand) => {
    const k = tonKnopf({ ...basis, ...(extra as Partial<KnopfEingabe>) });
    expect([k.text, k.zustand]).toEqual([text, zustand]);
  });

  it("explains the played mix and the retry in the tooltip", () => {
    expect(tonKnopf({ ...basis, gespielt: { dauer: 12.34, ms: 0.2 }, neustarts: 3 }).tipp).toBe(
      "Ton beim Abspielen ausschalten (M) · Ton 12,3 s Clip, im Speicher gemischt in 1 ms · Gleichlauf: 3× neu gestartet seit M",
    );
    expect(tonKnopf({ ...basis, mix: { ...basis.mix, fehler: "x" } }).tipp).toBe(
      "Ton nicht vorbereitet (x) — M versucht es erneut — Klick oder M: noch einmal versuchen",
    );
    expect(tonKnopf({ ...basis, an: false }).tipp).toBe("Ton beim Abspielen einschalten (M)");
  });
});
