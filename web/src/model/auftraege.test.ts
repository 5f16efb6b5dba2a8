// Render jobs built from three fixture projects, kept as files in tests/daten/auftraege/ where the
// native job reader reads every file. The test rebuilds them and compares with the committed text;
// VESK_AUFTRAEGE_SCHREIBEN=1 writes them anew.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { Aufruf, AuftragEingabe, ClipAuftrag } from "./auftrag";
import type { Projekt } from "./projekt";
import type { Spuren } from "./typen";
import * as m from "./index";
import { e, eigen, o, sp } from "./testhilfen";

const ORDNER = resolve(dirname(fileURLToPath(import.meta.url)), "../../../tests/daten/auftraege");
const DATEN = "/home/nutzer/.local/share/de.tarvelo.plenvik";
const QUELLE = "5f0c2a1e-7d3b-4c8a-9e21-0b6f4d2c8a11";
const LIED = "a3e9b7c4-1f2d-4e6a-8b5c-9d0e1f2a3b4c";
const JETZT = new Date("2026-05-01T10:00:00.000Z");

/** The native side as the job builder sees it, recording every call. */
function fakeAufruf(aufrufe: [string, Record<string, unknown>][]): Aufruf {
  return async <T,>(befehl: string, args: Record<string, unknown>) => {
    aufrufe.push([befehl, args]);
    if (befehl === "musik_laden") return { media_id: args.mediaId, pfad: `${DATEN}/musik/${args.mediaId}.mp3`, groesse: 4123456 } as T;
    if (befehl === "spur_clip_bereitstellen")
      return { spur_pfad: `${DATEN}/clips/${args.markId}.spur.y`, breite: 480, hoehe: 270, fps: 15, bilder: 180, zweifel: [] } as T;
    throw new Error(`unerwarteter Befehl ${befehl}`);
  };
}

function projekt(markId: string, spuren: Spuren, aenderung: Partial<Projekt> = {}): Projekt {
  const p = m.projektNeu(QUELLE, { id: markId, start_sec: spuren.eins[0].von, end_sec: spuren.eins[0].bis }, true, JETZT);
  return m.mitSpuren({ ...p, ...aenderung }, spuren);
}

const titel = { id: LIED, name: "Libertango", public_url: `https://medien.example/musik/${LIED}.mp3` };

function einfach(): AuftragEingabe {
  let s = sp([e("s1", 12, 18, { kamera: eigen([[0, 1, 0.5, 0.5], [3, 2, 0.4, 0.45]]) }), e("s2", 20, 24)]);
  s = m.musikKante(m.musikKante(s, "ab", 2, true), "bis", 9);
  s = m.otonPegel(m.otonAnlegen(s, 30, 32, 4)!.spuren, "s3", 0.8);
  return {
    projekt: projekt("0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d", s, { ton: { original: true, musik_id: LIED, pegel: 0.3, taktgenau: false } }),
    mischung: { originalTon: true, titel, pegel: 0.3, plan: null },
    quellePfad: `${DATEN}/quellen/${QUELLE}.mp4`,
  };
}

function folge(): AuftragEingabe {
  const s = sp(
    [
      e("s1", 100, 104),
      e("s2", 110, 112, { tempo: 0.5, uebergang: "weich" }),
      e("s3", 120, 123, { fx: { blende: { an: false, staerke: 18 }, nachschaerfen: { an: true, staerke: 1.75 }, maske: "genau" } }),
    ],
    [o("s4", 200, 201.5, "s1", 101, { ton: "unten", anfang: "weich" })],
  );
  return {
    projekt: projekt("1c2d3e4f-5061-4b7c-9d8e-0f1a2b3c4d5e", s, { blende: { an: true, staerke: 18 } }),
    mischung: { originalTon: true, titel: null, pegel: 0.3, plan: null },
    quellePfad: `${DATEN}/quellen/${QUELLE}.mp4`,
    quelleSchaerfe: { an: true, staerke: 1.25 },
    quelleMaske: "schnell",
  };
}

function takt(): AuftragEingabe {
  let s = sp(
    [e("s1", 30, 38, { kamera: eigen([[0, 1, 0.5, 0.5], [4, 6, 0.52, 0.3], [8, 6, 0.55, 0.3]], { ziel: "gesicht" }) }), e("s2", 40, 44)],
    [],
    [],
  );
  s = m.musikFestlegen(s, 0.5, { titel: LIED, speed: 1.0204, method: "rubberband", liedBeiEinsatz: 3.2 });
  s = m.otonEigenschaft(m.otonAnlegen(s, 44, 46, 10)!.spuren, "s3", "ende", "weich");
  return {
    projekt: projekt("2d3e4f50-6172-4c8d-8e9f-1a2b3c4d5e6f", s, { ton: { original: false, musik_id: LIED, pegel: 0.7, taktgenau: true } }),
    mischung: { originalTon: false, titel, pegel: 0.7, plan: { start_sec: 2.6898, speed: 1.0204, method: "rubberband" } },
    quellePfad: `${DATEN}/quellen/${QUELLE}.mp4`,
  };
}

