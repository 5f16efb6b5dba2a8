// The time field of the control bar: a button with the time code; a click turns it into a field,
// Enter reads the text (1:02.15 = frame 15, 1:02,5 or 62,5) and jumps, Escape or leaving returns.
import { useRef, useState } from "react";
import { zeitCode, zeitLesen } from "../model";

export interface ZeitFeldProps {
  wert: number;
  fps: number;
  max: number;
  onTippenBeginn: () => void;
  onSprung: (t: number) => void;
}

export function ZeitFeld({ wert, fps, max, onTippenBeginn, onSprung }: ZeitFeldProps) {
  const [text, setText] = useState<string | null>(null);
  const [falsch, setFalsch] = useState(false);
  const feld = useRef<HTMLInputElement>(null);
  if (text === null) {
    return (
      <button
        data-testid="zeitfeld"
        className="h-8 w-24 rounded border border-gray-300 bg-white px-1 text-xs tabular hover:bg-gray-50"
        title="Zeit anklicken und tippen: 1:02.15 (Bild 15), 1:02,5 oder 62,5 — Enter springt hin"
        onClick={() => {
          onTippenBeginn();
          setFalsch(false);
          setText(zeitCode(wert, fps));
          setTimeout(() => feld.current?.select(), 0);
        }}
      >
        {zeitCode(wert, fps)}
      </button>
    );
  }
  return (
    <input
      ref={feld}
      autoFocus
      data-testid="zeitfeld-eingabe"
      value={text}
      className={`h-8 w-24 rounded border px-1 text-xs tabular ${falsch ? "border-red-500 bg-red-50 text-red-700" : "border-blue-400"}`}
      title={falsch ? "Nicht lesbar — z. B. 1:02.15 (Bild 15), 1:02,5 oder 62,5" : "Enter springt hin, Esc lässt es"}
      onChange={(e) => {
        setText(e.target.value);
        setFalsch(false);
      }}
      onBlur={() => setText(null)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") setText(null);
        if (e.key !== "Enter") return;
        const t = zeitLesen(text, fps);
        if (t === null) {
          setFalsch(true);
          return;
        }
        onSprung(max > 0 ? Math.min(Math.max(t, 0), max) : Math.max(t, 0));
        setText(null);
      }}
    />
  );
}
