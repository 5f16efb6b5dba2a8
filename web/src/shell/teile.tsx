// Small pieces shared by the screens: the header bar, red boxes, drag regions.
import type { ReactNode } from "react";

// Large empty areas move the window (it has no visible title bar): the shell starts a window drag
// on a press inside an element marked so, unless the press is on a control.
export const ziehbereich = { "data-vesk-ziehen": "" };

export function Kopfleiste({ children }: { children?: ReactNode }) {
  return (
    <header
      {...ziehbereich}
      className="flex h-12 shrink-0 items-center gap-3 border-b border-gray-200 bg-white pl-20 pr-4"
    >
      <img src="/vesk-icon.svg" alt="" className="pointer-events-none h-7 w-7" />
      <span className="pointer-events-none text-[15px] font-semibold">Vesk</span>
      {children}
    </header>
  );
}

export function RoteBox({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="rounded-md border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700">
      {children}
    </div>
  );
}
