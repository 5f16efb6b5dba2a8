// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { brueckeSetzen } from "../bruecke";
import { einstellungenSetzen } from "../einstellungen";
import { FalscheBruecke } from "../testing/falscheBruecke";
import type { Mandant } from "../zugang/backend";

vi.mock("../zugang/backend", () => ({ zugangsToken: async () => "tok" }));
const { Mediathek } = await import("./Mediathek");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const studio = (tenant_id: string): Mandant => ({ tenant_id, tenant_name: tenant_id, role_name: "tenant_admin", is_active: true });

describe("media library screen", () => {
  let b: FalscheBruecke;
  let root: Root;
  let knoten: HTMLDivElement;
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
    knoten = document.createElement("div");
    document.body.appendChild(knoten);
    root = createRoot(knoten);
  });
  afterEach(() => {
    act(() => root.unmount());
    knoten.remove();
    brueckeSetzen(undefined);
    offen.clear();
  });

  const zeigen = (tenant: string) =>
    act(() =>
      root.render(
        <Mediathek
          mandant={studio(tenant)}
          dateiFehler={null}
          studioWechseln={() => undefined}
          abmelden={() => undefined}
          oeffnen={() => undefined}
          lokalOeffnen={() => undefined}
        />,
      ),
    );
  const liste = (titel: string) => JSON.stringify({ data: [{ id: titel, media_id: titel, title: titel, created_at: "2026-03-03T10:00:00Z" }] });

  it("a late answer for the previous studio never replaces the current list", async () => {
    await zeigen("alt");
    await zeigen("neu");
    await act(async () => offen.get("neu")!(liste("Neues Studio")));
    await act(async () => offen.get("alt")!(liste("Altes Studio")));
    expect(knoten.textContent).toContain("Neues Studio");
    expect(knoten.textContent).not.toContain("Altes Studio");
    expect(knoten.textContent).toContain("1 von 1 Videos");
  });
});
