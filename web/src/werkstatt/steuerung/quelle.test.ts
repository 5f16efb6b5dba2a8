import { describe, expect, it } from "vitest";
import { ruhe } from "../../testing/falscheUhr";
import { einsTeilen, projektNeu, projektZumSpeichern } from "../../model";
import { probeGrund } from "../steuerung";
import { brueckeAufbauen, bereit, b, uhr, gespeichert, mark, M, speicherungen } from "./testbett";

brueckeAufbauen();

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
