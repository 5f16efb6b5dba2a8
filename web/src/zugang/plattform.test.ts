import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { einstellungenSetzen } from "../einstellungen";
import { FalscheBruecke } from "../testing/falscheBruecke";

let token: string | undefined = "tok-1";
vi.mock("./backend", () => ({ zugangsToken: async () => token }));

const { plattformAnfrage, marksLaden, clipZeile, clipsLaden, mediathekLink, sichereAdresse, videosLaden, NICHT_ANGEMELDET, ZEITUEBERSCHREITUNG } =
  await import("./plattform");

let b: FalscheBruecke;
beforeEach(() => {
  token = "tok-1";
  b = new FalscheBruecke();
  brueckeSetzen(b);
  einstellungenSetzen({ plattformUrsprung: "https://plattform.test//" });
});
afterEach(() => {
  brueckeSetzen(undefined);
  vi.useRealTimers();
});

function antworte(status: number, text: string) {
  b.fetchBehandler = async () => new Response(text, { status });
}

describe("plattformAnfrage", () => {
  it("sends token, tenant id and JSON content type to the origin without trailing slashes", async () => {
    antworte(200, '{"ok":1}');
    expect(await plattformAnfrage("POST", "/api/x?a=1", "t-9", { a: 1 })).toEqual({ ok: 1 });
    const [aufruf] = b.aufrufeVon("plugin:http|fetch");
    expect(aufruf.args).toMatchObject({
      url: "https://plattform.test/api/x?a=1",
      method: "POST",
      headers: { Authorization: "Bearer tok-1", "x-tenant-id": "t-9", "Content-Type": "application/json" },
    });
  });

  it.each([
    [500, '{"error":"kaputt"}', "kaputt"],
    [500, "<html>nein</html>", "Server-Fehler (HTTP 500)"],
    [404, '{"error":""}', "Server-Fehler (HTTP 404)"],
    [200, '{"success":false,"error":"x"}', "x"],
    [200, '{"success":false}', "Server-Fehler (HTTP 200)"],
  ])("status %i with body %s fails with %s", async (status, text, fehler) => {
    antworte(status, text);
    await expect(plattformAnfrage("GET", "/p", "t")).rejects.toThrow(fehler);
  });

  it("takes an empty or non-JSON success body as null", async () => {
    antworte(200, "");
    expect(await plattformAnfrage("DELETE", "/p", "t")).toBeNull();
    b.fetchBehandler = async () => new Response(null, { status: 204 });
    expect(await plattformAnfrage("DELETE", "/p", "t")).toBeNull();
    antworte(200, "nicht json");
    expect(await plattformAnfrage("GET", "/p", "t")).toBeNull();
  });

  it("fails without a session before anything is sent", async () => {
    token = undefined;
    await expect(plattformAnfrage("GET", "/p", "t")).rejects.toThrow(NICHT_ANGEMELDET);
    expect(b.aufrufeVon("plugin:http|fetch")).toHaveLength(0);
  });

  it("gives up a stalled request after the time-out and aborts it", async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    b.fetchBehandler = (_url, init) => {
      signal = init?.signal ?? undefined;
      return new Promise(() => undefined);
    };
    const anfrage = plattformAnfrage("GET", "/haengt", "t");
    const geprueft = expect(anfrage).rejects.toThrow(ZEITUEBERSCHREITUNG);
    await vi.advanceTimersByTimeAsync(30_000);
    await geprueft;
    expect(signal?.aborted).toBe(true);
  });
});

