// The colour of a piece, the same wherever the piece is drawn (timeline, inspector, source strip).
export const STUECK_FARBEN = ["#10b981", "#8b5cf6", "#f59e0b", "#f43f5e", "#06b6d4", "#84cc16", "#ec4899", "#6366f1"] as const;

export function stueckFarbe(id: string): string {
  const ziffern = /(\d+)$/.exec(id);
  if (ziffern) return STUECK_FARBEN[(((Number(ziffern[1]) - 1) % 8) + 8) % 8];
  let summe = 0;
  for (const z of id) summe += z.codePointAt(0) ?? 0;
  return STUECK_FARBEN[summe % 8];
}
