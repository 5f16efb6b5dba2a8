// Build of the preview test entry into web/test-results/tiefe (never into dist/).
import { fileURLToPath } from "node:url";
import { mergeConfig } from "vite";
import basis from "../../vite.config";

const web = fileURLToPath(new URL("../..", import.meta.url));

export default mergeConfig(basis, {
  root: web,
  build: {
    outDir: "test-results/tiefe",
    emptyOutDir: true,
    rollupOptions: { input: fileURLToPath(new URL("./index.html", import.meta.url)) },
  },
});
