// End-to-end test of what a person sees in the editor, in the real program under Xvfb: after a local
// video opens, the source strip's film row and a piece on track 1 show painted thumbnails (their
// pixels are read back, not only counted); with three pieces, a soft edge and the export sheet open
// the page is exactly as wide as the window at 1280×800 and 1366×768 (screenshots of both, also of
// the side bar with the "Hintergrund weich" panel open, at its top and scrolled to its end, where
// nothing may stick out and the footer buttons are whole); a trim of a piece's end at the soft cut
// and at a hard cut keeps on release what the drag showed, while the time ruler stays visible at the
// top of the timeline (screenshot); the source strip's hint is whole or cut at a word with its
// tooltip at both sizes, measured in the element with the fonts it is drawn in: it fits, and one
// word more would not have fitted; and the first click on "1×" right after
// the Tempo panel opens and on "An" right after the "Hintergrund weich" panel opens takes effect.
// Usage: node ansicht_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import path from "node:path";

import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { bilder, pruefen, ende, b } = skriptAnfang("ansicht");

// A colourful 12 s test picture: no thumbnail of it is dark.
const video = path.join(b.tmp, "Probe Ansicht.mp4");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=12",
  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video]);

// Mean brightness (0..255) of the images under `auswahl`, drawn into a canvas, or null without any.
const helligkeit = (auswahl) => `const bilder = [...document.querySelectorAll(${JSON.stringify(auswahl)})].filter((i) => i.complete && i.naturalWidth > 0);
  if (bilder.length === 0) return null;
  const c = document.createElement('canvas');
  c.width = 16;
  c.height = 16;
  const g = c.getContext('2d');
  let summe = 0;
  for (const i of bilder) {
    g.drawImage(i, 0, 0, 16, 16);
    const d = g.getImageData(0, 0, 16, 16).data;
    let s = 0;
    for (let k = 0; k < d.length; k += 4) s += (d[k] + d[k + 1] + d[k + 2]) / 3;
    summe += s / (d.length / 4);
  }
  return { anzahl: bilder.length, hell: summe / bilder.length };`;

const breiten = (s) => s.skript("return { seite: document.documentElement.scrollWidth, fenster: window.innerWidth, hoehe: window.innerHeight }");

// A pointer drag from (x0, y0) to (x1, y1) in steps; `halt` runs before the release.
async function ziehen(s, treiber, [x0, y0], [x1, y1], halt) {
  const maus = (actions) => treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions }] });
  await maus([{ type: "pointerMove", x: x0, y: y0, origin: "viewport" }, { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: Math.round((x0 + x1) / 2), y: y1, origin: "viewport", duration: 150 },
    { type: "pointerMove", x: x1, y: y1, origin: "viewport", duration: 150 }, { type: "pause", duration: 200 }]);
  const r = await halt();
  await maus([{ type: "pointerUp", button: 0 }]);
  await treiber.wd("DELETE", `/session/${s.id}/actions`);
  return r;
}

