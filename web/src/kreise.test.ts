// No import circles among the page's own files: a file that imports another (also `import type`
// and `export … from`) must not be reached back from it. Circles hide in type-only imports, which
// the bundler drops, so the check reads the import lines itself instead of asking the build.
import { describe, expect, it } from "vitest";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const WURZEL = dirname(fileURLToPath(import.meta.url));

function quellDateien(ordner: string): string[] {
  return readdirSync(ordner).flatMap((name) => {
    const pfad = join(ordner, name);
    if (statSync(pfad).isDirectory()) return quellDateien(pfad);
    return /\.tsx?$/.test(name) && !/\.d\.ts$/.test(name) ? [pfad] : [];
  });
}

/** Relative module names in the file's import and re-export lines (dynamic `import()` included). */
function importNamen(text: string): string[] {
  const ohneKommentare = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const namen: string[] = [];
  const muster = /(?:\bimport\s+(?:type\s+)?[^'"]*?\bfrom\s*|\bexport\s+(?:type\s+)?[^'";]*?\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']*)["']/g;
  for (const t of ohneKommentare.matchAll(muster)) namen.push(t[1]);
  return namen;
}

function aufloesen(von: string, name: string): string | null {
  const basis = resolve(dirname(von), name);
  const kandidaten = [basis, `${basis}.ts`, `${basis}.tsx`, join(basis, "index.ts"), join(basis, "index.tsx")];
  return kandidaten.find((k) => /\.tsx?$/.test(k) && existsSync(k) && statSync(k).isFile()) ?? null;
}

/** Every circle found by a depth-first walk, each as the list of files around it. */
function kreiseFinden(kanten: Map<string, string[]>): string[][] {
  const kreise: string[][] = [];
  const stand = new Map<string, "offen" | "fertig">();
  const pfad: string[] = [];
  const besuchen = (d: string) => {
    stand.set(d, "offen");
    pfad.push(d);
    for (const z of kanten.get(d) ?? []) {
      if (stand.get(z) === "offen") kreise.push([...pfad.slice(pfad.indexOf(z)), z]);
      else if (!stand.has(z)) besuchen(z);
    }
    pfad.pop();
    stand.set(d, "fertig");
  };
  for (const d of [...kanten.keys()].sort()) if (!stand.has(d)) besuchen(d);
  return kreise;
}

describe("import circles", () => {
  it("reads value, type, re-export and dynamic imports, not comments", () => {
    const text = [
      'import { a } from "./a";',
      'import type { B } from "../b";',
      "import {\n  c,\n  type C,\n} from './c';",
      'export * from "./d";',
      'export { e } from "./e";',
      'export type { F } from "./f";',
      'import "./g.css";',
      'const h = await import("./h");',
      '// import { x } from "./x";',
      '/* import { y } from "./y"; */',
      'import React from "react";',
    ].join("\n");
    expect(importNamen(text)).toEqual(["./a", "../b", "./c", "./d", "./e", "./f", "./g.css", "./h"]);
  });

  it("finds a two-file circle and a longer one, and nothing in a tree", () => {
    const kanten = new Map([
      ["a", ["b"]],
      ["b", ["a"]],
      ["c", ["d"]],
      ["d", ["e"]],
      ["e", ["c"]],
      ["f", ["g", "h"]],
      ["g", ["h"]],
      ["h", []],
    ]);
    expect(kreiseFinden(kanten)).toEqual([
      ["a", "b", "a"],
      ["c", "d", "e", "c"],
    ]);
  });

  it("none among the page's files", () => {
    const kanten = new Map<string, string[]>();
    for (const datei of quellDateien(WURZEL)) {
      const ziele = importNamen(readFileSync(datei, "utf8"))
        .map((n) => aufloesen(datei, n))
        .filter((z): z is string => z !== null);
      kanten.set(datei, ziele);
    }
    expect(kanten.size).toBeGreaterThan(50);
    const kreise = kreiseFinden(kanten).map((k) => k.map((d) => relative(WURZEL, d)).join(" → "));
    expect(kreise).toEqual([]);
  });
});
