import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { FalscheUhr, ruhe } from "../testing/falscheUhr";
import type { Markierung, NeueMarkierung } from "../zugang/plattform";
import type { Eintrag, MarksSpeicher } from "../mediathek/lokal";
import { einsTeilen, projektNeu, projektZumSpeichern, type Spuren } from "../model";
import { probeGrund, Steuerung, TEXTE } from "./steuerung";

const M = "11111111-2222-3333-4444-555555555555";
const eintrag: Eintrag = {
  media_id: M, name: "probe.mp4", public_url: "/daten/probe.mp4", source: "lokal", kind: "marketing", state: "ready",
  thumbnail_url: null, duration_seconds: 200, width: null, height: null, selectable: true,
};
const mark = (id: string, von: number, bis: number, sort = 0): Markierung => ({
  id, media_id: M, start_sec: von, end_sec: bis, title: null, description: null, audio_kind: null, sort_order: sort, clip_media_id: null,
});

// A marks store kept in memory, as the local store merges.
class Speicher implements MarksSpeicher {
  liste: Markierung[];
  n = 0;
  fehler: string | null = null;
  constructor(liste: Markierung[]) {
    this.liste = [...liste];
  }
  async speichern(neue: NeueMarkierung[]): Promise<Markierung[]> {
    if (this.fehler) throw new Error(this.fehler);
    for (const m of neue) {
      const i = this.liste.findIndex((x) => x.id === m.id);
      if (i >= 0) this.liste[i] = { ...this.liste[i], ...m } as Markierung;
      else this.liste.push({ ...mark(`neu${++this.n}`, m.start_sec, m.end_sec), ...m, id: `neu${this.n}` } as Markierung);
    }
    return [...this.liste];
  }
  async loeschen(id: string): Promise<void> {
    this.liste = this.liste.filter((m) => m.id !== id);
  }
}

let b: FalscheBruecke;
let uhr: FalscheUhr;
let gespeichert: Record<string, unknown>;

beforeEach(() => {
  b = new FalscheBruecke();
  uhr = new FalscheUhr();
  gespeichert = {};
  b.antwort("quelle_laden", { media_id: M, pfad: "/daten/probe.mp4", groesse: 1000 })
    .antwort("quelle_info", { fps: 25, breite: 1920, hoehe: 1080, dauer: 200, ton: true })
    .antwort("projekt_laden", (a: Record<string, unknown>) => gespeichert[a.markId as string] ?? null)
    .antwort("projekt_speichern", (a: Record<string, unknown>) => {
      gespeichert[a.markId as string] = a.projekt;
      return null;
    })
    .antwort("quelle_effekte_laden", null)
    .antwort("quelle_effekte_speichern", null)
    .antwort("takt_quelle", { beats: [10.5, 11, 11.5], downbeats: [10.5] })
    .antwort("spur_quelle_starten", () => {
      throw "Befehl spur_quelle_starten nicht gefunden";
    })
    .antwort("spur_quelle_stoppen", null);
  brueckeSetzen(b);
});

afterEach(() => brueckeSetzen(undefined));

async function bereit(marks: Markierung[], speicher = new Speicher(marks)) {
  const s = new Steuerung({
    mandant: null, eintrag, marksAnfang: marks, speicher,
    uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, jetzt: () => new Date(0),
  });
  await s.starten();
  await ruhe();
  return s;
}

const speicherungen = (markId?: string) =>
  b.aufrufeVon("projekt_speichern").filter((a) => !markId || (a.args as { markId: string }).markId === markId);

