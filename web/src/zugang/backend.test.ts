// The backend and platform access through the real client library against the loopback stand-ins.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { einstellungenSetzen } from "../einstellungen";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { ANON_SCHLUESSEL, backendStarten, beispielDaten, plattformStarten, type Backend, type Plattform } from "../../tests/standins.mjs";

const daten = beispielDaten();
let backend: Backend;
let plattform: Plattform;

beforeAll(async () => {
  // Node 20 has no WebSocket; the client library builds its (unused) realtime part with one.
  (globalThis as { WebSocket?: unknown }).WebSocket ??= class {};
  backend = await backendStarten(daten);
  plattform = await plattformStarten({ backend, videos: daten.videos, marks: daten.marks });
  einstellungenSetzen({ backendUrl: backend.url, backendSchluessel: ANON_SCHLUESSEL, plattformUrsprung: plattform.url });
  const b = new FalscheBruecke();
  b.fetchBehandler = (url, init) => fetch(url, init);
  brueckeSetzen(b);
});
afterAll(async () => {
  brueckeSetzen(undefined);
  await backend.schliessen();
  await plattform.schliessen();
});

describe("hosted backend and platform", () => {
  it("signs in, loads studios, music titles and videos; signs out", async () => {
    const { anmelden, backendClient, mandantenLaden, musikTitelLaden } = await import("./backend");
    const { videosLaden, marksSpeichern, NICHT_ANGEMELDET } = await import("./plattform");

    await expect(anmelden("lehrerin@studio.test", "falsch")).rejects.toThrow("E-Mail oder Passwort stimmen nicht.");
    await expect(videosLaden("t-salsa")).rejects.toThrow(NICHT_ANGEMELDET);

    await anmelden("  lehrerin@studio.test\n", "richtig-geheim");
    const { data } = await (await backendClient()).auth.getSession();
    const nutzer = data.session!.user.id;
    expect((await mandantenLaden(nutzer)).map((m) => [m.tenant_id, m.role_name])).toEqual([
      ["t-ballett", "tenant_admin"],
      ["t-salsa", "tenant_teacher"],
    ]);
    expect(await musikTitelLaden("t-salsa")).toEqual([
      {
        id: "m1", name: "Cumbia", public_url: "https://medien.invalid/c.mp3",
        track: {
          media_id: "m1", name: "Cumbia", url: "https://medien.invalid/c.mp3", bpm: 120, duration_sec: 6, beats_per_bar: 4,
          beats: Array.from({ length: 12 }, (_, i) => i / 2), downbeats: [0, 2, 4], best_window: null,
        },
      },
    ]);
    const tabelle = backend.anfragen.find((a) => a.pfad === "/rest/v1/communication_images")!;
    expect(decodeURIComponent(tabelle.suche)).toContain("source=eq.music");
    expect(backend.anfragen.every((a) => a.kopf["x-client"] === "plenvik/0.14.2")).toBe(true);

    expect(await videosLaden("t-ballett")).toHaveLength(3);
    await expect(videosLaden("t-fremd")).rejects.toThrow("Kein Zugriff auf dieses Studio");

    const mediaId = "00000000-0000-4000-8000-000000000001";
    const marks = await marksSpeichern("t-salsa", mediaId, [{ start_sec: 3, end_sec: 9, title: "Drehung" }]);
    expect(marks.map((m) => [m.media_id, m.title])).toEqual([[mediaId, "Drehung"]]);

    await (await backendClient()).auth.signOut();
    await expect(videosLaden("t-salsa")).rejects.toThrow(NICHT_ANGEMELDET);
  }, 60_000); // round trips to the loopback stand-ins are slow while other builds run
});

describe("backendFehler", () => {
  it.each([
    ["abgelaufene Sitzung", "JWT invalid", "Studios laden: Die Anmeldung ist abgelaufen — bitte abmelden und neu anmelden: JWT invalid"],
    ["abgelaufenes Token", "JWT expired", "Studios laden: Die Anmeldung ist abgelaufen — bitte abmelden und neu anmelden: JWT expired"],
    ["Backend fort (WebKit)", "TypeError: Load failed", "Studios laden: Das Backend ist nicht erreichbar — Internetverbindung prüfen und erneut versuchen: TypeError: Load failed"],
    ["Backend fort (Chromium)", "Failed to fetch", "Studios laden: Das Backend ist nicht erreichbar — Internetverbindung prüfen und erneut versuchen: Failed to fetch"],
    ["andere Meldung", "permission denied for function get_user_tenants", "Studios laden: permission denied for function get_user_tenants"],
  ])("%s", async (_, meldung, text) => {
    const { backendFehler } = await import("./backend");
    expect(backendFehler("Studios laden", meldung).message).toBe(text);
  });
});
