// End-to-end test of the music's place in the real program under Xvfb: a 3-minute video becomes one
// mark, cut at 5 s; its project file gets a title laid at 7.0 s, on piece 2 (a title the list does
// not know still lies on the clip), and the video is opened again. The music row shows the 7 s gap
// before the music with "ohne Musik" on one line inside the gap (or no label where it has no
// room); the music's place in the project file stays {s2, 7} after switching to the source and back,
// a split and its undo, and a quit and restart of the program, where the music row shows it again at
// 7 s. Screenshot musikplatz.png.
// Usage: node musikplatz_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { ganzesVideoAlsStueck, sitzung, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { vesk, bilder, pruefen, ende, b } = skriptAnfang("musikplatz");

const video = path.join(b.tmp, "Probe Musikplatz.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=180",
  "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", video]);

const clips = path.join(b.plenvik, "clips");
const projektDatei = () => {
  const [name] = fs.existsSync(clips) ? fs.readdirSync(clips).filter((n) => n.endsWith(".projekt.json")) : [];
  return name ? path.join(clips, name) : null;
};
const projekt = () => {
  try {
    return JSON.parse(fs.readFileSync(projektDatei(), "utf8"));
  } catch {
    return null;
  }
};
const AM_PLATZ = { anker: "s2", quell: 7 };
const amPlatz = () => JSON.stringify(projekt()?.spuren?.musik?.ab) === JSON.stringify(AM_PLATZ) && projekt()?.ton?.musik_id === "lied";

// The gap before the music and the music box as drawn.
const LUECKE = `const reihe = document.querySelector('[data-reihe=musik]');
  const m = document.querySelector('[data-testid=zl-musik]');
  const l = reihe && reihe.querySelector('.border-dashed');
  if (!l || !m || !reihe) return null;
  const a = l.getBoundingClientRect(), r = reihe.getBoundingClientRect();
  const bereich = document.createRange();
  bereich.selectNodeContents(l);
  const zeilen = new Set([...bereich.getClientRects()].map((x) => Math.round(x.top))).size;
  return { text: l.innerText, breite: Math.round(a.width), musikLinks: Math.round(m.getBoundingClientRect().left - r.left),
    ueberBreit: l.scrollWidth - l.clientWidth, ueberHoch: l.scrollHeight - l.clientHeight, hoeheTextzeilen: zeilen,
    innen: a.top >= r.top - 0.5 && a.bottom <= r.bottom + 0.5 };`;

const nirgends = "https://127.0.0.1:9";
await b.laufen({ VESK_MODELL_HOST: nirgends, VESK_MODELL_HUB: nirgends, VESK_TAKT_AUSWEICH: nirgends }, async (s, treiber) => {
  const uhr = () => s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText");
  await treiber.wd("POST", `/session/${s.id}/window/rect`, { width: 1280, height: 800 });
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "320 × 180" });
  pruefen(await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"), 60000),
    "das Video ist geladen");
  await ganzesVideoAlsStueck(s, pruefen);
  await s.klicken("//button[@data-testid='zeitfeld']");
  await s.tippen("//input[@data-testid='zeitfeld-eingabe']", "0:05\uE007");
  await s.bis(async () => (await uhr()).startsWith("0:05"), 10000);
  await s.taste("s", { altKey: true });
  pruefen(await s.bis(async () => projekt()?.spuren?.eins?.length === 2, 10000), "⌥S teilt bei 5 s: zwei Stücke in der Projektdatei");

  // ---- the title at 7.0 s on piece 2, written into the project while the editor is closed -------------
  await s.klicken("//button[.='Dateien']");
  pruefen(await s.textAbwarten("Video öffnen …"), "zurück auf dem Startschirm");
  await warten(500);
  const p = projekt();
  p.ton = { ...p.ton, musik_id: "lied", taktgenau: false, original: false, pegel: 0.7 };
  p.spuren.musik = { ab: { ...AM_PLATZ }, bis: null, liedAb: 0 };
  fs.writeFileSync(projektDatei(), JSON.stringify(p));
  await videoOeffnen(s, b.dialog, video, pruefen);
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=zl-musik]')"), 20000), "die Musik liegt in der Musik-Spur");

  let luecke = null;
  await s.bis(async () => (luecke = await s.skript(LUECKE)) !== null, 5000);
  console.log(`Lücke vor der Musik: ${JSON.stringify(luecke)}`);
  pruefen(luecke !== null && luecke.innen && luecke.ueberBreit <= 0 && luecke.ueberHoch <= 0 && luecke.hoeheTextzeilen <= 1
    && (luecke.text === "ohne Musik" || luecke.text === ""),
    `„ohne Musik“ steht auf einer Zeile in der Lücke oder gar nicht (${JSON.stringify(luecke)})`);
  await s.bild(path.join(bilder, "musikplatz.png"));

  // ---- the place survives: source view and back, a split and its undo --------------------------------
  await s.taste("Tab");
  await warten(500);
  await s.taste("Tab");
  await warten(800);
  pruefen(amPlatz(), `nach dem Wechsel zur Quelle und zurück liegt die Musik bei ${JSON.stringify(projekt()?.spuren?.musik?.ab)}`);
  await s.klicken("//button[@data-testid='zeitfeld']");
  await s.tippen("//input[@data-testid='zeitfeld-eingabe']", "0:20\uE007");
  await s.bis(async () => (await uhr()).startsWith("0:20"), 10000);
  await s.taste("s", { altKey: true });
  pruefen(await s.bis(async () => projekt()?.spuren?.eins?.length === 3, 10000), "ein zweiter Schnitt bei 20 s");
  await s.taste("z", { ctrlKey: true });
  pruefen(await s.bis(async () => projekt()?.spuren?.eins?.length === 2, 10000), "Strg+Z nimmt ihn zurück");
  pruefen(amPlatz(), `nach Schnitt und Rücknahme liegt die Musik bei ${JSON.stringify(projekt()?.spuren?.musik?.ab)}`);

  // ---- quit and restart ---------------------------------------------------------------------------------
  await s.ende();
  const zweite = await sitzung(treiber.wd, vesk);
  try {
    await videoOeffnen(zweite, b.dialog, video, pruefen);
    pruefen(await zweite.bis(() => zweite.skript("return !!document.querySelector('[data-testid=zl-musik]')"), 20000),
      "nach dem Neustart liegt die Musik wieder in der Musik-Spur");
    const nachher = await zweite.skript(LUECKE);
    pruefen(nachher !== null && Math.abs(nachher.musikLinks - luecke.musikLinks) <= 2,
      `… an derselben Stelle (${nachher?.musikLinks} px, vorher ${luecke?.musikLinks} px)`);
    await warten(800);
    pruefen(amPlatz(), `nach dem Neustart steht in der Projektdatei ${JSON.stringify(projekt()?.spuren?.musik?.ab)}`);
  } finally {
    await zweite.ende();
  }
}, { fehlerBild: path.join(bilder, "musikplatz-fehler.png") });
ende();