describe("opening the source and a mark", () => {
  it("gets ready with the probe's frame rate and writes a new project at once", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    expect(s.zustand.quelle).toMatchObject({ art: "bereit", pfad: "/daten/probe.mp4", breite: 1920, hoehe: 1080, ton: true });
    expect(s.zustand.fps).toBe(25);
    expect(s.zustand.projekt?.mark_id).toBe("a");
    expect(speicherungen("a")).toHaveLength(1);
    expect(s.zustand.schlaege).toEqual([10.5, 11, 11.5]);
    // a native command this build does not have yet becomes the depth track's own failure text
    expect(s.zustand.schaerfeSpur.fehler).toBe("Schärfe-Spur nicht möglich: Befehl spur_quelle_starten nicht gefunden");
  });

  it.each([
    ["a text file named .mp4", "Keine Videospur"],
    ["a truncated file", "ffprobe: moov atom not found"],
  ])("%s gives a German message instead of an empty player", async (_, text) => {
    b.antwort("quelle_info", () => {
      throw text;
    });
    const s = await bereit([mark("a", 10, 20)]);
    expect(s.zustand.quelle).toEqual({ art: "fehler", text: `Die Datei lässt sich nicht abspielen: ${probeGrund(text)}` });
    expect(speicherungen()).toHaveLength(0);
  });

  it("a failed download gives the source state its error text", async () => {
    b.antwort("quelle_laden", () => {
      throw "Datei nicht gefunden: /weg.mp4";
    });
    const s = await bereit([]);
    expect(s.zustand.quelle).toEqual({ art: "fehler", text: "Datei nicht gefunden: /weg.mp4" });
  });

  it("a stored project the page cannot use is kept aside by the first save", async () => {
    gespeichert.a = { version: 1, media_id: M, mark_id: "a" }; // no pieces at all
    const s = await bereit([mark("a", 10, 20)]);
    expect(s.zustand.meldung).toMatch(/^Projekt nicht gelesen: /);
    const [erste] = speicherungen("a");
    expect((erste.args as { beiseite?: boolean }).beiseite).toBe(true);
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 15), true);
    uhr.vor(400);
    await ruhe();
    expect((speicherungen("a")[1].args as { beiseite?: boolean }).beiseite).toBeUndefined();
  });

  it("drops the late project answer of a mark that is no longer open", async () => {
    const a = projektZumSpeichern(projektNeu(M, mark("a", 10, 20)));
    let loesenA: (v: unknown) => void = () => undefined;
    b.antwort("projekt_laden", (x: Record<string, unknown>) =>
      x.markId === "a" ? new Promise((r) => (loesenA = r)) : null,
    );
    const s = await bereit([mark("a", 10, 20), mark("b", 40, 50, 1)]);
    expect(s.zustand.projektLaedt).toBe(true);
    s.markOeffnen("b");
    await ruhe();
    loesenA(a);
    await ruhe();
    expect(s.zustand.offeneMarkId).toBe("b");
    expect(s.zustand.projekt?.mark_id).toBe("b");
  });

  it("drops late answers for a source the screen has left", async () => {
    let loesen: (v: unknown) => void = () => undefined;
    b.antwort("takt_quelle", () => new Promise((r) => (loesen = r)));
    const s = await bereit([mark("a", 10, 20)]);
    await s.schliessen();
    loesen({ beats: [1], downbeats: [] });
    await ruhe();
    expect(s.zustand.takt.art).toBe("misst");
    expect(b.hoererZahl("takt-fortschritt")).toBe(0);
  });
});

