// End-to-end test of frame steps, jumps and typed times in the real program under Xvfb, with the
// shell's own video engine: the test video carries its frame number in a row of twelve black and
// white blocks at the top (block i white = bit i set) and is encoded with B-frames, as camera files
// are. After every key the time field must name the frame asked for and the picture must be that
// frame of the source (read back from the front video element), and stay so:
// - right after "Ganzes Video" opens the clip, "Auf Spur 1 einfügen" at the playhead puts the
//   selection in front of the piece and splits nothing off;
// - in the clip view (pieces 0–10 s and 20–30 s of the source, the second at tempo ½): Pos1, → five
//   times, ← five times, played and paused, across the cut between the pieces and back, at tempo ½,
//   a typed time, Ende;
// - in the source view: Pos1, → and ←, a typed time, played and paused;
// - "Nach Updates suchen" clicked twice while its dialog is up opens one native dialog.
// Screenshots: bildschritt-grenze.png (behind the cut), bildschritt-halb.png (tempo ½),
// bildschritt-quelle.png (source view).
// Usage: node bildschritt_e2e.mjs <vesk_anmeldung_e2e binary> [screenshot folder]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { bildnummernVideo, feldBild, feldText, STAND, stillstand } from "./bildnummern.mjs";
import { ganzesVideoAlsStueck, skriptAnfang, videoOeffnen, warten } from "./werkzeug.mjs";

const { bilder, pruefen, ende, b } = skriptAnfang("bildschritt");

// ---- a 30 s 640×360 test video whose frames tell their number -------------------------------------
const FPS = 30;
const DAUER = 30;
const video = path.join(b.tmp, "Probe Bilder.mp4");
bildnummernVideo(video, { fps: FPS, dauer: DAUER });

const clips = path.join(b.plenvik, "clips");
const einsStuecke = () => {
  try {
    const [name] = fs.readdirSync(clips).filter((n) => n.endsWith(".projekt.json"));
    return JSON.parse(fs.readFileSync(path.join(clips, name), "utf8")).spuren.eins;
  } catch {
    return [];
  }
};

// The source frame that clip frame k shows: its middle on the pieces' clip axis, then the source.
function quellBild(stuecke, k) {
  const t = (k + 0.5) / FPS;
  let start = 0;
  for (const s of stuecke) {
    const laenge = (s.bis - s.von) / s.tempo;
    if (t < start + laenge) return Math.floor((s.von + (t - start) * s.tempo) * FPS + 1e-6);
    start += laenge;
  }
  return null;
}

