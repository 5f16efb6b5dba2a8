// Context menus and the texts of badges and cut buttons.
import { describe, expect, it } from "vitest";
import type { Spuren } from "../model/typen";
import { e, einfrieren, o, sp, t } from "../model/testhilfen";
import { ankerZeit, musikBereich } from "../model/spuren";
import { menueEintraege, type Eintrag, type MenueKontext } from "./menue";
import { balkenImStueck, plaketten, schnittTitel } from "./beschriftung";

const K = (spuren: Spuren, mehr: Partial<MenueKontext> = {}): MenueKontext => ({ spuren, auswahl: null, gesperrt: false, taktgenau: false, ...mehr });
const zeilen = (l: Eintrag[]) => l.map((x) => (x.trenner ? "—" : `${x.text}${x.aus ? " [aus]" : ""}`));
const waehle = (l: Eintrag[], text: string, s: Spuren) => {
  const x = l.find((y) => !y.trenner && y.text === text);
  if (!x || x.trenner || x.aktion?.art !== "aendern") throw new Error(text);
  return x.aktion.f(s);
};

describe("Kontextmenüs", () => {
  const x = einfrieren(sp([e("s1", 0, 10), e("s2", 20, 30, { uebergang: "weich" })], [o("s3", 50, 52, "s1", 2)], [t("s4", 60, 62, "s1", 1, { anfang: "weich" })]));

  it("Spur-1-Stück: das erste hat keinen Übergang, das zweite nur die beiden anderen", () => {
    const erstes = zeilen(menueEintraege({ art: "eins", id: "s1", hier: 3 }, K(x)));
    expect(erstes).toEqual([
      "Hier teilen", "Am Abspielkopf teilen (S)", "—", "Kopie auf Spur 2 legen", "Kopie auf Spur 3 legen", "Auf Spur 2 verschieben", "—",
      "Übergang davor (erstes Stück — keiner) [aus]", "Doppeln", "Darauf zoomen (F)", "—", "Löschen (⌫)",
    ]);
    const zweites = zeilen(menueEintraege({ art: "eins", id: "s2", hier: 13 }, K(x)));
    expect(zweites.filter((z) => z.startsWith("Übergang"))).toEqual(["Übergang davor: hart", "Übergang davor: Zoom aufs Gesicht"]);
  });

  it("das einzige Spur-1-Stück lässt sich nicht verschieben oder löschen", () => {
    const einzig = sp([e("s1", 0, 10)]);
    const l = menueEintraege({ art: "eins", id: "s1", hier: 3 }, K(einzig));
    const weg = l.find((y) => !y.trenner && y.text === "Auf Spur 2 verschieben");
    expect(weg).toMatchObject({ aus: true, titel: "Das letzte Stück von Spur 1 bleibt — nur kopieren" });
    expect(zeilen(l)).toContain("Löschen (⌫) [aus]");
  });

  it("teilt hier in Quellzeit und wählt Kopien aus", () => {
    const l = menueEintraege({ art: "eins", id: "s2", hier: 13 }, K(x));
    expect(waehle(l, "Hier teilen", x)!.spuren.eins.map((p) => [p.von, p.bis])).toEqual([[0, 10], [20, 23], [23, 30]]);
    const kopie = waehle(l, "Kopie auf Spur 3 legen", x)!;
    expect(kopie.wahl).toEqual({ art: "oben", id: "s5" });
    expect(ankerZeit(kopie.spuren.eins, kopie.spuren.oben.find((p) => p.id === "s5")!)).toBeCloseTo(10, 9);
  });

  it("Überlagerung: weicher Anfang wird hart, Umzug auf die andere Spur", () => {
    const l = menueEintraege({ art: "oben", id: "s3", hier: 3 }, K(x));
    expect(zeilen(l).slice(3, 5)).toEqual(["Anfang: weich einblenden", "Ende: weich ausblenden"]);
    expect(zeilen(l)).toContain("Auf Spur 3 verschieben");
    const um = waehle(l, "Auf Spur 3 verschieben", x)!;
    expect(um.spuren.oben[0].spur).toBe(3);
    const rein = waehle(l, "In Spur 1 einfügen (an der nächsten Kante)", x)!;
    expect(rein.spuren.eins.map((p) => p.id)).toEqual(["s3", "s1", "s2"]);
  });

  it("O-Ton: der weiche Anfang bietet „Anfang: hart“", () => {
    const l = menueEintraege({ art: "oton", id: "s4", hier: 1.5 }, K(x));
    expect(zeilen(l)[2]).toBe("Anfang: hart");
    expect(waehle(l, "Anfang: hart", x)!.spuren.oton[0].anfang).toBe("hart");
  });

  it("Musik: Vorn auffüllen nur wenn möglich, Bis zum Clip-Ende nur wenn sie früher endet", () => {
    const frei = sp([e("s1", 0, 20)], [], [], { ab: { anker: "s1", quell: 4 }, bis: { anker: "s1", quell: 12 }, liedAb: 2 });
    const l = menueEintraege({ art: "musik", hier: 5 }, K(frei));
    expect(zeilen(l)).toEqual(["Vorn auffüllen", "Bis zum Clip-Ende", "Darauf zoomen (F)"]);
    expect(musikBereich(waehle(l, "Bis zum Clip-Ende", frei)!.spuren).bis).toBe(20);
    const voll = sp([e("s1", 0, 20)]);
    expect(zeilen(menueEintraege({ art: "musik", hier: 5 }, K(voll)))).toEqual(["Vorn auffüllen [aus]", "Bis zum Clip-Ende [aus]", "Darauf zoomen (F)"]);
  });

  it("leere Spur: mit Auswahl anlegen, ohne einen gesperrten Hinweis", () => {
    const a = { von: 40, bis: 41 };
    const zwei = menueEintraege({ art: "leer", reihe: 2, hier: 15 }, K(x, { auswahl: a }));
    expect(zeilen(zwei)).toEqual(["Abspielkopf hierher", "Auswahl der Quelle hier auf Spur 2 legen", "—", "Den ganzen Clip zeigen (⇧F)"]);
    const neu = waehle(zwei, "Auswahl der Quelle hier auf Spur 2 legen", x)!;
    expect(neu.spuren.oben.find((p) => p.id === neu.wahl!.id)).toMatchObject({ spur: 2, von: 40, bis: 41 });
    const ohne = menueEintraege({ art: "leer", reihe: "oton", hier: 15 }, K(x));
    expect(ohne[1]).toMatchObject({ text: "Ton aus der Quelle hier ablegen", aus: true, titel: "Erst oben in der Quelle einen Bereich wählen (über den Film ziehen oder I/O)" });
  });

  it("gesperrt ist jeder Eintrag aus", () => {
    const l = menueEintraege({ art: "eins", id: "s2", hier: 13 }, K(x, { gesperrt: true }));
    expect(l.every((y) => y.trenner || y.aus)).toBe(true);
  });
});

