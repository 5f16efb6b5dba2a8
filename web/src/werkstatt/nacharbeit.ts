// The depth-track rework on the controller: the keys B, P and N, a click into the picture while
// the focus question is up, choosing a doubt, "Alle Zweifel nachrechnen", removing a hint, and the
// recomputes with their progress and results. The state lives in the controller's `nacharbeit`;
// one binding per controller.
import { abdeckung, eigeneBlendeAn } from "../model";
import { abonnieren, bildbereichUeberlappt, fehlerText } from "../zugang/nativ";
import {
  bereichAusZeiten, bereichAusZug, bereichFehlt, bereichFertig, bereichSchluessel, bereichZeigenBei, bildImBereich, ergebnisAus,
  ergebnisVorne, gleicherBereich, hinweisFuer, klickImBild, NACHARBEIT_TEXTE, spurBild, zweifelBei, zweifelImClip,
} from "../tiefe/nacharbeit";
import type { BereichErgebnisNativ, BereichFortschritt, Bildbereich, Fokus, SpurHinweis } from "../tiefe/typen";
import type { SteuerungKern } from "./steuerung/kern";
import type { WerkstattZustand } from "./steuerung/zustand";

const bindungen = new WeakMap<SteuerungKern, Nacharbeitsbindung>();

export function nacharbeitBindung(s: SteuerungKern): Nacharbeitsbindung {
  let b = bindungen.get(s);
  if (!b) {
    b = new Nacharbeitsbindung(s);
    bindungen.set(s, b);
  }
  return b;
}

/** Whether the clip blurs at all: the project's blur or a piece's own. */
export function blendeAn(z: WerkstattZustand): boolean {
  const p = z.projekt;
  return !!p && (p.blende.an || eigeneBlendeAn(p.spuren));
}

/** The focus question is displayed (and the click into the picture gives the hint). */
export function frageSichtbar(z: WerkstattZustand): boolean {
  const n = z.nacharbeit;
  return n.fokusFrage && !!n.bereich && blendeAn(z) && !z.vorschauClip && !z.gesperrt;
}

export class Nacharbeitsbindung {
  private letzt: WerkstattZustand;
  private readonly weg: () => void;

  constructor(private readonly s: SteuerungKern) {
    this.letzt = s.zustand;
    this.weg = s.abonnieren(() => this.pruefen());
  }

  beenden(): void {
    this.weg();
  }

  private get z(): WerkstattZustand {
    return this.s.zustand;
  }

  // The question ends when playback starts or a seek leaves the range; blur off ends it and drops a
  // start; blur on takes back the message that it is off.
  private pruefen(): void {
    const vorher = this.letzt;
    const z = (this.letzt = this.s.zustand);
    const n = z.nacharbeit;
    if (z.meldung === NACHARBEIT_TEXTE.blendeAus && blendeAn(z)) return this.s.meldungSetzen(null);
    if (!blendeAn(z) && (n.fokusFrage || n.anfang !== null)) return this.s.nacharbeitSetzen({ fokusFrage: false, anfang: null });
    if (!n.fokusFrage || !n.bereich) return;
    const fps = z.schaerfeSpur.stand?.fps ?? 0;
    const k = fps > 0 ? spurBild(z.kopf, fps) : null;
    const draussen = z.kopf !== vorher.kopf && k !== null && (k < n.bereich.von_bild || k > n.bereich.bis_bild);
    if ((z.spielt && !vorher.spielt) || draussen) this.s.nacharbeitSetzen({ fokusFrage: false });
  }

  private darf(): boolean {
    if (this.z.gesperrt) return false;
    if (!blendeAn(this.z)) {
      this.s.meldungSetzen(NACHARBEIT_TEXTE.blendeAus);
      return false;
    }
    return true;
  }

  private zweifelAmKopf(): Bildbereich | null {
    const st = this.z.schaerfeSpur.stand;
    if (!st) return null;
    const i = zweifelBei(st.zweifel, this.z.kopf, st.fps);
    return i === null ? null : { von_bild: st.zweifel[i].von_bild, bis_bild: st.zweifel[i].bis_bild };
  }

