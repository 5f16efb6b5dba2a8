// Per-piece effect overrides: defaults, normalisation of stored values, compute-time estimates.
// Blur strength is pixels; sharpening strength runs 1..2 in steps of 0.25.
import type { MaskeStufe, Staerkewahl, StueckEffekte } from "./typen";
import { endlich } from "./spuren";

export const BLENDE_STANDARD: Readonly<Staerkewahl> = { an: false, staerke: 18 };
export const SCHAERFE_STANDARD: Readonly<Staerkewahl> = { an: false, staerke: 1.5 };
export const MASKE_STANDARD: MaskeStufe = "genau";

const istObjekt = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

export function schaerfeNormal(v: number): number {
  if (!Number.isFinite(v)) return 1.5;
  return Math.round(Math.min(Math.max(v, 1), 2) * 4) / 4;
}

/** A stored sharpening record, or null when it does not read as one. */
export function schaerfeLesen(v: unknown): Staerkewahl | null {
  if (!istObjekt(v) || typeof v.an !== "boolean") return null;
  return { an: v.an, staerke: typeof v.staerke === "number" ? schaerfeNormal(v.staerke) : 1.5 };
}

export function maskeLesen(v: unknown): MaskeStufe | null {
  return v === "schnell" || v === "genau" ? v : null;
}

export function blendeWahlLesen(v: unknown): Staerkewahl | null {
  if (!istObjekt(v) || typeof v.an !== "boolean" || !endlich(v.staerke)) return null;
  return { an: v.an, staerke: v.staerke };
}

/** A stored piece `fx`: the surviving overrides, or undefined when none survives. */
export function fxLesen(v: unknown): StueckEffekte | undefined {
  if (!istObjekt(v)) return undefined;
  const fx: StueckEffekte = {};
  const blende = blendeWahlLesen(v.blende);
  if (blende) fx.blende = blende;
  const schaerfe = schaerfeLesen(v.nachschaerfen);
  if (schaerfe) fx.nachschaerfen = schaerfe;
  const maske = maskeLesen(v.maske);
  if (maske) fx.maske = maske;
  return Object.keys(fx).length ? fx : undefined;
}

/** Seconds of compute the sharpening of `clipSek` clip seconds takes, roughly. */
export function schaerfeSchaetzung(clipSek: number, fps?: number | null): number {
  const f = fps && fps > 0 ? fps : 30;
  return clipSek * f * 1;
}

export function maskeSchaetzung(clipSek: number, stufe: MaskeStufe): number {
  return clipSek * (stufe === "schnell" ? 15 : 40);
}
