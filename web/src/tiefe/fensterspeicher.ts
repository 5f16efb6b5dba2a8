// The depth track's block cache: whole blocks of quarter-plane focus maps read with `spur_fenster`,
// kept in least-recently-used order, handed out as views without copying. The preview asks for
// two frames per painted video frame; steady playback allocates nothing (four reusable views, the
// caller's pair object).
import type { SpurQuelleStand } from "./typen";

export type Laden = (mediaId: string, vonBild: number, anzahl: number) => Promise<unknown>;

export const HOECHSTENS_BLOECKE = 60;
/** Upper bound of the cached bytes: 60 blocks of a 1080p source would be about 1.2 GB. */
export const HOECHSTENS_BYTES = 256 * 1024 * 1024;
export const FEHLER_PAUSE_MS = 2000;
const SICHTEN = 4;

export type BildZustand = "ausserhalb" | "offen" | "laedt" | "da";

export interface BildPaar {
  a: Uint8Array | null;
  b: Uint8Array | null;
  anteil: number;
  index: number;
}

interface Sicht {
  puffer: Uint8Array | null;
  index: number;
  sicht: Uint8Array | null;
}

/** The answer of `spur_fenster` as bytes: a byte array, an array buffer or a plain number array. */
export function zuBytes(roh: unknown): Uint8Array {
  if (roh instanceof Uint8Array) return roh;
  if (roh instanceof ArrayBuffer) return new Uint8Array(roh);
  if (ArrayBuffer.isView(roh)) return new Uint8Array(roh.buffer, roh.byteOffset, roh.byteLength);
  if (Array.isArray(roh)) return Uint8Array.from(roh as number[]);
  throw new Error("Schärfe-Spur: unerwartete Antwort auf spur_fenster");
}

export const neuesPaar = (): BildPaar => ({ a: null, b: null, anteil: 0, index: 0 });

export class Fensterspeicher {
  private stand_: SpurQuelleStand;
  private readonly laden: Laden;
  private readonly jetzt: () => number;
  private readonly grenzeBytes: number;
  private fenster = new Map<number, Uint8Array>();
  private bytes = 0;
  private laufend = new Set<number>();
  private fehlerBis = new Map<number, number>();
  private beobachter = new Set<() => void>();
  private sichten: Sicht[] = Array.from({ length: SICHTEN }, () => ({ puffer: null, index: -1, sicht: null }));
  private sichtKopf = 0;
  // a load belongs to the generation of its block; a drop or a new source makes its answer stale
  private generation = 0;
  private blockGen = new Map<number, number>();

  constructor(stand: SpurQuelleStand, laden: Laden, o: { jetzt?: () => number; grenzeBytes?: number } = {}) {
    this.stand_ = stand;
    this.laden = laden;
    this.jetzt = o.jetzt ?? Date.now;
    this.grenzeBytes = o.grenzeBytes ?? HOECHSTENS_BYTES;
  }

  get stand(): SpurQuelleStand {
    return this.stand_;
  }

  get bildBytes(): number {
    return Math.max(0, this.stand_.klein_breite * this.stand_.klein_hoehe);
  }

  get imSpeicher(): number {
    return this.fenster.size;
  }

  get speicherBytes(): number {
    return this.bytes;
  }

  beobachten(f: () => void): () => void {
    this.beobachter.add(f);
    return () => this.beobachter.delete(f);
  }

  private melden(): void {
    this.beobachter.forEach((f) => f());
  }

  private sichtenVergessen(): void {
    for (const s of this.sichten) {
      s.puffer = null;
      s.index = -1;
      s.sicht = null;
    }
  }

  private entfernen(block: number): boolean {
    const b = this.fenster.get(block);
    this.blockGen.set(block, (this.blockGen.get(block) ?? 0) + 1);
    this.fehlerBis.delete(block);
    this.laufend.delete(block);
    if (!b) return false;
    this.fenster.delete(block);
    this.bytes -= b.byteLength;
    return true;
  }

  leeren(): void {
    this.fenster.clear();
    this.bytes = 0;
    this.fehlerBis.clear();
    this.laufend.clear();
    this.blockGen.clear();
    this.generation++;
    this.sichtenVergessen();
  }

  standSetzen(neu: SpurQuelleStand): void {
    const alt = this.stand_;
    this.stand_ = neu;
    if (
      alt.media_id !== neu.media_id || alt.bilder !== neu.bilder || alt.block_bilder !== neu.block_bilder ||
      alt.klein_breite !== neu.klein_breite || alt.klein_hoehe !== neu.klein_hoehe
    ) {
      this.leeren();
      this.melden();
      return;
    }
    const a = alt.bloecke_fertig ?? [];
    const n = neu.bloecke_fertig ?? [];
    let weg = false;
    let anders = false;
    for (let i = 0; i < Math.max(a.length, n.length); i++) {
      if (!!a[i] === !!n[i]) continue;
      anders = true;
      if (this.entfernen(i)) weg = true;
    }
    if (weg) this.sichtenVergessen();
    // a block that just became finished can be read now: the preview asks again
    if (anders) this.melden();
  }

