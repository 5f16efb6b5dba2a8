// Stored documents: strict reading of the project and the source effects, writing them back,
// reconciling the two, and the summary line of a render.
import { describe, expect, it } from "vitest";
import type { Aufruf } from "./auftrag";
import * as m from "./index";
import { e, eigen, o, sp } from "./testhilfen";

const JETZT = new Date("2026-03-04T05:06:07.089Z");
const basis = (extra: Record<string, unknown> = {}) => ({
  version: 1,
  media_id: "m1",
  mark_id: "k1",
  plenvik: { stuecke: [{ von: 0, bis: 10 }] },
  ...extra,
});

describe("projektLesen", () => {
  it.each([
    ["kein Objekt", [basis()]],
    ["Version 2", basis({ version: 2 })],
    ["media_id keine Zeichenkette", basis({ media_id: 5 })],
    ["plenvik ohne Liste", basis({ plenvik: {} })],
    ["ein Stück mit Text als Ende", basis({ plenvik: { stuecke: [{ von: 0, bis: 10 }, { von: 12, bis: "20" }] } })],
    ["ein Stützpunkt ohne x", basis({ zoom: { stuetzpunkte: [{ t: 0, faktor: 1, y: 0 }] } })],
    ["keine Stücke und keine Spuren", basis({ plenvik: { stuecke: [] } })],
  ])("%s → null", (_, v) => {
    expect(m.projektLesen(v)).toBeNull();
  });

  it("ohne spuren wird aus den Stücken ohne aus Spur 1", () => {
    const p = m.projektLesen(basis({ plenvik: { stuecke: [{ von: 12, bis: 20, aus: true }, { von: 0, bis: 10 }] } }))!;
    expect(p.spuren.eins.map((s) => [s.id, s.von, s.bis])).toEqual([["s1", 0, 10]]);
    expect(p.plenvik.stuecke).toEqual([{ von: 0, bis: 10, aus: false }, { von: 12, bis: 20, aus: true }]);
    expect(p.folge).toHaveLength(1);
    expect(p.blende).toEqual({ an: false, staerke: 18 });
    expect(p.ton).toEqual({ original: false, musik_id: null, pegel: 0.3, taktgenau: false });
    expect(p.geaendert_am).toBe("");
    expect(p).not.toHaveProperty("effekte_quelle");
  });

  it("alle Stücke ausgelassen gibt ein Stück vom ersten Anfang zum größten Ende", () => {
    const p = m.projektLesen(basis({ plenvik: { stuecke: [{ von: 5, bis: 9, aus: true }, { von: 2, bis: 4, aus: true }] } }))!;
    expect(p.spuren.eins.map((s) => [s.id, s.von, s.bis])).toEqual([["s1", 2, 9]]);
  });

  it("alte Form: Zoom wird zur eigenen Kamera der Stücke", () => {
    const p = m.projektLesen(
      basis({
        plenvik: { stuecke: [{ von: 0, bis: 4 }, { von: 10, bis: 14 }] },
        zoom: { stuetzpunkte: [{ t: 12, faktor: 2, x: 0.5, y: 0.5 }, { t: 2, faktor: 1, x: 0.5, y: 0.5 }] },
      }),
    )!;
    expect(p.spuren.eins.map((s) => [s.kamera.art, s.kamera.stuetzpunkte.map((q) => [q.t, q.faktor])])).toEqual([
      ["eigen", [[0, 1], [2, 1], [4, 1.2]]],
      ["eigen", [[0, 1.8], [2, 2], [4, 2]]],
    ]);
  });

  it("eine gespeicherte folge wird Spur 1, wenn spuren fehlt", () => {
    const p = m.projektLesen(basis({ folge: [{ id: "s4", von: 1, bis: 2, tempo: 0.25 }, { von: 3, bis: 2 }] }))!;
    expect(p.spuren.eins.map((s) => [s.id, s.tempo])).toEqual([["s4", 0.25]]);
  });

  it("liest Spuren streng und vergibt doppelte ids neu", () => {
    const p = m.projektLesen(
      basis({
        geaendert_am: "gestern",
        effekte_quelle: 1,
        blende: { an: true, staerke: "viel" },
        spuren: {
          eins: [
            { id: "s1", von: 0, bis: 4, tempo: 0.3, uebergang: "zoom", kamera: { art: "eigen", zoom: 5, paar: 2, wer: "mitte", stuetzpunkte: [{ t: 1, faktor: 2, x: 0.5, y: 0.5 }, { t: 0 }] } },
            { id: "s2", von: 4, bis: 8, fx: { maske: "genau", nachschaerfen: { an: true, staerke: 1.6 } } },
            { id: "s1", von: 9, bis: 10 },
            "kaputt",
            { von: -1, bis: 3 },
          ],
          oben: [
            { id: "s2", von: 20, bis: 21, spur: 3, anker: "s2", quell: 5, ton: "unten", uebergang: "weich", anfang: "weich" },
            { id: "s2", von: 30, bis: 31, anker: "weg", quell: 7 },
            { id: "", von: 30, bis: 31, anker: "weg" },
          ],
          musik: { ab: { anker: "s2", quell: 5 }, bis: { anker: "weg", quell: 1 }, liedAb: -2, fest: { titel: "t", speed: 1, liedAmHaken: 2, method: "x", haken: 4 } },
          oton: [{ id: "s3", von: 40, bis: 40.02, anker: "s1", quell: 0 }, { id: "s3", von: 40, bis: 41, pegel: 9, anker: "s1", quell: 0 }],
        },
      }),
    )!;
    const s = p.spuren;
    expect(s.eins.map((x) => x.id)).toEqual(["s1", "s2", "s3"]);
    expect(s.eins[0]).toMatchObject({ tempo: 1, uebergang: "zoom" });
    expect(s.eins[0].kamera).toEqual({ art: "eigen", zoom: 2, stuetzpunkte: [{ t: 1, faktor: 2, x: 0.5, y: 0.5 }], paar: 0.85 });
    expect(s.eins[1].fx).toEqual({ nachschaerfen: { an: true, staerke: 1.5 }, maske: "genau" });
    expect(s.oben.map((x) => [x.id, x.spur, x.anker, x.quell, x.anfang, x.ton ?? null])).toEqual([
      ["s4", 3, "s2", 5, "weich", "unten"],
      ["s5", 2, "s1", 7, "hart", null],
      ["s6", 2, "s1", 0, "hart", null],
    ]);
    expect(s.oben[0]).not.toHaveProperty("uebergang");
    expect(s.musik).toEqual({
      ab: { anker: "s2", quell: 5 },
      bis: null,
      liedAb: 0,
      fest: { titel: "t", speed: 1, method: "none", haken: { anker: "s1", quell: 0 }, liedAmHaken: 2 },
    });
    expect(s.oton.map((x) => [x.id, x.pegel])).toEqual([["s7", 1.5]]);
    expect(p.blende).toEqual({ an: true, staerke: 18 });
    expect(p.geaendert_am).toBe("gestern");
    expect(p.effekte_quelle).toBe(1);
  });

  it("zwei Überlagerungen mit der id s2 neben s1 und s2 heißen s3 und s4", () => {
    const sp2 = m.spurenLesen({
      eins: [{ id: "s1", von: 0, bis: 1 }, { id: "s2", von: 1, bis: 2 }],
      oben: [{ id: "s2", von: 5, bis: 6 }, { id: "s2", von: 7, bis: 8 }],
    })!;
    expect(sp2.oben.map((x) => x.id)).toEqual(["s3", "s4"]);
    expect(sp2.musik).toEqual(m.musikStandard(sp2.eins));
  });
});

