// Work the page must finish before the window closes or the program restarts (a pending
// autosave): screens register it here; the shell's close handshake and the restart await it.
const arbeiten = new Set<() => Promise<void>>();

export function vorDemSchliessen(f: () => Promise<void>): () => void {
  arbeiten.add(f);
  return () => arbeiten.delete(f);
}

/** Runs every registered piece of work; failures do not hold the close up. */
export async function abschiedNehmen(): Promise<void> {
  await Promise.allSettled([...arbeiten].map((f) => f()));
}
