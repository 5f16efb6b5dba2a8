import { describe, expect, it } from "vitest";
import { flachMachen, neueKamera, type Spuren } from "../model";
import { NACHARBEIT_LEER } from "../tiefe/typen";
import type { WerkstattZustand } from "./steuerung";
import { aktuellerTeil, teilBlende, teilZoom } from "./vorschauEingaben";

const k = neueKamera();
const spuren: Spuren = {
  eins: [
    { id: "s1", von: 0, bis: 5, tempo: 1, kamera: k, uebergang: "hart" },
    { id: "s2", von: 10, bis: 15, tempo: 1, kamera: { ...k, art: "eigen", stuetzpunkte: [{ t: 0, faktor: 2, x: 0.9, y: 0.5 }] }, uebergang: "hart", fx: { blende: { an: true, staerke: 30 } } },
  ],
  oben: [], oton: [], musik: { ab: null, bis: null, liedAb: 0 },
};
const zustand = (teil: Partial<WerkstattZustand>): WerkstattZustand => ({
  projekt: { spuren, folge: flachMachen(spuren), blende: { an: true, staerke: 18 } },
  ansicht: "quelle", teilIndex: 0, kopf: 1, blendeProbe: null, nacharbeit: NACHARBEIT_LEER, vorschauClip: null, gesperrt: false,
  kamera: { rahmen: null, gesichter: null }, effekte: null, ...teil,
}) as unknown as WerkstattZustand;

describe("what the preview draws", () => {
  it("follows a dragged strength at once for pieces without their own blur", () => {
    const z = zustand({ blendeProbe: 33 });
    expect(teilBlende(z, z.projekt!.folge[0])).toEqual({ an: true, staerke: 33 });
    expect(teilBlende(z, z.projekt!.folge[1])).toEqual({ an: true, staerke: 30 });
    expect(teilBlende(zustand({}), z.projekt!.folge[0])).toEqual({ an: true, staerke: 18 });
  });

  it("takes the part at the playhead in the source view and its own camera's zoom", () => {
    const z = zustand({ kopf: 12 });
    const i = aktuellerTeil(z);
    expect(i).toBe(1);
    expect(teilZoom(z, i, 12)).toEqual({ faktor: 2, x: 0.9, y: 0.5 });
    expect(teilZoom(z, 0, 1)).toBeNull();
    // no planned camera while the focus question is up
    const frage = zustand({ kopf: 12, nacharbeit: { ...NACHARBEIT_LEER, fokusFrage: true, bereich: { von_bild: 150, bis_bild: 200 } } });
    expect(teilZoom(frage, 1, 12)).toBeNull();
  });

  it("shows the dragged pair share of the selected piece's camera, and only of that piece", () => {
    // a pair box over 70 % of the picture height in every frame of a 20 s source at 15 frames per second
    const n = 300;
    const rahmen = { fps: 15, block_bilder: 150, bilder: n, bloecke_fertig: [true, true], rahmen: Array.from({ length: n }, () => [0.3, 0.1, 0.6, 0.8]) };
    const folgt = { ...k, art: "folgt" as const };
    const sp: Spuren = { ...spuren, eins: [{ ...spuren.eins[0], kamera: folgt }, { ...spuren.eins[1], kamera: folgt, fx: undefined }] };
    const z = (probe: number | null, wahl: string) =>
      ({
        ...zustand({ kopf: 2 }),
        projekt: { spuren: sp, folge: flachMachen(sp), blende: { an: false, staerke: 18 } },
        wahl: { art: "eins", id: wahl },
        kamera: { rahmen, gesichter: null, probe },
      }) as unknown as WerkstattZustand;
    const gespeichert = teilZoom(z(null, "s1"), 0, 2)?.faktor ?? 1;
    const gross = teilZoom(z(0.85, "s1"), 0, 2)?.faktor ?? 1;
    const klein = teilZoom(z(0.4, "s1"), 0, 2)?.faktor ?? 1;
    expect(gross).toBeGreaterThan(gespeichert);
    expect(klein).toBeLessThan(gross);
    // the slider belongs to s2's panel: s1 stays as stored
    expect(teilZoom(z(0.85, "s2"), 0, 2)?.faktor ?? 1).toBe(gespeichert);
  });
});