  bildIndex(t: number): number {
    return Math.floor(t * this.stand_.fps + 1e-6);
  }

  private fertig(block: number): boolean {
    return !!this.stand_.bloecke_fertig?.[block];
  }

  zustand(t: number): BildZustand {
    const k = this.bildIndex(t);
    const s = this.stand_;
    if (!(k >= 0 && k < s.bilder) || s.block_bilder <= 0) return "ausserhalb";
    const block = Math.floor(k / s.block_bilder);
    if (!this.fertig(block)) return "offen";
    return this.fenster.has(block) ? "da" : "laedt";
  }

  bild(t: number): Uint8Array | null {
    return this.sichtBei(this.bildIndex(t));
  }

  bildPaar(t: number, paar: BildPaar = neuesPaar()): BildPaar | null {
    const k = this.bildIndex(t);
    const a = this.sichtBei(k);
    const b = this.sichtBei(k + 1);
    if (!a && !b) return null;
    if (a && b) {
      paar.a = a;
      paar.b = b;
      paar.anteil = Math.min(1, Math.max(0, t * this.stand_.fps - k));
      paar.index = k;
    } else if (a) {
      paar.a = a;
      paar.b = null;
      paar.anteil = 0;
      paar.index = k;
    } else {
      paar.a = b;
      paar.b = null;
      paar.anteil = 0;
      paar.index = k + 1;
    }
    return paar;
  }

  private sichtBei(k: number): Uint8Array | null {
    const s = this.stand_;
    if (!(k >= 0 && k < s.bilder) || s.block_bilder <= 0) return null;
    const block = Math.floor(k / s.block_bilder);
    if (!this.fertig(block)) return null;
    const daten = this.fenster.get(block);
    if (!daten) {
      this.blockLaden(block);
      return null;
    }
    // most recently used: to the end of the map's order
    this.fenster.delete(block);
    this.fenster.set(block, daten);
    this.blockLaden(block + 1);
    for (const v of this.sichten) if (v.puffer === daten && v.index === k) return v.sicht;
    const bb = this.bildBytes;
    const ab = (k - block * s.block_bilder) * bb;
    if (bb <= 0 || daten.byteLength < ab + bb) return null;
    const slot = this.sichten[this.sichtKopf];
    this.sichtKopf = (this.sichtKopf + 1) % SICHTEN;
    slot.puffer = daten;
    slot.index = k;
    slot.sicht = daten.subarray(ab, ab + bb);
    return slot.sicht;
  }

  private blockLaden(block: number): void {
    const s = this.stand_;
    const erstes = block * s.block_bilder;
    if (block < 0 || !this.fertig(block) || this.fenster.has(block) || this.laufend.has(block)) return;
    if (erstes >= s.bilder) return;
    const bis = this.fehlerBis.get(block);
    if (bis !== undefined && this.jetzt() < bis) return;
    const anzahl = Math.min(s.block_bilder, s.bilder - erstes);
    const anfrage = s;
    const gen = this.generation;
    const bgen = this.blockGen.get(block) ?? 0;
    this.laufend.add(block);
    const aktuell = () => gen === this.generation && bgen === (this.blockGen.get(block) ?? 0);
    this.laden(s.media_id, erstes, anzahl).then(
      (roh) => {
        if (!aktuell()) return;
        this.laufend.delete(block);
        const jetzt = this.stand_;
        const passt = jetzt === anfrage || (jetzt.media_id === anfrage.media_id && jetzt.bilder === anfrage.bilder);
        if (!passt || !this.fertig(block)) return;
        let daten: Uint8Array;
        try {
          daten = zuBytes(roh);
        } catch {
          this.fehlerBis.set(block, this.jetzt() + FEHLER_PAUSE_MS);
          return;
        }
        this.fehlerBis.delete(block);
        this.fenster.set(block, daten);
        this.bytes += daten.byteLength;
        this.begrenzen();
        this.melden();
      },
      () => {
        if (!aktuell()) return;
        this.laufend.delete(block);
        this.fehlerBis.set(block, this.jetzt() + FEHLER_PAUSE_MS);
      },
    );
  }

  // Evicts the least recently used blocks beyond 60, or beyond the byte bound (the newest stays).
  private begrenzen(): void {
    let weg = false;
    while (this.fenster.size > HOECHSTENS_BLOECKE || (this.bytes > this.grenzeBytes && this.fenster.size > 1)) {
      const aeltester = this.fenster.keys().next().value as number;
      this.entfernen(aeltester);
      weg = true;
    }
    if (weg) this.sichtenVergessen();
  }

  verwerfen(von: number, bis: number): void {
    const bb = this.stand_.block_bilder;
    if (bb <= 0 || bis < von) return;
    let weg = false;
    for (let b = Math.floor(von / bb); b <= Math.floor(bis / bb); b++) if (this.entfernen(b)) weg = true;
    if (weg) {
      this.sichtenVergessen();
      this.melden();
    }
  }

  /** Test and diagnostics: the cached block indices, least recently used first. */
  bloeckeImSpeicher(): number[] {
    return [...this.fenster.keys()];
  }

  laedtGerade(block: number): boolean {
    return this.laufend.has(block);
  }
}
