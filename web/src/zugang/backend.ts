// The hosted backend: sign-in, the user's studios and the studio's music titles, through its
// client library with the web view's own fetch. One client per page; the library is loaded when
// the client is first asked for, so the first screen does not wait for it.
import type { SupabaseClient } from "@supabase/supabase-js";
import { einstellungen, CLIENT_VERSION } from "../einstellungen";
import { titelAusZeile, type TitelTakt } from "../musik/titel";

export interface Mandant {
  tenant_id: string;
  tenant_name: string;
  role_name: string | null;
  is_active: boolean;
}

export interface MusikTitel {
  id: string;
  name: string;
  public_url: string;
  track: TitelTakt | null;
  lokal?: boolean;
}

export const ROLLEN = ["tenant_superadmin", "tenant_admin", "tenant_manager", "tenant_teacher"] as const;

let client: Promise<SupabaseClient> | undefined;

/** The client; throws at once (not through the promise) when the page was built without a
 * backend. */
export function backendClient(): Promise<SupabaseClient> {
  if (!client) {
    const { backendUrl, backendSchluessel } = einstellungen();
    // No key is built in: a page built without one cannot sign in, and says so.
    if (!backendUrl || !backendSchluessel) throw new Error("Anmeldung nicht eingerichtet: Adresse oder Schlüssel des Backends fehlt");
    client = import("@supabase/supabase-js").then(({ createClient }) =>
      createClient(backendUrl, backendSchluessel, {
        auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false },
        global: { headers: { "X-Client": CLIENT_VERSION } },
      }),
    );
    client.catch(() => {
      client = undefined; // a failed load is tried again on the next call
    });
  }
  return client;
}

export async function zugangsToken(): Promise<string | undefined> {
  try {
    const { data } = await (await backendClient()).auth.getSession();
    return data.session?.access_token ?? undefined;
  } catch {
    return undefined;
  }
}

const TRANSPORT = /^(TypeError: )?(Load failed|Failed to fetch|fetch failed|NetworkError\b.*)$/i;
const SITZUNG = /\bJWT\b|jwt expired|token (is )?expired|invalid refresh token|refresh token not found|invalid claim/i;

/** A backend failure as a German sentence that says what failed and what to do, the backend's
 * own message after a colon. */
export function backendFehler(schritt: string, meldung: string): Error {
  const text = meldung.trim();
  if (TRANSPORT.test(text)) return new Error(`${schritt}: Das Backend ist nicht erreichbar — Internetverbindung prüfen und erneut versuchen: ${text}`);
  if (SITZUNG.test(text)) return new Error(`${schritt}: Die Anmeldung ist abgelaufen — bitte abmelden und neu anmelden: ${text}`);
  return new Error(`${schritt}: ${text}`);
}

export async function anmelden(email: string, passwort: string): Promise<void> {
  const { error } = await (await backendClient()).auth.signInWithPassword({ email: email.trim(), password: passwort });
  if (error) {
    if (error.message === "Invalid login credentials") throw new Error("E-Mail oder Passwort stimmen nicht.");
    throw TRANSPORT.test(error.message.trim()) ? backendFehler("Anmelden", error.message) : new Error(error.message);
  }
}

// The RPC rows as the page keeps them: active staff roles only, the first row per studio, sorted
// by name with German collation.
export function mandantenAuswaehlen(zeilen: unknown): Mandant[] {
  if (!Array.isArray(zeilen)) return [];
  const gesehen = new Set<string>();
  const ergebnis: Mandant[] = [];
  for (const z of zeilen as Mandant[]) {
    if (!z || z.is_active !== true) continue;
    if (!z.role_name || !(ROLLEN as readonly string[]).includes(z.role_name)) continue;
    if (gesehen.has(z.tenant_id)) continue;
    gesehen.add(z.tenant_id);
    ergebnis.push(z);
  }
  const sortierer = new Intl.Collator("de");
  return ergebnis.sort((a, b) => sortierer.compare(a.tenant_name ?? "", b.tenant_name ?? ""));
}

export async function mandantenLaden(userId: string): Promise<Mandant[]> {
  const { data, error } = await (await backendClient()).rpc("get_user_tenants", { p_auth_user_id: userId });
  if (error) throw backendFehler("Studios laden", error.message);
  return mandantenAuswaehlen(data ?? []);
}

export function musikTitelAus(zeilen: unknown): MusikTitel[] {
  if (!Array.isArray(zeilen)) return [];
  return zeilen.map((z: { id: string; name?: unknown; public_url: string; metadata?: unknown }) => {
    const name = typeof z.name === "string" ? z.name.trim() : "";
    return { id: z.id, name: name === "" ? "Titel" : name, public_url: z.public_url, track: titelAusZeile(z) };
  });
}

export async function musikTitelLaden(tenantId: string): Promise<MusikTitel[]> {
  const { data, error } = await (await backendClient())
    .from("communication_images")
    .select("id, name, public_url, metadata")
    .eq("tenant_id", tenantId)
    .eq("source", "music")
    .not("public_url", "is", null)
    .order("name", { ascending: true });
  if (error) throw backendFehler("Musiktitel laden", error.message);
  return musikTitelAus(data);
}
