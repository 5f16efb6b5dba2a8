// Small pieces shared by the screens: the header bar, red boxes, drag regions.
import type { ReactNode, MouseEvent } from "react";
import { bruecke } from "../bruecke";

// Large empty areas move the window (it has no visible title bar). The shell may offer a
// `startDragging` extension; without it the attribute alone marks the region.
export function ziehen(e: MouseEvent<HTMLElement>): void {
  if (e.button !== 0 || e.target !== e.currentTarget) return;
  try {
    const b = bruecke() as unknown as { startDragging?: () => Promise<void> };
    void b.startDragging?.();
  } catch {
    // no shell (browser preview)
  }
}

export const ziehbereich = { "data-ziehbereich": "", onMouseDown: ziehen };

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
