// The camera-follow planner on synthetic box and face tracks.
import { describe, expect, it } from "vitest";
import type { Kamera, Stuetzpunkt } from "./typen";
import * as m from "./index";
import type { FolgeStueck, Gesicht5, GesichterDatei, Kasten4, RahmenDatei } from "./folgen";
import { e, sp, zufall } from "./testhilfen";

const FPS = 15;

function rahmenDatei(sekunden: number, box: (k: number) => Kasten4 | null): RahmenDatei {
  const n = Math.ceil(sekunden * FPS);
  const bloecke = Math.ceil(n / 150);
  return {
    fps: FPS,
    block_bilder: 150,
    bilder: n,
    bloecke_fertig: new Array(bloecke).fill(true),
    rahmen: Array.from({ length: n }, (_, k) => box(k)),
  };
}

function gesichterDatei(sekunden: number, faces: (k: number) => Gesicht5[], breite = 0, hoehe = 0): GesichterDatei {
  const n = Math.ceil(sekunden * FPS);
  return {
    fps: FPS,
    block_bilder: 150,
    bilder: n,
    bloecke_fertig: new Array(Math.ceil(n / 150)).fill(true),
    gesichter: Array.from({ length: n }, (_, k) => faces(k)),
    quelle_breite: breite,
    quelle_hoehe: hoehe,
  };
}

const folgtPaar = (extra: Partial<Kamera> = {}): Kamera => ({ art: "folgt", zoom: 1, stuetzpunkte: [], ...extra });
const folgtGesicht = (extra: Partial<Kamera> = {}): Kamera => folgtPaar({ ziel: "gesicht", ...extra });
const stueck = (von: number, bis: number, kamera: Kamera, tempo = 1): FolgeStueck => ({ von, bis, tempo, kamera });
const gesicht = (x: number, y: number, h: number, score = 0.9): Gesicht5 => [x - h / 2, y - h / 2, x + h / 2, y + h / 2, score];
const sucheAus = { laeuft: false, fehler: null, fortschritt: null };

/** Every frame of the piece: its box lies inside the interpolated view within 1e-4. */
function allesImBild(s: FolgeStueck, punkte: Stuetzpunkt[], box: (k: number) => Kasten4) {
  for (let k = Math.ceil(s.von * FPS); k <= Math.floor(s.bis * FPS) && k < 300; k++) {
    const v = m.kameraBei(punkte, k / FPS - s.von, 12);
    const a = 0.5 / v.faktor;
    const b = box(k);
    expect(v.x - a, `Bild ${k} links`).toBeLessThanOrEqual(b[0] + 1e-4);
    expect(v.y - a, `Bild ${k} oben`).toBeLessThanOrEqual(b[1] + 1e-4);
    expect(v.x + a, `Bild ${k} rechts`).toBeGreaterThanOrEqual(b[2] - 1e-4);
    expect(v.y + a, `Bild ${k} unten`).toBeGreaterThanOrEqual(b[3] - 1e-4);
  }
}

describe("Werkzeuge je Bild", () => {
  it("glätten, gleitende Grenzen und Quantile", () => {
    expect(m.gauss([2, 2, 2, 2], 1.5)).toEqual([2, 2, 2, 2].map((v) => expect.closeTo(v, 12)));
    expect(m.gauss([1, 5, 3], 0)).toEqual([1, 5, 3]);
    const g = m.gauss([0, 0, 0, 10, 0, 0, 0], 1);
    expect(g[3]).toBeLessThan(10);
    expect(g.reduce((a, b) => a + b)).toBeCloseTo(10, 1);
    expect(m.gleitMin([5, 3, 4, 1, 6], 1)).toEqual([3, 3, 1, 1, 1]);
    expect(m.gleitMax([5, 3, 4, 1, 6], 1)).toEqual([5, 5, 4, 6, 6]);
    expect(m.gleitQuantil([1, 9, 3, 7, 5], 2, 0.5)).toEqual([3, 7, 5, 7, 5]);
    expect(m.gleitQuantil([1, 9, 3, 7, 5], 2, 0.75)).toEqual([9, 7, 7, 7, 7]);
  });

  it.each([
    ["Box passt, Mitte frei", 0.5, 0.4, 0.6, 2, 0.5],
    ["Box rechts außerhalb", 0.3, 0.5, 0.7, 2, 0.45],
    ["Box breiter als die Sicht", 0.5, 0.1, 0.9, 2, 0.35],
    ["am Rand des Bildes", 0.1, 0.0, 0.1, 2, 0.25],
  ])("Mitte klemmen: %s", (_, c, lo, hi, z, soll) => {
    expect(m.mitteKlemmen(c, lo, hi, z)).toBeCloseTo(soll, 12);
  });

  it("weiches Minimum liegt unter dem kleineren Wert", () => {
    expect(m.weichMin(1, 3)).toBeCloseTo(1, 9);
    expect(m.weichMin(2, 2)).toBeCloseTo(2 - 0.04 * Math.log(2), 12);
    expect(m.weichMin(1.5, 1.52)).toBeLessThan(1.5);
  });

  it("Schlüsselpunkte: 4 Stellen, Mitte nach innen ins Bild", () => {
    expect(m.punkt(0.2, 3, 0.1, 0.99)).toEqual({ t: 0.2, faktor: 3, x: 0.1667, y: 0.8333 });
    expect(m.punkt(0, 0.5, 0.2, 0.7)).toEqual({ t: 0, faktor: 1, x: 0.5, y: 0.5 });
  });
});

