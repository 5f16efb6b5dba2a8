// Build of the sound test entry into web/test-results/ton (never into dist/).
import { fileURLToPath } from "node:url";
import { mergeConfig } from "vite";
import basis from "../../vite.config";

const web = fileURLToPath(new URL("../..", import.meta.url));

export default mergeConfig(basis, {
  root: web,
  build: {
    outDir: "test-results/ton",
    emptyOutDir: true,
    rollupOptions: { input: fileURLToPath(new URL("./index.html", import.meta.url)) },
  },
});