describe("Speichern und Laden", () => {
  it("schreibt das Dokument ohne folge, mit Abdeckung und Stützpunkten in Quellzeit", async () => {
    const p = m.mitSpuren(
      m.projektNeu("m1", { id: "k1", start_sec: 0, end_sec: 10 }, false, JETZT),
      sp([e("s1", 0, 4, { kamera: eigen([[1, 2, 0.5, 0.5]]) }), e("s2", 3, 6), e("s3", 20, 22, { kamera: eigen([[0, 9, 0.5, 0.5]], { art: "fest" }) })]),
    );
    const d = m.projektZumSpeichern(p, JETZT);
    expect(Object.keys(d)).toEqual(["version", "media_id", "mark_id", "plenvik", "blende", "zoom", "ton", "geaendert_am", "spuren"]);
    expect(d.plenvik.stuecke).toEqual([{ von: 0, bis: 6, aus: false }, { von: 20, bis: 22, aus: false }]);
    expect(d.zoom.stuetzpunkte).toEqual([{ t: 1, faktor: 2, x: 0.5, y: 0.5 }]);
    expect(d.geaendert_am).toBe("2026-03-04T05:06:07.089Z");
    expect(d.ton).toEqual({ original: false, musik_id: null, pegel: 0.7, taktgenau: false });

    const gespeichert: unknown[] = [];
    const aufruf: Aufruf = async <T,>(befehl: string, args: Record<string, unknown>) => {
      gespeichert.push([befehl, args]);
      return (befehl === "projekt_laden" ? JSON.parse(JSON.stringify(d)) : null) as T;
    };
    await m.projektAblegen(p, aufruf, JETZT);
    expect(gespeichert[0]).toEqual(["projekt_speichern", { markId: "k1", projekt: d }]);
    const wieder = await m.projektHolen("k1", aufruf);
    expect(wieder!.spuren).toEqual(p.spuren);
    expect(wieder!.folge).toEqual(p.folge);
    expect(await m.projektHolen("k1", async <T,>() => null as T)).toBeNull();
  });

  it("liest das Effekte-Dokument der Quelle", async () => {
    expect(m.effekteLesen({ version: 1, media_id: "m1", blende: {} }, "m2")).toBeNull();
    expect(m.effekteLesen({ version: 1, media_id: "m1" }, "m1")).toBeNull();
    expect(m.effekteLesen({ version: 1, media_id: "m1", blende: { an: 1, staerke: 7 }, nachschaerfen: { an: true, staerke: 3 }, maske: "schnell" }, "m1")).toEqual({
      version: 1, media_id: "m1", blende: { an: false, staerke: 7 }, nachschaerfen: { an: true, staerke: 2 }, maske: "schnell",
    });
    const doc = { version: 1 as const, media_id: "m1", blende: { an: true, staerke: 9 } };
    const aufrufe: unknown[] = [];
    const aufruf: Aufruf = async <T,>(befehl: string, args: Record<string, unknown>) => {
      aufrufe.push([befehl, args]);
      return doc as T;
    };
    expect(await m.effekteHolen("m1", aufruf)).toEqual(doc);
    await m.effekteAblegen(doc, aufruf);
    expect(aufrufe).toEqual([["quelle_effekte_laden", { mediaId: "m1" }], ["quelle_effekte_speichern", { mediaId: "m1", effekte: doc }]]);
  });
});

