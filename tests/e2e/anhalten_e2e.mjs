// End-to-end test of pausing the player in the real program under Xvfb, on a small busy machine:
// the program runs on two processors, each kept busy by three endless loops. The test video (1920×1080,
// 30 frames a second) carries its frame number in blocks at the top (bildnummern.mjs).
// - In the clip view, four times: Space, 1.2 s of playing, Space. Once the player stands still, the
//   time field names the frame on show, and → shows the next frame and names it.
// - The same once in the source view.
// - Space pressed as a key of the window (WebDriver key actions) while playing, five times: prints
//   how long after the key's time stamp the page's key handler ran and the video paused, and how
//   many frames the page painted a second while playing (figures only; the checks above are the
//   test).
// Screenshot: anhalten.png (after a pause in the clip view).
// Usage: node anhalten_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import path from "node:path";

import { bildnummernVideo, feldBild, feldText, stillstand } from "./bildnummern.mjs";
import { ganzesVideoAlsStueck, lastStarten, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { bilder, pruefen, ende, b } = skriptAnfang("anhalten");

const video = path.join(b.tmp, "Probe Anhalten.mp4");
bildnummernVideo(video, { breite: 1920, hoehe: 1080, dauer: 20 });
const last = lastStarten(3);
console.log(`Programm auf den Prozessoren ${last.kerne.join(", ")}, je drei Endlosschleifen daneben`);

await b.laufen({}, async (s, treiber) => {
  await treiber.wd("POST", `/session/${s.id}/window/rect`, { width: 1280, height: 800 });
  await videoOeffnen(s, b.dialog, video, pruefen);
  pruefen(await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"), 60000),
    "das Video der Quelle ist geladen");
  await ganzesVideoAlsStueck(s, pruefen);

  // Space, 1.2 s, Space; the still state; → and the still state again.
  async function spielenAnhaltenSchritt(text) {
    await s.taste(" ");
    await warten(1200);
    await s.taste(" ");
    const stand = await stillstand(s, 10000);
    const k = feldBild(stand?.feld);
    pruefen(stand !== null && k > 0 && stand.bild === k,
      `${text}: angehalten zeigt das Zeitfeld ${stand?.feld} (Bild ${k}), das Bild ist ${stand?.bild}`);
    await s.taste("ArrowRight");
    const weiter = await stillstand(s, 10000);
    pruefen(weiter !== null && weiter.feld === feldText(k + 1) && weiter.bild === k + 1,
      `${text}: → danach zeigt ${weiter?.feld} und Bild ${weiter?.bild} (erwartet ${feldText(k + 1)}, Bild ${k + 1})`);
  }

  // ---- the clip view: one piece over the whole source, so clip frame = source frame ----------------
  for (let i = 1; i <= 4; i++) {
    await spielenAnhaltenSchritt(`Clip, Lauf ${i}`);
    if (i === 1) await s.bild(path.join(bilder, "anhalten.png"));
  }

  // ---- Space as a key of the window while playing: how late the pause comes ------------------------
  await s.skript(`const m = (window.__ANHALTEN__ = { bilder: 0, tasten: [] });
    const zaehlen = () => { m.bilder++; requestAnimationFrame(zaehlen); };
    requestAnimationFrame(zaehlen);
    window.addEventListener('keydown', (e) => {
      if (e.key !== ' ') return;
      const v = [...document.querySelectorAll('video')].find((x) => !x.paused);
      if (!v) return;
      const t = { handler: performance.now() - e.timeStamp, pause: null };
      m.tasten.push(t);
      v.addEventListener('pause', () => void (t.pause = performance.now() - e.timeStamp), { once: true });
    }, true);`);
  const leertaste = () => treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "tastatur",
    actions: [{ type: "keyDown", value: " " }, { type: "keyUp", value: " " }] }] });
  const raten = [];
  for (let i = 0; i < 5; i++) {
    await s.taste("Home");
    await stillstand(s, 10000);
    await leertaste();
    await warten(1000);
    const vorher = await s.skript("return [window.__ANHALTEN__.bilder, performance.now()]");
    await warten(2000);
    const nachher = await s.skript("return [window.__ANHALTEN__.bilder, performance.now()]");
    raten.push(((nachher[0] - vorher[0]) * 1000) / (nachher[1] - vorher[1]));
    await leertaste();
    await stillstand(s, 10000);
  }
  const tasten = await s.skript("return window.__ANHALTEN__.tasten");
  const ms = (k) => tasten.map((t) => (t[k] === null ? "–" : t[k].toFixed(0))).join(", ");
  console.log(`Leertaste beim Spielen: bis zum Handler ${ms("handler")} ms, bis zur Pause ${ms("pause")} ms; ` +
    `Seitenbilder/s beim Spielen ${raten.map((r) => r.toFixed(1)).join(", ")}`);

  // ---- the source view ----------------------------------------------------------------------------------
  await s.taste("Tab");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=spieler].ring-amber-400')"), 5000), "Tab: der Player zeigt die Quelle");
  await spielenAnhaltenSchritt("Quelle");
}, { fehlerBild: path.join(bilder, "anhalten-fehler.png"), kerne: last.kerne });
last.beenden();
ende();
