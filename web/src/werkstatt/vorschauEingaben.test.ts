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
});