const nirgends = "https://127.0.0.1:9";
await b.laufen({ VESK_MODELL_HOST: nirgends, VESK_MODELL_HUB: nirgends, VESK_TAKT_AUSWEICH: nirgends }, async (s, treiber) => {
  await treiber.wd("POST", `/session/${s.id}/window/rect`, { width: 1280, height: 800 });
  await videoOeffnen(s, b.dialog, video, pruefen);
  pruefen(await s.bis(() => s.skript("const v = document.querySelector('[data-testid=video-a]'); return !!v && v.readyState >= 2"), 60000),
    "das Video der Quelle ist geladen");

  // After a key: the expected time field and frame come within 5 s and are still there 400 ms later
  // (a late frame report must not move the playhead away from the frame asked for).
  async function pruefeStand(text, feld, bild) {
    let stand = null;
    await s.bis(async () => {
      stand = await s.skript(STAND);
      return stand !== null && stand.feld === feld && stand.bild === bild;
    }, 5000);
    await warten(400);
    stand = await s.skript(STAND);
    pruefen(stand !== null && stand.feld === feld && stand.bild === bild,
      `${text}: Zeitfeld ${stand?.feld} (erwartet ${feld}), Bild ${stand?.bild} (erwartet ${bild})`);
  }
  // Plays 1.5 s and pauses; the state once the time field and the frame stand still, and the
  // frame number the time field names.
  async function spielenUndAnhalten() {
    await s.taste(" ");
    await warten(1500);
    await s.taste(" ");
    const stand = await stillstand(s, 8000);
    return { stand, k: feldBild(stand?.feld) };
  }
  async function tippen(text) {
    await s.klicken("//button[@data-testid='zeitfeld']");
    await s.tippen("//input[@data-testid='zeitfeld-eingabe']", `${text}\uE007`);
  }

  // A drag over the source strip's film from source time `von` to `bis`: the source selection.
  async function auswahl(von, bis) {
    const r = await s.skript("const r = document.querySelector('[data-testid=ql-achse]').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]");
    const x = (t) => Math.round(r[0] + (r[2] * t) / DAUER);
    const y = Math.round(r[1] + Math.min(20, r[3] / 2));
    await treiber.wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "pointer", id: "maus", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", x: x(von), y, origin: "viewport" }, { type: "pointerDown", button: 0 },
      { type: "pointerMove", x: Math.round((x(von) + x(bis)) / 2), y, origin: "viewport", duration: 150 },
      { type: "pointerMove", x: x(bis), y, origin: "viewport", duration: 150 }, { type: "pointerUp", button: 0 }] }] });
    await treiber.wd("DELETE", `/session/${s.id}/actions`);
    await warten(400);
  }

  // ---- a new clip, and an insertion at its playhead right away ------------------------------------
  await ganzesVideoAlsStueck(s, pruefen);
  await pruefeStand("der neue Clip steht am Anfang", feldText(0), 0);
  await auswahl(0.05, 10);
  await s.klicken("//button[starts-with(normalize-space(.), 'Auf Spur 1 einfügen')]");
  pruefen(await s.bis(async () => einsStuecke().length === 2, 10000), `einfügen: zwei Stücke (${einsStuecke().length})`);
  let stuecke = einsStuecke();
  const kuerzestes = Math.min(...stuecke.map((x) => (x.bis - x.von) / x.tempo));
  console.log(`Stücke nach dem Einfügen: ${JSON.stringify(stuecke.map((x) => [x.von, x.bis]))}`);
  pruefen(kuerzestes >= 1 / FPS - 1e-9 && stuecke[0]?.bis > 9 && stuecke[1]?.von === 0 && stuecke[1]?.bis > DAUER - 0.1,
    `das Einfügen gleich nach dem Öffnen teilt nichts ab (kürzestes Stück ${kuerzestes.toFixed(3)} s)`);

  // ---- the second piece becomes source 20–30 s at tempo ½ -----------------------------------------
  await s.klicken("(//*[@data-testid='zl-stueck'][@data-art='eins'])[2]");
  await auswahl(20, DAUER);
  await s.klicken("//button[normalize-space(.)='Gewähltes ersetzen']");
  pruefen(await s.bis(async () => einsStuecke()[1]?.von >= 19.5, 10000), "das zweite Stück zeigt die Quelle ab 20 s");
  await s.klicken("(//*[@data-testid='zl-stueck'][@data-art='eins'])[2]");
  await s.klicken("//button[@data-testid='zeile-tempo']");
  await s.klicken("//*[@data-testid='tempo']//button[.='½']");
  pruefen(await s.bis(async () => einsStuecke()[1]?.tempo === 0.5, 10000), "das zweite Stück läuft mit Tempo ½");
  stuecke = einsStuecke();
  console.log(`Stücke: ${JSON.stringify(stuecke.map((x) => [x.von, x.bis, x.tempo]))}`);
  const n1 = Math.round(((stuecke[0].bis - stuecke[0].von) / stuecke[0].tempo) * FPS);
  const nAlle = n1 + Math.round(((stuecke[1].bis - stuecke[1].von) / stuecke[1].tempo) * FPS);
  const imClip = async (text, k) => pruefeStand(text, feldText(k), quellBild(stuecke, k));

  // ---- the clip view: Pos1, → and ← -----------------------------------------------------------------
  await s.taste("Home");
  await imClip("Pos1", 0);
  for (let i = 1; i <= 5; i++) {
    await s.taste("ArrowRight");
    await imClip(`→ ${i}`, i);
  }
  for (let i = 4; i >= 0; i--) {
    await s.taste("ArrowLeft");
    await imClip(`← bis Bild ${i}`, i);
  }

  // ---- played and paused: the time field names the frame on show ------------------------------------
  const { stand: gespielt, k: kGespielt } = await spielenUndAnhalten();
  pruefen(gespielt !== null && kGespielt > 0 && gespielt.bild === quellBild(stuecke, kGespielt),
    `abgespielt und angehalten: Zeitfeld ${gespielt?.feld} (Quellbild ${quellBild(stuecke, kGespielt)}), gezeigt Bild ${gespielt?.bild}`);
  await s.taste("ArrowLeft");
  await imClip("← nach dem Anhalten", kGespielt - 1);

  // ---- across the cut between the pieces and back ----------------------------------------------------
  await tippen(feldText(n1 - 2));
  await imClip("getippte Zeit vor dem Schnitt", n1 - 2);
  for (let k = n1 - 1; k <= n1 + 2; k++) {
    await s.taste("ArrowRight");
    await imClip(`→ über den Schnitt, Clip-Bild ${k}`, k);
    if (k === n1) await s.bild(path.join(bilder, "bildschritt-grenze.png"));
  }
  for (let k = n1 + 1; k >= n1 - 2; k--) {
    await s.taste("ArrowLeft");
    await imClip(`← über den Schnitt zurück, Clip-Bild ${k}`, k);
  }

  // ---- at tempo ½: one press is one frame of the clip, half a frame of the source ------------------
  await tippen(feldText(n1 + 30));
  await imClip("getippte Zeit im Stück mit Tempo ½", n1 + 30);
  for (let i = 1; i <= 5; i++) {
    await s.taste("ArrowRight");
    await imClip(`Tempo ½: → ${i}`, n1 + 30 + i);
  }
  await s.bild(path.join(bilder, "bildschritt-halb.png"));
  for (let i = 4; i >= 0; i--) {
    await s.taste("ArrowLeft");
    await imClip(`Tempo ½: ← bis Clip-Bild ${n1 + 30 + i}`, n1 + 30 + i);
  }
  await s.taste("End");
  await imClip("Ende: das letzte Bild des Clips", nAlle - 1);
  await s.taste("Home");
  await imClip("Pos1 vom Ende", 0);

  // ---- the source view ----------------------------------------------------------------------------------
  await s.taste("Tab");
  pruefen(await s.bis(() => s.skript("return !!document.querySelector('[data-testid=spieler].ring-amber-400')"), 5000), "Tab: der Player zeigt die Quelle");
  await s.taste("Home");
  await pruefeStand("Quelle: Pos1", feldText(0), 0);
  for (let i = 1; i <= 5; i++) {
    await s.taste("ArrowRight");
    await pruefeStand(`Quelle: → ${i}`, feldText(i), i);
  }
  for (let i = 4; i >= 0; i--) {
    await s.taste("ArrowLeft");
    await pruefeStand(`Quelle: ← bis Bild ${i}`, feldText(i), i);
  }
  await tippen("0:15.10");
  await pruefeStand("Quelle: getippte Zeit", "0:15.10", 460);
  await s.taste("ArrowRight");
  await pruefeStand("Quelle: → nach der getippten Zeit", "0:15.11", 461);
  await s.bild(path.join(bilder, "bildschritt-quelle.png"));
  const { stand: quelleGespielt, k: qk } = await spielenUndAnhalten();
  pruefen(quelleGespielt !== null && qk > 461 && quelleGespielt.bild === qk,
    `Quelle abgespielt und angehalten: Zeitfeld ${quelleGespielt?.feld}, gezeigt Bild ${quelleGespielt?.bild}`);
  await s.taste("ArrowLeft");
  await pruefeStand("Quelle: ← nach dem Anhalten", feldText(qk - 1), qk - 1);

  // ---- "Nach Updates suchen" twice: one native dialog (no update server here: a warning) -----------
  const dialoge = () => execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).split("\n")
    .filter((z) => z.includes('"Update": (')).length;
  const vorher = dialoge();
  await s.skript("const k = [...document.querySelectorAll('footer button')].find((e) => e.innerText === 'Nach Updates suchen'); k.click(); k.click();");
  await s.bis(async () => dialoge() > vorher, 10000);
  await warten(1500);
  await s.skript("[...document.querySelectorAll('footer button')].find((e) => e.innerText === 'Nach Updates suchen').click()");
  await warten(1500);
  const offen = dialoge() - vorher;
  pruefen(offen === 1, `„Nach Updates suchen“ dreimal geklickt, während sein Dialog offen ist: ${offen} Dialog(e)`);
}, { fehlerBild: path.join(bilder, "bildschritt-fehler.png") });
ende();
