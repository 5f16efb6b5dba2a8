// Loopback stand-ins for the page's two outside services (test tools, not part of the program):
//  - the hosted backend in the protocol subset its client library speaks: password sign-in,
//    token refresh, sign-out, the RPC get_user_tenants and the table communication_images;
//  - the platform REST API with its routes; bearer token and x-tenant-id are checked, errors can
//    be scripted per route.
// Run alone it prints {"backend": url, "plattform": url, …} and serves until killed, for tests of
// the real program:
//   node web/tests/standins.mjs [--backend-port N] [--plattform-port N] [--tls cert.pem key.pem]
// (with --tls both serve https with that certificate; the client must be told to trust it).
import http from "node:http";
import https from "node:https";
import { readFileSync } from "node:fs";
import { randomUUID } from "node:crypto";

export const ANON_SCHLUESSEL =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiIsImlzcyI6InN0YW5kLWluIn0.c3RhbmQtaW4tc2lnbmF0dXI";

const b64 = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");

function cors(res) {
  res.setHeader("Access-Control-Allow-Origin", "*");
  res.setHeader("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
  res.setHeader("Access-Control-Allow-Headers", "*");
  res.setHeader("Access-Control-Expose-Headers", "*");
}

function senden(res, status, wert, kopf = {}) {
  cors(res);
  for (const [k, v] of Object.entries(kopf)) res.setHeader(k, v);
  if (wert === undefined) {
    res.writeHead(status).end();
    return;
  }
  const text = typeof wert === "string" ? wert : JSON.stringify(wert);
  res.writeHead(status, { "Content-Type": "application/json" }).end(text);
}

async function koerper(req) {
  const teile = [];
  for await (const t of req) teile.push(t);
  const text = Buffer.concat(teile).toString("utf8");
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return text;
  }
}

// Optional: {port, tls: {cert, key}} for the stand-alone mode.
function serverMachen(behandler, optionen = {}) {
  return optionen.tls ? https.createServer(optionen.tls, behandler) : http.createServer(behandler);
}

function lauschen(server, optionen = {}) {
  const schema = optionen.tls ? "https" : "http";
  return new Promise((fertig) =>
    server.listen(optionen.port ?? 0, "127.0.0.1", () => fertig(`${schema}://127.0.0.1:${server.address().port}`)),
  );
}