/** A sequence this build renders end to end: tempo 1, no sharpening, no close-up, but soft edges,
 * a silent overlay with the sound from below, and blur that differs between pieces. */
function weich(): AuftragEingabe {
  const s = sp(
    [
      e("s1", 1, 3.5),
      e("s2", 4, 6.5, { uebergang: "weich", fx: { blende: { an: true, staerke: 6 } } }),
      e("s3", 7, 9, { uebergang: "weich" }),
    ],
    [o("s4", 10, 11, "s2", 5, { ton: "unten", anfang: "weich" })],
  );
  return {
    projekt: projekt("3e4f5061-7283-4d9e-8fa0-2b3c4d5e6f70", s, { blende: { an: true, staerke: 14 } }),
    mischung: { originalTon: true, titel: null, pegel: 0.3, plan: null },
    quellePfad: `${DATEN}/quellen/${QUELLE}.mp4`,
    quelleMaske: "schnell",
  };
}

const FAELLE: [string, () => AuftragEingabe][] = [
  ["seite-einfach", einfach],
  ["seite-folge", folge],
  ["seite-takt", takt],
  ["seite-weich", weich],
];

/** The cut checks the renderer makes before it starts (sorted pieces, tempos, key points). */
function schnittFehler(a: ClipAuftrag): string | null {
  const zoomFehler = (punkte: { t: number; faktor: number; x: number; y: number }[], max: number) =>
    punkte.some((p, i) => (i > 0 && p.t < punkte[i - 1].t) || p.faktor < 1 - 1e-6 || p.faktor > max + 1e-6 || p.x < -1e-6 || p.x > 1 + 1e-6 || p.y < -1e-6 || p.y > 1 + 1e-6);
  if (a.folge) {
    if (a.folge.length === 0) return "leer";
    for (const t of a.folge) {
      if (!(t.von >= 0 && t.bis > t.von)) return "Bereich";
      if (!m.TEMPI.includes(t.tempo)) return "Tempo";
      if (zoomFehler(t.zoom, t.nah ? 12 : 3)) return "Zoom";
    }
  } else if (a.stuecke) {
    if (a.stuecke.some((s, i) => !(s.von >= 0 && s.bis > s.von) || (i > 0 && s.von < a.stuecke![i - 1].bis))) return "Stücke";
  } else if (!(a.start < a.end)) return "Bereich";
  if (a.zoom && zoomFehler(a.zoom, 3)) return "Zoom";
  if (a.musik_lage && !(a.musik_lage.ab >= 0 && a.musik_lage.ab < a.musik_lage.bis)) return "Musik";
  if (a.takt && !a.musik_pfad) return "Takt";
  return null;
}

describe("Aufträge der Seite", () => {
  it.each(FAELLE)("%s", async (name, eingabe) => {
    const aufrufe: [string, Record<string, unknown>][] = [];
    const { auftrag } = await m.auftragBauen(eingabe(), fakeAufruf(aufrufe));
    expect(schnittFehler(auftrag)).toBeNull();
    const text = JSON.stringify(auftrag, null, 2) + "\n";
    const datei = join(ORDNER, `${name}.json`);
    if (process.env.VESK_AUFTRAEGE_SCHREIBEN === "1") {
      mkdirSync(ORDNER, { recursive: true });
      writeFileSync(datei, text);
    }
    expect(existsSync(datei), `${datei} fehlt: VESK_AUFTRAEGE_SCHREIBEN=1 npm test`).toBe(true);
    expect(text).toBe(readFileSync(datei, "utf8"));
  });

  it("die Aufträge decken die Formen und Teile des Auftrags ab", async () => {
    const [a, b, c, d] = await Promise.all(FAELLE.map(async ([, f]) => (await m.auftragBauen(f(), fakeAufruf([]))).auftrag));
    expect(Object.keys(a)).toEqual([
      "mark_id", "media_id", "quelle_pfad", "start", "end", "original_ton", "musik_pfad", "musik_lautstaerke", "blende", "takt", "stuecke", "zoom", "musik_lage", "o_ton",
    ]);
    expect(a.stuecke).toEqual([{ von: 12, bis: 18 }, { von: 20, bis: 24 }]);
    expect(a.zoom).not.toBeNull();
    expect(a.musik_lage).toEqual({ ab: 2, bis: 9, lied_ab: 0 });
    expect(a.o_ton).toEqual([{ von: 30, bis: 32, ab: 4, pegel: 0.8, ein: 0.005, aus: 0.005 }]);
    expect(b.folge!.map((t) => [t.hintergrund, t.schaerfe, t.maske, t.stumm ?? false])).toEqual([
      [18, 1.25, "schnell", false],
      [18, 1.25, "schnell", true],
      [18, 1.25, "schnell", false],
      [18, 1.25, "schnell", false],
      [0, 1.75, "genau", false],
    ]);
    expect(b.blende).toEqual({ spur_pfad: `${DATEN}/clips/${b.mark_id}.spur.y`, breite: 480, hoehe: 270, fps: 15, staerke_px: 18, maske: "schnell" });
    expect(b.o_ton!.length).toBe(1);
    expect(b).not.toHaveProperty("musik_lage");
    expect(c.takt).toEqual({ start_sec: 2.6898, speed: 1.0204, method: "rubberband" });
    expect(c.folge!.map((t) => t.nah ?? false)).toEqual([true, false]);
    expect(c.musik_lage).toEqual({ ab: 0.5, bis: 12, lied_ab: 0 });
    expect(c.original_ton).toBe(false);
    // The job this build renders: soft edges, a silent overlay, mixed blur, nothing slowed or sharpened.
    expect(d.folge!.map((t) => [t.tempo, t.uebergang, t.stumm ?? false, t.hintergrund, t.schaerfe, t.nah])).toEqual([
      [1, "hart", false, 14, undefined, undefined],
      [1, "weich", false, 6, undefined, undefined],
      [1, "weich", true, 14, undefined, undefined],
      [1, "hart", false, 6, undefined, undefined],
      [1, "weich", false, 14, undefined, undefined],
    ]);
    // The overlay's sound comes from the piece below it.
    expect(d.o_ton).toEqual([{ von: 5, bis: 6, ab: 3.5, pegel: 1, ein: 0.5, aus: 0.005 }]);
  });
});

