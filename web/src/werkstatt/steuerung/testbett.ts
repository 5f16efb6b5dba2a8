// The controller tests' bench: a source of 200 s, marks, a marks store kept in memory, a fake
// bridge that answers the source's commands and keeps saved projects, and `bereit`, a controller
// whose source and first mark are loaded.
import { afterEach, beforeEach } from "vitest";
import { brueckeSetzen } from "../../bruecke";
import { FalscheBruecke } from "../../testing/falscheBruecke";
import { FalscheUhr, ruhe } from "../../testing/falscheUhr";
import type { Markierung, NeueMarkierung } from "../../zugang/plattform";
import type { Eintrag, MarksSpeicher } from "../../mediathek/lokal";
import { Steuerung } from "../steuerung";

export const M = "11111111-2222-3333-4444-555555555555";
export const eintrag: Eintrag = {
  media_id: M, name: "probe.mp4", public_url: "/daten/probe.mp4", source: "lokal", kind: "marketing", state: "ready",
  thumbnail_url: null, duration_seconds: 200, width: null, height: null, selectable: true,
};
export const mark = (id: string, von: number, bis: number, sort = 0): Markierung => ({
  id, media_id: M, start_sec: von, end_sec: bis, title: null, description: null, audio_kind: null, sort_order: sort, clip_media_id: null,
});

// A marks store kept in memory, as the local store merges.
export class Speicher implements MarksSpeicher {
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

export let b: FalscheBruecke;
export let uhr: FalscheUhr;
export let gespeichert: Record<string, unknown>;

// Every controller test file calls this once at its top: a fresh bridge with the source's answers,
// a fake clock, and an empty project store per test.
export function brueckeAufbauen(): void {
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
}

export async function bereit(marks: Markierung[], speicher = new Speicher(marks)) {
  const s = new Steuerung({
    mandant: null, eintrag, marksAnfang: marks, speicher,
    uhrwerk: { planen: uhr.planen, abbrechen: uhr.abbrechen }, jetzt: () => new Date(0),
  });
  await s.starten();
  await ruhe();
  return s;
}

export const speicherungen = (markId?: string) =>
  b.aufrufeVon("projekt_speichern").filter((a) => !markId || (a.args as { markId: string }).markId === markId);
