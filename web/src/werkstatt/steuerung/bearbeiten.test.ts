import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import { einsTeilen, projektNeu, projektZumSpeichern, type Spuren } from "../../model";
import { TEXTE } from "../steuerung";
import { brueckeAufbauen, bereit, b, uhr, gespeichert, mark, M, Speicher, speicherungen } from "./testbett";

brueckeAufbauen();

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
