// The one module through which the page reaches the native side. In the application the shell
// injects `window.__VESK__` (commands, events, asset addresses and the shell extensions); tests
// replace it with `brueckeSetzen(fake)`. Nothing else in the page touches the global.
import type { Befehl } from "./befehle";

export type Abmelden = () => void;

export interface NativesEreignis<T> {
  event: string;
  id: number;
  payload: T;
}

export interface DialogOptionen {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: { ok?: string; cancel?: string; yes?: string; no?: string };
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  body?: string;
  date?: string;
}

export type UpdateEreignis =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Bruecke {
  invoke<T = unknown>(befehl: Befehl, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(ereignis: string, handler: (e: NativesEreignis<T>) => void): Promise<Abmelden>;
  convertFileSrc(pfad: string): string;
  httpFetch(url: string, init?: RequestInit): Promise<Response>;
  dialogMessage(text: string, optionen?: DialogOptionen): Promise<string>;
  updaterCheck(): Promise<UpdateInfo | null>;
  updaterDownloadAndInstall(onEreignis: (e: UpdateEreignis) => void): Promise<void>;
  restart(): Promise<void>;
  // Tells the shell that the page has written what it held, so a waiting window close goes ahead.
  fensterSchliessenBereit(): Promise<void>;
  // Tells the shell that the footer shows the version: the page is ready (logged once).
  seiteBereit(): Promise<void>;
}

declare global {
  interface Window {
    __VESK__?: Bruecke;
  }
}

let aktiv: Bruecke | undefined;

export function brueckeSetzen(bruecke: Bruecke | undefined): void {
  aktiv = bruecke;
}

export function bruecke(): Bruecke {
  const b = aktiv ?? (typeof window !== "undefined" ? window.__VESK__ : undefined);
  if (!b) throw new Error("Keine Verbindung zum Programm");
  return b;
}

export const invoke = <T = unknown>(befehl: Befehl, args?: Record<string, unknown>) =>
  bruecke().invoke<T>(befehl, args);
export const listen = <T = unknown>(ereignis: string, handler: (e: NativesEreignis<T>) => void) =>
  bruecke().listen<T>(ereignis, handler);
export const convertFileSrc = (pfad: string) => bruecke().convertFileSrc(pfad);
