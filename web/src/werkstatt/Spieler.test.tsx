// @vitest-environment jsdom
// The player's sharpening badge: it names the effective strength of the part under the playhead
// (own setting, else the source default) and keeps out of the way of the comparison and a preview clip.
import { describe, expect, it, vi } from "vitest";
import { flachMachen, neueKamera, type Spuren } from "../model";
import { wurzelJeTest } from "../testing/wurzel";
import { NACHARBEIT_LEER } from "../tiefe/typen";
import type { Steuerung, WerkstattZustand } from "./steuerung";
import { Spieler } from "./Spieler";

const k = neueKamera();
// s1 follows the source default, s2 sharpens on its own, s3 switches sharpening off for itself
const spuren: Spuren = {
  eins: [
    { id: "s1", von: 0, bis: 5, tempo: 1, kamera: k, uebergang: "hart" },
    { id: "s2", von: 10, bis: 15, tempo: 1, kamera: k, uebergang: "hart", fx: { nachschaerfen: { an: true, staerke: 1.75 } } },
    { id: "s3", von: 20, bis: 25, tempo: 1, kamera: k, uebergang: "hart", fx: { nachschaerfen: { an: false, staerke: 1.5 } } },
  ],
  oben: [], oton: [], musik: { ab: null, bis: null, liedAb: 0 },
};
const QUELLE_SCHARF = { version: 1, media_id: "m", blende: { an: false, staerke: 18 }, nachschaerfen: { an: true, staerke: 1.25 } };
const QUELLE_WEICH = { version: 1, media_id: "m", blende: { an: true, staerke: 18 } };

const zustand = (teil: Partial<WerkstattZustand>): WerkstattZustand => ({
  projekt: { mark_id: "p", spuren, folge: flachMachen(spuren), blende: { an: false, staerke: 18 } },
  quelle: { art: "laedt", geladen: 0, gesamt: null },
  ansicht: "quelle", teilIndex: 0, kopf: 1, dauer: 60, blendeProbe: null, nacharbeit: NACHARBEIT_LEER,
  vorschauClip: null, vergleich: null, gesperrt: false, effekte: QUELLE_SCHARF,
  kamera: { rahmen: null, gesichter: null }, schaerfeSpur: { stand: null, fehler: null, hinweis: null, fenster: null },
  ...teil,
}) as unknown as WerkstattZustand;

const steuerung = {
  zustand: null, spielerSetzen: vi.fn(), spielerMelden: vi.fn(), vergleichSetzen: vi.fn(), vorschauClipSetzen: vi.fn(),
} as unknown as Steuerung;

const VERGLEICH = { zeit: 11, staerke: 1.75, rechnet: true, bild: null, fehler: null };

describe("the player's sharpening badge", () => {
  const w = wurzelJeTest();

  const marke = (z: Partial<WerkstattZustand>) => {
    w.zeigen(<Spieler s={steuerung} z={zustand(z)} />);
    return w.knoten.querySelector<HTMLElement>('[data-testid="scharf-marke"]');
  };

  it.each([
    ["the source default", { kopf: 2 }, "scharf 1,25"],
    ["the part's own strength", { kopf: 12 }, "scharf 1,75"],
    ["the part's own strength in the clip view", { ansicht: "clip", teilIndex: 1, kopf: 2 }, "scharf 1,75"],
    ["a part switched off for itself", { kopf: 22 }, null],
    ["the source between parts", { kopf: 7 }, null],
    ["a source without sharpening", { kopf: 2, effekte: QUELLE_WEICH }, null],
    ["a source without an effects document", { kopf: 2, effekte: null }, null],
    ["the compare view open", { kopf: 12, vergleich: VERGLEICH }, null],
    ["a preview clip playing", { kopf: 12, vorschauClip: { url: "blob:clip", titel: "Clip 1" } }, null],
  ] as [string, Partial<WerkstattZustand>, string | null][])("on %s", (_, z, text) => {
    const m = marke(z);
    expect(m?.textContent ?? null).toBe(text);
    if (m) {
      expect(m.title).toBe(
        "Paar nachschärfen: der Player zeigt das Original, nachgeschärft wird beim „Clip erzeugen“. Vorher-nachher: „Vergleich“ in Hintergrund weich.",
      );
    }
  });

  it("comes back when the compare view closes and follows the playhead", () => {
    expect(marke({ kopf: 12, vergleich: VERGLEICH })).toBeNull();
    expect(marke({ kopf: 12 })?.textContent).toBe("scharf 1,75");
    expect(marke({ kopf: 2 })?.textContent).toBe("scharf 1,25");
    expect(marke({ kopf: 22 })).toBeNull();
  });
});
