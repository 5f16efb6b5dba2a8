import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { brueckeSetzen } from "../../bruecke";
import { einstellungenSetzen } from "../../einstellungen";
import { FalscheBruecke } from "../../testing/falscheBruecke";
import type { ClipZeile, Markierung } from "../../zugang/plattform";
import type { ClipAuftrag, FlachTeil } from "../../model";

vi.mock("../../zugang/backend", () => ({ zugangsToken: async () => "tok" }));
const L = await import("./logik");
type Laeuft = Extract<import("./logik").RenderZustand, { art: "laeuft" }>;
type ListenZustand = import("./logik").ClipListeZustand;

let b: FalscheBruecke;
beforeEach(() => {
  b = new FalscheBruecke();
  brueckeSetzen(b);
  einstellungenSetzen({ plattformUrsprung: "https://plattform.test" });
});
afterEach(() => brueckeSetzen(undefined));

const anfrage = (extra: Partial<Parameters<typeof L.finalizeKoerper>[0]> = {}): Parameters<typeof L.finalizeKoerper>[0] => ({
  tenantId: "t-1", markId: "m-1", pfad: "/d/clips/m-1.mp4", dauer: 12.3456, groesse: 5000, breite: 1280, hoehe: 720,
  originalTon: true, musik: null, blende: null, segments: [{ start_sec: 1, end_sec: 5 }], renderer: L.RENDERER, titel: null, ...extra,
});

describe("finalize body", () => {
  it("keeps the platform's key order, rounds the duration and leaves out what is absent", () => {
    const k = L.finalizeKoerper(anfrage(), { key: "k", poster_key: "pk" });
    expect(Object.keys(k)).toEqual([
      "mark_id", "key", "poster_key", "width", "height", "duration", "size", "keep_original_audio", "music", "focus", "renderer", "segments",
    ]);
    expect(k.duration).toBe(12.35);
    expect(k.focus).toBeNull();
    expect(k.renderer).toBe("plenvik/0.14.2");
  });
  it("names the depth variant with the blur and adds a title", () => {
    const k = L.finalizeKoerper(anfrage({ blende: { blur_px: 18 }, titel: "Solo", dauer: 3.004 }), { key: "k", poster_key: "pk" });
    expect(k.focus).toEqual({ blur_px: 18, variant: "tiefe" });
    expect(k.duration).toBe(3);
    expect(Object.keys(k).slice(-2)).toEqual(["segments", "title"]);
    expect(k.title).toBe("Solo");
  });
});

describe("clipHochladen", () => {
  const plattform = (presign: Response | (() => Response)) => {
    const koerper: Record<string, unknown>[] = [];
    b.fetchBehandler = async (url: string, init?: RequestInit) => {
      if (url.endsWith("/presign")) return typeof presign === "function" ? presign() : presign;
      koerper.push(JSON.parse(String(init?.body)));
      return new Response(JSON.stringify({ media_id: "neu-1", name: "Solo", warnings: [] }), { status: 200 });
    };
    return koerper;
  };
  const ziel = () => new Response(JSON.stringify({ upload_url: "https://s/clip?sig", poster_upload_url: "https://s/p?sig", key: "k1", poster_key: "p1" }));

  it("runs the five steps, uploads clip then poster, reports fractions and ends the subscription", async () => {
    const koerper = plattform(ziel);
    b.antwort("poster_erzeugen", "/d/clips/m-1.jpg").antwort("datei_groesse", () => { throw "weg"; });
    b.antwort("datei_hochladen", (a: Record<string, unknown>) => {
      b.senden("hochladen-fortschritt", { schluessel: a.schluessel, geladen: 50, gesamt: 100 });
      b.senden("hochladen-fortschritt", { schluessel: a.schluessel, geladen: 3, gesamt: 0 });
      return 100;
    });
    const schritte: string[] = [];
    const zeile = await L.clipHochladen(anfrage({ titel: "Solo" }), (s, a) => schritte.push(`${s}:${a}`));
    expect(zeile.media_id).toBe("neu-1");
    expect(schritte).toEqual(["poster:0", "presign:0", "clip:0", "clip:0.5", "clip:0", "poster-upload:0", "poster-upload:0.5", "poster-upload:0", "finalize:0"]);
    const presign = b.aufrufeVon("plugin:http|fetch")[0];
    expect(presign.args).toMatchObject({ url: "https://plattform.test/api/media/clip-upload/presign", method: "POST" });
    expect(b.aufrufeVon("datei_hochladen").map((a) => a.args)).toEqual([
      { pfad: "/d/clips/m-1.mp4", url: "https://s/clip?sig", contentType: "video/mp4", schluessel: "clip" },
      { pfad: "/d/clips/m-1.jpg", url: "https://s/p?sig", contentType: "image/jpeg", schluessel: "poster" },
    ]);
    expect(koerper[0]).toMatchObject({ mark_id: "m-1", key: "k1", poster_key: "p1", title: "Solo" });
    expect(b.hoererZahl("hochladen-fortschritt")).toBe(0);
  });

  it("a presign route answering 404 without a text ends with the missing-routes text", async () => {
    plattform(() => new Response("", { status: 404 }));
    b.antwort("poster_erzeugen", "/d/clips/m-1.jpg").antwort("datei_groesse", 10);
    const fehler = await L.clipHochladen(anfrage(), () => {}).then(() => "", (e) => L.hochladenFehlerText(String(e.message)));
    expect(fehler).toBe(L.UPLOAD_ROUTEN_FEHLEN);
    expect(b.aufrufeVon("datei_hochladen")).toHaveLength(0);
    expect(b.aufrufeVon("plugin:http|fetch")).toHaveLength(1);
  });

  it("a failed clip upload ends the progress subscription and skips the rest", async () => {
    const koerper = plattform(ziel);
    b.antwort("poster_erzeugen", "/p.jpg").antwort("datei_groesse", 1).antwort("datei_hochladen", () => { throw "Hochladen: HTTP 403 Forbidden"; });
    await expect(L.clipHochladen(anfrage(), () => {})).rejects.toBe("Hochladen: HTTP 403 Forbidden");
    expect(b.hoererZahl("hochladen-fortschritt")).toBe(0);
    expect(koerper).toHaveLength(0);
    expect(L.hochladenFehlerText("Hochladen: HTTP 403 Forbidden")).toBe("Hochladen: HTTP 403 Forbidden");
  });
});

