// @vitest-environment jsdom
// The sound panel: its texts for a free, a planned and a fixed title, the picture-sound switch,
// and the report it hands back.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { flachMachen } from "../model/folge";
import { musikFestlegen } from "../model/musik";
import { e, sp } from "../model/testhilfen";
import type { ProjektTon } from "../model/projekt";
import type { Spuren } from "../model/typen";
import type { TitelEintrag } from "../musik/titel";
import type { TaktStand } from "../musik/tonfeld";
import { wurzelJeTest } from "../testing/wurzel";
import { Tonfeld, type TonfeldProps } from "./Tonfeld";

// the machine may be busy with other builds: time limits only against hangs

const reihe = (n: number, p: number, t0 = 0) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));
const titel: TitelEintrag = {
  id: "t1", name: "Lied", public_url: "https://x/l.mp3",
  track: {
    media_id: "t1", name: "Lied", url: "https://x/l.mp3", bpm: 61, duration_sec: 200, beats_per_bar: 4,
    beats: reihe(190, 60 / 61, 0.3), downbeats: reihe(48, 240 / 61, 0.3), best_window: null,
  },
};
const takt: TaktStand = { art: "fertig", messung: { beats: reihe(200, 0.5, 0.05), downbeats: [], measured_range: { start_sec: 0, end_sec: 100 } } };

describe("Tonfeld", () => {
  const w = wurzelJeTest();

  const zeigen = (ton: ProjektTon, spuren: Spuren, extra: Partial<TonfeldProps> = {}) => {
    const props: TonfeldProps = {
      ton, quelleTon: true, liste: [titel], folge: flachMachen(spuren), spuren, takt, rubberband: false, gesperrt: false, ...extra,
    };
    w.zeigen(<Tonfeld {...props} />);
    return props;
  };
  const spuren = sp([e("s1", 10, 40)]);

  it("shows the plan of a beat-exact title and reports it", () => {
    const onBericht = vi.fn();
    zeigen({ original: false, musik_id: "t1", pegel: 0.7, taktgenau: true }, spuren, { onBericht });
    expect(w.knoten.textContent).toContain("Ton des Bildes (die Musik im Takt ersetzt ihn)");
    expect(w.knoten.textContent).toContain("♫ Lied");
    expect(w.knoten.textContent).toContain("Takt …");
    expect(w.knoten.querySelector("[data-testid=takt-info]")!.textContent).toMatch(
      /^Video 120,0 BPM \(Puls auf 0 ms genau\)Titel Lied · 122,0 BPM \(im Doppeltakt gezählt\)ab Sekunde \d+,\d · 1,6 % langsamer abgespielt/,
    );
    expect(onBericht).toHaveBeenCalledTimes(1);
    expect(onBericht.mock.calls[0][0]).toMatchObject({ originalTon: false, bereit: true, plan: { method: "asetrate" } });
    // both switch buttons are off while the music replaces the picture sound
    expect([...w.knoten.querySelectorAll("button")].filter((b) => b.textContent === "An" || b.textContent === "Aus").every((b) => b.disabled)).toBe(true);
  });

  it("shows a fixed title with its method words", () => {
    const fest = musikFestlegen(spuren, 0, { titel: "t1", speed: 1.05, method: "rubberband", liedBeiEinsatz: 12.34 });
    zeigen({ original: false, musik_id: "t1", pegel: 0.7, taktgenau: true }, fest);
    expect(w.knoten.querySelector("[data-testid=takt-fest]")!.textContent).toBe(
      "Fest im Takt: ab Sekunde 12,3 · 5,0 % schneller gezogen, Tonhöhe bleibtSchneiden rechnet an der Musik nichts nach — die Kanten rasten auf ihre Schläge.",
    );
  });

  it("switches the picture sound with its level and removes the music", () => {
    const onTon = vi.fn();
    const onEntfernen = vi.fn();
    zeigen({ original: true, musik_id: "t1", pegel: 0.3, taktgenau: false }, spuren, { onTon, onEntfernen });
    expect(w.knoten.textContent).toContain("frei");
    expect(w.knoten.textContent).toContain("Lautstärke der Musik");
    expect(w.knoten.textContent).toContain("30 %");
    act(() => [...w.knoten.querySelectorAll("button")].find((b) => b.textContent === "Aus")!.click());
    expect(onTon).toHaveBeenCalledWith({ original: false, musik_id: "t1", pegel: 0.7, taktgenau: false });
    act(() => [...w.knoten.querySelectorAll("button")].find((b) => b.textContent === "Entfernen")!.click());
    expect(onEntfernen).toHaveBeenCalled();
  });

  it.each([
    [{ musik_id: null }, "Keine Musik — oben in der Quelle den Reiter ♫ Musik öffnen"],
    [{ musik_id: "weg" }, "Der gespeicherte Titel ist nicht mehr in der Bibliothek — einen anderen in die Musik-Spur ziehen."],
  ])("explains a missing title (%o)", (extra, text) => {
    zeigen({ original: true, pegel: 0.3, taktgenau: false, ...extra }, spuren);
    expect(w.knoten.textContent).toContain(text);
  });

  it("renders nothing when mounted only to report", () => {
    const onBericht = vi.fn();
    zeigen({ original: true, musik_id: null, pegel: 0.3, taktgenau: false }, spuren, { sichtbar: false, onBericht });
    expect(w.knoten.innerHTML).toBe("");
    expect(onBericht.mock.calls[0][0]).toMatchObject({ originalTon: true, titel: null, bereit: true });
  });
});