describe("dem Paar folgen", () => {
  it("ein Paar, das 70 % der Höhe füllt, bekommt Zoom 1", () => {
    const datei = rahmenDatei(12, (k) => [0.3 + 0.01 * (k / FPS), 0.1, 0.6 + 0.01 * (k / FPS), 0.85]);
    const punkte = m.paarFolgen(stueck(2, 8, folgtPaar()), datei);
    expect(punkte.length).toBeGreaterThan(20);
    expect(m.ohneZoom(punkte)).toBe(true);
  });

  it("ein fernes Paar: höchstens 2× und der Hinweis im Status", () => {
    const datei = rahmenDatei(12, (k) => [0.1 + 0.05 * (k / FPS), 0.5, 0.16 + 0.05 * (k / FPS), 0.62]);
    const s = stueck(1, 9, folgtPaar());
    const punkte = m.paarFolgen(s, datei);
    const hoechster = Math.max(...punkte.map((p) => p.faktor));
    expect(hoechster).toBeLessThanOrEqual(2);
    expect(hoechster).toBeGreaterThan(1.99);
    const status = m.kameraStatus(s.kamera, punkte, sucheAus, sucheAus, null);
    expect(status).toEqual({ art: "ok", text: "Paar gefunden ✓ · Zoom 2,0× · näher geht nicht scharf (höchstens 2×)" });
  });

  it("jeder Kasten liegt in der Sicht, auch bei Sprüngen und Zittern", () => {
    const r = zufall(17);
    const kaesten: Kasten4[] = [];
    for (let k = 0; k < 300; k++) {
      const x = 0.15 + 0.5 * Math.abs(Math.sin(k / 40)) + (k === 120 ? 0.2 : 0) + 0.02 * r();
      const h = 0.25 + 0.2 * Math.abs(Math.cos(k / 55)) + 0.02 * r();
      kaesten.push([x, 0.3, x + 0.15 + 0.03 * r(), 0.3 + h]);
    }
    const datei = rahmenDatei(20, (k) => kaesten[k]);
    for (const s of [stueck(0, 20, folgtPaar({ paar: 0.85 })), stueck(3.1, 11.7, folgtPaar(), 0.5)]) {
      const punkte = m.paarFolgen(s, datei);
      const weit = (k: number): Kasten4 => {
        const [x0, y0, x1, y1] = kaesten[k];
        const w = x1 - x0;
        const h = y1 - y0;
        return [Math.max(0, x0 - 0.12 * w), Math.max(0, y0 - 0.12 * h), Math.min(1, x1 + 0.12 * w), Math.min(1, y1 + 0.12 * h)];
      };
      allesImBild(s, punkte, weit);
      expect(punkte[punkte.length - 1].t).toBeCloseTo(s.bis - s.von, 12);
    }
  });

  it("ohne Kasten im Stück keine Punkte, Lücken halten den letzten Kasten", () => {
    const datei = rahmenDatei(12, (k) => (k < 30 ? [0.4, 0.2, 0.6, 0.5] : null));
    expect(m.paarFolgen(stueck(6, 9, folgtPaar()), datei)).toEqual([]);
    expect(m.paarFolgen(stueck(1, 4, folgtPaar()), datei).length).toBeGreaterThan(0);
    expect(m.paarFolgen(stueck(3, 3, folgtPaar()), datei)).toEqual([]);
  });
});

