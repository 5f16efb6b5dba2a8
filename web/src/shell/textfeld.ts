// Where a key press belongs: a text field keeps its keys (its caret, Space and letters); every
// other control only keeps the focus from a pointer click, and the page's keys pass over it.

// Inputs that take typed text have their own ←/→, Space and letters; these types do not.
const KEINE_TEXTFELDER = new Set(["range", "checkbox", "radio", "button", "submit", "reset", "color", "file", "image"]);

/** Whether the target takes typed text (a text input, a textarea, an editable element). */
export function inTextfeld(ziel: EventTarget | null): boolean {
  const el = ziel as { tagName?: string; type?: string; isContentEditable?: boolean } | null;
  const tag = el?.tagName?.toUpperCase();
  if (tag === "INPUT") return !KEINE_TEXTFELDER.has((el?.type || "text").toLowerCase());
  return tag === "TEXTAREA" || el?.isContentEditable === true;
}

/** A slider, a choice or a button used with the pointer keeps the focus, and the page's key would
 *  act on it once more (the slider moves, the button clicks, the choice changes): it gives the
 *  focus up. */
export function bedienelementLoslassen(ziel: EventTarget | null): void {
  const el = ziel as { tagName?: string; blur?: () => void } | null;
  const tag = el?.tagName?.toUpperCase();
  if ((tag === "INPUT" || tag === "BUTTON" || tag === "SELECT") && !inTextfeld(ziel)) el?.blur?.();
}
