// The export sheet's small pieces: button styles, the progress bar, the coloured box and a path
// that wraps after its separators.
import type { ReactNode } from "react";

const knopf = "rounded-md px-3 py-1.5 text-sm disabled:cursor-not-allowed disabled:opacity-50";
export const blau = `${knopf} bg-blue-600 text-white hover:bg-blue-700`;
export const weiss = `${knopf} border border-gray-300 bg-white hover:bg-gray-50`;
export const link = "text-blue-600 hover:underline";

export function Balken({ anteil }: { anteil: number | null }) {
  return (
    <div className="h-1.5 overflow-hidden rounded bg-gray-200" data-testid="balken">
      {anteil === null ? (
        <div className="balken-unbestimmt h-full bg-blue-500" />
      ) : (
        <div className="h-full bg-blue-500" style={{ width: `${Math.round(anteil * 100)}%` }} />
      )}
    </div>
  );
}

export function Box({ farbe, children, testId, titel }: { farbe: "rot" | "gruen" | "grau" | "amber" | "violett"; children: ReactNode; testId?: string; titel?: string }) {
  const f = {
    rot: "border-red-200 bg-red-50 text-red-700", gruen: "border-green-200 bg-green-50 text-green-800", grau: "border-gray-200 bg-gray-50",
    amber: "border-amber-200 bg-amber-50 text-amber-800", violett: "border-violet-200 bg-violet-50 text-violet-800",
  }[farbe];
  return <div data-testid={testId} title={titel} className={`whitespace-pre-wrap rounded-md border px-3 py-2 text-sm ${f}`}>{children}</div>;
}

// A path that wraps after its separators, not inside a folder's or the file's name.
export function Pfad({ pfad }: { pfad: string }) {
  const teile = pfad.split("/");
  return (
    <>
      {teile.map((t, i) => (
        <span key={i}>
          {t}
          {i < teile.length - 1 && (
            <>
              /<wbr />
            </>
          )}
        </span>
      ))}
    </>
  );
}