describe("clipRechnen", () => {
  it("hands only this mark's progress on and unsubscribes after success and failure", async () => {
    const auftrag = { mark_id: "m-1" } as ClipAuftrag;
    b.antwort("clip_erzeugen", () => {
      b.senden("clip-fortschritt", { mark_id: "m-2", anteil: 0.9, text: "" });
      b.senden("clip-fortschritt", { mark_id: "m-1", anteil: 0.4, text: "" });
      b.senden("clip-fortschritt", { mark_id: "m-1", anteil: 0.6, text: "Zwischenbilder …" });
      return { pfad: "/c.mp4" };
    });
    const gesehen: unknown[] = [];
    expect(await L.clipRechnen(auftrag, (a, t) => gesehen.push([a, t]))).toEqual({ pfad: "/c.mp4" });
    expect(gesehen).toEqual([[0.4, null], [0.6, "Zwischenbilder …"]]);
    expect(b.aufrufeVon("clip_erzeugen")[0].args).toEqual({ auftrag });
    b.antwort("clip_erzeugen", () => { throw "ffmpeg: kaputt"; });
    await expect(L.clipRechnen(auftrag, () => {})).rejects.toBe("ffmpeg: kaputt");
    expect(b.hoererZahl("clip-fortschritt")).toBe(0);
  });
});

describe("default title", () => {
  const teil = (von: number) => ({ von, bis: von + 2 }) as FlachTeil;
  it.each([
    ["  ", [teil(70), teil(62.9)], 5, "Clip · Ausschnitt ab 1:02"],
    ["Gala 2025 ", [], 125.4, "Gala 2025 · Ausschnitt ab 2:05"],
    ["x", [], null, "x · Ausschnitt ab 0:00"],
    ["x", [], -3, "x · Ausschnitt ab 0:00"],
  ])("%j", (name, folge, start, titel) => {
    expect(L.standardTitel(name, folge, start)).toBe(titel);
  });
});

describe("progress line", () => {
  const laeuft = (x: Partial<Laeuft>) =>
    ({ art: "laeuft", anteil: 0, start: 0, schritt: "render", text: null, ...x }) as Laeuft;
  it.each([
    [laeuft({ anteil: 0.42, text: "Zwischenbilder …" }), null, { text: "Zwischenbilder …", anteil: 0.42 }],
    [laeuft({ schritt: "spur", text: "Kamera sucht das Paar …" }), null, { text: "Kamera sucht das Paar …", anteil: null }],
    [laeuft({ schritt: "spur" }), { fertig: 3, gesamt: 12 }, { text: "Schärfe-Spur · 3 von 12 Blöcken", anteil: 0.25 }],
    [laeuft({ schritt: "spur" }), { fertig: 0, gesamt: 0 }, { text: "Schärfe-Spur …", anteil: null }],
    [laeuft({ anteil: 0 }), null, { text: "Schneiden …", anteil: null }],
    [laeuft({ anteil: 0.5 }), null, { text: "Schneiden …", anteil: 0.5 }],
  ])("%#", (z, bloecke, zeile) => {
    expect(L.fortschrittsZeile(z, bloecke)).toEqual(zeile);
  });
});

