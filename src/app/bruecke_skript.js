// Injected at document start into the app's own page (top frame only). Defines window.__VESK__,
// the page's only way to the native side. Messages go out through the WebKit message handler
// "vesk"; answers and events come back, in order, through __VESK_INTERN__.
(() => {
  "use strict";
  const kanal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesk;
  if (!kanal) return;
  const MEDIEN = "%%MEDIEN%%";
  let naechsteId = 1;
  const offen = new Map();
  const zuhoerer = new Map();

  function senden(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = naechsteId++;
      offen.set(id, { resolve, reject });
      kanal.postMessage(JSON.stringify({ id, cmd, args: args === undefined ? {} : args }));
    });
  }

  function bytes(b64) {
    const roh = atob(b64);
    const puffer = new Uint8Array(roh.length);
    for (let i = 0; i < roh.length; i++) puffer[i] = roh.charCodeAt(i);
    return puffer.buffer;
  }

  function base64(puffer) {
    const u8 = new Uint8Array(puffer);
    let s = "";
    for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  }

  // A bytes answer is fetched once from the app's own scheme under the mark the answer carries.
  async function abholen(marke) {
    let r;
    try {
      r = await window.fetch("vesk://localhost/__antwort/" + encodeURIComponent(marke));
    } catch (e) {
      throw "Antwort abholen: " + String(e && e.message ? e.message : e);
    }
    if (!r.ok) throw "Antwort abholen: Status " + r.status;
    return r.arrayBuffer();
  }

  const intern = {
    antwort(id, ok, wert, marke) {
      const o = offen.get(id);
      if (!o) return;
      offen.delete(id);
      if (!ok) o.reject(wert);
      else if (marke === undefined) o.resolve(wert);
      else abholen(marke).then(o.resolve, o.reject);
    },
    ereignis(name, nutzlast) {
      const liste = zuhoerer.get(name);
      if (!liste) return;
      for (const [id, handler] of [...liste]) {
        try {
          handler({ event: name, id, payload: nutzlast });
        } catch (e) {
          console.error("[bruecke]", e);
        }
      }
    },
  };
  Object.defineProperty(window, "__VESK_INTERN__", { value: Object.freeze(intern) });

  async function listen(ereignis, handler) {
    const id = await senden("plugin:event|listen", { event: ereignis, target: { kind: "Any" } });
    if (!zuhoerer.has(ereignis)) zuhoerer.set(ereignis, new Map());
    zuhoerer.get(ereignis).set(id, handler);
    return () => {
      const liste = zuhoerer.get(ereignis);
      if (liste) liste.delete(id);
      senden("plugin:event|unlisten", { event: ereignis, eventId: id }).catch(() => {});
    };
  }

  let naechsteAnfrage = 1;
  async function httpFetch(url, init) {
    const anfrage = new Request(url, init);
    const kopf = [];
    anfrage.headers.forEach((wert, name) => kopf.push([name, wert]));
    const koerper = init && init.body != null ? base64(await anfrage.arrayBuffer()) : null;
    const rid = naechsteAnfrage++;
    const signal = init && init.signal;
    if (signal && signal.aborted) throw new DOMException("Die Anfrage wurde abgebrochen", "AbortError");
    const abbrechen = () => senden("plugin:http|fetch_cancel", { rid }).catch(() => {});
    if (signal) signal.addEventListener("abort", abbrechen, { once: true });
    try {
      const a = await senden("plugin:http|fetch", {
        rid, method: anfrage.method, url: anfrage.url, headers: kopf, body: koerper,
      });
      const status = a.status;
      const ohneKoerper = status === 101 || status === 204 || status === 205 || status === 304;
      const antwort = new Response(ohneKoerper ? null : bytes(a.body), {
        status, statusText: a.statusText, headers: a.headers,
      });
      Object.defineProperty(antwort, "url", { value: a.url });
      return antwort;
    } finally {
      if (signal) signal.removeEventListener("abort", abbrechen);
    }
  }

  async function updaterDownloadAndInstall(onEreignis) {
    const ab = await listen("vesk://update-fortschritt", (e) => onEreignis(e.payload));
    try {
      await senden("plugin:updater|download_and_install", {});
    } finally {
      ab();
    }
  }

  // Drag regions: a primary press on an element marked data-vesk-ziehen (and not on a control
  // inside it) moves the window; a double click toggles maximise.
  function ziehRegion(ziel) {
    if (!(ziel instanceof Element)) return false;
    if (ziel.closest("button, a, input, textarea, select, [contenteditable], [data-vesk-nicht-ziehen]")) return false;
    return ziel.closest("[data-vesk-ziehen]") !== null;
  }
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !ziehRegion(e.target)) return;
    if (e.detail === 2) senden("plugin:window|internal_toggle_maximize", {}).catch(() => {});
    else senden("plugin:window|start_dragging", {}).catch(() => {});
  });

  const bruecke = {
    invoke: (befehl, args) => senden(befehl, args),
    listen,
    convertFileSrc: (pfad) => MEDIEN + encodeURI(pfad).replace(/[?#]/g, encodeURIComponent),
    httpFetch,
    dialogMessage: (text, o) => senden("plugin:dialog|message", {
      message: String(text), title: o && o.title, kind: o && o.kind, buttons: o && o.buttons,
    }),
    updaterCheck: () => senden("plugin:updater|check", {}),
    updaterDownloadAndInstall,
    restart: () => senden("plugin:process|restart", {}),
    fensterSchliessenBereit: () => senden("plugin:window|schliessen_bereit", {}),
    seiteBereit: () => senden("plugin:window|seite_bereit", {}),
  };
  Object.defineProperty(window, "__VESK__", { value: Object.freeze(bruecke) });
})();