  taste(b: "bereich" | "fokus" | "nachrechnen"): void {
    if (!this.darf()) return;
    if (b === "bereich") this.bereichTaste();
    else if (b === "fokus") this.fokusZeigen();
    else this.nachrechnen();
  }

  /** B: the range start at the playhead, then the range up to the playhead (or the doubt there). */
  private bereichTaste(): void {
    const st = this.z.schaerfeSpur.stand;
    if (!st || !(st.fps > 0) || st.bilder < 2) {
      this.s.meldungSetzen(NACHARBEIT_TEXTE.keineSpur);
      return;
    }
    const n = this.z.nacharbeit;
    if (n.anfang === null) {
      const zweifel = this.zweifelAmKopf();
      if (zweifel) this.bereichSetzen(zweifel, true);
      else this.s.nacharbeitSetzen({ anfang: this.z.kopf, bereich: null, fokusFrage: false });
      return;
    }
    const r = bereichAusZeiten(n.anfang, this.z.kopf, st.fps, st.bilder);
    if (r) this.bereichSetzen(r, true);
    else this.s.nacharbeitSetzen({ anfang: null });
  }

  /** A range from B, a doubt or a drag in the blur row; presented: paused, sought, the question asked. */
  bereichSetzen(b: Bildbereich, zeigen: boolean, nurWennDraussen = false): void {
    this.s.nacharbeitSetzen({ bereich: b, anfang: null, fokusFrage: false });
    if (!zeigen) return;
    const st = this.z.schaerfeSpur.stand;
    this.s.pause();
    if (this.z.vorschauClip) this.s.vorschauClipSetzen(null);
    if (st && st.fps > 0) {
      const k = spurBild(this.z.kopf, st.fps);
      if (!nurWennDraussen || k < b.von_bild || k > b.bis_bild) this.s.quelleSuchen(bereichZeigenBei(b, st.fps, this.z.dauer));
    }
    if (this.z.gesperrt || !blendeAn(this.z) || !st) return;
    const fehlt = bereichFehlt(b, st);
    if (fehlt) this.s.meldungSetzen(fehlt);
    else this.s.nacharbeitSetzen({ fokusFrage: true });
  }

  /** A drag in the blur row of the source strip (source seconds); final on release. */
  bereichZiehen(von: number, bis: number, commit: boolean): void {
    const st = this.z.schaerfeSpur.stand;
    if (!st || this.z.gesperrt) return;
    const r = bereichAusZug(von, bis, st.fps, st.bilder);
    if (r) this.bereichSetzen(r, commit);
  }

  zweifelWaehlen(i: number): void {
    const d = this.z.schaerfeSpur.stand?.zweifel[i];
    if (d && !this.z.gesperrt) this.bereichSetzen({ von_bild: d.von_bild, bis_bild: d.bis_bild }, true);
  }

  /** P: the question on or off; the range (or the doubt at the playhead) presented without a needless seek. */
  fokusZeigen(): void {
    const n = this.z.nacharbeit;
    if (n.fokusFrage) {
      this.s.nacharbeitSetzen({ fokusFrage: false });
      return;
    }
    const b = n.bereich ?? this.zweifelAmKopf();
    if (b) this.bereichSetzen(b, true, true);
  }

  /** N: the range (or the doubt at the playhead) recomputed without a hint. */
  nachrechnen(): void {
    const b = this.z.nacharbeit.bereich ?? this.zweifelAmKopf();
    this.s.nacharbeitSetzen({ fokusFrage: false });
    if (b) void this.rechnen(b, null);
  }

  /** A click into the picture while the question is displayed; true when it was taken as the hint. */
  klick(x: number, y: number, flaeche: { breite: number; hoehe: number; videoBreite: number; videoHoehe: number }): boolean {
    const z = this.z;
    const b = z.nacharbeit.bereich;
    const st = z.schaerfeSpur.stand;
    if (!frageSichtbar(z) || !b || !st) return false;
    const punkt = klickImBild({ x, y }, flaeche);
    if (!punkt) return false;
    const hinweis: Fokus = { bild: bildImBereich(z.kopf, b, st.fps), ...punkt };
    this.s.nacharbeitSetzen({ fokusFrage: false });
    void this.rechnen(b, hinweis);
    return true;
  }

