// Types of the loopback stand-ins for the TypeScript tests that start them.
export interface Anfrage {
  methode: string;
  pfad: string;
  suche: string;
  kopf: Record<string, string | undefined>;
  daten: unknown;
}
export interface Backend {
  url: string;
  anfragen: Anfrage[];
  tokenNutzer(token: string): unknown;
  schliessen(): Promise<void>;
}
export interface Plattform {
  url: string;
  anfragen: Anfrage[];
  fehler: Map<string, { status: number; body: unknown }>;
  schliessen(): Promise<void>;
}
export interface Daten {
  benutzer: { id: string; email: string; passwort: string; mandanten: unknown[] }[];
  videos: Record<string, unknown[]>;
  marks: Record<string, unknown[]>;
  musik: unknown[];
}
export const ANON_SCHLUESSEL: string;
export function backendStarten(d: { benutzer: Daten["benutzer"]; musik?: unknown[] }): Promise<Backend>;
export function plattformStarten(d: { backend: Backend; videos: Daten["videos"]; marks?: Daten["marks"]; clips?: Record<string, unknown[]> }): Promise<Plattform>;
export function beispielDaten(): Daten;
