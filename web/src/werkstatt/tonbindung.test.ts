// The music and sound binding on the real controller with a fake bridge: the title list, the sound
// report, dropping a title (locked to the beat or refused with the fitting's text), M and K.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { FalscheUhr, ruhe } from "../testing/falscheUhr";
import type { Markierung } from "../zugang/plattform";
import type { Eintrag, MarksSpeicher } from "../mediathek/lokal";
import type { TitelEintrag } from "../musik/titel";
import type { TitelQuellen } from "../musik/titelliste";
import type { TonBericht } from "../musik/tonfeld";
import type { TonDienste } from "../ton/vorschau";
import { tonClipZeit } from "../ton/gleichlauf";
import { flachMachen, neueKamera, sichtAbschnitte } from "../model";
import { Steuerung } from "./steuerung";
import { bevorzugterTeil, TonBindung } from "./tonbindung";
import { Spielfuehrung } from "./spielfuehrung";
import { LadendesVideo } from "../testing/ladendesVideo";

// the machine may be busy with other builds: time limits only against hangs

const M = "11111111-2222-3333-4444-555555555555";
const eintrag: Eintrag = {
  media_id: M, name: "probe.mp4", public_url: "/daten/probe.mp4", source: "lokal", kind: "marketing", state: "ready",
  thumbnail_url: null, duration_seconds: 200, width: null, height: null, selectable: true,
};
const mark: Markierung = { id: "m1", media_id: M, start_sec: 10, end_sec: 40, title: null, description: null, audio_kind: null, sort_order: 0, clip_media_id: null };
const reihe = (n: number, p: number, t0 = 0) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));
const titel = (id: string, bpm: number): TitelEintrag => ({
  id, name: id, public_url: `/m/${id}.mp3`, lokal: true,
  track: { media_id: id, name: id, url: `/m/${id}.mp3`, bpm, duration_sec: 200, beats_per_bar: 4, beats: reihe(190, 60 / bpm, 0.3), downbeats: reihe(40, 240 / bpm, 0.3), best_window: null },
});

const speicher: MarksSpeicher = { speichern: async () => [mark], loeschen: async () => undefined };
let b: FalscheBruecke;

beforeEach(() => {
  b = new FalscheBruecke();
  b.antwort("quelle_laden", { media_id: M, pfad: "/daten/probe.mp4", groesse: 1000 })
    .antwort("quelle_info", { fps: 25, breite: 1920, hoehe: 1080, dauer: 200, ton: true })
    .antwort("projekt_laden", null)
    .antwort("projekt_speichern", null)
    .antwort("quelle_effekte_laden", null)
    .antwort("quelle_effekte_speichern", null)
    .antwort("takt_quelle", { beats: reihe(400, 0.5, 0.05), downbeats: [] })
    .antwort("spur_quelle_starten", () => {
      throw "nicht da";
    })
    .antwort("spur_quelle_stoppen", null);
  brueckeSetzen(b);
});
afterEach(() => brueckeSetzen(undefined));

const quellen: TitelQuellen = {
  lokal: async () => [titel("einundsechzig", 61), titel("neunzig", 90)],
  messen: async (e) => e,
  plattform: async () => [],
  oeffnen: async () => null,
  rubberband: async () => false,
};
// no audio context: the preview sound stays silent, everything else works
const dienste = (aufrufe: string[]): TonDienste => ({
  aufrufen: async <T,>(befehl: string) => {
    aufrufe.push(befehl);
    if (befehl === "musik_laden") return { pfad: "/daten/musik/lied.mp3" } as T;
    throw new Error(befehl);
  },
  url: (p) => p,
  holen: async () => new Response(null, { status: 404 }),
  kontext: () => null,
});

async function bereit() {
  const uhr = new FalscheUhr();
  const s = new Steuerung({ mandant: null, eintrag, marksAnfang: [mark], speicher, uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, jetzt: () => new Date(0) });
  const aufrufe: string[] = [];
  const t = new TonBindung(s, dienste(aufrufe), quellen);
  await s.starten();
  await ruhe();
  s.markOeffnen("m1");
  await ruhe();
  await ruhe();
  return { s, t, aufrufe };
}