  /** Every doubt in the clip whose blocks are computed and that has no stored hint, all at once. */
  alle(): void {
    const z = this.z;
    const st = z.schaerfeSpur.stand;
    if (!st || !z.projekt || z.gesperrt) return;
    for (const i of zweifelImClip(st.zweifel, abdeckung(z.projekt.folge), st.fps)) {
      const d = st.zweifel[i];
      const b = { von_bild: d.von_bild, bis_bild: d.bis_bild };
      if (bereichFertig(b, st) && !hinweisFuer(st.hinweise, b) && !z.nacharbeit.laufend[bereichSchluessel(b)]) void this.rechnen(b, null);
    }
  }

  /** Removing a stored hint: its range is recomputed without one. */
  hinweisEntfernen(h: SpurHinweis): void {
    if (!this.z.gesperrt) void this.rechnen({ von_bild: h.von_bild, bis_bild: h.bis_bild }, null);
  }

  fertig(): void {
    this.s.nacharbeitSetzen({ bereich: null, anfang: null, fokusFrage: false });
  }

  ergebnisseWeg(): void {
    this.s.nacharbeitSetzen({ ergebnisse: [] });
  }

  /** One recompute per range at a time; progress, result and the dropped cache blocks follow. */
  async rechnen(b: Bildbereich, hinweis: Fokus | null): Promise<void> {
    const st = this.z.schaerfeSpur.stand;
    if (!st) return;
    const fehlt = bereichFehlt(b, st);
    if (fehlt) {
      this.s.meldungSetzen(fehlt);
      return;
    }
    const schluessel = bereichSchluessel(b);
    if (this.z.nacharbeit.laufend[schluessel]) return;
    const mediaId = st.media_id;
    const laufendSetzen = (f: (l: WerkstattZustand["nacharbeit"]["laufend"]) => WerkstattZustand["nacharbeit"]["laufend"]) =>
      this.s.nacharbeitSetzen({ laufend: f(this.z.nacharbeit.laufend) });
    laufendSetzen((l) => ({ ...l, [schluessel]: { ...b, mitHinweis: !!hinweis, fortschritt: null } }));
    const passt = bildbereichUeberlappt(mediaId, b.von_bild, b.bis_bild);
    const abo = abonnieren<BereichFortschritt>("spur-bereich-fortschritt", (p) => {
      if (!p || !passt(p) || !this.z.nacharbeit.laufend[schluessel]) return;
      laufendSetzen((l) => ({ ...l, [schluessel]: { ...l[schluessel], fortschritt: p } }));
    });
    let ergebnis;
    try {
      await abo.bereit;
      const r = await this.s.befehl<BereichErgebnisNativ>("spur_bereich_nachrechnen", {
        mediaId, vonBild: b.von_bild, bisBild: b.bis_bild, hinweis,
      });
      ergebnis = ergebnisAus(b, r);
    } catch (e) {
      ergebnis = { ...b, art: "fehler" as const, text: fehlerText(e) };
    } finally {
      abo.beenden();
    }
    if (this.z.schaerfeSpur.stand?.media_id !== mediaId) return;
    this.z.schaerfeSpur.fenster?.verwerfen(b.von_bild, b.bis_bild);
    const laufend = { ...this.z.nacharbeit.laufend };
    delete laufend[schluessel];
    this.s.nacharbeitSetzen({ laufend, ergebnisse: ergebnisVorne(this.z.nacharbeit.ergebnisse, ergebnis) });
    const z = this.z;
    const k = spurBild(z.kopf, st.fps);
    if (ergebnis.art !== "fehler" && gleicherBereich(z.nacharbeit.bereich, b) && !z.spielt && !z.gesperrt && !z.vorschauClip &&
        blendeAn(z) && k >= b.von_bild && k <= b.bis_bild)
      this.s.nacharbeitSetzen({ fokusFrage: true });
  }
}
