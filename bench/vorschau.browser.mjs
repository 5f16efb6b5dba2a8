// Benchmark of the depth-masked preview in headless chromium on software WebGL (SwiftShader):
// draws per second of a playing 1280 × 720 video with the blur on (strength 18, a focus map of
// three stripes), each draw waited for by a one-pixel read-back; the Canvas 2D path for comparison.
//   node bench/vorschau.browser.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { seiteStarten } from "../web/tests/tiefe.browser.mjs";

const tmp = mkdtempSync(path.join(tmpdir(), "vesk-vorschau-bench-"));
const video = path.join(tmp, "bench.webm");
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=10", "-c:v", "libvpx-vp9",
  "-deadline", "realtime", "-cpu-used", "8", "-b:v", "2M", video]);
const { page, ende } = await seiteStarten({ "/bench.webm": video });
try {
  for (const art of ["gl", "2d"]) {
    const r = await page.evaluate((a) => window.__TIEFE__.messen(a, "/bench.webm", 6), art);
    console.log(`Vorschau 1280×720 ${r.art === "gl" ? "WebGL" : "Canvas 2D"} (${r.renderer}): ${r.fps.toFixed(1)} Bilder/s (${r.bilder} Bilder)`);
  }
} finally {
  await ende();
  rmSync(tmp, { recursive: true, force: true });
}
