// Placement of the music title on the clip: edges, sliding, filling the front, locking to the
// beat (`fest`) and the title time at a clip time. Edges are anchors, or null for clip start/end.
import type { Anker, MusikSpur, Spuren, TaktMethode } from "./typen";
import {
  ankerBei, ankerZeit, begrenzen, einsDauer, endlich, EPS_CLIP, EPS_KANTE, gleicherAnker, musikBereich, musikStandard,
} from "./spuren";

function musikAnker(sp: Spuren, t: number, kante: "ab" | "bis"): Anker | null {
  if (kante === "ab" && t <= EPS_KANTE) return null;
  if (kante === "bis" && t >= einsDauer(sp) - EPS_KANTE) return null;
  return ankerBei(sp.eins, t);
}

/** Replaces the music placement; the input itself when nothing differs. */
function musikSetzen(sp: Spuren, neu: MusikSpur): Spuren {
  const alt = sp.musik;
  const festGleich =
    alt.fest === neu.fest ||
    (!!alt.fest && !!neu.fest && gleicherAnker(alt.fest.haken, neu.fest.haken) && alt.fest.titel === neu.fest.titel &&
      alt.fest.speed === neu.fest.speed && alt.fest.method === neu.fest.method && alt.fest.liedAmHaken === neu.fest.liedAmHaken);
  if (gleicherAnker(alt.ab, neu.ab) && gleicherAnker(alt.bis, neu.bis) && alt.liedAb === neu.liedAb && festGleich) return sp;
  return { ...sp, musik: neu };
}

export function liedStart(sp: Spuren): number | null {
  const f = sp.musik.fest;
  return f ? ankerZeit(sp.eins, f.haken) - f.liedAmHaken / f.speed : null;
}

export function liedZeitBei(sp: Spuren, c: number): number | null {
  const f = sp.musik.fest;
  return f ? f.liedAmHaken + (c - ankerZeit(sp.eins, f.haken)) * f.speed : null;
}

export function musikKante(sp: Spuren, kante: "ab" | "bis", t: number, schieben = false): Spuren {
  if (!endlich(t) || sp.eins.length === 0) return sp;
  const r = musikBereich(sp);
  const T = einsDauer(sp);
  if (kante === "bis") {
    const neu = begrenzen(t, Math.min(T, r.ab + 1), T);
    return musikSetzen(sp, { ...sp.musik, bis: musikAnker(sp, neu, "bis") });
  }
  if (kante !== "ab") return sp;
  let l = begrenzen(t, 0, Math.max(0, r.bis - 1));
  const start = liedStart(sp);
  if (start !== null) {
    l = begrenzen(l, start, Math.max(0, r.bis - 1));
    return musikSetzen(sp, { ...sp.musik, ab: musikAnker(sp, l, "ab") });
  }
  let liedAb = sp.musik.liedAb;
  if (!schieben) {
    l = Math.max(l, r.ab - liedAb);
    liedAb = Math.max(0, liedAb + (l - r.ab));
  }
  return musikSetzen(sp, { ...sp.musik, ab: musikAnker(sp, l, "ab"), liedAb });
}

export function musikSchieben(sp: Spuren, d: number): Spuren {
  if (!endlich(d) || sp.eins.length === 0) return sp;
  const r = musikBereich(sp);
  const T = einsDauer(sp);
  const f = sp.musik.fest;
  if (f) {
    if (Math.abs(d) < EPS_CLIP) return sp;
    const hakenZeit = ankerZeit(sp.eins, f.haken) + d;
    const haken = ankerBei(sp.eins, hakenZeit);
    const m = ankerZeit(sp.eins, haken) - f.liedAmHaken / f.speed;
    const ab = Math.max(0, r.ab + d, m);
    const bis = r.bis >= T - EPS_KANTE ? T : Math.min(T, r.bis + d);
    if (bis - ab < 1 - EPS_CLIP) return sp;
    return musikSetzen(sp, { ...sp.musik, ab: musikAnker(sp, ab, "ab"), bis: musikAnker(sp, bis, "bis"), fest: { ...f, haken } });
  }
  const dd = begrenzen(d, -r.ab, T - r.ab - 1);
  if (!(Math.abs(dd) >= EPS_CLIP)) return sp;
  const ab = r.ab + dd;
  const bis = Math.min(T, ab + (r.bis - r.ab));
  return musikSetzen(sp, { ...sp.musik, ab: musikAnker(sp, ab, "ab"), bis: musikAnker(sp, bis, "bis") });
}

export function vorneAuffuellenMoeglich(sp: Spuren, taktgenau: boolean): boolean {
  const r = musikBereich(sp);
  const start = liedStart(sp);
  if (start !== null) return r.ab > Math.max(0, start) + EPS_KANTE;
  return r.ab > EPS_KANTE && (taktgenau || sp.musik.liedAb > EPS_KANTE);
}

export function musikVorneAuffuellen(sp: Spuren, taktgenau: boolean): Spuren {
  const r = musikBereich(sp);
  if (r.ab <= EPS_KANTE) return sp;
  const start = liedStart(sp);
  if (start !== null) {
    if (start >= r.ab - EPS_KANTE) return sp;
    return musikSetzen(sp, { ...sp.musik, ab: musikAnker(sp, Math.max(0, start), "ab") });
  }
  if (taktgenau) return musikSetzen(sp, { ...sp.musik, ab: null });
  return musikKante(sp, "ab", 0, false);
}

export interface MusikPlan {
  titel: string;
  speed: number;
  method: TaktMethode;
  liedBeiEinsatz: number;
}

export function musikFestlegen(sp: Spuren, t: number, plan: MusikPlan): Spuren {
  if (sp.eins.length === 0 || !(plan.speed > 0) || !endlich(plan.liedBeiEinsatz) || !endlich(t)) return sp;
  const c = begrenzen(t, 0, Math.max(0, einsDauer(sp) - 1));
  const haken = ankerBei(sp.eins, c);
  return musikSetzen(sp, {
    ab: { ...haken },
    bis: null,
    liedAb: 0,
    fest: { titel: plan.titel, speed: plan.speed, method: plan.method, haken, liedAmHaken: plan.liedBeiEinsatz },
  });
}

export function musikZuruecksetzen(sp: Spuren): Spuren {
  return musikSetzen(sp, musikStandard(sp.eins));
}
