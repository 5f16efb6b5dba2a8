import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import { brueckeAufbauen, bereit, b, mark, M } from "./testbett";

brueckeAufbauen();

describe("camera key points", () => {
  it("dragging the view centre moves the key point at the playhead, as one undo step", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 10 });
    expect(s.zentrumBeginnen()).toBeNull(); // a fixed camera has no centre to drag
    s.punktSetzen({ faktor: 2 });
    const vorher = s.zustand.projekt!.spuren;
    s.spielerMelden({ kopf: 12 });
    const zug = s.zentrumBeginnen()!;
    expect(zug).toMatchObject({ t: 2, faktor: 2, x: 0.5, y: 0.5 });
    s.zentrumBewegen(zug, 100, -50, 1000, 500);
    s.zentrumBewegen(zug, 2000, -50, 1000, 500); // movement since the press, clamped so the view stays inside the picture
    s.zentrumEnde();
    const punkte = s.zustand.projekt!.spuren.eins[0].kamera.stuetzpunkte;
    expect(punkte.at(-1)).toEqual({ t: 2, faktor: 2, x: 0.25, y: 0.55 });
    s.zurueck();
    expect(s.zustand.projekt!.spuren).toBe(vorher);
  });

  it("Z sets a key point at the playhead; ⇧Z removes it", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 12 });
    s.punktSetzen({ faktor: 2 });
    const k = s.zustand.projekt!.spuren.eins[0].kamera;
    expect(k.art).toBe("eigen");
    expect(k.stuetzpunkte).toEqual([{ t: 2, faktor: 2, x: 0.5, y: 0.5 }]);
    s.punktEntfernen();
    expect(s.zustand.projekt!.spuren.eins[0].kamera.stuetzpunkte).toEqual([]);
  });
});

describe("the key-point factor slider", () => {
  it("pauses playback; Z and the centre do not", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const pausen: number[] = [];
    s.spielerSetzen({
      abspielenPause() {}, pause: () => pausen.push(1), bildSchritt() {}, clipSuchen() {}, quelleSuchen() {}, ansichtSetzen() {}, protokollLeeren() {},
    });
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 12, spielt: true });
    s.punktSetzen();
    s.punktSetzen({ x: 0.4 });
    expect(pausen).toEqual([]);
    s.punktSetzen({ faktor: 2 });
    expect(pausen).toEqual([1]);
    expect(s.zustand.projekt!.spuren.eins[0].kamera.stuetzpunkte).toEqual([{ t: 2, faktor: 2, x: 0.4, y: 0.5 }]);
  });
});

describe("the camera that follows", () => {
  const rahmenDatei = (n: number) => ({
    version: 2, media_id: M, quelle_pfad: "/daten/probe.mp4", fps: 15, bilder: n, block_bilder: 150,
    bloecke_fertig: new Array(Math.ceil(n / 150)).fill(true), rahmen: new Array(n).fill([0.4, 0.5, 0.5, 0.62]),
  });

  it("a piece that follows the pair fetches its boxes with progress, shows its status and freezes for the render", async () => {
    let fertig: (v: unknown) => void = () => {};
    b.antwort("rahmen_bereitstellen", () => new Promise((r) => (fertig = r)));
    const s = await bereit([mark("a", 10, 20)]);
    const p = s.zustand.projekt!;
    const folgt = { ...p.spuren.eins[0], kamera: { ...p.spuren.eins[0].kamera, art: "folgt" as const } };
    s.spurenAendern({ ...p.spuren, eins: [folgt] }, true, true, { art: "eins", id: folgt.id });
    await ruhe();
    expect(b.aufrufeVon("rahmen_bereitstellen").map((a) => a.args)).toEqual([
      { mediaId: M, quellePfad: "/daten/probe.mp4", breite: 1920, hoehe: 1080, bereiche: [{ von: 10, bis: 20 }] },
    ]);
    b.senden("rahmen-fortschritt", { media_id: M, fertig: 0, gesamt: 2, bild: 45, bilder: 150 });
    b.senden("rahmen-fortschritt", { media_id: "andere", fertig: 1, gesamt: 2, bild: 0, bilder: 0 });
    expect(s.kameraStand()).toEqual({ art: "warten", text: "Paar wird gesucht … Block 1 von 2, Bild 45 von 150 — bis dahin ohne Fahrt." });
    fertig(rahmenDatei(3000));
    await ruhe();
    expect(s.zustand.kamera.paar.laeuft).toBe(false);
    expect(s.kameraStand()?.text).toMatch(/^Paar gefunden ✓ · Zoom 2,0× · näher geht nicht scharf \(höchstens 2×\)$/);
    // Covered now: another final edit does not ask again.
    s.spurenAendern({ ...s.zustand.projekt!.spuren }, true);
    await ruhe();
    expect(b.aufrufeVon("rahmen_bereitstellen")).toHaveLength(1);
    const folge = await s.kameraFolge(s.zustand.projekt!);
    expect(folge[0].kamera.art).toBe("eigen");
    expect(Math.max(...folge[0].kamera.stuetzpunkte.map((q) => q.faktor))).toBeGreaterThan(1.9);
  });

  it("a failed search says so in the panel's status", async () => {
    b.antwort("rahmen_bereitstellen", () => {
      throw "ffmpeg starten: kaputt";
    });
    const s = await bereit([mark("a", 10, 20)]);
    const p = s.zustand.projekt!;
    const folgt = { ...p.spuren.eins[0], kamera: { ...p.spuren.eins[0].kamera, art: "folgt" as const } };
    s.spurenAendern({ ...p.spuren, eins: [folgt] }, true, true, { art: "eins", id: folgt.id });
    await ruhe();
    expect(s.kameraStand()).toEqual({ art: "fehler", text: "Paar nicht gefunden: ffmpeg starten: kaputt" });
  });
});

describe("the camera panel's share probe", () => {
  it("a dragged share changes the status, letting go restores it", async () => {
    const n = 3000;
    b.antwort("rahmen_bereitstellen", {
      version: 2, media_id: M, quelle_pfad: "/daten/probe.mp4", fps: 15, bilder: n, block_bilder: 150,
      bloecke_fertig: new Array(20).fill(true), rahmen: new Array(n).fill([0.4, 0.3, 0.5, 0.75]),
    });
    const s = await bereit([mark("a", 10, 20)]);
    const p = s.zustand.projekt!;
    const folgt = { ...p.spuren.eins[0], kamera: { ...p.spuren.eins[0].kamera, art: "folgt" as const, paar: 0.5 } };
    s.spurenAendern({ ...p.spuren, eins: [folgt] }, true, true, { art: "eins", id: folgt.id });
    await ruhe();
    expect(s.kameraStand()?.text).toBe("Paar gefunden ✓ · Zoom 1,1×");
    s.kameraProbe(0.85);
    expect(s.kameraStand()?.text).toBe("Paar gefunden ✓ · Zoom 1,8×");
    expect(s.zustand.projekt!.spuren.eins[0].kamera.paar).toBe(0.5);
    s.kameraProbe(null);
    expect(s.kameraStand()?.text).toBe("Paar gefunden ✓ · Zoom 1,1×");
  });
});