describe("effekteAbgleichen", () => {
  const projekt = (blende: { an: boolean; staerke: number }, quelle = false) => {
    const p = m.mitSpuren(
      { ...m.projektNeu("m1", { id: "k1", start_sec: 0, end_sec: 10 }, true, JETZT), blende },
      sp([e("s1", 0, 4), e("s2", 4, 8, { fx: { blende: { an: false, staerke: 5 } } })], [o("s3", 20, 21, "s1", 1)]),
    );
    return quelle ? { ...p, effekte_quelle: 1 as const } : p;
  };
  const an = { an: true, staerke: 18 };
  const aus = { an: false, staerke: 18 };

  it("gibt Stücken ohne eigene Blende die alte Blende des Projekts, wenn die Quelle anders will", () => {
    const r = m.effekteAbgleichen(projekt(an), { version: 1, media_id: "m1", blende: aus });
    expect(r.projektGeaendert).toBe(true);
    expect(r.effekteNeu).toBe(false);
    expect(r.projekt.blende).toEqual(aus);
    expect(r.projekt.effekte_quelle).toBe(1);
    expect(r.projekt.spuren.eins.map((s) => s.fx?.blende)).toEqual([an, { an: false, staerke: 5 }]);
    expect(r.projekt.spuren.oben[0].fx?.blende).toEqual(an);
    expect(r.projekt.folge[0].fx?.blende).toEqual(an);
  });

  it.each([
    ["ohne Dokument entsteht eins aus der Blende des Projekts", projekt(an), null, true, true, false],
    ["folgt schon der Quelle und gleich", projekt(aus, true), { version: 1 as const, media_id: "m1", blende: aus }, false, false, false],
    ["folgt schon der Quelle, Quelle geändert", projekt(aus, true), { version: 1 as const, media_id: "m1", blende: an }, true, false, false],
    ["beide aus mit anderer Stärke gilt als gleich", projekt(aus), { version: 1 as const, media_id: "m1", blende: { an: false, staerke: 3 } }, true, false, false],
  ])("%s", (_, p, doc, geaendert, neu, stueckBlende) => {
    const r = m.effekteAbgleichen(p, doc);
    expect(r.projektGeaendert).toBe(geaendert);
    expect(r.effekteNeu).toBe(neu);
    if (!geaendert) expect(r.projekt).toBe(p);
    if (neu) expect(r.effekte).toEqual({ version: 1, media_id: "m1", blende: p.blende });
    expect(r.projekt.blende).toEqual(r.effekte.blende);
    expect(r.projekt.spuren.eins[0].fx?.blende !== undefined).toBe(stueckBlende);
  });
});

