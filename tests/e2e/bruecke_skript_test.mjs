// The injected bridge script on its own, in Node with a stand-in for WebKit's message handler:
// answers and events, bytes as ArrayBuffer, listen/unlisten, asset addresses and the fetch
// conversion. Usage: node bruecke_skript_test.mjs <src/app/bruecke_skript.js>
import assert from "node:assert/strict";
import fs from "node:fs";

const quelle = fs.readFileSync(process.argv[2], "utf8").replace("%%MEDIEN%%", "http://127.0.0.1:4711/tok");
const gesendet = [];
globalThis.window = {
  webkit: { messageHandlers: { vesk: { postMessage: (t) => gesendet.push(JSON.parse(t)) } } },
  addEventListener() {},
};
new Function(quelle)();
const b = window.__VESK__;
const intern = window.__VESK_INTERN__;
const letzte = () => gesendet.at(-1);
const tick = () => new Promise((r) => setTimeout(r, 0));

// Commands: one message each, answered by id, in any order.
const p1 = b.invoke("app_info");
const p2 = b.invoke("datei_groesse", { pfad: "/x" });
assert.deepEqual(gesendet.slice(-2).map((n) => [n.cmd, n.args]), [["app_info", {}], ["datei_groesse", { pfad: "/x" }]]);
intern.antwort(gesendet.at(-1).id, false, "Datei fehlt: /x");
intern.antwort(gesendet.at(-2).id, true, { version: "0.14.2" });
assert.deepEqual(await p1, { version: "0.14.2" });
await assert.rejects(p2, (e) => e === "Datei fehlt: /x");
intern.antwort(999, true, null);  // an unknown id is ignored

// Bytes are fetched once from the app's own scheme under the answer's mark, as an ArrayBuffer.
const abgeholt = [];
window.fetch = async (url) => {
  abgeholt.push(url);
  if (url.endsWith("/fehlt")) return new Response(null, { status: 404 });
  return new Response(new Uint8Array([0, 1, 254, 255]));
};
const p3 = b.invoke("spur_fenster", { mediaId: "m", vonBild: 0, anzahl: 1 });
intern.antwort(letzte().id, true, null, "0123456789abcdef0123456789abcdef");
const puffer = await p3;
assert.ok(puffer instanceof ArrayBuffer);
assert.deepEqual([...new Uint8Array(puffer)], [0, 1, 254, 255]);
assert.deepEqual(abgeholt, ["vesk://localhost/__antwort/0123456789abcdef0123456789abcdef"]);
const p4 = b.invoke("spur_fenster", { mediaId: "m", vonBild: 0, anzahl: 1 });
intern.antwort(letzte().id, true, null, "fehlt");
await assert.rejects(p4, (e) => e === "Antwort abholen: Status 404");

// Events: only after the subscription is confirmed, only for its name, not after unlisten.
const erhalten = [];
const pl = b.listen("quelle-fortschritt", (e) => erhalten.push(e));
assert.deepEqual(letzte().args, { event: "quelle-fortschritt", target: { kind: "Any" } });
intern.antwort(letzte().id, true, 7);
const ab = await pl;
intern.ereignis("quelle-fortschritt", { media_id: "a", geladen: 1 });
intern.ereignis("clip-fortschritt", { mark_id: "b" });
assert.deepEqual(erhalten, [{ event: "quelle-fortschritt", id: 7, payload: { media_id: "a", geladen: 1 } }]);
ab();
assert.deepEqual([letzte().cmd, letzte().args], ["plugin:event|unlisten", { event: "quelle-fortschritt", eventId: 7 }]);
intern.ereignis("quelle-fortschritt", { media_id: "a", geladen: 2 });
assert.equal(erhalten.length, 1);

// Asset addresses: the path percent-encoded, "?" and "#" too.
assert.equal(b.convertFileSrc("/home/a b/ä?#%.mp4"), "http://127.0.0.1:4711/tok/home/a%20b/%C3%A4%3F%23%25.mp4");

// Fetch: the request goes out as one message, the answer becomes a Response.
const pf = b.httpFetch("https://tarvelo.de/api/x", { method: "POST", headers: { "X-A": "1" }, body: "hallo" });
await tick();
await tick();
const anfrage = letzte();
assert.equal(anfrage.cmd, "plugin:http|fetch");
assert.equal(anfrage.args.method, "POST");
assert.equal(anfrage.args.url, "https://tarvelo.de/api/x");
assert.deepEqual(anfrage.args.headers.find(([n]) => n === "x-a"), ["x-a", "1"]);
assert.equal(Buffer.from(anfrage.args.body, "base64").toString(), "hallo");
intern.antwort(anfrage.id, true, { status: 201, statusText: "Created", url: "https://tarvelo.de/api/y",
  headers: [["content-type", "application/json"]], body: Buffer.from('{"ok":true}').toString("base64") });
const antwort = await pf;
assert.equal(antwort.status, 201);
assert.equal(antwort.url, "https://tarvelo.de/api/y");
assert.equal(antwort.headers.get("content-type"), "application/json");
assert.deepEqual(await antwort.json(), { ok: true });
const pv = b.httpFetch("https://tarvelo.de/leer");
await tick();
intern.antwort(letzte().id, true, { status: 204, statusText: "No Content", url: "https://tarvelo.de/leer", headers: [], body: "" });
assert.equal((await pv).status, 204);
const pe = b.httpFetch("http://fremd.example/");
await tick();
intern.antwort(letzte().id, false, "HTTP-Anfrage: nur https ist erlaubt: http://fremd.example/");
await assert.rejects(pe, (e) => e === "HTTP-Anfrage: nur https ist erlaubt: http://fremd.example/");

// Updater progress goes through an event subscription that ends with the call.
const schritte = [];
const pu = b.updaterDownloadAndInstall((e) => schritte.push(e.event));
intern.antwort(letzte().id, true, 8);
await tick();
assert.equal(letzte().cmd, "plugin:updater|download_and_install");
const installId = letzte().id;
intern.ereignis("vesk://update-fortschritt", { event: "Started", data: { contentLength: 3 } });
intern.ereignis("vesk://update-fortschritt", { event: "Finished" });
intern.antwort(installId, true, null);
await pu;
assert.deepEqual(schritte, ["Started", "Finished"]);
assert.equal(letzte().cmd, "plugin:event|unlisten");

// The page cannot replace the bridge.
assert.throws(() => Object.defineProperty(window, "__VESK__", { value: {} }));
assert.ok(Object.isFrozen(b));
console.log("Brückenskript: alle Prüfungen bestanden");
