// German number and time texts of the music and sound views.

/** A number with a fixed count of decimals in German notation ("12,5"). */
export function zahl(x: number, stellen = 1): string {
  return x.toLocaleString("de-DE", { minimumFractionDigits: stellen, maximumFractionDigits: stellen, useGrouping: false });
}

/** Stretch text of a plan or match: "unverändert", "{p} % langsamer" or "{p} % schneller". */
export function ziehText(stretchPct: number): string {
  if (Math.abs(stretchPct) < 0.05) return "unverändert";
  return `${zahl(Math.abs(stretchPct), 1)} % ${stretchPct < 0 ? "langsamer" : "schneller"}`;
}