// benutzer: [{id, email, passwort, mandanten: [{tenant_id, tenant_name, role_name, is_active}]}]
// musik: [{id, tenant_id, name, public_url, source, metadata}]
export async function backendStarten({ benutzer, musik = [] }, optionen = {}) {
  const sitzungen = new Map(); // access token → user
  const erneuerung = new Map(); // refresh token → user
  const anfragen = [];

  const sitzung = (b) => {
    const jetzt = Math.floor(Date.now() / 1000);
    const nutzer = { id: b.id, aud: "authenticated", role: "authenticated", email: b.email, app_metadata: {}, user_metadata: {}, created_at: new Date().toISOString() };
    const token = `${b64({ alg: "HS256", typ: "JWT" })}.${b64({ sub: b.id, email: b.email, role: "authenticated", exp: jetzt + 3600, iat: jetzt, session_id: randomUUID() })}.c2ln`;
    const refresh = randomUUID();
    sitzungen.set(token, b);
    erneuerung.set(refresh, b);
    return { access_token: token, token_type: "bearer", expires_in: 3600, expires_at: jetzt + 3600, refresh_token: refresh, user: nutzer };
  };

  const server = serverMachen(async (req, res) => {
    if (req.method === "OPTIONS") return senden(res, 204);
    const url = new URL(req.url, "http://x");
    const daten = await koerper(req);
    anfragen.push({ methode: req.method, pfad: url.pathname, suche: url.search, kopf: req.headers, daten });
    if (req.headers.apikey !== ANON_SCHLUESSEL) return senden(res, 401, { message: "Invalid API key" });
    const traeger = (req.headers.authorization ?? "").replace(/^Bearer /, "");

    if (url.pathname === "/auth/v1/token" && url.searchParams.get("grant_type") === "password") {
      const b = benutzer.find((x) => x.email === daten?.email && x.passwort === daten?.password);
      if (!b) return senden(res, 400, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" });
      return senden(res, 200, sitzung(b));
    }
    if (url.pathname === "/auth/v1/token" && url.searchParams.get("grant_type") === "refresh_token") {
      const b = erneuerung.get(daten?.refresh_token);
      if (!b) return senden(res, 400, { code: 400, error_code: "refresh_token_not_found", msg: "Invalid Refresh Token" });
      return senden(res, 200, sitzung(b));
    }
    if (url.pathname === "/auth/v1/logout") {
      sitzungen.delete(traeger);
      return senden(res, 204);
    }
    const b = sitzungen.get(traeger);
    if (url.pathname === "/auth/v1/user") {
      return b ? senden(res, 200, sitzung(b).user) : senden(res, 401, { code: 401, msg: "invalid JWT" });
    }
    if (!b) return senden(res, 401, { code: "PGRST301", message: "JWT invalid" });
    if (req.method === "POST" && url.pathname === "/rest/v1/rpc/get_user_tenants") {
      const fuer = benutzer.find((x) => x.id === daten?.p_auth_user_id);
      return senden(res, 200, fuer && fuer.id === b.id ? fuer.mandanten : []);
    }
    if (req.method === "GET" && url.pathname === "/rest/v1/communication_images") {
      let zeilen = musik.filter((z) => b.mandanten.some((m) => m.tenant_id === z.tenant_id));
      for (const [feld, bedingung] of url.searchParams) {
        if (bedingung.startsWith("eq.")) zeilen = zeilen.filter((z) => String(z[feld]) === bedingung.slice(3));
        else if (bedingung === "not.is.null") zeilen = zeilen.filter((z) => z[feld] != null);
      }
      zeilen.sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
      const spalten = (url.searchParams.get("select") ?? "*").split(",").map((s) => s.trim());
      return senden(res, 200, zeilen.map((z) => (spalten[0] === "*" ? z : Object.fromEntries(spalten.map((s) => [s, z[s] ?? null])))));
    }
    senden(res, 404, { message: "not found" });
  }, optionen);
  const url = await lauschen(server, optionen);
  return { url, anfragen, tokenNutzer: (t) => sitzungen.get(t), schliessen: () => new Promise((f) => server.close(f)) };
}

// videos: tenant id → list of video rows; marks: media id → list of marks.
// fehler: "METHOD /path" → {status, body} answered instead of the route.
export async function plattformStarten({ backend, videos, marks = {}, clips = {} }, optionen = {}) {
  const anfragen = [];
  const fehler = new Map();
  const server = serverMachen(async (req, res) => {
    if (req.method === "OPTIONS") return senden(res, 204);
    const url = new URL(req.url, "http://x");
    const daten = await koerper(req);
    const eintrag = { methode: req.method, pfad: url.pathname, suche: url.search, kopf: req.headers, daten };
    anfragen.push(eintrag);
    const nutzer = backend.tokenNutzer((req.headers.authorization ?? "").replace(/^Bearer /, ""));
    if (!nutzer) return senden(res, 401, { success: false, error: "Nicht angemeldet" });
    const tenant = req.headers["x-tenant-id"];
    if (!nutzer.mandanten.some((m) => m.tenant_id === tenant)) return senden(res, 403, { success: false, error: "Kein Zugriff auf dieses Studio" });
    const geskriptet = fehler.get(`${req.method} ${url.pathname}`);
    if (geskriptet) return senden(res, geskriptet.status, geskriptet.body);

    const route = `${req.method} ${url.pathname}`;
    if (route === "GET /api/kurse/videos") return senden(res, 200, { success: true, data: videos[tenant] ?? [] });
    if (route === "GET /api/media/clip-marks") {
      const ids = (url.searchParams.get("media_ids") ?? "").split(",").filter(Boolean);
      return senden(res, 200, { success: true, data: Object.fromEntries(ids.filter((id) => marks[id]).map((id) => [id, marks[id]])) });
    }
    if (route === "POST /api/media/clip-marks") {
      const liste = (marks[daten.media_id] ??= []);
      for (const m of daten.marks) {
        if (m.id) Object.assign(liste.find((x) => x.id === m.id) ?? {}, m);
        else liste.push({ ...m, id: randomUUID(), media_id: daten.media_id, clip_media_id: null, created_at: new Date().toISOString() });
      }
      return senden(res, 200, { success: true, marks: liste });
    }
    if (route === "DELETE /api/media/clip-marks") {
      for (const liste of Object.values(marks)) {
        const i = liste.findIndex((m) => m.id === url.searchParams.get("id"));
        if (i >= 0) liste.splice(i, 1);
      }
      return senden(res, 200, { success: true });
    }
    if (route === "GET /api/media/clips") return senden(res, 200, { success: true, clips: clips[url.searchParams.get("source_media_id")] ?? [] });
    if (route === "POST /api/media/clip-upload/presign") {
      return senden(res, 200, { success: true, upload_url: "https://ablage.invalid/clip", poster_upload_url: "https://ablage.invalid/poster", key: "k", poster_key: "pk" });
    }
    if (route === "POST /api/media/clip-upload/finalize") return senden(res, 200, { success: true, media_id: randomUUID(), name: daten?.title ?? "Clip" });
    senden(res, 404, { success: false, error: "Route unbekannt" });
  }, optionen);
  const url = await lauschen(server, optionen);
  return { url, anfragen, fehler, schliessen: () => new Promise((f) => server.close(f)) };
}

// Sample data shared by the browser tests and the stand-alone mode.
export function beispielDaten() {
  const mandanten = [
    { tenant_id: "t-salsa", tenant_name: "Salsa Süd", role_name: "tenant_teacher", is_active: true },
    { tenant_id: "t-ballett", tenant_name: "Ballettschule Ahorn", role_name: "tenant_admin", is_active: true },
    { tenant_id: "t-ballett", tenant_name: "Ballettschule Ahorn", role_name: "tenant_manager", is_active: true },
    { tenant_id: "t-alt", tenant_name: "Altes Studio", role_name: "tenant_admin", is_active: false },
  ];
  const benutzer = [
    { id: "0a6f2d4a-1c2e-4f00-9a1b-2c3d4e5f6a7b", email: "lehrerin@studio.test", passwort: "richtig-geheim", mandanten },
  ];
  const kurse = ["Salsa Basis", "Bachata", "Tango Argentino", "Walzer"];
  const stufen = ["Stufe 1", "Stufe 2", "Fortgeschritten", null];
  const videos = [];
  const marks = {};
  // 65 videos: the marks are asked for in two batches (60 + 5).
  for (let i = 0; i < 65; i++) {
    const tag = new Date(2026, 2, 14 - Math.floor(i / 5), 19 - (i % 5), 30);
    const mediaId = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
    videos.push({
      id: `v${i}`,
      media_id: i === 7 ? null : mediaId,
      source_media_id: i % 9 === 0 ? mediaId : null,
      title: `${kurse[i % 4]} — Abend ${i + 1}`,
      public_url: i === 7 ? null : `https://medien.invalid/${mediaId}.mp4`,
      thumbnail_url: null,
      duration_seconds: 600 + i * 37,
      width: 1920,
      height: i % 11 === 0 ? 2400 : 1080,
      recorded_at: i % 6 === 0 ? null : tag.toISOString(),
      created_at: tag.toISOString(),
      status: i % 5 === 0 ? "published" : "draft",
      skipped_at: i % 13 === 0 ? tag.toISOString() : null,
      visible_by_level: i % 4 === 1,
      marketing_approved_at: i % 10 === 3 ? tag.toISOString() : null,
      course_name: kurse[i % 4],
      series_name: "Frühjahr",
      level_name: stufen[i % 4],
      original_filename: `aufnahme_${i}.mov`,
      uploaded_by_name: "Lehrerin",
    });
    if (i % 3 === 0 && i !== 7) {
      marks[mediaId] = Array.from({ length: 1 + (i % 2) }, (_, k) => ({
        id: randomUUID(),
        media_id: mediaId,
        start_sec: 30 + k * 60,
        end_sec: 45 + k * 60,
        title: `Figur ${k + 1}`,
        description: null,
        audio_kind: null,
        sort_order: k,
        clip_media_id: null,
        created_at: tag.toISOString(),
      }));
    }
  }
  return {
    benutzer,
    videos: { "t-salsa": videos, "t-ballett": videos.slice(0, 3) },
    marks,
    musik: [{ id: "m1", tenant_id: "t-salsa", name: " Cumbia ", public_url: "https://medien.invalid/c.mp3", source: "music", metadata: { beat: { bpm: 120, beats: Array.from({ length: 12 }, (_, i) => i / 2), downbeats: [0, 2, 4], duration_sec: 6 } } }],
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const wert = (name, n = 1) => {
    const i = args.indexOf(name);
    return i < 0 ? undefined : args.slice(i + 1, i + 1 + n);
  };
  const tlsDateien = wert("--tls", 2);
  const tls = tlsDateien ? { cert: readFileSync(tlsDateien[0]), key: readFileSync(tlsDateien[1]) } : undefined;
  const port = (name) => (wert(name) ? Number(wert(name)[0]) : undefined);
  const daten = beispielDaten();
  const backend = await backendStarten(daten, { port: port("--backend-port"), tls });
  const plattform = await plattformStarten({ backend, ...daten }, { port: port("--plattform-port"), tls });
  console.log(JSON.stringify({ backend: backend.url, plattform: plattform.url, schluessel: ANON_SCHLUESSEL, email: daten.benutzer[0].email, passwort: daten.benutzer[0].passwort }));
}
