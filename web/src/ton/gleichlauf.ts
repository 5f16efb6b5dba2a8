// Keeping the mixed sound in step with the picture: when to start, stop or restart the player.
import type { FlachTeil, SichtAbschnitt } from "../model/typen";
import { quelleZuClip } from "../model/folge";

export const DRIFT_S = 0.08;
export const VERGLEICH_MS = 500;
export const ENDE_RAND_S = 0.05;

export type Schritt = { art: "anhalten" } | { art: "spielen"; ab: number } | null;

export interface Spielerstand {
  laeuft: boolean;
  stelle: number | null;
}

/**
 * The decisions of the sync; `jetzt` is the page clock in ms. State changes (start, pause, seek,
 * mix, toggles) call `zustand`; every painted front frame while playing calls `bild`.
 */
export class Gleichlauf {
  neustarts = 0;
  private letzterVergleich = -Infinity;

  constructor(private readonly jetzt: () => number = () => performance.now()) {}

  zustand(spielt: boolean, clipZeit: number | null, s: Spielerstand): Schritt {
    if (!spielt || clipZeit === null) return { art: "anhalten" };
    if (s.stelle === null || Math.abs(s.stelle - clipZeit) > DRIFT_S) {
      this.letzterVergleich = this.jetzt();
      return { art: "spielen", ab: clipZeit };
    }
    return null;
  }

  bild(clipZeit: number | null, s: Spielerstand): Schritt {
    if (clipZeit === null) return s.laeuft ? { art: "anhalten" } : null;
    if (!s.laeuft) {
      this.letzterVergleich = this.jetzt();
      return { art: "spielen", ab: clipZeit };
    }
    const t = this.jetzt();
    if (t - this.letzterVergleich < VERGLEICH_MS) return null;
    this.letzterVergleich = t;
    if (s.stelle !== null && Math.abs(s.stelle - clipZeit) > DRIFT_S) {
      this.neustarts++;
      return { art: "spielen", ab: clipZeit };
    }
    return null;
  }

  zuruecksetzen(): void {
    this.neustarts = 0;
  }
}

/** A clip time counts only when it lies before the last 0.05 s of the buffer. */
export const gueltigeZeit = (c: number | null, dauer: number): number | null =>
  c !== null && Number.isFinite(c) && c < dauer - ENDE_RAND_S ? c : null;

/**
 * The clip time the sound follows, from the front video's source time: in clip mode through the
 * current part's visible stretch (none when more than 0.25 s outside it), in source mode through
 * the sequence (preferring the selected part).
 */
export function tonClipZeit(e: {
  folge: readonly FlachTeil[];
  abschnitte: readonly SichtAbschnitt[];
  quellZeit: number;
  clipModus: boolean;
  teil: number | null;
  gnadeClipZeit: number | null;
  bevorzugt?: number | null;
}): number | null {
  if (!e.clipModus) return quelleZuClip(e.folge, e.quellZeit, e.bevorzugt)?.clipZeit ?? null;
  if (e.gnadeClipZeit !== null) return e.gnadeClipZeit;
  const a = e.teil !== null ? e.abschnitte[e.teil] : undefined;
  if (!a || e.quellZeit < a.von - 0.25 || e.quellZeit > a.bis + 0.25) return null;
  const q = Math.min(Math.max(e.quellZeit, a.von), a.bis);
  return a.clipVon + (q - a.von) / a.tempo;
}
