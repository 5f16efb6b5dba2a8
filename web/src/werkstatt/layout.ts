// The editor's layout values kept in local storage: the bottom panel's height and the side bar's
// width; the rest of the layout (open sheets and sections) lives only as long as the screen.
export const UNTEN_SCHLUESSEL = "plenvik.untenHoehe";
export const LEISTE_SCHLUESSEL = "plenvik.leisteBreite";
export const LEISTE_STANDARD = 380;
export const LEISTE_MIN = 320;
export const LEISTE_MAX = 480;
export const UNTEN_MIN = 160;

export interface Layout {
  untenHoehe: number | null; // null: automatic height
  leisteBreite: number;
  inspektorTeil: string | null;
  tastenOffen: boolean;
  exportOffen: boolean;
}

function zahl(schluessel: string): number | null {
  try {
    const v = Number(globalThis.localStorage?.getItem(schluessel));
    return Number.isFinite(v) && v > 0 ? v : null;
  } catch {
    return null;
  }
}

export const untenGrenzen = (fenster: number): [number, number] => [UNTEN_MIN, Math.max(200, fenster - 200)];

export function untenBegrenzen(h: number, fenster: number): number {
  const [lo, hi] = untenGrenzen(fenster);
  return Math.min(Math.max(h, lo), hi);
}

export function leisteBegrenzen(b: number): number {
  return Math.min(Math.max(b, LEISTE_MIN), LEISTE_MAX);
}

export function layoutLesen(): Layout {
  const leiste = zahl(LEISTE_SCHLUESSEL);
  return {
    untenHoehe: zahl(UNTEN_SCHLUESSEL),
    leisteBreite: leiste === null ? LEISTE_STANDARD : leisteBegrenzen(leiste),
    inspektorTeil: null,
    tastenOffen: false,
    exportOffen: false,
  };
}

export function layoutSchreiben(l: Layout): void {
  try {
    const s = globalThis.localStorage;
    if (!s) return;
    if (l.untenHoehe === null) s.removeItem(UNTEN_SCHLUESSEL);
    else s.setItem(UNTEN_SCHLUESSEL, String(Math.round(l.untenHoehe)));
    s.setItem(LEISTE_SCHLUESSEL, String(Math.round(l.leisteBreite)));
  } catch {
    // storage full or refused: the layout only lasts for this screen
  }
}
