// One-line texts that must fit their room: the text shown is chosen by measuring it in the element
// itself, with the font the page draws it in. The page's typeface arrives after the first paint
// (its faces load with `swap`), so a text is measured again once the fonts are ready, whenever a
// font finishes loading and whenever the element's room changes.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";

/** Calls `f` once the page's fonts are ready and after every font load; returns the unsubscribe. */
export function schriftenBeobachten(f: () => void): () => void {
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts) return () => undefined;
  let aus = false;
  void fonts.ready.then(() => {
    if (!aus) f();
  });
  fonts.addEventListener("loadingdone", f);
  return () => {
    aus = true;
    fonts.removeEventListener("loadingdone", f);
  };
}

/** The drawn width of `text` in `el`'s font, on one line (a probe inside `el`, removed at once). */
export function textBreite(el: HTMLElement, text: string): number {
  const probe = document.createElement("span");
  probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;left:0;top:0;padding:0;border:0";
  probe.textContent = text;
  el.appendChild(probe);
  const b = probe.getBoundingClientRect().width;
  el.removeChild(probe);
  return b;
}

/** The room inside `el` for its text (its content box). */
function raumVon(el: HTMLElement): number {
  const s = getComputedStyle(el);
  const rand = (x: string) => Number.parseFloat(x) || 0;
  return el.getBoundingClientRect().width - rand(s.paddingLeft) - rand(s.paddingRight) - rand(s.borderLeftWidth) - rand(s.borderRightWidth);
}

/**
 * The text `el` shows for `text`: `kuerzen(text, passt)` picks it, where `passt(s)` tells whether s
 * fits the element's room as drawn now. Measured after layout, again when the fonts are ready or a
 * font loads and when the element's size changes; a text that still sticks out once drawn is
 * shortened again. Before the first measurement (and without a layout engine) the whole text.
 */
export function usePassend<T extends HTMLElement>(
  text: string, kuerzen: (text: string, passt: (s: string) => boolean) => string,
): [RefObject<T>, string] {
  const ref = useRef<T>(null);
  const [gezeigt, setGezeigt] = useState(text);
  const kuerzenRef = useRef(kuerzen);
  kuerzenRef.current = kuerzen;
  const textRef = useRef(text);
  textRef.current = text;
  // px of room taken off after the drawn text still stuck out; back to 0 on every new measurement
  const zugabe = useRef(0);
  const messen = useRef(() => undefined as void);
  messen.current = () => {
    const el = ref.current;
    if (!el || !el.isConnected) return;
    const t = textRef.current;
    const ganz = raumVon(el);
    // not laid out (hidden, or no layout engine): the whole text until there is a room
    if (!(ganz > 0)) return setGezeigt(t);
    const raum = ganz - zugabe.current;
    // rounding of the drawn box: half a pixel to spare
    setGezeigt(kuerzenRef.current(t, (s) => raum > 0 && textBreite(el, s) + 0.5 <= raum));
  };
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const neu = () => {
      zugabe.current = 0;
      messen.current();
    };
    neu();
    const ab = schriftenBeobachten(neu);
    const beobachter = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(neu);
    beobachter?.observe(el);
    return () => {
      ab();
      beobachter?.disconnect();
    };
  }, []);
  useLayoutEffect(() => {
    zugabe.current = 0;
    messen.current();
  }, [text]);
  // the shown text as drawn: while it still sticks out, it is chosen again with that much less room
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const ueber = el.scrollWidth - el.clientWidth;
    if (ueber <= 0 || gezeigt === "") return;
    zugabe.current += ueber;
    messen.current();
  }, [gezeigt]);
  return [ref, gezeigt];
}

/** The whole text when it fits, else nothing. */
export const ganzOderNichts = (text: string, passt: (s: string) => boolean): string => (passt(text) ? text : "");
