import { describe, expect, it } from "vitest";
import { neueKamera, type Spuren } from "../model";
import { abweichende, alleKnopfText, alleKnopfTooltip, bereichLage, spurZeile, stoppText, zweifelZeileQuelle } from "./panelLogik";
import { NACHARBEIT_LEER, type SpurQuelleStand } from "./typen";

const stand = (teil: Partial<SpurQuelleStand> = {}): SpurQuelleStand => ({
  media_id: "m", breite: 1920, hoehe: 1080, klein_breite: 480, klein_hoehe: 270, fps: 15, bilder: 1200, block_bilder: 150,
  bloecke_fertig: [true, true, true, false, false, false, false, false], laeuft: false, zweifel: [], beschleuniger: "CPU (ONNX Runtime)",
  sekunden_je_block: 0, fehler: null, hinweise: [], ...teil,
});

describe("source background panel", () => {
  it("writes the status line of the track, or the set-up hint", () => {
    expect(spurZeile(stand(), null)).toBe("Schärfe-Spur: 38 % gerechnet · keine Zweifel · CPU (ONNX Runtime)");
    expect(spurZeile(stand({ sekunden_je_block: 4, laeuft: true }), null)).toBe(
      "Schärfe-Spur: 38 % gerechnet · keine Zweifel · CPU (ONNX Runtime) · 37,5 B/s · rechnet …",
    );
    expect(spurZeile(null, "Modell wird geladen: 3 MB")).toBe("Modell wird geladen: 3 MB");
    expect(spurZeile(null, null)).toBe("Schärfe-Spur wird vorbereitet …");
  });

  it("shows the stopped box only for a stopped job", () => {
    expect(stoppText(stand({ fehler: "ffmpeg fehlt" }))).toBe("Schärfe-Spur stehen geblieben: ffmpeg fehlt");
    expect(stoppText(stand({ fehler: "ffmpeg fehlt", laeuft: true }))).toBeNull();
  });

  it("counts a doubt across two pieces in both and sums both overlaps", () => {
    // doubt 1.0–3.0 s; pieces 0.5–1.5 s and 2.5–4 s: 0.5 s + 0.5 s
    const s = stand({ zweifel: [{ von_bild: 15, bis_bild: 44, grund: "sprung" }] });
    expect(zweifelZeileQuelle(s, [{ von: 0.5, bis: 1.5 }, { von: 2.5, bis: 4 }])).toEqual({
      text: "Blende hat an 2 Stellen gezweifelt (1,0 s).", orange: true,
    });
    // a piece in an uncomputed block: the block count comes first
    expect(zweifelZeileQuelle(s, [{ von: 2.5, bis: 4 }, { von: 40, bis: 41 }]).text).toBe(
      "Für diese Stücke sind 1 von 2 Blöcken gerechnet. Blende hat an einer Stelle gezweifelt (0,5 s).",
    );
    expect(zweifelZeileQuelle(stand(), [{ von: 40, bis: 41 }])).toEqual({ text: "Für dieses Stück sind 0 von 1 Blöcken gerechnet. ", orange: false });
  });

  it("lists the pieces with own settings", () => {
    const k = neueKamera();
    const sp: Spuren = {
      eins: [
        { id: "s1", von: 0, bis: 5, tempo: 1, kamera: k, uebergang: "hart" },
        { id: "s2", von: 5, bis: 9, tempo: 1, kamera: k, uebergang: "hart", fx: { blende: { an: true, staerke: 24 }, maske: "schnell" } },
      ],
      oben: [{ id: "s3", von: 62.5, bis: 64, tempo: 1, kamera: k, spur: 2, anker: "s1", quell: 0, fx: { nachschaerfen: { an: false, staerke: 1 } } } as Spuren["oben"][number]],
      oton: [], musik: { ab: null, bis: null, liedAb: 0 },
    };
    expect(abweichende(sp).map((a) => `${a.name} (${a.werte})`)).toEqual([
      "Spur 1 · Stück 2 (an · 24 · Maske schnell)",
      "Spur 2 · 1:02,5 (nicht nachgeschärft)",
    ]);
  });
});

describe("range-and-doubt panel", () => {
  const zweifel = [
    { von_bild: 15, bis_bild: 20, grund: "sprung" },
    { von_bild: 600, bis_bild: 610, grund: "gehalten" },
    { von_bild: 300, bis_bild: 310, grund: "keine_personen" },
  ];

  it("derives the doubts that can be recomputed at once and the range's blocker", () => {
    const s = stand({ zweifel, hinweise: [{ von_bild: 300, bis_bild: 310, bild: 305, x: 0.4, y: 0.6 }] });
    const n = { ...NACHARBEIT_LEER, bereich: { von_bild: 440, bis_bild: 460 } };
    const l = bereichLage(s, [{ von: 0, bis: 60 }], n);
    expect(l.imStueck).toEqual([0, 1, 2]);
    expect(l.mitHinweis).toEqual([2]);
    expect(l.bereit).toEqual([0]); // doubt 1 lies in block 4, not computed yet
    expect(l.bereich?.fehlt).toBe("Schärfe-Spur hier noch nicht gerechnet (Block 3) — erst den Lauf abwarten.");
    expect(l.bereich?.imClip).toBe(true);
    expect(bereichLage(s, [{ von: 0, bis: 10 }], n).bereich?.imClip).toBe(false);
  });

  it("names the all-doubts button and its tooltip", () => {
    expect(alleKnopfText(0, 0, false)).toBe("Alle Zweifel nachrechnen (0)");
    expect(alleKnopfText(2, 1, true)).toBe("Zweifel hier nachrechnen (2) · 1 mit Hinweis bleibt");
    expect(alleKnopfTooltip(0, true)).toContain("„Fokus zeigen\" oder „Hinweis entfernen\"");
    expect(alleKnopfTooltip(0, false)).toBe("Nichts zu rechnen: die Blöcke sind noch nicht gerechnet oder es läuft schon");
  });
});