describe("the edit routine", () => {
  it("keeps 50 undo steps: 51 edits and 51 undos end with the message", async () => {
    const s = await bereit([mark("a", 0, 100)]);
    const staende: Spuren[] = [];
    for (let i = 1; i <= 51; i++) {
      const sp = s.zustand.projekt!.spuren;
      s.spurenAendern(einsTeilen(sp, sp.eins.length - 1, i), true);
      staende.push(s.zustand.projekt!.spuren);
    }
    for (let i = 0; i < 50; i++) s.zurueck();
    expect(s.zustand.projekt!.spuren).toBe(staende[0]);
    expect(s.zustand.meldung).toBeNull();
    s.zurueck();
    expect(s.zustand.meldung).toBe(TEXTE.nichtsZurueck);
    expect(s.zustand.projekt!.spuren).toBe(staende[0]);
  });

  it("a drag makes one undo step and no save until it ends", async () => {
    const s = await bereit([mark("a", 0, 100)]);
    const vorher = s.zustand.projekt!.spuren;
    const n = speicherungen().length;
    s.spurenAendern(einsTeilen(vorher, 0, 10), false);
    s.spurenAendern(einsTeilen(vorher, 0, 20), false);
    uhr.vor(1000);
    await ruhe();
    expect(speicherungen()).toHaveLength(n);
    s.spurenAendern(einsTeilen(vorher, 0, 30), true);
    s.zurueck();
    expect(s.zustand.projekt!.spuren).toBe(vorher);
  });

  it("autosaves 400 ms after the last edit, and writes A at once when B opens within that time", async () => {
    gespeichert.b = { ...projektZumSpeichern(projektNeu(M, mark("b", 40, 50))), effekte_quelle: 1 };
    const s = await bereit([mark("a", 10, 20), mark("b", 40, 50, 1)]);
    const n = speicherungen("a").length;
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 15), true);
    uhr.vor(399);
    await ruhe();
    expect(speicherungen("a")).toHaveLength(n);
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 12), true);
    uhr.vor(300);
    s.markOeffnen("b");
    await ruhe();
    expect(speicherungen("a")).toHaveLength(n + 1);
    const doc = (speicherungen("a")[n].args as { projekt: { spuren: Spuren } }).projekt;
    expect(doc.spuren.eins.map((x) => x.bis)).toEqual([12, 15, 20]);
    uhr.vor(2000);
    await ruhe();
    expect(speicherungen("b")).toHaveLength(0);
    expect(s.zustand.projekt?.mark_id).toBe("b");
  });

  it("a failed save shows its message, keeps the edit and the next edit retries; saves never overlap", async () => {
    const s = await bereit([mark("a", 0, 100)]);
    let laufend = 0;
    let hoechstens = 0;
    let scheitern = true;
    b.antwort("projekt_speichern", async () => {
      laufend++;
      hoechstens = Math.max(hoechstens, laufend);
      await ruhe(2);
      laufend--;
      if (scheitern) throw "Projektdatei schreiben: Kein Platz";
      return null;
    });
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 10), true);
    uhr.vor(400);
    void s.sichern();
    await ruhe(20);
    expect(s.zustand.meldung).toBe("Projekt nicht gespeichert: Projektdatei schreiben: Kein Platz");
    expect(s.zustand.projekt!.spuren.eins).toHaveLength(2);
    scheitern = false;
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 1, 50), true);
    await s.sichern();
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 5), true);
    void s.sichern();
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 3), true);
    await s.sichern();
    await ruhe(20);
    expect(hoechstens).toBe(1);
    const letzte = speicherungen().at(-1)!.args as { projekt: { spuren: Spuren } };
    expect(letzte.projekt.spuren.eins).toHaveLength(5);
  });

  it("a final edit aligns the mark only when its ends moved by 0.002 s or more", async () => {
    const speicher = new Speicher([mark("a", 10, 20)]);
    const s = await bereit(speicher.liste, speicher);
    const sp = s.zustand.projekt!.spuren;
    s.spurenAendern({ ...sp, eins: [{ ...sp.eins[0], bis: 20.001 }] }, true);
    await ruhe();
    expect(speicher.liste[0].end_sec).toBe(20);
    s.spurenAendern({ ...sp, eins: [{ ...sp.eins[0], bis: 18 }] }, true);
    await ruhe();
    expect(speicher.liste[0].end_sec).toBe(18);
  });
});

