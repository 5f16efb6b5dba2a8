import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import type { ClipErgebnis } from "../export/logik";
import type { ExportFortschritt } from "../export/stand";
import { projektNeu } from "../../model";
import { RenderLauf } from "./rendern";
import { brueckeAufbauen, bereit, b, mark, M } from "./testbett";

brueckeAufbauen();

const ergebnis = (markId: string): ClipErgebnis => ({
  mark_id: markId, pfad: "/daten/clips/a.mp4", groesse: 3145728, dauer: 10, breite: 1920, hoehe: 1080, encoder: "libx264",
});

// A render whose `clip_erzeugen` answers when the test says so (or fails with the given text).
function renderSkript() {
  const s = { fertig: (_: unknown) => {}, scheitern: (_: unknown) => {} };
  b.antwort("clip_erzeugen", () => new Promise((ja, nein) => ((s.fertig = ja), (s.scheitern = nein))));
  return s;
}

describe("the render of the open mark", () => {
  it("locks editing while it runs, reports the progress of its own mark, and hands the result to the player and the mark", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const lauf = s.renderLaufAnlegen("a");
    const skript = renderSkript();
    const zeilen: ExportFortschritt[] = [];
    lauf.abonnieren(() => zeilen.push(lauf.stand.zeile && { anteil: lauf.stand.zeile.anteil ?? 0, text: lauf.stand.zeile.text }));

    const fertig = lauf.rendern();
    await ruhe();
    expect(s.zustand.gesperrt).toBe(true);
    b.senden("clip-fortschritt", { mark_id: "andere", anteil: 0.9, text: "" });
    b.senden("clip-fortschritt", { mark_id: "a", anteil: 0.37, text: "" });
    expect(lauf.stand.zeile).toEqual({ text: "Schneiden …", anteil: 0.37 });
    expect(zeilen.some((z) => z?.anteil === 0.9)).toBe(false);

    skript.fertig(ergebnis("a"));
    await fertig;
    expect(s.zustand.gesperrt).toBe(false);
    expect(lauf.stand.render).toMatchObject({ art: "fertig", ergebnis: ergebnis("a") });
    expect(lauf.stand.zeile).toBeNull();
    expect(lauf.stand.daten).not.toBeNull();
    expect(s.zustand.clipErgebnisse.a).toEqual(ergebnis("a"));
    expect(s.zustand.vorschauClip).toMatchObject({ titel: "Fertiger Clip" });
    expect(s.zustand.vorschauClip!.url).toMatch(/\?v=3145728$/);
  });

  it("a failed render shows its cause and unlocks; a result handed over later replaces it, without upload data", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    const lauf = s.renderLaufAnlegen("a");
    const skript = renderSkript();
    const fertig = lauf.rendern();
    await ruhe();
    skript.scheitern("Kodierer fehlt");
    await fertig;
    expect(lauf.stand.render).toEqual({ art: "fehler", text: "Kodierer fehlt" });
    expect(s.zustand.gesperrt).toBe(false);

    lauf.ergebnisUebernehmen(ergebnis("a"));
    expect(lauf.stand.render).toEqual({ art: "fertig", ergebnis: ergebnis("a"), sekunden: 0 });
    expect(lauf.stand.daten).toBeNull();
    // without a studio and without this session's data there is nothing to upload
    await lauf.hochladen(ergebnis("a"), null);
    expect(lauf.stand.upload).toEqual({ art: "bereit" });
  });

  it("a new sheet of a mark starts from the result the workshop kept for it", async () => {
    const s = await bereit([mark("a", 10, 20)]);
    s.clipErgebnisSetzen("a", ergebnis("a"));
    expect(s.renderLaufAnlegen("a").stand.render).toEqual({ art: "fertig", ergebnis: ergebnis("a"), sekunden: 0 });
    expect(s.renderLaufAnlegen("b").stand.render).toEqual({ art: "bereit" });
  });

  it("a run whose sheet has gone reports no progress to the workshop, yet ends and unlocks; a sheet shown again gets its line", async () => {
    const fortschritt: ExportFortschritt[] = [];
    const laeuft: boolean[] = [];
    const lauf = new RenderLauf("a", {
      eingaben: () => ({
        mandant: null, projekt: projektNeu(M, mark("a", 10, 20)), quellePfad: "/daten/probe.mp4", quelleSchaerfe: null, quelleMaske: null,
        mischung: { originalTon: true, titel: null, pegel: 0.3, plan: null, bereit: true },
      }),
      onClip: () => {}, onVorschau: () => {}, onHochgeladen: () => {},
      onLaeuft: (x) => laeuft.push(x),
      onFortschritt: (f) => fortschritt.push(f),
    }, null);
    const skript = renderSkript();
    const fertig = lauf.rendern();
    await ruhe();
    b.senden("clip-fortschritt", { mark_id: "a", anteil: 0.2, text: "" });
    lauf.abmelden();
    b.senden("clip-fortschritt", { mark_id: "a", anteil: 0.5, text: "" });
    expect(fortschritt.at(-1)).toBeNull();
    lauf.anmelden();
    expect(fortschritt.at(-1)).toEqual({ anteil: 0.5, text: "Schneiden …" });
    lauf.abmelden();
    skript.fertig(ergebnis("a"));
    await fertig;
    expect(fortschritt.at(-1)).toBeNull();
    expect(laeuft).toEqual([true, false]);
    expect(lauf.stand.render.art).toBe("fertig");
  });
});
