import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { FalscheUhr, ruhe } from "../testing/falscheUhr";
import type { Markierung } from "../zugang/plattform";
import type { Eintrag, MarksSpeicher } from "../mediathek/lokal";
import type { SpurQuelleStand } from "../tiefe/typen";
import { Steuerung } from "./steuerung";
import { nacharbeitBindung } from "./nacharbeit";

const M = "11111111-2222-3333-4444-555555555555";
const eintrag: Eintrag = {
  media_id: M, name: "probe.mp4", public_url: "/daten/probe.mp4", source: "lokal", kind: "marketing", state: "ready",
  thumbnail_url: null, duration_seconds: 60, width: null, height: null, selectable: true,
};
const mark: Markierung = {
  id: "a", media_id: M, start_sec: 0, end_sec: 40, title: null, description: null, audio_kind: null, sort_order: 0, clip_media_id: null,
};
const speicher: MarksSpeicher = { speichern: async () => [mark], loeschen: async () => undefined };

// 60 s at 15 fps: 900 frames in 6 blocks, the first four computed
const stand = (teil: Partial<SpurQuelleStand> = {}): SpurQuelleStand => ({
  media_id: M, breite: 1920, hoehe: 1080, klein_breite: 2, klein_hoehe: 1, fps: 15, bilder: 900, block_bilder: 150,
  bloecke_fertig: [true, true, true, true, false, false], laeuft: true, beschleuniger: "CPU", sekunden_je_block: 5, fehler: null,
  zweifel: [{ von_bild: 150, bis_bild: 160, grund: "sprung" }, { von_bild: 700, bis_bild: 710, grund: "gehalten" }], hinweise: [],
  ...teil,
});

let b: FalscheBruecke;
let uhr: FalscheUhr;

beforeEach(() => {
  b = new FalscheBruecke();
  uhr = new FalscheUhr();
  b.antwort("quelle_laden", { media_id: M, pfad: "/daten/probe.mp4", groesse: 1000 })
    .antwort("quelle_info", { fps: 25, breite: 1920, hoehe: 1080, dauer: 60, ton: true })
    .antwort("projekt_laden", null)
    .antwort("projekt_speichern", null)
    .antwort("quelle_effekte_laden", { version: 1, media_id: M, blende: { an: true, staerke: 18 } })
    .antwort("quelle_effekte_speichern", null)
    .antwort("takt_quelle", { beats: [], downbeats: [] })
    .antwort("spur_quelle_starten", stand())
    .antwort("spur_quelle_stoppen", null)
    .antwort("spur_quelle_vorrang", null)
    .antwort("spur_fenster", (a: Record<string, unknown>) => new Uint8Array((a.anzahl as number) * 2).buffer);
  brueckeSetzen(b);
});

afterEach(() => brueckeSetzen(undefined));

async function bereit() {
  const s = new Steuerung({
    mandant: null, eintrag, marksAnfang: [mark], speicher, uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, jetzt: () => new Date(0),
  });
  await s.starten();
  await ruhe();
  return s;
}

describe("the depth track on the controller", () => {
  it("starts at the playhead, builds the cache and takes this source's progress only", async () => {
    const s = await bereit();
    expect(b.aufrufeVon("spur_quelle_starten")[0].args).toEqual({ mediaId: M, quellePfad: "/daten/probe.mp4", breite: 1920, hoehe: 1080, abSekunde: 0 });
    const f = s.zustand.schaerfeSpur.fenster!;
    expect(f).toBeTruthy();
    f.bild(0);
    await ruhe();
    expect(b.aufrufeVon("spur_fenster")[0].args).toEqual({ mediaId: M, vonBild: 0, anzahl: 150 });
    expect(f.imSpeicher).toBe(1);
    b.senden("spur-quelle-fortschritt", stand({ media_id: "anders", bloecke_fertig: [] }));
    expect(s.zustand.schaerfeSpur.stand?.bloecke_fertig).toHaveLength(6);
    b.senden("spur-quelle-fortschritt", stand({ bloecke_fertig: [false, true, true, true, true, false] }));
    expect(s.zustand.schaerfeSpur.stand?.bloecke_fertig[4]).toBe(true);
    expect(f.imSpeicher).toBe(0);
    await s.schliessen();
    expect(b.aufrufeVon("spur_quelle_stoppen")).toHaveLength(1);
    expect(b.hoererZahl("spur-quelle-fortschritt")).toBe(0);
  });

  it("shows a model download while the track is set up", async () => {
    let los: (v: unknown) => void = () => undefined;
    b.antwort("spur_quelle_starten", () => new Promise((r) => (los = r)));
    const s = new Steuerung({ mandant: null, eintrag, marksAnfang: [mark], speicher, uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen } });
    void s.starten();
    await ruhe();
    b.senden("modell-fortschritt", { geladen: 3 * 1024 * 1024, gesamt: 10 * 1024 * 1024 });
    expect(s.zustand.schaerfeSpur.hinweis).toBe("Modell wird geladen: 3 MB von 10 MB");
    los(stand());
    await ruhe();
    expect(s.zustand.schaerfeSpur.hinweis).toBeNull();
    await s.schliessen();
  });

  it("asks for priority 500 ms after a paused playhead stands still, only while the job runs", async () => {
    const s = await bereit();
    s.spielerMelden({ kopf: 20 });
    uhr.vor(300);
    s.spielerMelden({ kopf: 21 });
    uhr.vor(499);
    expect(b.aufrufeVon("spur_quelle_vorrang")).toHaveLength(0);
    uhr.vor(1);
    expect(b.aufrufeVon("spur_quelle_vorrang").map((a) => a.args)).toEqual([{ mediaId: M, abSekunde: 21 }]);
    b.senden("spur-quelle-fortschritt", stand({ laeuft: false }));
    s.spielerMelden({ kopf: 22 });
    uhr.vor(600);
    expect(b.aufrufeVon("spur_quelle_vorrang")).toHaveLength(1);
    await s.schliessen();
  });
});

