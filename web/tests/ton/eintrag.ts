// Test entry of the sound browser tests: the player and the metronome on a real audio context,
// with start() and stop() of the audio nodes recorded (never part of the production page).
import { Probenspieler, latenz } from "../../src/ton/probenspieler";
import { Metronom } from "../../src/ton/metronom";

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

const spieler = new Probenspieler(ctx);
const metronom = new Metronom(ctx);

Object.assign(window, {
  __TON__: {
    ctx,
    spieler,
    metronom,
    offlineMetronom,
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
document.body.dataset.bereit = "1";
