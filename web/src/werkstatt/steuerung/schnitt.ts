// The controller's editing commands: split, delete, move, duplicate, lay and replace the source
// selection, and I/O at the playhead's frame.
import {
  begrenzen, bildBei, bildZuSekunden, doppeln as stueckDoppeln, einsDauer, einsEinfuegenBei, einsKante, einsTeilen,
  einsVerschieben, entfernen, naechsterWert, obenAnlegen, obenGleichAnlegen, obenKante, obenTeilen, obenVerschieben, otonAnlegen,
  otonTeilen, otonVerschieben, quelleZuClip, teilenBei, ankerZeit, type Wahl, type Bereich,
} from "../../model";
import { MARK_STANDARD_S, MARK_RAND_S, SCHLAG_FANG_S, TEXTE, type LegeArt } from "./zustand";
import type { SteuerungKern } from "./kern";
import { aktuellerTeil } from "./spieler";

export function teilen(steu: SteuerungKern, ohneRasten = false): void {
  const z = steu.zustand;
  const p = z.projekt;
  if (!p || steu.zustand.gesperrt) return;
  let wahl: Wahl | null = null;
  let q: number | null = null;
  if (z.ansicht === "clip" && z.uhr !== null && z.wahl) {
    q = teilenBei(p.spuren, z.wahl, z.uhr);
    wahl = z.wahl;
  }
  if (q === null) {
    const i = aktuellerTeil(steu);
    const teil = i === null ? null : p.folge[i];
    const inTeil = teil && z.kopf >= teil.von - 1e-6 && z.kopf <= teil.bis + 1e-6;
    if (!teil || !inTeil) {
      steu.setzen({ meldung: TEXTE.keinStueckTeilen });
      return;
    }
    wahl = { art: teil.herkunft.art, id: teil.herkunft.id };
    q = z.kopf;
  }
  const roh = q;
  if (!ohneRasten) {
    const s = naechsterWert(q, z.schlaege);
    if (s !== null && Math.abs(s - q) <= SCHLAG_FANG_S) q = s;
  }
  const sp = p.spuren;
  let neu = sp;
  if (wahl!.art === "eins") neu = einsTeilen(sp, sp.eins.findIndex((s) => s.id === wahl!.id), q);
  else if (wahl!.art === "oben") neu = obenTeilen(sp, wahl!.id!, q);
  else if (wahl!.art === "oton") {
    const o = sp.oton.find((x) => x.id === wahl!.id);
    neu = o ? otonTeilen(sp, o.id, q) : sp;
  }
  if (neu === sp) return;
  steu.spurenAendern(neu, true, true, z.wahl);
  const d = q - roh;
  if (Math.abs(d) > 1e-9) {
    if (z.ansicht === "clip" && z.uhr !== null) steu.clipSuchen(Math.max(0, z.uhr + d));
    if (!steu.innen.spieler) steu.setzen({ kopf: z.kopf + d });
    else if (z.ansicht !== "clip" || z.uhr === null) steu.innen.spieler.quelleSuchen(z.kopf + d);
  }
}

export function loeschen(steu: SteuerungKern): void {
  const z = steu.zustand;
  const p = z.projekt;
  if (!p || !z.wahl || steu.zustand.gesperrt) return;
  if (z.wahl.art === "musik") {
    steu.musikEntfernen();
    return;
  }
  if (z.wahl.art === "eins" && p.spuren.eins.length === 1) {
    steu.setzen({ meldung: TEXTE.letztesStueck });
    return;
  }
  const neu = entfernen(p.spuren, z.wahl);
  if (neu !== p.spuren) steu.spurenAendern(neu, true, true, null);
}

export function schieben(steu: SteuerungKern, richtung: 1 | -1): void {
  const z = steu.zustand;
  const p = z.projekt;
  if (!p || !z.wahl || steu.zustand.gesperrt) return;
  const sp = p.spuren;
  let neu = sp;
  if (z.wahl.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === z.wahl!.id);
    if (i >= 0) neu = einsVerschieben(sp, i, i + richtung);
  } else if (z.wahl.art === "oben") {
    const o = sp.oben.find((s) => s.id === z.wahl!.id);
    if (o) neu = obenVerschieben(sp, o.id, ankerZeit(sp.eins, o) + richtung / z.fps, o.spur);
  } else if (z.wahl.art === "oton") {
    const o = sp.oton.find((s) => s.id === z.wahl!.id);
    if (o) neu = otonVerschieben(sp, o.id, ankerZeit(sp.eins, o) + richtung / z.fps);
  }
  if (neu !== sp) steu.spurenAendern(neu, true);
}