describe("routes", () => {
  it("marksLaden with no ids sends nothing", async () => {
    expect(await marksLaden("t", [])).toEqual({});
    expect(b.aufrufe).toHaveLength(0);
  });

  it("marksLaden joins the ids into one query component", async () => {
    antworte(200, '{"data":{"a":[]}}');
    expect(await marksLaden("t", ["a", "b&c"])).toEqual({ a: [] });
    expect((b.aufrufe[0].args as { url: string }).url).toBe("https://plattform.test/api/media/clip-marks?media_ids=a%2Cb%26c");
  });

  it("videosLaden sorts newest first by recorded_at, else created_at, and drops unsafe addresses", async () => {
    antworte(
      200,
      JSON.stringify({
        data: [
          { id: "1", recorded_at: null, created_at: "2026-01-02T10:00:00Z", public_url: "http://x/a.mp4" },
          { id: "2", recorded_at: "2026-03-01T10:00:00Z", public_url: "https://x/b.mp4", thumbnail_url: "javascript:alert(1)" },
          { id: "3", recorded_at: "2025-12-01T10:00:00Z", thumbnail_url: "asset://localhost/x.jpg" },
        ],
      }),
    );
    const v = await videosLaden("t");
    expect(v.map((x) => x.id)).toEqual(["2", "1", "3"]);
    expect(v.map((x) => [x.public_url, x.thumbnail_url])).toEqual([
      ["https://x/b.mp4", null],
      [null, null],
      [null, "asset://localhost/x.jpg"],
    ]);
    // Only a dropped address is marked, not a missing one: the tile says why it stays shut.
    expect(v.map((x) => x.adresseVerworfen ?? false)).toEqual([false, true, false]);
  });

  it("clipsLaden turns a 404 into its own text and drops rows without id", async () => {
    antworte(404, "");
    await expect(clipsLaden("t", "m")).rejects.toThrow("Die Route /api/media/clips fehlt in Tarvelo");
    antworte(200, '{"clips":[{"id":"a"},{"name":"x"}]}');
    expect((await clipsLaden("t", "m")).map((c) => c.media_id)).toEqual(["a"]);
    antworte(200, '{"clips":{}}');
    await expect(clipsLaden("t", "m")).rejects.toThrow("Unerwartete Antwort beim Laden der Clips");
  });
});

describe("clipZeile", () => {
  it.each([
    [null, null],
    ["a", null],
    [{ name: "x" }, null],
    [{ id: "" }, null],
  ])("%j gives nothing", (zeile, erwartet) => expect(clipZeile(zeile)).toBe(erwartet));

  it("trims names, keeps non-blank texts unchanged and finite numbers only", () => {
    expect(
      clipZeile({ id: "a", name: "  ", start_sec: "12", end_sec: 3.5, recipe: " r ", mark_id: "  ", created_at: 5, public_url: "https://c/x.mp4" }),
    ).toEqual({
      media_id: "a",
      name: "Clip",
      public_url: "https://c/x.mp4",
      created_at: null,
      marketing_approved_at: null,
      start_sec: null,
      end_sec: 3.5,
      recipe: " r ",
      mark_id: null,
    });
    expect(clipZeile({ id: "a", name: " Tango ", end_sec: Infinity })?.name).toBe("Tango");
    expect(clipZeile({ id: "a", public_url: "http://c/x.mp4" })?.public_url).toBeNull();
  });
});

describe("mediathekLink", () => {
  const id = "0B6F2D4A-1C2E-4F00-9A1B-2C3D4E5F6A7B";
  it.each([
    ["https://p.de/", id, undefined, `https://p.de/admin/media/${id.toLowerCase()}`],
    ["https://p.de", ` ${id} `, "clips", `https://p.de/admin/media/${id.toLowerCase()}?tab=clips`],
    ["https://p.de", id, "uebersicht", `https://p.de/admin/media/${id.toLowerCase()}`],
    ["https://p.de//", "kein-uuid", "clips", "https://p.de/admin/media?type=video"],
  ])("%s %s %s", (ursprung, mediaId, reiter, erwartet) => expect(mediathekLink(ursprung, mediaId, reiter)).toBe(erwartet));
});

describe("sichereAdresse", () => {
  it.each([
    ["https://cdn.test/a.jpg", "https://cdn.test/a.jpg"],
    ["asset://localhost/%2Fx.jpg", "asset://localhost/%2Fx.jpg"],
    ["http://cdn.test/a.jpg", null],
    ["file:///etc/passwd", null],
    ["javascript:alert(1)", null],
    ["data:image/png;base64,AAAA", null],
    ["/relativ.jpg", null],
    [42, null],
  ])("%s → %s", (ein, aus) => expect(sichereAdresse(ein)).toBe(aus));
});