describe("Gesichtsspuren", () => {
  it("eine Lücke wird überbrückt, der erlaubte Sprung wächst je verpasstem Bild", () => {
    // A face of height 0.1 drifting right; frames 20..22 lost; at frame 40 it jumps 0.09 after one
    // missed frame (allowed: 0.1 × 1.05); at frame 60 it jumps 0.09 right away (0.1 × 0.8 is too
    // little), so frame 60 is missed and frame 61 is taken.
    const x = (k: number) => 0.3 + 0.002 * k + (k >= 40 ? 0.09 : 0) + (k >= 60 ? 0.09 : 0);
    const datei = gesichterDatei(6, (k) => ([20, 21, 22, 39].includes(k) ? [] : [gesicht(x(k), 0.4, 0.1)]));
    const spur = m.gesichtSpur(datei, 0, 89, 0, 89, undefined)!;
    expect(spur[21][0]).toBeCloseTo((spur[19][0] + spur[23][0]) / 2, 9);
    expect(spur[40][0]).toBeCloseTo(x(40) - 0.05, 9);
    expect(spur[61][0]).toBeCloseTo(x(61) - 0.05, 9);
    expect(spur[60][0]).toBeCloseTo((spur[59][0] + spur[61][0]) / 2, 9);
    expect(spur[60][0]).not.toBeCloseTo(x(60) - 0.05, 3);
  });

  it("„links“ nimmt das linke Gesicht am ersten Bild mit zweien und verfolgt es in beide Richtungen", () => {
    const links = (k: number) => gesicht(0.3 + 0.001 * k, 0.3, 0.1);
    const rechts = (_k: number) => gesicht(0.7, 0.3, 0.12);
    const datei = gesichterDatei(6, (k) => (k < 10 ? [rechts(k)] : [rechts(k), links(k)]));
    const spur = m.gesichtSpur(datei, 0, 89, 0, 89, "links")!;
    expect(spur[10]).toEqual(links(10));
    expect(spur[50]).toEqual(links(50));
    expect(spur[0]).toEqual(links(10)); // the right face is never taken
    const r = m.gesichtSpur(datei, 0, 89, 0, 89, "rechts")!;
    expect(r[0]).toEqual(rechts(0));
    const beide = m.gesichtSpur(datei, 0, 89, 0, 89, "beide")!;
    expect(beide[50]).toEqual([links(50)[0], 0.24, 0.76, 0.36, 0.9]);
    const punkte = m.gesichterFolgen(stueck(1, 5, folgtGesicht({ wer: "links" })), datei, 6);
    for (const p of punkte) expect(p.x).toBeLessThan(0.5);
  });
});

