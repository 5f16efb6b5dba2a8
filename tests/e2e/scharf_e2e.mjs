// End-to-end test of the player's sharpening badge in the real shell under Xvfb: a local video is
// opened and made one piece, the source's sharpening default is switched on in the clip's
// "Hintergrund weich" panel, and the player shows "scharf 1,5" with its tooltip; the badge goes
// while the before/after comparison is open, comes back when it closes, and goes when sharpening
// is switched off again. Screenshots `scharf.png` (badge) and `scharf-vergleich.png` (comparison).
// Usage: node scharf_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen } from "./werkzeug.mjs";

const { bilder, pruefen, ende, b } = skriptAnfang("scharf");

const TITEL =
  "Paar nachschärfen: der Player zeigt das Original, nachgeschärft wird beim „Clip erzeugen“. Vorher-nachher: „Vergleich“ in Hintergrund weich.";

const video = path.join(b.tmp, "Scharf.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=4", "-c:v", "libx264", "-preset", "ultrafast",
  "-pix_fmt", "yuv420p", video]);

await b.laufen({ VESK_MODELL_HOST: "https://127.0.0.1:9", VESK_MODELL_HUB: "https://127.0.0.1:9" }, async (s) => {
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "640 × 360" });
  await ganzesVideoAlsStueck(s, pruefen);

  const marke = () => s.skript(`const e = document.querySelector('[data-testid=scharf-marke]');
    return e ? { text: e.textContent, titel: e.title } : null;`);
  pruefen((await marke()) === null, "ohne Nachschärfen keine Marke");
  if (!(await s.skript("return !!document.querySelector('[data-testid=schaerfe-block]')"))) await s.klicken("//*[@data-testid='zeile-blende']");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=schaerfe-block]')")), "Block „Paar nachschärfen“");
  await s.klicken("//*[@data-testid='schaerfe-block']//button[normalize-space(.)='An']");
  pruefen(await s.bis(async () => (await marke())?.text === "scharf 1,5"), "Marke „scharf 1,5“ mit dem Standard des Videos");
  const m = await marke();
  console.log(`Marke: ${JSON.stringify(m)}`);
  pruefen(m?.titel === TITEL, "Tooltip der Marke");
  const ort = await s.skript(`const m = document.querySelector('[data-testid=scharf-marke]').getBoundingClientRect();
    const p = document.querySelector('[data-testid=spieler]').getBoundingClientRect();
    return m.left >= p.left && m.right <= p.right && m.top >= p.top && m.bottom <= p.bottom;`);
  pruefen(ort, "die Marke liegt im Player");
  // the screenshot can lag behind the page's last paint
  await new Promise((r) => setTimeout(r, 1000));
  const bild = path.join(bilder, "scharf.png");
  await s.bild(bild);
  console.log(`Bildschirmfoto: ${bild}`);

  await s.klicken("//*[@data-testid='schaerfe-block']//button[normalize-space(.)='Vergleich']");
  pruefen(await s.textAbwarten("Standbild bei"), "der Vergleich ist offen");
  pruefen(await s.bis(async () => (await marke()) === null), "keine Marke über dem Vergleich");
  await new Promise((r) => setTimeout(r, 1000));
  await s.bild(path.join(bilder, "scharf-vergleich.png"));
  await s.klicken("//*[@data-testid='schaerfe-block']//button[normalize-space(.)='Vergleich']");
  pruefen(await s.bis(async () => (await marke())?.text === "scharf 1,5"), "nach dem Vergleich wieder die Marke");

  await s.klicken("//*[@data-testid='schaerfe-block']//button[normalize-space(.)='Aus']");
  pruefen(await s.bis(async () => (await marke()) === null), "nach „Aus“ keine Marke");
});
ende();
