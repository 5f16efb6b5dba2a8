// Test entry of the player browser test: the two stacked video elements driven by the real
// `Spielfuehrung` over a two-part clip with a hard edge, on a video whose frames carry their
// number as brightness. Every animation frame composites what the viewer sees (both elements with
// their opacities) onto a canvas and reads the frame number back (never part of the production page).
import { flachMachen, neueKamera, type Spuren } from "../../src/model";
import { Spielfuehrung, type SpielVideo } from "../../src/werkstatt/spielfuehrung";
import type { Steuerung, WerkstattZustand } from "../../src/werkstatt/steuerung";

const eins = [
  { id: "s1", von: 0, bis: 1, tempo: 1, kamera: neueKamera(), uebergang: "hart" as const },
  { id: "s2", von: 3, bis: 4, tempo: 1, kamera: neueKamera(), uebergang: "hart" as const },
];
const spuren: Spuren = { eins, oben: [], oton: [], musik: { ab: null, bis: null, liedAb: 0 } };
const projekt = { spuren, folge: flachMachen(spuren) };

// The part of the controller the player reads and reports to.
let zustand = {
  projekt, ansicht: "clip", fps: 30, fpsBekannt: true, teilIndex: 0, uhr: 0, wahl: null, vorschauClip: null, tonAn: false,
} as unknown as WerkstattZustand;
const hoerer = new Set<() => void>();
const steuerung = {
  get zustand() {
    return zustand;
  },
  zieht: false,
  abonnieren(f: () => void) {
    hoerer.add(f);
    return () => hoerer.delete(f);
  },
  spielerMelden(m: Partial<WerkstattZustand>) {
    zustand = { ...zustand, ...m };
    hoerer.forEach((f) => f());
  },
  quelleUnspielbar(text: string) {
    console.error(text);
  },
  // The preview sound is not part of this page.
  tonMelden() {},
} as unknown as Steuerung;

const stapel = document.createElement("div");
stapel.style.cssText = "position:relative;width:64px;height:64px;isolation:isolate";
const videos = [0, 1].map(() => {
  const v = document.createElement("video");
  v.src = "/probe.webm";
  v.muted = true;
  v.playsInline = true;
  v.preload = "auto";
  v.style.cssText = "position:absolute;inset:0;width:64px;height:64px";
  stapel.append(v);
  return v;
});
document.body.append(stapel);
const leinwand = document.createElement("canvas");
leinwand.width = leinwand.height = 8;
const ctx = leinwand.getContext("2d", { willReadFrequently: true })!;

function gesehen(): number {
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, 8, 8);
  for (const v of videos) {
    const o = Number(v.style.opacity || "1");
    if (o <= 0 || v.readyState < 2) continue;
    ctx.globalAlpha = o;
    ctx.drawImage(v, 0, 0, 8, 8);
  }
  const d = ctx.getImageData(2, 2, 4, 4).data;
  let summe = 0;
  for (let i = 0; i < d.length; i += 4) summe += d[i + 1];
  return summe / (d.length / 4);
}

Promise.all(videos.map((v) => new Promise((r) => (v.readyState >= 2 ? r(null) : v.addEventListener("loadeddata", r, { once: true })))))
  .then(() => {
    const fuehrung = new Spielfuehrung(steuerung, videos as unknown as [SpielVideo, SpielVideo]);
    (window as unknown as Record<string, unknown>).__SPIELER__ = {
      // Plays the clip from its start and returns the brightness seen on every animation frame.
      spielen: () =>
        new Promise<number[]>((fertig) => {
          const werte: number[] = [];
          let gestartet = false;
          const schritt = () => {
            werte.push(gesehen());
            if (gestartet && fuehrung.vorne.paused) return fertig(werte);
            requestAnimationFrame(schritt);
          };
          fuehrung.clipSuchen(0);
          setTimeout(() => {
            fuehrung.abspielen();
            gestartet = true;
            requestAnimationFrame(schritt);
          }, 300);
        }),
      protokoll: () => fuehrung.spieler.protokoll,
    };
    document.body.dataset.bereit = "1";
  });