describe("rezeptText", () => {
  const grund = {
    stuecke: [], zoom: [], blende: { an: true, staerke: 18 }, ton: { originalTon: true, titel: "Tango", taktgenau: true }, nachschaerfen: null, maske: null,
  };

  it("einfache Folge", () => {
    const x = sp([e("s1", 0, 4, { kamera: eigen([[1, 2.5, 0.5, 0.5]]) }), e("s2", 6, 8)]);
    expect(m.rezeptText({ ...grund, folge: m.flachMachen(x) })).toBe(
      "6,0 s · 2 Stücke, 1 Auslassung (2,0 s) · Hintergrund weich 18 px · Zoom bis 2,5× · Original-Ton · Musik „Tango\" · Taktgenau",
    );
  });

  it("eigene Reihenfolge mit Zeitlupe, weicher Kante, Maske und Schärfe", () => {
    const x = sp([e("s1", 6, 8), e("s2", 1, 3, { tempo: 0.5, uebergang: "weich" })]);
    const text = m.rezeptText({
      ...grund,
      blende: { an: false, staerke: 18 },
      ton: { originalTon: false, titel: null, taktgenau: false },
      folge: m.flachMachen(x),
      nachschaerfen: { staerken: [1.25, 1.25], sekunden: 200 },
      maske: { stufe: "gemischt", sekunden: 12 },
    });
    expect(text).toBe(
      "6,0 s · 2 Stücke in eigener Reihenfolge, 1 weiche Kante · Zeitlupe ½ (4,3 s) · ohne Blende · Maske teils genau, teils schnell (Rechenzeit etwa 10 s) · Paar nachgeschärft 1,25 (Rechenzeit etwa 3 min) · stumm",
    );
  });

  it("nimmt Schärfe und Maske aus den Stücken und den Standards der Quelle", () => {
    // s1 is blurred by the default with its own fast mask; s2 has its own blur off; s3 its own sharpening
    const x = sp([
      e("s1", 0, 2, { fx: { maske: "schnell" } }),
      e("s2", 4, 6, { fx: { blende: { an: false, staerke: 18 } } }),
      e("s3", 8, 10, { fx: { nachschaerfen: { an: true, staerke: 2 } } }),
    ]);
    const folge = m.flachMachen(x);
    const fall = (schaerfe: { an: boolean; staerke: number } | null, maske: "schnell" | "genau" | null) =>
      m.effektZusammenfassung(folge, { an: true, staerke: 18 }, schaerfe, maske, 30);
    expect(fall(null, null)).toEqual({
      nachschaerfen: { staerken: [2], sekunden: 60 },
      maske: { stufe: "gemischt", sekunden: 2 * 15 + 2 * 40 },
    });
    expect(fall({ an: true, staerke: 1.5 }, "schnell")).toEqual({
      nachschaerfen: { staerken: [1.5, 1.5, 2], sekunden: 180 },
      maske: { stufe: "schnell", sekunden: 4 * 15 },
    });
    expect(m.effektZusammenfassung(folge, { an: false, staerke: 18 }, null, null).maske).toBeNull();
    const text = m.rezeptText({ ...grund, folge, ...fall(null, "schnell") });
    expect(text).toContain(" · Maske schnell (Rechenzeit ");
    expect(text).toContain(" · Paar nachgeschärft 2 (Rechenzeit ");
  });

  it("ohne Folge aus den gespeicherten Stücken", () => {
    const text = m.rezeptText({
      ...grund,
      ton: null,
      folge: [],
      stuecke: [{ von: 0, bis: 2, aus: true }],
    });
    expect(text).toBe("0,0 s · alle Stücke ausgelassen · Hintergrund weich 18 px · stumm");
  });
});