describe("editing commands", () => {
  it("S 0.05 s after a beat splits at the beat and moves the player back; ⌥S splits at the playhead", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 11.05 });
    s.teilen();
    expect(s.zustand.projekt!.spuren.eins.map((x) => x.bis)).toEqual([11, 20]);
    expect(s.zustand.kopf).toBeCloseTo(11, 9);
    s.spielerMelden({ kopf: 13.07 });
    s.teilen(true);
    expect(s.zustand.projekt!.spuren.eins.map((x) => x.bis)).toEqual([11, 13.07, 20]);
  });

  it("S outside every piece says so and changes nothing", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 50 });
    const vorher = s.zustand.projekt;
    s.teilen();
    expect(s.zustand.meldung).toBe(TEXTE.keinStueckTeilen);
    expect(s.zustand.projekt).toBe(vorher);
  });

  it("⌫ keeps the last track-1 piece with its message", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const vorher = s.zustand.projekt;
    s.waehlen({ art: "eins", id: "s1" });
    s.loeschen();
    expect(s.zustand.meldung).toBe(TEXTE.letztesStueck);
    expect(s.zustand.projekt).toBe(vorher);
  });

  it("lays the source selection four ways, selects the new piece and clears the selection", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const faelle = [
      ["darueber", "oben"],
      ["gleich", "oben"],
      ["oton", "oton"],
      ["eins", "eins"],
    ] as const;
    for (const [art, wahl] of faelle) {
      s.quellWahlSetzen({ von: 12, bis: 14 });
      s.auswahlLegen(art);
      expect(s.zustand.wahl?.art).toBe(wahl);
      expect(s.zustand.quellWahl).toBeNull();
    }
    const sp = s.zustand.projekt!.spuren;
    expect([sp.eins.length, sp.oben.length, sp.oton.length]).toEqual([2, 2, 1]);
  });

  it("nothing changes the project while an export runs", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.exportLaeuftSetzen(true);
    s.ansichtSetzen("quelle");
    s.spielerMelden({ kopf: 15 });
    const vorher = s.zustand.projekt;
    s.teilen();
    s.punktSetzen();
    expect(s.zustand.projekt).toBe(vorher);
  });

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