describe("TonBindung", () => {
  it("lists the titles for the music tab and locks a dropped title to the beat", async () => {
    const { s, t, aufrufe } = await bereit();
    expect(t.zeilen().map((z) => [z.id, z.ablegbar])).toEqual([["einundsechzig", true], ["neunzig", false]]);
    t.titelAblegen("einundsechzig", 2);
    await ruhe();
    const p = s.zustand.projekt!;
    expect(p.ton).toEqual({ original: false, musik_id: "einundsechzig", pegel: 0.7, taktgenau: true });
    expect(p.spuren.musik.fest).toMatchObject({ titel: "einundsechzig", method: "asetrate" });
    const bericht = s.zustand.tonEinstellungen as TonBericht;
    expect(bericht).toMatchObject({ ausFest: true, bereit: true, originalTon: false, plan: { method: "asetrate" } });
    expect(aufrufe).toContain("musik_laden");
    expect(t.zeitleisteMusik()).toMatchObject({ titel: "einundsechzig", taktgenau: true, liedanfang: false });
    expect(t.zeitleisteMusik()!.schlaege.length).toBeGreaterThan(10);
  });

  it("refuses a title the clip cannot carry with the fitting's text", async () => {
    const { s, t } = await bereit();
    t.titelAblegen("neunzig", 2);
    expect(s.zustand.meldung).toBe("„neunzig\" müsste um 33,3 % gezogen werden — darüber klingt jedes Verfahren falsch (Grenze 10 %).");
    expect(s.zustand.projekt!.ton.musik_id).toBeNull();
  });

  it("says K has no audio without WebAudio, and M toggles the sound", async () => {
    const { s, t } = await bereit();
    s.metronomUmschalten();
    expect(s.zustand.meldung).toBe("Takt hören geht hier nicht: der Webview kennt kein WebAudio.");
    expect(s.zustand.metronom).toBe(false);
    s.tonUmschalten();
    expect(s.zustand.tonAn).toBe(false);
    expect(t.vorschau.stand().knopf.text).toBe("Ton: stumm (M)");
    t.schliessen();
  });
});

describe("the sound's clip time in source mode", () => {
  it("prefers the selected piece where the source moment plays twice", () => {
    const k = neueKamera();
    // s2 repeats the source's 0–4 s after s1 (clip 4–8 s)
    const sp = {
      eins: [{ id: "s1", von: 0, bis: 4, tempo: 1, kamera: k, uebergang: "hart" as const }, { id: "s2", von: 0, bis: 4, tempo: 1, kamera: k, uebergang: "hart" as const }],
      oben: [], oton: [], musik: { ab: null, bis: null, liedAb: 0 },
    };
    const folge = flachMachen(sp);
    const zeit = (wahl: { art: "eins" | "musik"; id?: string } | null) =>
      tonClipZeit({ folge, abschnitte: sichtAbschnitte(folge), quellZeit: 1, clipModus: false, teil: null, gnadeClipZeit: null, bevorzugt: bevorzugterTeil(folge, wahl) });
    expect(zeit(null)).toBeCloseTo(1, 6);
    expect(zeit({ art: "eins", id: "s2" })).toBeCloseTo(5, 6);
    expect(zeit({ art: "musik" })).toBeCloseTo(1, 6);
  });
});

describe("the preview sound follows the player's frames and seeks", () => {
  // The clip of m1 on a loaded player, playing from its start; the sound's calls are recorded.
  async function spielend() {
    const { s, t } = await bereit();
    const uhr = new FalscheUhr();
    const [a, b2] = [new LadendesVideo("merkt"), new LadendesVideo("merkt")];
    for (const v of [a, b2]) v.laden(4);
    const f = new Spielfuehrung(s, [a, b2], { planen: uhr.planen, zeit: uhr.zeit });
    s.spielerSetzen(f);
    const bild = vi.spyOn(t.vorschau, "bild");
    const ereignis = vi.spyOn(t.vorschau, "ereignis");
    return { s, t, f, a, uhr, bild, ereignis };
  }

  it("takes seeks from the ends of the player's own seeks, and during one the clock it goes to", async () => {
    const { s, f, a, bild, ereignis } = await spielend();
    const aufrufe = (m: { mock: { calls: unknown[][] } }) => m.mock.calls.map((c) => c.map((x) => (typeof x === "number" ? +x.toFixed(4) : x)));
    s.clipSuchen(0);
    a.spulenFertig();
    s.abspielenPause();
    expect(aufrufe(ereignis)).toEqual([["spulen", 10, 0], ["start", 10, 0]]);
    ereignis.mockClear();
    // a busy machine paints the next frame half a second later: a frame, not a seek
    a.zurueck(10.5);
    a.malen(1);
    expect(aufrufe(bild)).toEqual([[10.5, 0, null, 40]]);
    // a seek 0.2 s ahead: the late frame painted while it runs counts at the seek's clock
    s.clipSuchen(0.7);
    a.malen(2);
    expect(aufrufe(bild).at(-1)).toEqual([10.5, 0, 0.7, 40]);
    expect(ereignis).not.toHaveBeenCalled();
    a.spulenFertig();
    expect(aufrufe(ereignis)).toEqual([["spulen", 10.7, 0]]);
    // a seek to where the video already stands is over at once
    s.clipSuchen(0.7);
    expect(aufrufe(ereignis)).toEqual([["spulen", 10.7, 0], ["spulen", 10.7, 0]]);
    f.beenden();
  });
});