describe("auftragBauen", () => {
  it("ruft die Kamera nur, wenn ein Stück dem Paar folgt, und meldet die Schritte", async () => {
    const e0 = einfach();
    const texte: (string | null)[] = [];
    const geplant = m.flachMachen(sp([e("s1", 12, 14)]));
    const folgt = { ...e0.projekt.spuren.eins[0], kamera: { ...m.neueKamera(), art: "folgt" as const } };
    const p = m.mitSpuren(e0.projekt, { ...e0.projekt.spuren, eins: [folgt, e0.projekt.spuren.eins[1]] });
    const r = await m.auftragBauen({ ...e0, projekt: p, kameraFolge: () => geplant, melden: (t) => texte.push(t) }, fakeAufruf([]));
    expect(r.auftrag.stuecke).toEqual([{ von: 12, bis: 14 }]);
    expect(texte).toEqual(["Kamera sucht das Paar …", null, "Musik wird geholt …", null]);
    const ohne = await m.auftragBauen({ ...e0, kameraFolge: () => geplant }, fakeAufruf([]));
    expect(ohne.auftrag.stuecke).toHaveLength(2);
    // A piece that follows the pair without a planning step: an error, never neutral cameras.
    await expect(m.auftragBauen({ ...e0, projekt: p }, fakeAufruf([]))).rejects.toThrow(m.KAMERA_PLANUNG_FEHLT);
  });

  it("fragt die Schärfe-Spur mit den Stücken der Folge und hält die Daten fürs Hochladen", async () => {
    const aufrufe: [string, Record<string, unknown>][] = [];
    const { ablage } = await m.auftragBauen(folge(), fakeAufruf(aufrufe));
    expect(aufrufe.map(([b]) => b)).toEqual(["spur_clip_bereitstellen"]);
    expect(aufrufe[0][1]).toMatchObject({ mediaId: QUELLE, markId: folge().projekt.mark_id });
    expect((aufrufe[0][1].stuecke as unknown[])[3]).toEqual({ von: 110 - 0.125, bis: 112, tempo: 0.5 });
    expect(ablage).toEqual({
      originalTon: true,
      musik: null,
      blende: { blur_px: 18 },
      segments: [
        { start_sec: 100, end_sec: 101.5 },
        { start_sec: 102.5, end_sec: 104.25 },
        { start_sec: 109.875, end_sec: 112 },
        { start_sec: 120, end_sec: 123 },
        { start_sec: 200, end_sec: 201.5 },
      ],
    });
    const t = await m.auftragBauen(takt(), fakeAufruf([]));
    expect(t.ablage.musik).toEqual({ media_id: LIED, volume: 0.7, start_sec: 2.6898, speed: 1.0204, method: "rubberband" });
  });

  it.each([
    ["leere Folge", { ...einfach(), projekt: { ...einfach().projekt, folge: [] } }, "Die Clip-Folge ist leer — es gibt nichts zu erzeugen."],
    ["Takt ohne Plan", { ...takt(), mischung: { ...takt().mischung, plan: null } }, "Der Takt ist noch nicht gemessen."],
    ["Takt mit Fehler des Plans", { ...takt(), mischung: { ...takt().mischung, plan: null, fehler: "„X\" passt nicht zum Paar." } }, "„X\" passt nicht zum Paar."],
  ])("%s", async (_, eingabe, text) => {
    await expect(m.auftragBauen(eingabe, fakeAufruf([]))).rejects.toThrow(text);
  });

  it("gibt den Fehler eines nativen Aufrufs weiter", async () => {
    const kaputt: Aufruf = async () => {
      throw new Error("Download fehlgeschlagen: HTTP 404");
    };
    await expect(m.auftragBauen(einfach(), kaputt)).rejects.toThrow("Download fehlgeschlagen: HTTP 404");
  });
});
