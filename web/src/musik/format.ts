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

/** m:ss,d — minutes, two-digit seconds and one decimal after a comma. */
export function minSek(t: number): string {
  const z = Math.round(Math.max(0, t) * 10) / 10;
  const m = Math.floor(z / 60);
  const s = z - m * 60;
  const [ganz, zehntel] = s.toFixed(1).split(".");
  return `${m}:${ganz.padStart(2, "0")},${zehntel}`;
}
