// The row icons of the inspector, drawn as small line pictures in the text colour.
import type { ZeilenSchluessel } from "./logik";

const PFADE: Record<ZeilenSchluessel, string> = {
  kamera: "M2 5h8v7H2z M10 7.5l4-2v6l-4-2",
  tempo: "M8 4a5 5 0 1 0 0.01 0 M8 6v3l2 1 M6.5 1.5h3",
  blende: "M8 3a5 5 0 1 0 0.01 0 M8 3v10",
  ton: "M2 6h3l3-3v10l-3-3H2z M10.5 6a3 3 0 0 1 0 4 M12.5 4a6 6 0 0 1 0 8",
  pegel: "M2 6h3l3-3v10l-3-3H2z M10.5 6a3 3 0 0 1 0 4",
  uebergang: "M2 3h7v7H2z M7 6h7v7H7z",
  spur: "M2 4h12 M2 8h12 M2 12h12",
  lage: "M2 8h12 M4 5v6 M12 5v6",
  titel: "M6 12a2 2 0 1 1-0.01 0 M8 12V3l5-1v3l-5 1",
  export: "M2 10v4h12v-4 M8 11V2 M5 5l3-3 3 3",
};

export function Symbol({ schluessel, blass }: { schluessel: ZeilenSchluessel; blass?: boolean }) {
  const blende = schluessel === "blende";
  return (
    <svg viewBox="0 0 16 16" className={`h-4 w-4 shrink-0 ${blass ? "opacity-30" : ""}`} fill="none" stroke="currentColor" strokeWidth={1.3} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      {blende && <path d="M8 3a5 5 0 0 0 0 10z" fill="currentColor" stroke="none" />}
      <path d={PFADE[schluessel]} />
    </svg>
  );
}
