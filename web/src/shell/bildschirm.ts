// Screen records of the root and the choice of the screen after the studios arrived.
import type { Mandant } from "../zugang/backend";
import type { Markierung } from "../zugang/plattform";
import type { Eintrag } from "../mediathek/lokal";

export type Bildschirm =
  | { art: "laedt" }
  | { art: "anmelden" }
  | { art: "mandant"; mandanten: Mandant[] }
  | { art: "mediathek"; mandanten: Mandant[]; mandant: Mandant }
  | { art: "werkstatt"; mandanten: Mandant[] | null; mandant: Mandant | null; eintrag: Eintrag; marks: Markierung[] }
  | { art: "fehler"; text: string };

export const ROLLEN_TEXT: Record<string, string> = {
  tenant_superadmin: "Superadmin",
  tenant_admin: "Admin",
  tenant_manager: "Manager",
  tenant_teacher: "Lehrer",
};

export function rollenText(rolle: string | null): string {
  return rolle ? (ROLLEN_TEXT[rolle] ?? rolle) : "";
}

// The stored studio wins; else a single studio opens (and is to be stored); else the choice.
export function nachMandanten(
  mandanten: Mandant[],
  gespeichert: string | null,
): { bildschirm: Bildschirm; speichern: string | null } {
  const treffer = gespeichert !== null ? mandanten.find((m) => m.tenant_id === gespeichert) : undefined;
  if (treffer) return { bildschirm: { art: "mediathek", mandanten, mandant: treffer }, speichern: null };
  if (mandanten.length === 1) {
    return { bildschirm: { art: "mediathek", mandanten, mandant: mandanten[0] }, speichern: mandanten[0].tenant_id };
  }
  return { bildschirm: { art: "mandant", mandanten }, speichern: null };
}
