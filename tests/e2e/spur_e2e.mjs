// A depth-track window read by the page of the real program under Xvfb: the bytes answer of
// spur_fenster reaches the page as an ArrayBuffer of the exact size, fetched once under its mark.
// Usage: node spur_e2e.mjs <vesk binary>
import fs from "node:fs";
import path from "node:path";

import { pruefliste, sitzung, tempOrdner, treiberStarten } from "./werkzeug.mjs";

const vesk = path.resolve(process.argv[2] ?? "build/bin/vesk");
const tmp = tempOrdner("spur-e2e");
const { pruefen, ende } = pruefliste();

// A track of 450 frames (518 × 294, quarter 130 × 74) whose blocks 0 and 2 are done; frame i of the
// quarter plane holds the byte i % 251 everywhere.
const daten = path.join(tmp, "daten");
const quellen = path.join(daten, "de.tarvelo.plenvik", "quellen");
fs.mkdirSync(quellen, { recursive: true });
const id = "0a1b2c3d-0000-4000-8000-00000000e2e2";
const F = 130 * 74;
const klein = Buffer.alloc(450 * F);
for (let i = 0; i < 450; i++) klein.fill(i % 251, i * F, (i + 1) * F);
fs.writeFileSync(path.join(quellen, `${id}.spur-klein.y`), klein);
fs.writeFileSync(path.join(quellen, `${id}.spur.json`), JSON.stringify({
  media_id: id, quelle_pfad: "/nirgends.mp4", quelle_breite: 1280, quelle_hoehe: 720, breite: 518, hoehe: 294,
  klein_breite: 130, klein_hoehe: 74, fps: 15, bilder: 450, block_bilder: 150, bloecke_fertig: [true, false, true],
  zweifel: [], beschleuniger: "CPU", sekunden_je_block: 1.0,
  ableitung: "tiefe+personen@birefnet-lite-1024+glatt+objektiv+abstand", fehler: null, hinweise: [] }));

const treiber = await treiberStarten({ XDG_DATA_HOME: daten, XDG_CONFIG_HOME: path.join(tmp, "konfig") });
let s;
try {
  s = await sitzung(treiber.wd, vesk, { skriptMs: 60000 });
  pruefen(await s.bis(async () => (await s.skript("return !!window.__VESK__")) === true), "Brücke bereit");
  const r = await s.asynchron(`
    const [id, f] = [arguments[0], arguments[arguments.length - 1]];
    const frei = [];
    const echt = window.fetch;
    window.fetch = (url, ...rest) => { frei.push(String(url)); return echt(url, ...rest); };
    window.__VESK__.invoke("spur_fenster", { mediaId: id, vonBild: 100, anzahl: 300 }).then(async (b) => {
      window.fetch = echt;
      const u8 = new Uint8Array(b);
      const zweiter = await echt(frei[0]).then((a) => "status " + a.status, (e) => "abgelehnt " + e);
      f({ puffer: b instanceof ArrayBuffer, laenge: b.byteLength, proben: [100, 149, 150, 299, 300, 399].map((k) => u8[(k - 100) * ${F}]),
          ende: u8[u8.length - 1], abgeholt: frei, zweiter });
    }, (e) => { window.fetch = echt; f({ fehler: String(e) }); });`, id);
  pruefen(r.puffer === true && r.laenge === 300 * F, `ArrayBuffer von genau ${300 * F} Bytes: ${r.puffer} ${r.laenge} ${r.fehler ?? ""}`);
  pruefen(JSON.stringify(r.proben) === JSON.stringify([100, 149, 255, 255, 300 % 251, 399 % 251]),
    `Bilder der fertigen Blöcke, 255 im offenen: ${JSON.stringify(r.proben)}`);
  pruefen(r.abgeholt?.length === 1 && /^vesk:\/\/localhost\/__antwort\/[0-9a-f]{32}$/.test(r.abgeholt[0]),
    `einmal vom eigenen Schema abgeholt: ${JSON.stringify(r.abgeholt)}`);
  pruefen(typeof r.zweiter === "string" && !r.zweiter.startsWith("status 200"), `zweites Abholen abgelehnt: ${r.zweiter}`);
  const falsch = await s.asynchron(`const f = arguments[arguments.length - 1];
    window.__VESK__.invoke("spur_fenster", { mediaId: arguments[0], vonBild: 0, anzahl: 1501 }).then(() => f("ok"), (e) => f(String(e)));`, id);
  pruefen(falsch === "anzahl muss zwischen 1 und 1500 liegen", `Fehler als Text: ${falsch}`);
} catch (e) {
  pruefen(false, `Ablauf: ${e.message}`);
} finally {
  if (s) await s.ende();
  await treiber.beenden();
  fs.rmSync(tmp, { recursive: true, force: true });
}
ende();