const nirgends = "https://127.0.0.1:9";
await b.laufen({ VESK_MODELL_HOST: nirgends, VESK_MODELL_HUB: nirgends, VESK_TAKT_AUSWEICH: nirgends }, async (s, treiber) => {
  await treiber.wd("POST", `/session/${s.id}/window/rect`, { width: 1366, height: 768 });
  await videoOeffnen(s, b.dialog, video, pruefen, { masse: "640 × 360" });
  await ganzesVideoAlsStueck(s, pruefen);

  // ---- thumbnails: painted pictures in the film row and in the piece -----------------------------
  let film = null;
  let stueck = null;
  await s.bis(async () => {
    film = await s.skript(helligkeit("[data-zeile=film] img"));
    stueck = await s.skript(helligkeit("[data-testid=zl-stueck] img"));
    return film?.hell > 40 && stueck?.hell > 40;
  }, 60000);
  console.log(`Vorschaubilder: Film ${JSON.stringify(film)}, Stück ${JSON.stringify(stueck)}`);
  pruefen(film !== null && film.hell > 40, "die Filmzeile der Quelle zeigt gemalte Vorschaubilder");
  pruefen(stueck !== null && stueck.hell > 40, "das Stück in Spur 1 zeigt sein Bild");

  // ---- three pieces and a soft edge --------------------------------------------------------------
  const zahl = () => s.skript("return document.querySelectorAll('[data-testid=zl-stueck]').length");
  const uhr = () => s.skript("return document.querySelector('[data-testid=zeitfeld]').innerText");
  for (const [n, t] of [[2, "0:04"], [3, "0:08"]]) {
    await s.klicken("//button[@data-testid='zeitfeld']");
    await s.tippen("//input[@data-testid='zeitfeld-eingabe']", `${t}\uE007`);
    await s.bis(async () => (await uhr()).startsWith(t), 10000);
    await s.taste("s");
    pruefen(await s.bis(async () => (await zahl()) === n, 10000), `S teilt: ${n} Stücke`);
  }
  await s.klicken("(//*[@data-testid='zl-schnitt'])[1]");
  pruefen(await s.bis(() => s.skript("return [...document.querySelectorAll('[data-testid=zl-schnitt]')].some((k) => (k.title || '').includes('weich'))")),
    "die erste Kante ist weich");

  // ---- a trim at the soft cut keeps what the drag showed -------------------------------------------
  // piece 1's end edge (above the round cut button), dragged left by 60 px: the cut rolls through
  // continuous material, so piece 2 starts where piece 1 now ends; the release keeps it, the cut
  // stays soft. The source ranges are read from the pieces' tooltips.
  const quellen = () => s.skript(`return [...document.querySelectorAll('[data-testid=zl-stueck]')]
    .map((e) => (/Quelle (\\S+)–(\\S+) ·/.exec(e.getAttribute('title') || '') || []).slice(1, 3))`);
  const anfangsQuellen = await quellen();
  const weichGriff = await s.skript(`const e = document.querySelectorAll('[data-testid=zl-stueck]')[0].getBoundingClientRect();
    return [Math.round(e.right - 3), Math.round(e.top + 8)]`);
  const weichWaehrend = await ziehen(s, treiber, weichGriff, [weichGriff[0] - 60, weichGriff[1]], quellen);
  await warten(300);
  const weichDanach = await quellen();
  console.log(`weiche Kante ziehen: vorher ${JSON.stringify(anfangsQuellen)}, beim Ziehen ${JSON.stringify(weichWaehrend)}, danach ${JSON.stringify(weichDanach)}`);
  pruefen(weichWaehrend[0][1] !== anfangsQuellen[0][1] && weichWaehrend[1][0] === weichWaehrend[0][1],
    "an der weichen Kante wird Stück 1 beim Ziehen kürzer, Stück 2 beginnt mit ihm früher");
  pruefen(JSON.stringify(weichDanach) === JSON.stringify(weichWaehrend), "nach dem Loslassen bleibt es, wie es beim Ziehen war");
  pruefen(await s.skript("return document.querySelectorAll('[data-testid=zl-schnitt]')[0].dataset.uebergang === 'weich'"), "die Kante bleibt weich");

  // ---- a trim at a cut keeps what the drag showed ------------------------------------------------
  // piece 2's end edge at the hard cut to piece 3 (above the round cut button), dragged left by
  // 60 px: the drag shows piece 2 shorter; after the release it stays so (the cut rolls through
  // continuous material: piece 3 starts earlier)
  const stueckBreiten = () => s.skript("return [...document.querySelectorAll('[data-testid=zl-stueck]')].map((e) => Math.round(e.getBoundingClientRect().width))");
  const vorher = await stueckBreiten();
  const griff = await s.skript(`const e = document.querySelectorAll('[data-testid=zl-stueck]')[1].getBoundingClientRect();
    return [Math.round(e.right - 3), Math.round(e.top + 8)]`);
  const unter = await s.skript(`const e = document.elementFromPoint(arguments[0], arguments[1]); return e ? e.outerHTML.slice(0, 160) : null`, ...griff);
  // While the edge is dragged, track 3 opens above: the rows scroll so that nothing under the
  // pointer moves, and the time ruler stays at the top of the timeline, uncovered.
  const lineal = () => s.skript(`const l = document.querySelector('[data-testid=zl-lineal]').getBoundingClientRect();
    const rahmen = document.querySelector('[data-testid=zl-sicht]').parentElement.getBoundingClientRect();
    const e = document.elementFromPoint(l.left + 40, l.top + l.height / 2);
    return { abstand: Math.round(l.top - rahmen.top), verdeckt: !e || !e.closest('[data-testid=zl-lineal]'),
      rollt: document.querySelector('[data-testid=zl-sicht]').parentElement.scrollTop,
      stueckOben: Math.round(document.querySelectorAll('[data-testid=zl-stueck]')[1].getBoundingClientRect().top) };`);
  const linealVorher = await lineal();
  const [waehrend, linealWaehrend] = await ziehen(s, treiber, griff, [griff[0] - 60, griff[1]], async () => {
    const r = [await stueckBreiten(), await lineal()];
    await s.bild(path.join(bilder, "kante-ziehen-lineal.png"));
    return r;
  });
  await warten(300);
  const danach = await stueckBreiten();
  console.log(`Kante ziehen: vorher ${vorher}, beim Ziehen ${waehrend}, danach ${danach}; gegriffen ${unter}`);
  console.log(`Lineal vorher ${JSON.stringify(linealVorher)}, beim Ziehen ${JSON.stringify(linealWaehrend)}`);
  pruefen(waehrend[1] < vorher[1] - 30, "beim Ziehen wird Stück 2 kürzer");
  pruefen(Math.abs(danach[1] - waehrend[1]) <= 2, "nach dem Loslassen bleibt Stück 2 so kurz, wie es beim Ziehen war");
  pruefen(linealWaehrend.rollt > 0 && linealWaehrend.stueckOben === linealVorher.stueckOben,
    `Spur 3 öffnet sich beim Ziehen, das gezogene Stück bleibt unter dem Zeiger (oben ${linealVorher.stueckOben} → ${linealWaehrend.stueckOben} px)`);
  pruefen(linealWaehrend.abstand === 0 && !linealWaehrend.verdeckt,
    `das Zeitlineal bleibt beim Ziehen oben in der Zeitleiste sichtbar (${linealWaehrend.abstand} px unter ihrem Rand)`);

  // ---- the first click on "1×" right after the Tempo panel opens ---------------------------------
  await s.klicken("(//*[@data-testid='zl-stueck'])[2]");
  await s.klicken("//button[@data-testid='zeile-tempo']");
  await s.klicken("//*[@data-testid='tempo']//button[.='½']");
  const aktiv = () => s.skript("const k = document.querySelector('[data-testid=tempo] button.bg-gray-900'); return k ? k.innerText : null");
  pruefen(await s.bis(async () => (await aktiv()) === "½"), "Tempo ½ gesetzt");
  await s.klicken("//button[@data-testid='zeile-tempo']");
  pruefen(await s.bis(() => s.skript("return !document.querySelector('[data-testid=panel-tempo]')")), "Tempo zugeklappt");
  await s.klicken("//button[@data-testid='zeile-tempo']");
  await s.klicken("//*[@data-testid='tempo']//button[.='1×']");
  pruefen(await s.bis(async () => (await aktiv()) === "1×", 3000), "der erste Klick auf „1×“ gleich nach dem Aufklappen wirkt");

  // ---- the first click on "An" right after the "Hintergrund weich" panel opens --------------------
  await s.klicken("//button[@data-testid='zeile-blende']");
  await s.klicken("//*[@data-testid='blende-an']//button[.='An']");
  const blendeAktiv = () => s.skript("const k = document.querySelector('[data-testid=blende-an] button.bg-gray-900'); return k ? k.innerText : null");
  pruefen(await s.bis(async () => (await blendeAktiv()) === "An", 3000), "der erste Klick auf „An“ gleich nach dem Aufklappen wirkt");

  // What of the side bar sticks out sideways, and where its footer buttons are once it is
  // scrolled to its end.
  const leisteMasse = () => s.skript(`const l = document.querySelector('[data-testid=leiste]');
    const a = l.getBoundingClientRect();
    const raus = [...l.querySelectorAll('button, input')].filter((e) => { const r = e.getBoundingClientRect();
      return r.width > 0 && (r.right > a.right + 0.5 || r.left < a.left - 0.5 || e.scrollWidth > e.clientWidth + 1); })
      .map((e) => e.innerText || e.outerHTML.slice(0, 80));
    l.scrollTop = l.scrollHeight;
    const fuss = [...l.querySelectorAll('button')].filter((b) => b.innerText === 'Doppeln' || b.innerText === 'Löschen')
      .map((b) => { const r = b.getBoundingClientRect(); return r.top >= a.top - 0.5 && r.bottom <= a.bottom + 0.5 && r.right <= a.right + 0.5; });
    return { raus, breit: l.scrollWidth - l.clientWidth, fuss };`);

  // ---- the page fits the window, with and without the export sheet -------------------------------
  for (const [breite, hoehe] of [[1280, 800], [1366, 768]]) {
    await treiber.wd("POST", `/session/${s.id}/window/rect`, { width: breite, height: hoehe });
    await s.bis(async () => (await breiten(s)).fenster === breite, 5000);
    await warten(300);
    const ohne = await breiten(s);
    pruefen(ohne.seite === ohne.fenster, `${breite}×${hoehe}: die Seite ist so breit wie das Fenster (${ohne.seite} px bei ${ohne.fenster} px)`);
    await s.bild(path.join(bilder, `blende-${breite}x${hoehe}.png`));
    // the source strip's hint: whole, or cut at a word with " …" and the whole text as its tooltip
    const ganz = "Über den Film ziehen = Auswahl (rastet auf die Schläge, Strg = frei) · Klick = Quelle im Player";
    // Measured once the page's fonts are there, in the element itself: what is shown fits, and when
    // it is cut, the next longer cut (one more word) would not have fitted.
    await s.bis(() => s.skript("return document.fonts.status === 'loaded'"), 5000);
    const hinweis = await s.skript(`const e = document.querySelector('[data-testid=ql-auswahltext]');
      const ganz = arguments[0];
      const breite = (t) => { const p = document.createElement('span'); p.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
        p.textContent = t; e.appendChild(p); const b = p.getBoundingClientRect().width; p.remove(); return b; };
      const woerter = ganz.split(' ');
      const gezeigt = e.innerText.endsWith(' …') ? e.innerText.slice(0, -2).split(' ').length : woerter.length;
      let n = gezeigt + 1;
      while (n < woerter.length && !/[\\p{L}\\p{N}]/u.test(woerter[n - 1])) n++;
      const naechste = gezeigt >= woerter.length ? null : n >= woerter.length ? ganz : woerter.slice(0, n).join(' ') + ' …';
      return { text: e.innerText, titel: e.title, ueber: e.scrollWidth - e.clientWidth, raum: e.getBoundingClientRect().width,
        naechste, naechsteBreite: naechste === null ? null : Math.round(breite(naechste) * 10) / 10,
        schrift: getComputedStyle(e).fontFamily.split(',')[0] };`, ganz);
    const anfang = hinweis.text.endsWith(" …") ? hinweis.text.slice(0, -2) : null;
    pruefen(hinweis.ueber <= 0 && (hinweis.text === ganz || (anfang !== null && ganz.startsWith(anfang + " ") && hinweis.titel === ganz)),
      `${breite}×${hoehe}: der Hinweis der Quellleiste ist ganz oder an einem Wort gekürzt mit dem ganzen Text als Tooltip (${JSON.stringify(hinweis)})`);
    pruefen(hinweis.naechste === null || hinweis.naechsteBreite > hinweis.raum - 1,
      `${breite}×${hoehe}: der Hinweis ist nicht kürzer als nötig — ein Wort mehr passte nicht (${hinweis.naechsteBreite} px bei ${hinweis.raum} px Raum)`);
    const leiste = await leisteMasse();
    await warten(200);
    await s.bild(path.join(bilder, `blende-${breite}x${hoehe}-unten.png`));
    await s.skript("document.querySelector('[data-testid=leiste]').scrollTop = 0");
    pruefen(leiste.raus.length === 0 && leiste.breit === 0, `${breite}×${hoehe}: in der Leiste mit „Hintergrund weich“ ragt nichts seitlich heraus (${JSON.stringify(leiste)})`);
    pruefen(leiste.fuss.length === 2 && leiste.fuss.every((x) => x), `${breite}×${hoehe}: „Doppeln“ und „Löschen“ ganz sichtbar, wenn die Leiste bis unten gerollt ist`);
    await s.klicken("//button[@data-testid='export-knopf']");
    pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=export-blatt]')")), "Export-Blatt offen");
    await warten(300);
    const mit = await breiten(s);
    pruefen(mit.seite === mit.fenster, `${breite}×${hoehe} mit Export-Blatt: ${mit.seite} px bei ${mit.fenster} px`);
    await s.bild(path.join(bilder, `editor-${breite}x${hoehe}-export.png`));
    // the sheet listens on the document
    await s.skript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await s.bis(() => s.skript("return !document.querySelector('[data-testid=export-blatt]')"), 5000);
    await warten(200);
    await s.bild(path.join(bilder, `editor-${breite}x${hoehe}.png`));
  }
}, { fehlerBild: path.join(bilder, "ansicht-fehler.png") });
ende();