describe("Plaketten und Schnittknöpfe", () => {
  it("zählt die Plaketten in ihrer Reihenfolge auf", () => {
    const p = o("s2", 10, 12, "s1", 0, {
      tempo: 0.25, ton: "unten",
      kamera: { art: "folgt", zoom: 1, stuetzpunkte: [], ziel: "gesicht", wer: "beide", gesicht: 0.45 },
      fx: { blende: { an: true, staerke: 17.6 }, maske: "schnell", nachschaerfen: { an: true, staerke: 1.25 } },
    });
    expect(plaketten(p, null).map((b) => [b.zeile, b.text, b.farbe])).toEqual([
      ["kamera", "⌖ Gesichter", "dunkel"], ["tempo", "¼", "zeitlupe"], ["blende", "◐ 18", "eigen"], ["blende", "◐ schnell", "eigen"],
      ["blende", "scharf", "eigen"], ["ton", "stumm", "dunkel"],
    ]);
    expect(plaketten(p, null).map((b) => b.titel).slice(0, 3)).toEqual([
      "Kamera folgt beiden Gesichtern · 45 %",
      "Zeitlupe ¼: 2,0 s der Quelle dauern im Clip 8,0 s — mit gerechneten Zwischenbildern",
      "Hintergrund weich nur hier: an · 18 (Vorrang vor dem Standard des Videos)",
    ]);
  });

  it("nimmt die Schärfe der Quelle, wenn das Stück keine eigene hat; eine eigene aus zeigt „scharf aus“", () => {
    const quelle = { an: true, staerke: 1.5 };
    expect(plaketten(e("s1", 0, 1), quelle)).toEqual([
      { zeile: "blende", text: "scharf", farbe: "dunkel", titel: "Paar nachschärfen 1,5 (Standard des Videos) — gerechnet beim „Clip erzeugen\"" },
    ]);
    expect(plaketten(e("s1", 0, 1, { fx: { nachschaerfen: { an: false, staerke: 1.5 } } }), quelle).map((b) => b.text)).toEqual(["scharf aus"]);
    expect(plaketten(e("s1", 0, 1, { kamera: { art: "folgt", zoom: 1, stuetzpunkte: [] } }), null)[0].titel).toBe("Kamera folgt dem Paar · 70 %");
  });

  it.each([
    [2, "hart" as const, null, "Kante vor Stück 2: hart — Klick: weich"],
    [3, "weich" as const, true, "Kante vor Stück 3: weich (Überblendung 0,5 s, mittig) · auf dem Schlag — Klick: Zoom aufs Gesicht"],
    [4, "zoom" as const, false, "Kante vor Stück 4: Zoom (hart geschnitten, davor aufs Gesicht, danach zurück) · neben dem Schlag — Klick: hart"],
  ])("Schnittknopf vor Stück %s", (n, u, urteil, text) => {
    expect(schnittTitel(n, u, urteil)).toBe(text);
  });

  it("legt Zweifelbalken nur über den überlappenden Teil des Stücks", () => {
    expect(balkenImStueck([{ von: 5, bis: 12 }, { von: 20, bis: 21 }, { von: 14, bis: 14.0000005 }], 10, 20)).toEqual([
      { index: 0, links: 0, breite: 0.2, bereich: { von: 5, bis: 12 } },
    ]);
  });
});
