// A stand-in for the shell's bridge with the same contract: records every call, answers commands
// from a script, delivers scripted events, answers dialogs from a queue and forwards HTTP fetches
// to a handler (in browser tests: the window's fetch to a loopback stand-in). Used by Vitest and
// by the browser-test entry; the production page never includes it.
import type { Abmelden, Bruecke, DialogOptionen, NativesEreignis, UpdateEreignis, UpdateInfo } from "../bruecke";
import type { Befehl } from "../befehle";

export interface Aufruf {
  name: string;
  args?: unknown;
}

type Antwort = (args: Record<string, unknown>) => unknown;

export class FalscheBruecke implements Bruecke {
  aufrufe: Aufruf[] = [];
  dialoge: { text: string; optionen?: DialogOptionen }[] = [];
  dialogAntworten: string[] = [];
  updateInfo: UpdateInfo | null = null;
  updateFehler: string | null = null;
  updateEreignisse: UpdateEreignis[] = [];
  fetchBehandler: (url: string, init?: RequestInit) => Promise<Response> = async () =>
    new Response("", { status: 404 });
  // Set to hold listen confirmations back until `bestaetigen()`.
  listenZurueckhalten = false;

  private antworten = new Map<string, Antwort>();
  private hoerer = new Map<number, { ereignis: string; handler: (e: NativesEreignis<unknown>) => void }>();
  private naechsteId = 1;
  private offeneBestaetigungen: (() => void)[] = [];

  // A scripted answer: a value, or a function of the arguments (may throw or return a promise;
  // a thrown text becomes the command's rejection text, as the shell's is). A typed array or an
  // ArrayBuffer answers as a fresh ArrayBuffer (a bytes answer such as `spur_fenster`'s).
  antwort(befehl: Befehl, wert: unknown): this {
    this.antworten.set(befehl, typeof wert === "function" ? (wert as Antwort) : () => wert);
    return this;
  }

  aufrufeVon(name: string): Aufruf[] {
    return this.aufrufe.filter((a) => a.name === name);
  }

  senden(ereignis: string, payload: unknown): void {
    for (const [id, h] of [...this.hoerer]) {
      if (h.ereignis === ereignis) h.handler({ event: ereignis, id, payload });
    }
  }

  hoererZahl(ereignis: string): number {
    return [...this.hoerer.values()].filter((h) => h.ereignis === ereignis).length;
  }

  bestaetigen(): void {
    const offen = this.offeneBestaetigungen;
    this.offeneBestaetigungen = [];
    offen.forEach((f) => f());
  }

  async invoke<T = unknown>(befehl: Befehl, args?: Record<string, unknown>): Promise<T> {
    this.aufrufe.push({ name: befehl, args });
    const antwort = this.antworten.get(befehl);
    if (!antwort) throw `Keine Antwort für ${befehl}`;
    const wert = await antwort(args ?? {});
    // Bytes answers reach the page as an ArrayBuffer of their own, exactly as long as the bytes.
    if (ArrayBuffer.isView(wert)) return new Uint8Array(wert.buffer, wert.byteOffset, wert.byteLength).slice().buffer as T;
    if (wert instanceof ArrayBuffer) return wert.slice(0) as T;
    return wert as T;
  }

  listen<T = unknown>(ereignis: string, handler: (e: NativesEreignis<T>) => void): Promise<Abmelden> {
    this.aufrufe.push({ name: "plugin:event|listen", args: { event: ereignis } });
    const id = this.naechsteId++;
    const abmelden: Abmelden = () => {
      this.aufrufe.push({ name: "plugin:event|unlisten", args: { event: ereignis, eventId: id } });
      this.hoerer.delete(id);
    };
    const eintragen = () =>
      this.hoerer.set(id, { ereignis, handler: handler as (e: NativesEreignis<unknown>) => void });
    if (!this.listenZurueckhalten) {
      eintragen();
      return Promise.resolve(abmelden);
    }
    return new Promise((fertig) =>
      this.offeneBestaetigungen.push(() => {
        eintragen();
        fertig(abmelden);
      }),
    );
  }

  convertFileSrc(pfad: string): string {
    return "asset://localhost/" + encodeURIComponent(pfad);
  }

  httpFetch(url: string, init?: RequestInit): Promise<Response> {
    this.aufrufe.push({ name: "plugin:http|fetch", args: { url, method: init?.method ?? "GET", headers: init?.headers } });
    return this.fetchBehandler(url, init);
  }

  async dialogMessage(text: string, optionen?: DialogOptionen): Promise<string> {
    this.aufrufe.push({ name: "plugin:dialog|message", args: { text, ...optionen } });
    this.dialoge.push({ text, optionen });
    return this.dialogAntworten.shift() ?? optionen?.buttons?.ok ?? "Ok";
  }

  async updaterCheck(): Promise<UpdateInfo | null> {
    this.aufrufe.push({ name: "plugin:updater|check" });
    if (this.updateFehler) throw this.updateFehler;
    return this.updateInfo;
  }

  async updaterDownloadAndInstall(onEreignis: (e: UpdateEreignis) => void): Promise<void> {
    this.aufrufe.push({ name: "plugin:updater|download_and_install" });
    for (const e of this.updateEreignisse) onEreignis(e);
  }

  async restart(): Promise<void> {
    this.aufrufe.push({ name: "plugin:process|restart" });
  }

  async fensterSchliessenBereit(): Promise<void> {
    this.aufrufe.push({ name: "plugin:window|schliessen_bereit" });
  }

  async seiteBereit(): Promise<void> {
    this.aufrufe.push({ name: "plugin:window|seite_bereit" });
  }
}