describe("marks", () => {
  it("I at 100 s outside every mark starts 100..115, near the end up to the source's end", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.markOeffnen(null);
    await ruhe();
    s.spielerMelden({ kopf: 100 });
    s.anfangEnde("I");
    expect(s.zustand.neuerBereich).toEqual({ von: 100, bis: 115 });
    s.neuerBereichSetzen(null);
    s.spielerMelden({ kopf: 195, dauer: 200 });
    s.anfangEnde("I");
    expect(s.zustand.neuerBereich).toEqual({ von: 195, bis: 200 });
    s.spielerMelden({ kopf: 198 });
    s.anfangEnde("O");
    expect(s.zustand.neuerBereich!.von).toBe(195);
    expect(s.zustand.neuerBereich!.bis).toBeCloseTo(198.04, 6);
  });

  it("a mark shorter than 0.04 s is not created; a longer one is saved and opened", async () => {
    const speicher = new Speicher([]);
    const s = await bereit([], speicher);
    await s.markNeu(5, 5.03);
    expect(speicher.liste).toHaveLength(0);
    await s.markNeu(5, 9);
    await ruhe();
    expect(speicher.liste).toEqual([expect.objectContaining({ start_sec: 5, end_sec: 9, sort_order: 0, audio_kind: null })]);
    expect(s.zustand.offeneMarkId).toBe(speicher.liste[0].id);
    expect(s.zustand.projekt?.mark_id).toBe(speicher.liste[0].id);
  });

  it("a failed mark save shows its message", async () => {
    const speicher = new Speicher([]);
    speicher.fehler = "Netz weg";
    const s = await bereit([], speicher);
    await s.markNeu(5, 9);
    expect(s.zustand.meldung).toBe("Markierung nicht gespeichert: Netz weg");
    expect(s.zustand.marksSpeichern).toBe(false);
  });

  it("leaving writes the pending save and hands the marks back", async () => {
    let zurueck: Markierung[] | null = null;
    const s = new Steuerung({
      mandant: null, eintrag, marksAnfang: [mark("a", 10, 20)], speicher: new Speicher([mark("a", 10, 20)]),
      uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, zurueck: (m) => (zurueck = m),
    });
    await s.starten();
    await ruhe();
    s.spurenAendern(einsTeilen(s.zustand.projekt!.spuren, 0, 15), true);
    const n = speicherungen("a").length;
    await s.schliessen();
    expect(speicherungen("a")).toHaveLength(n + 1);
    expect(zurueck).toEqual([mark("a", 10, 20)]);
    expect(b.aufrufeVon("spur_quelle_stoppen")).toHaveLength(1);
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

describe("texts of an unreadable file", () => {
  it.each([
    ["Keine Videospur", "Keine Videospur"],
    [
      "ffprobe: [mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] moov atom not found\nfile:/tmp/b.mp4: Invalid data found when processing input\n",
      "Invalid data found when processing input",
    ],
  ])("%j → %j", (roh, kurz) => {
    expect(probeGrund(roh)).toBe(kurz);
  });
});

describe("sharpening comparison and the still playhead", () => {
  it("only the latest request's answer counts; a failure keeps the previous still with its text", async () => {
    const loeser: ((v: unknown) => void)[] = [];
    const scheitern: ((e: unknown) => void)[] = [];
    b.antwort("schaerfen_standbild", () => new Promise((r, f) => (loeser.push(r), scheitern.push(f))));
    const s = await bereit([mark("a", 10, 20)]);
    s.waehlen({ art: "eins", id: "s1" });
    s.vergleichSetzen(1.5);
    expect(s.zustand.vergleich).toMatchObject({ zeit: 15, staerke: 1.5, rechnet: true });
    s.vergleichSetzen(2);
    loeser[1]("zwei");
    await ruhe();
    loeser[0]("eins");
    await ruhe();
    expect(s.zustand.vergleich).toMatchObject({ rechnet: false, bild: { daten: "zwei", staerke: 2, zeit: 15 } });
    s.vergleichSetzen(1.2);
    scheitern[2]("Schärfen: Modell fehlt");
    await ruhe();
    expect(s.zustand.vergleich).toMatchObject({ rechnet: false, fehler: "Schärfen: Modell fehlt", bild: { daten: "zwei" } });
  });

  it("closes when playback starts or the selection changes; a moved still playhead recomputes after 250 ms", async () => {
    b.antwort("schaerfen_standbild", "bild");
    const s = await bereit([mark("a", 10, 20)]);
    s.waehlen({ art: "eins", id: "s1" });
    s.spielerMelden({ kopf: 12 });
    s.vergleichSetzen(1.5);
    await ruhe();
    s.spielerMelden({ kopf: 12.02 }); // within 1.5 frames
    uhr.vor(300);
    expect(b.aufrufeVon("schaerfen_standbild")).toHaveLength(1);
    s.spielerMelden({ kopf: 13 });
    uhr.vor(249);
    expect(b.aufrufeVon("schaerfen_standbild")).toHaveLength(1);
    uhr.vor(1);
    await ruhe();
    expect(b.aufrufeVon("schaerfen_standbild").map((a) => (a.args as { zeit: number }).zeit)).toEqual([12, 13]);
    s.spielerMelden({ spielt: true });
    expect(s.zustand.vergleich).toBeNull();
    s.spielerMelden({ spielt: false });
    s.vergleichSetzen(1.5);
    s.waehlen(null);
    expect(s.zustand.vergleich).toBeNull();
  });

  it("asks the running depth track for priority once the playhead has stood still for 500 ms", async () => {
    b.antwort("spur_quelle_starten", { media_id: M, laeuft: true }).antwort("spur_quelle_vorrang", null);
    const s = await bereit([mark("a", 10, 20)]);
    for (const t of [1, 2, 3]) {
      s.spielerMelden({ kopf: t });
      uhr.vor(200);
    }
    expect(b.aufrufeVon("spur_quelle_vorrang")).toHaveLength(0);
    uhr.vor(300);
    expect(b.aufrufeVon("spur_quelle_vorrang").map((a) => a.args)).toEqual([{ mediaId: M, abSekunde: 3 }]);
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
