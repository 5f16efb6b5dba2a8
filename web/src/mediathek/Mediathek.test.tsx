// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { einstellungenSetzen } from "../einstellungen";
import { FalscheBruecke } from "../testing/falscheBruecke";
import { wurzelJeTest } from "../testing/wurzel";
import type { Mandant } from "../zugang/backend";

vi.mock("../zugang/backend", () => ({ zugangsToken: async () => "tok" }));
const { Mediathek } = await import("./Mediathek");

const studio = (tenant_id: string): Mandant => ({ tenant_id, tenant_name: tenant_id, role_name: "tenant_admin", is_active: true });

describe("media library screen", () => {
  let b: FalscheBruecke;
  // answers of the video route per studio, released by the test
  const offen = new Map<string, (text: string) => void>();

  beforeEach(() => {
    b = new FalscheBruecke();
    brueckeSetzen(b);
    einstellungenSetzen({ plattformUrsprung: "https://p.test" });
    b.fetchBehandler = (url, init) => {
      const tenant = (init?.headers as Record<string, string>)["x-tenant-id"];
      if (url.includes("/api/media/clip-marks")) return Promise.resolve(new Response('{"data":{}}'));
      return new Promise((fertig) => offen.set(tenant, (text) => fertig(new Response(text))));
    };
  });
  afterEach(() => {
    brueckeSetzen(undefined);
    offen.clear();
  });
  // made after the bridge is set, taken down before it goes
  const w = wurzelJeTest();

  const zeigen = (tenant: string) =>
    w.zeigen(
      <Mediathek
        mandant={studio(tenant)}
        dateiFehler={null}
        studioWechseln={() => undefined}
        abmelden={() => undefined}
        oeffnen={() => undefined}
        lokalOeffnen={() => undefined}
      />,
    );
  const liste = (titel: string) => JSON.stringify({ data: [{ id: titel, media_id: titel, title: titel, created_at: "2026-03-03T10:00:00Z" }] });

  it("a late answer for the previous studio never replaces the current list", async () => {
    await zeigen("alt");
    await zeigen("neu");
    await act(async () => offen.get("neu")!(liste("Neues Studio")));
    await act(async () => offen.get("alt")!(liste("Altes Studio")));
    expect(w.knoten.textContent).toContain("Neues Studio");
    expect(w.knoten.textContent).not.toContain("Altes Studio");
    expect(w.knoten.textContent).toContain("1 von 1 Videos");
  });
});
