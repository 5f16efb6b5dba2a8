import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The four Inter weights under the fixed paths the page and the native asset table expect.
const SCHRIFTEN: [string, string][] = [
  ["400", "Inter-Regular.woff2"],
  ["500", "Inter-Medium.woff2"],
  ["600", "Inter-SemiBold.woff2"],
  ["700", "Inter-Bold.woff2"],
];

function schriften(): Plugin {
  const require = createRequire(import.meta.url);
  const datei = (gewicht: string) =>
    require.resolve(`@fontsource/inter/files/inter-latin-${gewicht}-normal.woff2`);
  return {
    name: "vesk-schriften",
    generateBundle() {
      for (const [gewicht, name] of SCHRIFTEN) {
        this.emitFile({ type: "asset", fileName: `fonts/Inter/${name}`, source: readFileSync(datei(gewicht)) });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, weiter) => {
        const treffer = SCHRIFTEN.find(([, name]) => req.url === `/fonts/Inter/${name}`);
        if (!treffer) return weiter();
        res.setHeader("Content-Type", "font/woff2");
        res.end(readFileSync(datei(treffer[0])));
      });
    },
  };
}

// The page is built into ../dist, from where the native build embeds it.
export default defineConfig({
  plugins: [react(), tailwindcss(), schriften()],
  base: "./",
  build: { outDir: "../dist", emptyOutDir: true, assetsDir: "assets" },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    passWithNoTests: true,
    // Generous limits: several suites spawn ffmpeg or loopback servers, and CI machines may be
    // small and busy. Speed is measured in bench/, never here.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
