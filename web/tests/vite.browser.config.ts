// Build of the page for the browser tests: the test entry with the fake bridge, into
// web/test-results/seite (never into dist/).
import { fileURLToPath } from "node:url";
import { mergeConfig } from "vite";
import basis from "../vite.config";

const web = fileURLToPath(new URL("..", import.meta.url));

export default mergeConfig(basis, {
  root: web,
  build: {
    outDir: "test-results/seite",
    emptyOutDir: true,
    rollupOptions: { input: fileURLToPath(new URL("./index.html", import.meta.url)) },
  },
});
