// Test entry of the sound browser tests: the player and the metronome on a real audio context,
// with start() and stop() of the audio nodes recorded (never part of the production page).
import { Probenspieler, latenz } from "../../src/ton/probenspieler";
import { Metronom } from "../../src/ton/metronom";
import { Tonvorschau } from "../../src/ton/vorschau";
import { flachMachen, musikStandard, neueKamera, type Spuren } from "../../src/model";
import { createRoot } from "react-dom/client";
import { Tonfeld } from "../../src/ton/Tonfeld";
import "../../src/index.css";

interface Start {
  art: "puffer" | "klick";
  wann: number;
  ab?: number;
  jetzt: number;
  frequenz?: number;
}

const starts: Start[] = [];
const stops: { art: string; wann: number; jetzt: number }[] = [];
const ctx = new AudioContext();

const pStart = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (wann?: number, ab?: number, dauer?: number) {
  starts.push({ art: "puffer", wann: wann ?? 0, ab, jetzt: ctx.currentTime });
  return dauer === undefined ? pStart.call(this, wann, ab) : pStart.call(this, wann, ab, dauer);
};
const pStop = AudioBufferSourceNode.prototype.stop;
AudioBufferSourceNode.prototype.stop = function (wann?: number) {
  stops.push({ art: "puffer", wann: wann ?? 0, jetzt: ctx.currentTime });
  return pStop.call(this, wann);
};
const oStart = OscillatorNode.prototype.start;
OscillatorNode.prototype.start = function (wann?: number) {
  starts.push({ art: "klick", wann: wann ?? 0, jetzt: ctx.currentTime, frequenz: this.frequency.value });
  return oStart.call(this, wann);
};
const oStop = OscillatorNode.prototype.stop;
OscillatorNode.prototype.stop = function (wann?: number) {
  stops.push({ art: "klick", wann: wann ?? 0, jetzt: ctx.currentTime });
  return oStop.call(this, wann);
};

/** A metronome on an offline context, whose clock stands still until it renders. */
function offlineMetronom(sekunden: number) {
  const octx = new OfflineAudioContext(1, Math.round(sekunden * 44100), 44100);
  return { octx, metronom: new Metronom(octx) };
}

/**
 * The preview engine on this page's context: the source sound "/ton.wav" and the title "/lied.wav"
 * come from the test server; a 3 s clip of source 1..4 with the free title at level 0.5.
 */
function vorschau() {
  const v = new Tonvorschau({
    aufrufen: async <T,>(befehl: string) => (befehl === "quelle_ton" ? "/ton.wav" : { pfad: "/lied.wav" }) as T,
    url: (p) => p,
    holen: (u, i) => fetch(u, i),
    kontext: () => ctx,
  });
  const eins = [{ id: "s1", von: 1, bis: 4, tempo: 1, kamera: neueKamera(), uebergang: "hart" as const }];
  const spuren: Spuren = { eins, oben: [], musik: musikStandard(eins), oton: [] };
  const titel = { id: "t1", name: "Lied", public_url: "https://x/lied.mp3", track: null };
  v.aktualisieren({
    markId: "m1", mediaId: "q1", quellePfad: "/q.mp4", quelleTon: true, folge: flachMachen(spuren), spuren,
    bericht: { originalTon: true, titel, pegel: 0.5, plan: null, ausFest: false, bereit: true, fehler: null },
    projektOriginal: true, clipModus: true, beats: [1.25, 1.75, 2.25], downbeats: [1.25],
  });
  return v;
}

/** A player on an offline context (clock standing at 0) with a buffer of `sekunden`. */
function offlineSpieler(sekunden: number) {
  const octx = new OfflineAudioContext(2, 44100, 44100);
  const p = new Probenspieler(octx);
  p.setzen(octx.createBuffer(2, Math.round(sekunden * 44100), 44100));
  return p;
}

const spieler = new Probenspieler(ctx);
const metronom = new Metronom(ctx);

Object.assign(window, {
  __TON__: {
    ctx,
    spieler,
    metronom,
    offlineMetronom,
    offlineSpieler,
    vorschau,
    starts,
    stops,
    latenz: () => latenz(ctx),
    puffer(sekunden: number) {
      const b = ctx.createBuffer(2, Math.round(sekunden * ctx.sampleRate), ctx.sampleRate);
      b.getChannelData(0).fill(0.1);
      spieler.setzen(b);
    },
    leeren() {
      starts.length = 0;
      stops.length = 0;
    },
  },
});
/** The sound panel of a 30 s clip at 120 BPM with a 61 BPM title, beat-exact and not yet fixed. */
function tonfeldZeigen() {
  const reihe = (n: number, p: number, t0: number) => Array.from({ length: n }, (_, i) => +(t0 + i * p).toFixed(6));
  const eins = [{ id: "s1", von: 10, bis: 40, tempo: 1, kamera: neueKamera(), uebergang: "hart" as const }];
  const spuren: Spuren = { eins, oben: [], musik: musikStandard(eins), oton: [] };
  const titel = {
    id: "t1", name: "Einundsechzig", public_url: "https://x/l.mp3",
    track: { media_id: "t1", name: "Einundsechzig", url: "https://x/l.mp3", bpm: 61, duration_sec: 200, beats_per_bar: 4,
      beats: reihe(190, 60 / 61, 0.3), downbeats: reihe(48, 240 / 61, 0.3), best_window: null },
  };
  const ziel = document.createElement("div");
  ziel.style.width = "360px";
  ziel.style.padding = "12px";
  ziel.dataset.testid = "tonfeld-bild";
  document.body.appendChild(ziel);
  createRoot(ziel).render(
    <Tonfeld ton={{ original: false, musik_id: "t1", pegel: 0.7, taktgenau: true }} quelleTon liste={[titel]} folge={flachMachen(spuren)}
      spuren={spuren} takt={{ art: "fertig", messung: { beats: reihe(200, 0.5, 0.05), downbeats: [] } }} rubberband={false} gesperrt={false} />,
  );
}

Object.assign((window as unknown as { __TON__: object }).__TON__, { tonfeldZeigen });
document.body.dataset.bereit = "1";
