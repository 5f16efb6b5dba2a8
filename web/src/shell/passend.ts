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
 * font loads and when the element's size changes; while the shown text still sticks out once drawn,
 * a shorter one is chosen. The element's size must not follow its text (a flex share or a set
 * width). Before the first measurement (and without a layout engine) the whole text.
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
  // the length of a shown text that still stuck out once drawn: only shorter ones are taken then;
  // forgotten on every new measurement
  const zuLang = useRef(Infinity);
  const messen = useRef(() => undefined as void);
  messen.current = () => {
    const el = ref.current;
    if (!el || !el.isConnected) return;
    const t = textRef.current;
    const raum = raumVon(el);
    // not laid out (hidden, or no layout engine): the whole text until there is a room
    if (!(raum > 0)) return setGezeigt(t);
    const grenze = zuLang.current;
    // rounding of the drawn box: half a pixel to spare
    setGezeigt(kuerzenRef.current(t, (s) => s.length < grenze && textBreite(el, s) + 0.5 <= raum));
  };
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const neu = () => {
      zuLang.current = Infinity;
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
    zuLang.current = Infinity;
    messen.current();
  }, [text]);
  // the shown text as drawn: while it still sticks out, a shorter one is chosen
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || gezeigt === "" || el.scrollWidth <= el.clientWidth) return;
    zuLang.current = Math.min(zuLang.current, gezeigt.length);
    messen.current();
  }, [gezeigt]);
  return [ref, gezeigt];
}

/** The whole text when it fits, else nothing. */
export const ganzOderNichts = (text: string, passt: (s: string) => boolean): string => (passt(text) ? text : "");