describe("Fahrten, Übergänge, Einfrieren", () => {
  const rahmen = rahmenDatei(12, () => [0.3, 0.2, 0.6, 0.9]);
  const gesichter = gesichterDatei(12, (k) => [gesicht(0.45, 0.3, 0.08 + 0.0001 * k)]);

  it("ein 1-s-Stück mit „beides“ und 2 s fährt 0,5 s hinein und 0,5 s hinaus", () => {
    const s = stueck(4, 5, folgtGesicht({ fahrt: "beides", fahrtSek: 2 }));
    const paar = m.paarFolgen(s, rahmen);
    const nah = m.gesichterFolgen(s, gesichter, 12);
    const punkte = m.fahrtAnwenden(s, rahmen, gesichter, 12);
    const bei = (p: Stuetzpunkt[], t: number) => m.kameraBei(p, t, 12);
    expect(bei(punkte, 0).faktor).toBeCloseTo(bei(paar, 0).faktor, 3);
    expect(bei(punkte, 0.5).faktor).toBeCloseTo(bei(nah, 0.5).faktor, 3);
    expect(bei(punkte, 1).faktor).toBeCloseTo(bei(paar, 1).faktor, 3);
    expect(bei(nah, 0.5).faktor).toBeGreaterThan(bei(paar, 0.5).faktor + 1);
    // Half way in, the zoom lies between the ends (geometric blend), and the move is eased.
    const mitte = bei(punkte, 0.25).faktor;
    expect(mitte).toBeCloseTo(Math.sqrt(bei(paar, 0.25).faktor * bei(nah, 0.25).faktor), 1);
    expect(bei(punkte, 1 / 30).faktor - bei(paar, 1 / 30).faktor).toBeLessThan(0.1);
    expect(punkte.filter((p) => p.t < 0.5 - 1e-9).length).toBe(15); // steps of 1/30 s from t = 0
  });

  it("ein Zoom-Übergang holt die Kamera ans Gesicht, das Einfrieren merkt es", () => {
    const spuren = sp([
      e("s1", 1, 4, { kamera: folgtPaar() }),
      e("s2", 6, 9, { kamera: folgtGesicht(), uebergang: "zoom" }),
    ]);
    const nb = m.einsNachbarn(spuren.eins, 0);
    expect(nb.nach).toBe(spuren.eins[1]);
    const eigen = m.kameraPunkte(spuren.eins[0], rahmen, null);
    const mit = m.kameraPunkte(spuren.eins[0], rahmen, gesichter, nb);
    const max = (p: Stuetzpunkt[]) => Math.max(...p.map((q) => q.faktor));
    expect(max(mit)).toBeGreaterThan(max(eigen) + 1);
    expect(max(mit)).toBeLessThanOrEqual(m.kanteZoomGrenze(gesichter));
    expect(m.kameraBei(mit, 1, 12)).toEqual(m.kameraBei(eigen, 1, 12)); // before the transition: unchanged
    const fest = m.kameraEinfrieren(spuren, rahmen, gesichter);
    expect(fest.eins[0].kamera).toMatchObject({ art: "eigen", ziel: "gesicht", stuetzpunkte: mit });
    expect(fest.eins[1].kamera.art).toBe("eigen");
    expect(m.kameraEinfrieren(sp([e("s1", 1, 4)]), rahmen, gesichter).eins[0].kamera.art).toBe("fest");
  });

  it("der Zwischenspeicher gibt je Dateiobjekt dieselbe Liste", () => {
    const s = stueck(2, 6, folgtPaar());
    const a = m.kameraPunkte(s, rahmen, null);
    expect(m.kameraPunkte({ ...s }, rahmen, null)).toBe(a);
    const neu = { ...rahmen };
    const b = m.kameraPunkte(s, neu, null);
    expect(b).not.toBe(a);
    expect(b).toEqual(a);
    expect(m.kameraPunkte(stueck(2, 6, folgtPaar({ paar: 0.5 })), rahmen, null)).not.toBe(a);
  });

  it("Zoom beim Abspielen nur über 1", () => {
    const s = stueck(2, 6, folgtGesicht());
    expect(m.kameraZoomBei(s, rahmen, 3, gesichter)!.faktor).toBeGreaterThan(3);
    expect(m.kameraZoomBei(stueck(2, 6, folgtPaar({ paar: 0.4 })), rahmen, 3, null)).toBeNull();
    expect(m.kameraZoomBei(s, rahmen, 3, null)).toBeNull();
  });
});

describe("benötigte Bereiche und Deckung", () => {
  const spuren = sp([
    e("s1", 0, 4, { kamera: folgtPaar() }),
    e("s2", 10, 14, { kamera: folgtGesicht({ fahrt: "heran" }) }),
    e("s3", 20, 22, { uebergang: "zoom" }),
    e("s4", 30, 31),
  ]);

  it("Paar- und Gesichtsbereiche", () => {
    expect(m.paarBereiche(spuren)).toEqual([
      { von: 0, bis: 4 },
      { von: 10, bis: 14 },
    ]);
    expect(m.gesichtBereiche(spuren)).toEqual([
      { von: 10, bis: 14 },
      { von: 20, bis: 20.9 },
    ]);
  });

  it.each([
    ["alles fertig", [true, true, true], [{ von: 0, bis: 20 }], true],
    ["ein Block fehlt", [true, false, true], [{ von: 9, bis: 11 }], false],
    ["Grenze exklusiv", [true, false], [{ von: 0, bis: 10 }], true],
    ["keine Bereiche", [false], [], true],
  ])("%s", (_, fertig, bereiche, soll) => {
    expect(m.deckt({ fps: 15, block_bilder: 150, bloecke_fertig: fertig as boolean[] }, bereiche)).toBe(soll);
  });

  it("ohne Datei nicht gedeckt", () => {
    expect(m.deckt(null, [{ von: 0, bis: 1 }])).toBe(false);
    expect(m.deckt(null, [])).toBe(true);
  });
});

