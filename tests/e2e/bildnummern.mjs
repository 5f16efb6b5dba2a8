// A test video whose frames tell their number, for the player's end-to-end tests: a row of twelve
// black and white blocks at the top (block i white = bit i set) over testsrc2, encoded with
// B-frames as camera files are; and the page script that reads what the player shows.
import { execFileSync } from "node:child_process";

import { warten } from "./werkzeug.mjs";

export const BITS = 12;

/** Writes the video to `datei`: `breite`×`hoehe`, `fps` frames a second, `dauer` seconds. */
export function bildnummernVideo(datei, { breite = 640, hoehe = 360, fps = 30, dauer = 30 } = {}) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${breite}x${hoehe}:rate=${fps}:duration=${dauer}`,
    "-f", "lavfi", "-i", `color=c=black:s=${BITS * 40}x40:r=${fps}:d=${dauer},format=yuv420p,geq=lum='if(mod(floor(N/pow(2\\,floor(X/40)))\\,2)\\,235\\,16)':cb=128:cr=128`,
    "-filter_complex", "[0:v][1:v]overlay=0:0:shortest=1[v]", "-map", "[v]",
    "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p", datei]);
}

const zwei = (n) => String(n).padStart(2, "0");
/** The time field's text of frame k: m:ss.ff */
export const feldText = (k, fps = 30) => `${Math.floor(k / fps / 60)}:${zwei(Math.floor(k / fps) % 60)}.${zwei(k % fps)}`;
/** The frame a time field's text names. */
export function feldBild(text, fps = 30) {
  const [m, sek, f] = (text ?? "0:00.00").split(/[:.]/).map(Number);
  return (m * 60 + sek) * fps + f;
}

// What the player shows: the time field and the frame number of the front video (the second
// element is the front when it is opaque), or null while it seeks.
export const STAND = `const [a, b] = document.querySelectorAll('[data-testid=video-a], [data-testid=video-b]');
  const v = Number(b.style.opacity) > 0.5 ? b : a;
  if (!v || v.readyState < 2 || v.seeking) return null;
  const c = document.createElement('canvas');
  c.width = ${BITS * 40};
  c.height = 40;
  const g = c.getContext('2d');
  g.drawImage(v, 0, 0, ${BITS * 40}, 40, 0, 0, ${BITS * 40}, 40);
  const d = g.getImageData(0, 20, ${BITS * 40}, 1).data;
  let bild = 0;
  for (let i = 0; i < ${BITS}; i++) if (d[(40 * i + 20) * 4 + 1] > 128) bild += 1 << i;
  return { feld: document.querySelector('[data-testid=zeitfeld]').innerText, bild };`;

/** The player's state (`STAND`) once the time field and the frame stand still: twice the same,
 * 300 ms apart, within `frist_ms`; the last state read (null when it never settled). */
export async function stillstand(s, frist_ms) {
  let stand = null;
  await s.bis(async () => {
    const a = await s.skript(STAND);
    await warten(300);
    stand = await s.skript(STAND);
    return a !== null && stand !== null && a.feld === stand.feld && a.bild === stand.bild;
  }, frist_ms);
  return stand;
}