describe("rework", () => {
  it("marks a range with B twice and asks for the pair", async () => {
    const s = await bereit();
    const n = nacharbeitBindung(s);
    s.spielerMelden({ kopf: 30 });
    n.taste("bereich");
    expect(s.zustand.nacharbeit.anfang).toBe(30);
    s.spielerMelden({ kopf: 32 });
    n.taste("bereich");
    expect(s.zustand.nacharbeit.bereich).toEqual({ von_bild: 450, bis_bild: 480 });
    expect(s.zustand.nacharbeit.fokusFrage).toBe(true);
    s.esc();
    expect(s.zustand.nacharbeit).toMatchObject({ bereich: null, anfang: null, fokusFrage: false });
    await s.schliessen();
  });

  it("takes the doubt at the playhead, and refuses a range in an uncomputed block", async () => {
    const s = await bereit();
    const n = nacharbeitBindung(s);
    s.spielerMelden({ kopf: 10.2 });
    n.taste("bereich");
    expect(s.zustand.nacharbeit.bereich).toEqual({ von_bild: 150, bis_bild: 160 });
    n.zweifelWaehlen(1);
    expect(s.zustand.meldung).toBe("Schärfe-Spur hier noch nicht gerechnet (Block 4) — erst den Lauf abwarten.");
    expect(s.zustand.nacharbeit.fokusFrage).toBe(false);
    await s.schliessen();
  });

  it("says so when the blur is off", async () => {
    b.antwort("quelle_effekte_laden", { version: 1, media_id: M, blende: { an: false, staerke: 18 } });
    const s = await bereit();
    nacharbeitBindung(s).taste("bereich");
    expect(s.zustand.meldung).toBe("Blende ist aus — Bereiche lassen sich nur mit Blende an nacharbeiten.");
    // switching the blur on takes the message back; another message stays
    s.projektAendern((p) => ({ ...p, blende: { an: true, staerke: 18 } }));
    expect(s.zustand.meldung).toBeNull();
    s.meldungSetzen("anders");
    s.projektAendern((p) => ({ ...p, blende: { an: true, staerke: 20 } }));
    expect(s.zustand.meldung).toBe("anders");
    await s.schliessen();
  });

  it("recomputes with the clicked hint, follows its progress and drops the cached blocks", async () => {
    let fertig: (v: unknown) => void = () => undefined;
    b.antwort("spur_bereich_nachrechnen", () => new Promise((r) => (fertig = r)));
    const s = await bereit();
    const n = nacharbeitBindung(s);
    const f = s.zustand.schaerfeSpur.fenster!;
    f.bild(10.5);
    await ruhe();
    expect(f.bloeckeImSpeicher()).toContain(1);
    n.zweifelWaehlen(0);
    expect(s.zustand.nacharbeit.fokusFrage).toBe(true);
    s.spielerMelden({ kopf: 10.4 });
    // a click into the black bar does nothing; into the picture it is the hint
    const flaeche = { breite: 800, hoehe: 600, videoBreite: 1920, videoHoehe: 1080 };
    expect(n.klick(400, 20, flaeche)).toBe(false);
    expect(n.klick(400, 300, flaeche)).toBe(true);
    await ruhe();
    expect(b.aufrufeVon("spur_bereich_nachrechnen")[0].args).toEqual({
      mediaId: M, vonBild: 150, bisBild: 160, hinweis: { bild: 156, x: 0.5, y: 0.5 },
    });
    expect(s.zustand.nacharbeit.laufend["150-160"]).toMatchObject({ mitHinweis: true, fortschritt: null });
    n.zweifelWaehlen(0);
    n.nachrechnen(); // the same range again while it runs: ignored
    b.senden("spur-bereich-fortschritt", { media_id: M, von_bild: 0, bis_bild: 10, bild: 1, gesamt: 2, text: "vorwärts" });
    b.senden("spur-bereich-fortschritt", { media_id: M, von_bild: 150, bis_bild: 160, bild: 5, gesamt: 10, text: "vorwärts" });
    expect(s.zustand.nacharbeit.laufend["150-160"].fortschritt?.bild).toBe(5);
    fertig({ zweifel_vorher: 1, zweifel_nachher: 0, zweifel_bilder_vorher: 11, zweifel_bilder_nachher: 0, sekunden: 6.2, beschleuniger: "CPU" });
    await ruhe();
    expect(b.aufrufeVon("spur_bereich_nachrechnen")).toHaveLength(1);
    expect(s.zustand.nacharbeit.laufend).toEqual({});
    expect(s.zustand.nacharbeit.ergebnisse[0]).toEqual({ von_bild: 150, bis_bild: 160, art: "weg", text: "Zweifel weg · 6,2 s" });
    expect(f.bloeckeImSpeicher()).not.toContain(1);
    expect(b.hoererZahl("spur-bereich-fortschritt")).toBe(0);
    await s.schliessen();
  });

  it("turns a failed recompute into a result of kind fehler", async () => {
    b.antwort("spur_bereich_nachrechnen", () => {
      throw "Das Hinweis-Bild muss im Bereich liegen";
    });
    const s = await bereit();
    const n = nacharbeitBindung(s);
    await n.rechnen({ von_bild: 0, bis_bild: 20 }, null);
    expect(s.zustand.nacharbeit.ergebnisse[0]).toMatchObject({ art: "fehler", text: "Das Hinweis-Bild muss im Bereich liegen" });
    await s.schliessen();
  });
});