describe("Status der Kamera", () => {
  it.each([
    ["Suche läuft", { laeuft: true, fehler: null, fortschritt: { fertig: 0, gesamt: 2, bild: 45, bilder: 150 } },
      "Paar wird gesucht … Block 1 von 2, Bild 45 von 150 — bis dahin ohne Fahrt."],
    ["Blöcke", { laeuft: true, fehler: null, fortschritt: { fertig: 1, gesamt: 2 } },
      "Paar wird gesucht … 1 von 2 Blöcken — bis dahin ohne Fahrt."],
    ["Fehler", { laeuft: false, fehler: "Paar nicht gefunden: x", fortschritt: null }, "Paar nicht gefunden: x"],
  ])("%s", (_, paar, text) => {
    expect(m.kameraStatus(folgtPaar(), [], paar, sucheAus, null)?.text).toBe(text);
  });

  it("Gesichter: erst das Paar, dann die Zahl", () => {
    const paar = { laeuft: true, fehler: null, fortschritt: { fertig: 1, gesamt: 3 } };
    const ges = { laeuft: true, fehler: null, fortschritt: null };
    expect(m.kameraStatus(folgtGesicht(), [], paar, ges, null)?.text).toBe(
      "Gesichter werden gesucht … erst das Paar: 1 von 3 Blöcken — bis dahin ohne Fahrt.",
    );
    const datei = gesichterDatei(1, () => [], 3840, 2160);
    const punkte = [{ t: 0, faktor: 9, x: 0.5, y: 0.5 }, { t: 1, faktor: 10, x: 0.5, y: 0.5 }];
    expect(m.kameraStatus(folgtGesicht({ wer: "beide" }), punkte, sucheAus, sucheAus, datei)?.text).toBe(
      "Beide Gesichter gefunden ✓ · Zoom 9,0–10,0× · 5,0 hochgezogen — so nah wird es weich",
    );
    expect(m.kameraStatus(folgtGesicht(), [], sucheAus, sucheAus, datei)?.text).toBe(
      "Im Stück ist kein Gesicht zu sehen — die Kamera bleibt fest.",
    );
  });
});

describe("Kamera-Schritt vor dem Erzeugen", () => {
  const quelle = { mediaId: "m1", quellePfad: "/q/m1.mp4", breite: 640, hoehe: 360 };
  const rahmen = rahmenDatei(12, () => [0.3, 0.2, 0.6, 0.9]);
  const spuren = sp([e("s1", 1, 4, { kamera: folgtPaar() }), e("s2", 5, 6)]);

  it("holt fehlende Kästen, lässt gedeckte Dateien in Ruhe, meldet Fehler mit Schritt", async () => {
    const aufrufe: [string, Record<string, unknown>][] = [];
    const aufruf = (async (befehl: string, args: Record<string, unknown>) => {
      aufrufe.push([befehl, args]);
      if (befehl === "rahmen_bereitstellen") return rahmen;
      throw new Error("Modell yunet-2023mar.onnx nicht ladbar: x");
    }) as m.Aufruf;
    const d = await m.kameraDateienHolen(spuren, quelle, { rahmen: null, gesichter: null }, aufruf);
    expect(d.rahmen).toBe(rahmen);
    expect(aufrufe).toEqual([["rahmen_bereitstellen", { ...quelle, bereiche: [{ von: 1, bis: 4 }] }]]);
    expect(await m.kameraDateienHolen(spuren, { ...quelle, quellePfad: null }, d, aufruf)).toBe(d);
    await expect(m.kameraDateienHolen(spuren, { ...quelle, quellePfad: null }, { rahmen: null, gesichter: null }, aufruf))
      .rejects.toThrow("Die Quelle ist noch nicht geladen.");
    const gesichtSpuren = sp([e("s1", 1, 4, { kamera: folgtGesicht() })]);
    await expect(m.kameraDateienHolen(gesichtSpuren, quelle, d, aufruf)).rejects.toThrow(
      "Gesichter nicht gefunden: Modell yunet-2023mar.onnx nicht ladbar: x",
    );
    const folge = m.geplanteFolge(spuren, d.rahmen, null);
    expect(folge[0].kamera.art).toBe("eigen");
    expect(folge[0].kamera.stuetzpunkte.length).toBeGreaterThan(10);
    expect(folge[1].kamera.art).toBe("fest");
  });
});