describe("what the file lacks", () => {
  const ergebnis = { mark_id: "m", pfad: "/d/clips/m.mp4", groesse: 1, dauer: 2, breite: 320, hoehe: 180, encoder: "libx264", maske_zweifel: [] };
  it("names the missing mask, its cause and the blur the file has instead", () => {
    expect(L.fehltText({ ...ergebnis, maske_fehler: "Masken-Modell öffnen: Laufzeit nicht geladen" })).toBe(
      "Maske nicht gerechnet: Masken-Modell öffnen: Laufzeit nicht geladen — die Unschärfe folgt nur der Schärfe-Spur",
    );
  });
  it("says nothing when everything was computed", () => {
    expect(L.fehltText(ergebnis)).toBeNull();
    expect(L.fehltText({ ...ergebnis, maske_fehler: "" })).toBeNull();
  });
});

const mark = (id: string, clip_media_id: string | null = null): Markierung => ({
  id, media_id: "q", start_sec: 0, end_sec: 5, title: null, description: null, audio_kind: null, sort_order: 0, clip_media_id,
});
const clip = (media_id: string, created_at: string | null, extra: Partial<ClipZeile> = {}): ClipZeile => ({
  media_id, name: `C ${media_id}`, public_url: null, created_at, marketing_approved_at: null, start_sec: null, end_sec: null,
  recipe: null, mark_id: null, ...extra,
});

describe("platform clips and the upload warning", () => {
  it("two clips of the open mark warn and name the newer one", () => {
    const m = mark("m1", "c-alt");
    const clips = [clip("c-alt", "2025-03-01T10:00:00"), clip("c-neu", "2025-03-04T18:05:00", { mark_id: "m1" }), clip("fremd", "2025-05-01T00:00:00")];
    expect(L.hochladenWarnung(m, clips)).toBe(
      'Hochladen legt einen weiteren Clip an, die 2 vorhandenen bleiben in der Mediathek (zuletzt „C c-neu" vom 04.03.2025, 18:05).',
    );
    expect(L.hochladenWarnung(m, [clip("c-alt", "kein datum")])).toBe(
      'Hochladen legt einen zweiten Clip an, der alte bleibt in der Mediathek („C c-alt").',
    );
    expect(L.hochladenWarnung(m, null)).toMatch(/^Diese Markierung hat schon einen Clip/);
    expect(L.hochladenWarnung(mark("m2"), null)).toBeNull();
    expect(L.hochladenWarnung(mark("m2"), clips)).toBeNull();
  });

  it("detail line with date, range, recipe and origin", () => {
    const marks = [mark("m1"), mark("m2", "c2")];
    expect(L.detailZeile(clip("c2", "2025-03-04T18:05:00", { start_sec: 62.9, end_sec: 70.4, recipe: "demo" }), marks, "m1"))
      .toBe("04.03.2025, 18:05 · 1:02–1:10 (7,5 s) · Musik · aus Markierung 2");
    expect(L.detailZeile(clip("c3", null, { mark_id: "m1", recipe: "neu", start_sec: 1 }), marks, "m1")).toBe("neu · aus dieser Markierung");
    expect(L.detailZeile(clip("c4", null, { mark_id: "weg" }), marks, "m1")).toBe("");
  });

  it("only the latest request's answer counts, and none after the sheet went away", async () => {
    const offen: ((c: ClipZeile[]) => void)[] = [];
    const zustaende: ListenZustand[] = [];
    const liste = new L.ClipListe(() => new Promise((r) => offen.push(r)), (z) => zustaende.push(z));
    const erste = liste.neuLaden();
    const zweite = liste.neuLaden();
    offen[1]([clip("a", "2025-01-01"), clip("b", "2025-02-01")]);
    await zweite;
    offen[0]([clip("alt", null)]);
    await erste;
    expect(liste.zustand.clips!.map((c) => c.media_id)).toEqual(["b", "a"]);
    expect(zustaende.at(-1)!.laedt).toBe(false);
    const dritte = liste.neuLaden();
    expect(liste.zustand).toMatchObject({ laedt: true, clips: [{ media_id: "b" }, { media_id: "a" }] });
    liste.beenden();
    offen[2]([]);
    await dritte;
    expect(liste.zustand.clips).toHaveLength(2);
  });
});
