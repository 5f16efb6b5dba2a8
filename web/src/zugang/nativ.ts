// Calls to the native side: command calls, failures as text, and the three ways the page
// subscribes to native events (one call's progress, a running job's status, the app's lifetime).
// Everything runs on the page's single event loop.
import { bruecke, type Abmelden } from "../bruecke";
import type { Befehl } from "../befehle";

// Any failure as the text the page displays: an error's message, else the value as text.
export function fehlerText(fehler: unknown): string {
  if (fehler instanceof Error) return fehler.message;
  if (fehler && typeof fehler === "object" && typeof (fehler as { message?: unknown }).message === "string") {
    return (fehler as { message: string }).message;
  }
  return String(fehler);
}

// Without the shell (a plain browser) the call rejects instead of throwing at once.
export async function aufrufen<T = unknown>(befehl: Befehl, args?: Record<string, unknown>): Promise<T> {
  return bruecke().invoke<T>(befehl, args);
}

// A subscription that can be ended before the shell confirmed it: the unsubscribe then runs as soon
// as the confirmation arrives, and no event reaches the handler after `beenden`.
export interface Abo {
  bereit: Promise<void>;
  beenden(): void;
}

export function abonnieren<T>(ereignis: string, handler: (payload: T) => void): Abo {
  let beendet = false;
  let abmelden: Abmelden | undefined;
  const bereit = bruecke()
    .listen<T>(ereignis, (e) => {
      if (!beendet) handler(e.payload);
    })
    .then((ab) => {
      abmelden = ab;
      if (beendet) ab();
    });
  return {
    bereit,
    beenden() {
      if (beendet) return;
      beendet = true;
      abmelden?.();
    },
  };
}

// Progress of one call: with a callback the subscription is in place before the command starts and
// ends when the call ends, whatever its outcome; `gehoert` drops payloads of other calls.
export async function mitFortschritt<T, P>(
  ereignis: string,
  gehoert: (payload: P) => boolean,
  onFortschritt: ((payload: P) => void) | undefined,
  aufruf: () => Promise<T>,
): Promise<T> {
  if (!onFortschritt) return aufruf();
  const abo = abonnieren<P>(ereignis, (p) => {
    if (p && typeof p === "object" && gehoert(p)) onFortschritt(p);
  });
  try {
    await abo.bereit;
    return await aufruf();
  } finally {
    abo.beenden();
  }
}

// Filters of the call-scoped progress events: a payload belongs to the call of this media id,
// mark id, or (spur-bereich-fortschritt) frame range that overlaps the requested one.
export const gleicheMediaId = (mediaId: string) => (p: { media_id?: unknown }) => p.media_id === mediaId;
export const gleicheMarkId = (markId: string) => (p: { mark_id?: unknown }) => p.mark_id === markId;
export const bildbereichUeberlappt =
  (mediaId: string, vonBild: number, bisBild: number) => (p: { media_id?: unknown; von_bild?: unknown; bis_bild?: unknown }) =>
    p.media_id === mediaId &&
    typeof p.von_bild === "number" &&
    typeof p.bis_bild === "number" &&
    p.von_bild <= bisBild &&
    p.bis_bild >= vonBild;