export function doppeln(steu: SteuerungKern): void {
  const z = steu.zustand;
  if (!z.projekt || !z.wahl || steu.zustand.gesperrt) return;
  const r = stueckDoppeln(z.projekt.spuren, z.wahl);
  if (r) steu.spurenAendern(r.spuren, true, true, { art: z.wahl.art, id: r.id });
}

export function auswahlLegen(steu: SteuerungKern, art: LegeArt): void {
  const z = steu.zustand;
  const p = z.projekt;
  const b = z.quellWahl;
  if (!p || !b || steu.zustand.gesperrt) return;
  const c = begrenzen(z.uhr ?? 0, 0, einsDauer(p.spuren));
  const sp = p.spuren;
  const r =
    art === "darueber" ? obenAnlegen(sp, b.von, b.bis, c)
    : art === "gleich" ? obenGleichAnlegen(sp, b.von, b.bis)
    : art === "oton" ? otonAnlegen(sp, b.von, b.bis, c)
    : einsEinfuegenBei(sp, c, b.von, b.bis);
  if (!r) return;
  const wahlArt = art === "eins" ? "eins" : art === "oton" ? "oton" : "oben";
  steu.spurenAendern(r.spuren, true, true, { art: wahlArt, id: r.id });
  steu.setzen({ quellWahl: null });
}

/** Replaces the selected piece's source range by the source selection. */
export function ersetzen(steu: SteuerungKern): void {
  const z = steu.zustand;
  const p = z.projekt;
  const b = z.quellWahl;
  if (!p || !b || !z.wahl || steu.zustand.gesperrt) return;
  const sp = p.spuren;
  const id = z.wahl.id;
  let neu = sp;
  if (z.wahl.art === "eins") {
    const i = sp.eins.findIndex((s) => s.id === id);
    if (i < 0) return;
    neu = einsKante(neu, i, "bis", Math.max(b.bis, neu.eins[i].von + 1 / 30));
    neu = einsKante(neu, i, "von", b.von);
    neu = einsKante(neu, i, "bis", b.bis);
  } else if (z.wahl.art === "oben" && id) {
    const o = sp.oben.find((s) => s.id === id);
    if (!o) return;
    neu = obenKante(neu, id, "bis", Math.max(b.bis, o.von + 1 / 30));
    neu = obenKante(neu, id, "von", b.von);
    neu = obenKante(neu, id, "bis", b.bis);
  } else return;
  if (neu !== sp) steu.spurenAendern(neu, true);
  steu.setzen({ quellWahl: null });
}

/** I and O at the playhead's frame. */
export function anfangEnde(steu: SteuerungKern, taste: "I" | "O"): void {
  const z = steu.zustand;
  const bild = bildBei(z.kopf, z.fps);
  const t = taste === "I" ? bildZuSekunden(bild, z.fps) : bildZuSekunden(bild + 1, z.fps);
  const dauer = z.dauer || Infinity;
  const neuerBereich = (alt: Bereich | null): Bereich =>
    taste === "I"
      ? { von: t, bis: alt && alt.bis > t ? alt.bis : Math.min(t + MARK_STANDARD_S, dauer) }
      : { von: alt && alt.von < t ? alt.von : Math.max(t - MARK_STANDARD_S, 0), bis: t };
  if (z.projekt) {
    steu.setzen({ quellWahl: neuerBereich(z.quellWahl) });
    return;
  }
  if (z.neuerBereich) {
    steu.setzen({ neuerBereich: neuerBereich(z.neuerBereich) });
    return;
  }
  const mark = z.marks.find((m) => t >= m.start_sec - MARK_RAND_S && t <= m.end_sec + MARK_RAND_S);
  if (!mark) {
    steu.setzen({ neuerBereich: neuerBereich(null) });
    return;
  }
  steu.innen.wartendeAktion = () => stueckKanteBei(steu, taste, t);
  if (z.offeneMarkId !== mark.id || z.projektLaedt) {
    if (z.offeneMarkId !== mark.id) steu.markOeffnen(mark.id);
    return;
  }
  const a = steu.innen.wartendeAktion;
  steu.innen.wartendeAktion = null;
  a();
}

export function stueckKanteBei(steu: SteuerungKern, taste: "I" | "O", t: number): void {
  const p = steu.zustand.projekt;
  if (!p || p.folge.length === 0) return;
  const c = quelleZuClip(p.folge, t);
  const teil = p.folge[c ? c.index : 0];
  const kante = taste === "I" ? "von" : "bis";
  const sp = p.spuren;
  let neu = sp;
  if (teil.herkunft.art === "eins") neu = einsKante(sp, sp.eins.findIndex((s) => s.id === teil.herkunft.id), kante, t);
  else neu = obenKante(sp, teil.herkunft.id, kante, t);
  if (neu !== sp) steu.spurenAendern(neu, true);
}
