// The model folder stays pure: no React and no bridge, so it runs in tests without a page.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ORDNER = dirname(fileURLToPath(import.meta.url));
const VERBOTEN = [/^react(-dom)?(\/|$)/, /(^|\/)bruecke(\.ts)?$/];

function importe(text: string): string[] {
  const raus: string[] = [];
  const muster = /(?:import|export)\s[^'"]*?from\s*["']([^"']+)["']|import\s*\(\s*["']([^"']+)["']\s*\)|import\s+["']([^"']+)["']/g;
  for (const m of text.matchAll(muster)) raus.push(m[1] ?? m[2] ?? m[3]);
  return raus;
}

describe("Modell-Ordner", () => {
  const dateien = readdirSync(ORDNER).filter((d) => /\.tsx?$/.test(d));

  it("findet Importe in allen Schreibweisen", () => {
    // Built from pieces so that this file itself holds no such import.
    const im = "im" + "port";
    const probe = [
      `${im} x from "react";`,
      `${im} type { B } from '../bruecke';`,
      `export * from "./a";`,
      `const m = ${im}("react-dom/client");`,
    ].join("\n");
    expect(importe(probe)).toEqual(["react", "../bruecke", "./a", "react-dom/client"]);
  });

  it.each(dateien)("%s importiert weder React noch die Brücke", (datei) => {
    const text = readFileSync(join(ORDNER, datei), "utf8");
    const schlecht = importe(text).filter((q) => VERBOTEN.some((v) => v.test(q)));
    expect(schlecht).toEqual([]);
    expect(datei.endsWith(".tsx")).toBe(false);
  });

  it("hat keine Import-Kreise zwischen seinen Dateien", () => {
    const kanten = new Map<string, string[]>();
    for (const datei of dateien.filter((d) => !d.endsWith(".test.ts"))) {
      const ziele = importe(readFileSync(join(ORDNER, datei), "utf8"))
        .filter((q) => q.startsWith("./"))
        .map((q) => q.slice(2).replace(/\.tsx?$/, "") + ".ts");
      kanten.set(datei, ziele);
    }
    const kreise: string[] = [];
    const suchen = (d: string, pfad: string[]) => {
      if (pfad.includes(d)) return void kreise.push([...pfad.slice(pfad.indexOf(d)), d].join(" → "));
      for (const z of kanten.get(d) ?? []) suchen(z, [...pfad, d]);
    };
    for (const d of kanten.keys()) suchen(d, []);
    expect(kreise).toEqual([]);
  });
});

