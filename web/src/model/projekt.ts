// The project document of a clip (version 1) and the effects document of a source (version 1):
// strict reading of stored values, writing, and reconciling the two when a mark is opened.
// Reading never throws; a value that fails a "must" reads as null.
import type {
  Anker, Aufruf, EinsStueck, FesteMusik, FlachTeil, Kamera, MaskeStufe, MusikSpur, ObenStueck, OtonStueck, Rand, Spuren, Staerkewahl,
  Stuetzpunkt,
} from "./typen";
import { begrenzen, endlich, EPS_CLIP, istTempo, KUERZESTE_S, musikStandard, naechsteId, neueKamera } from "./spuren";
import { kameraBei, ohneZoom, punktGueltig, punkteOrdnen } from "./kamera";
import { abdeckung, flachMachen } from "./folge";
import { fxLesen, maskeLesen, schaerfeLesen } from "./effekte";

export interface PlenvikStueck {
  von: number;
  bis: number;
  aus: boolean;
}

export interface ProjektTon {
  original: boolean;
  musik_id: string | null;
  pegel: number;
  taktgenau: boolean;
}

export interface Projekt {
  version: 1;
  media_id: string;
  mark_id: string;
  plenvik: { stuecke: PlenvikStueck[] };
  blende: Staerkewahl;
  zoom: { stuetzpunkte: Stuetzpunkt[] };
  ton: ProjektTon;
  geaendert_am: string;
  spuren: Spuren;
  effekte_quelle?: 1;
  folge: FlachTeil[];
}

export type ProjektDokument = Omit<Projekt, "folge">;

export interface QuelleEffekte {
  version: 1;
  media_id: string;
  blende: Staerkewahl;
  nachschaerfen?: Staerkewahl;
  maske?: MaskeStufe;
}

type Objekt = Record<string, unknown>;
const istObjekt = (v: unknown): v is Objekt => typeof v === "object" && v !== null && !Array.isArray(v);
const alsObjekt = (v: unknown): Objekt => (istObjekt(v) ? v : {});

export function spurenUndFolge(sp: Spuren): { spuren: Spuren; folge: FlachTeil[] } {
  return { spuren: sp, folge: flachMachen(sp) };
}

export function mitSpuren(p: Projekt, sp: Spuren): Projekt {
  if (sp === p.spuren) return p;
  return { ...p, spuren: sp, folge: flachMachen(sp) };
}

export function projektNeu(
  mediaId: string, mark: { id: string; start_sec: number; end_sec: number }, hatTon = true, jetzt: Date = new Date(),
): Projekt {
  const eins: EinsStueck[] = [{ id: "s1", von: mark.start_sec, bis: mark.end_sec, tempo: 1, kamera: neueKamera(), uebergang: "hart" }];
  const spuren: Spuren = { eins, oben: [], musik: musikStandard(eins), oton: [] };
  return {
    version: 1,
    media_id: mediaId,
    mark_id: mark.id,
    plenvik: { stuecke: [{ von: mark.start_sec, bis: mark.end_sec, aus: false }] },
    blende: { an: false, staerke: 18 },
    zoom: { stuetzpunkte: [] },
    ton: { original: hatTon, musik_id: null, pegel: hatTon ? 0.3 : 0.7, taktgenau: false },
    geaendert_am: jetzt.toISOString(),
    spuren,
    folge: flachMachen(spuren),
  };
}

// ---- reading ----

function kameraLesen(v: unknown): Kamera {
  const k = alsObjekt(v);
  const art = k.art === "folgt" || k.art === "eigen" ? k.art : "fest";
  const punkte = Array.isArray(k.stuetzpunkte)
    ? k.stuetzpunkte
        .filter((p): p is Objekt => istObjekt(p))
        .map((p) => ({ t: p.t, faktor: p.faktor, x: p.x, y: p.y }) as Stuetzpunkt)
        .filter(punktGueltig)
        .sort((a, b) => a.t - b.t)
    : [];
  const kamera: Kamera = { art, zoom: endlich(k.zoom) ? begrenzen(k.zoom, 1, 2) : 1, stuetzpunkte: punkte };
  if (endlich(k.paar)) kamera.paar = begrenzen(k.paar, 0.4, 0.85);
  if (k.ziel === "gesicht") kamera.ziel = "gesicht";
  if (endlich(k.gesicht)) kamera.gesicht = begrenzen(k.gesicht, 0.2, 0.6);
  if (k.wer === "links" || k.wer === "rechts" || k.wer === "beide") kamera.wer = k.wer;
  if (k.fahrt === "heran" || k.fahrt === "zurueck" || k.fahrt === "beides") kamera.fahrt = k.fahrt;
  if (endlich(k.fahrtSek)) kamera.fahrtSek = begrenzen(k.fahrtSek, 0.5, 5);
  return kamera;
}

/** A free id: the wanted one when usable, else the next number, with "x" appended while taken. */
function idVergeben(gewollt: unknown, vergeben: readonly { id: string }[]): string {
  const frei = (id: string) => !vergeben.some((s) => s.id === id);
  if (typeof gewollt === "string" && gewollt !== "" && frei(gewollt)) return gewollt;
  let id = naechsteId(vergeben);
  while (!frei(id)) id += "x";
  return id;
}

export function stueckListeLesen(v: unknown): EinsStueck[] | null {
  if (!Array.isArray(v)) return null;
  const raus: EinsStueck[] = [];
  for (const e of v) {
    if (!istObjekt(e) || !endlich(e.von) || !endlich(e.bis) || e.bis <= e.von || e.von < 0) continue;
    const p: EinsStueck = {
      id: idVergeben(e.id, raus),
      von: e.von,
      bis: e.bis,
      tempo: istTempo(e.tempo) ? e.tempo : 1,
      kamera: kameraLesen(e.kamera),
      uebergang: e.uebergang === "weich" || e.uebergang === "zoom" ? e.uebergang : "hart",
    };
    const fx = fxLesen(e.fx);
    if (fx) p.fx = fx;
    raus.push(p);
  }
  return raus.length ? raus : null;
}

const randLesen = (v: unknown): Rand => (v === "weich" ? "weich" : "hart");

export function spurenLesen(v: unknown): Spuren | null {
  if (!istObjekt(v)) return null;
  const eins = stueckListeLesen(v.eins);
  if (!eins) return null;
  const ziele = new Set(eins.map((s) => s.id));
  const ankerLesen = (a: unknown): Anker | null =>
    istObjekt(a) && typeof a.anker === "string" && ziele.has(a.anker) && endlich(a.quell) ? { anker: a.anker, quell: a.quell } : null;
  const ankerOderErster = (e: Objekt): Anker =>
    ankerLesen(e) ?? { anker: eins[0].id, quell: endlich(e.quell) ? e.quell : eins[0].von };

  const oben: ObenStueck[] = [];
  if (Array.isArray(v.oben))
    for (const e of v.oben) {
      if (!istObjekt(e)) continue;
      const gelesen = stueckListeLesen([e]);
      if (!gelesen) continue;
      const p = gelesen[0];
      const a = ankerOderErster(e);
      oben.push({
        id: idVergeben(e.id, [...eins, ...oben]), von: p.von, bis: p.bis, tempo: p.tempo, kamera: p.kamera,
        ...(p.fx ? { fx: p.fx } : {}),
        spur: e.spur === 3 ? 3 : 2, anfang: randLesen(e.anfang), ende: randLesen(e.ende),
        ...(e.ton === "unten" ? { ton: "unten" as const } : {}),
        anker: a.anker, quell: a.quell,
      });
    }

  let musik: MusikSpur;
  if (istObjekt(v.musik)) {
    const m = v.musik;
    musik = { ab: ankerLesen(m.ab), bis: ankerLesen(m.bis), liedAb: endlich(m.liedAb) && m.liedAb > 0 ? m.liedAb : 0 };
    const f = m.fest;
    if (istObjekt(f) && typeof f.titel === "string" && endlich(f.speed) && f.speed > 0 && endlich(f.liedAmHaken)) {
      const fest: FesteMusik = {
        titel: f.titel,
        speed: f.speed,
        method: f.method === "asetrate" || f.method === "rubberband" ? f.method : "none",
        haken: ankerLesen(f.haken) ?? { anker: eins[0].id, quell: eins[0].von },
        liedAmHaken: f.liedAmHaken,
      };
      musik.fest = fest;
    }
  } else musik = musikStandard(eins);

  const oton: OtonStueck[] = [];
  if (Array.isArray(v.oton))
    for (const e of v.oton) {
      if (!istObjekt(e) || !endlich(e.von) || !endlich(e.bis) || e.von < 0 || e.bis - e.von < KUERZESTE_S - EPS_CLIP) continue;
      const a = ankerOderErster(e);
      oton.push({
        id: idVergeben(e.id, [...eins, ...oben, ...oton]),
        von: e.von,
        bis: e.bis,
        pegel: endlich(e.pegel) ? begrenzen(e.pegel, 0, 1.5) : 1,
        anfang: randLesen(e.anfang),
        ende: randLesen(e.ende),
        anker: a.anker,
        quell: a.quell,
      });
    }
  return { eins, oben, musik, oton };
}

/** Tracks from the old form: source ranges with `aus` and source-time key points. */
export function stueckeZuSpuren(stuecke: readonly PlenvikStueck[], punkte: readonly Stuetzpunkt[]): Spuren {
  const bereiche = stuecke.filter((s) => s.aus !== true).sort((a, b) => a.von - b.von);
  const zoom = !ohneZoom(punkte);
  const gueltig = punkte.filter(punktGueltig).sort((a, b) => a.t - b.t);
  const eins: EinsStueck[] = bereiche.map((b, i) => {
    let kamera = neueKamera();
    if (zoom) {
      const letzter = i === bereiche.length - 1;
      const n = b.bis - b.von;
      const innen = gueltig
        .filter((p) => p.t >= b.von && (letzter ? p.t <= b.bis : p.t < b.bis))
        .map((p) => ({ ...p, t: p.t - b.von }));
      if (!innen.some((p) => Math.abs(p.t) <= EPS_CLIP)) innen.unshift({ t: 0, ...kameraBei(gueltig, b.von, 3) });
      if (!innen.some((p) => Math.abs(p.t - n) <= EPS_CLIP)) innen.push({ t: n, ...kameraBei(gueltig, b.bis, 3) });
      kamera = { ...kamera, art: "eigen", stuetzpunkte: innen };
    }
    return { id: `s${i + 1}`, von: b.von, bis: b.bis, tempo: 1, kamera, uebergang: "hart" };
  });
  return { eins, oben: [], musik: musikStandard(eins), oton: [] };
}

export function projektLesen(v: unknown): Projekt | null {
  if (!istObjekt(v) || v.version !== 1 || typeof v.media_id !== "string" || typeof v.mark_id !== "string") return null;
  if (!istObjekt(v.plenvik) || !Array.isArray(v.plenvik.stuecke)) return null;
  const stuecke: PlenvikStueck[] = [];
  for (const e of v.plenvik.stuecke) {
    if (!istObjekt(e) || !endlich(e.von) || !endlich(e.bis)) return null;
    stuecke.push({ von: e.von, bis: e.bis, aus: e.aus === true });
  }
  stuecke.sort((a, b) => a.von - b.von);
  const bl = alsObjekt(v.blende);
  const blende: Staerkewahl = { an: bl.an === true, staerke: endlich(bl.staerke) ? bl.staerke : 18 };
  const z = alsObjekt(v.zoom);
  const punkte: Stuetzpunkt[] = [];
  if (Array.isArray(z.stuetzpunkte))
    for (const e of z.stuetzpunkte) {
      if (!istObjekt(e) || !endlich(e.t) || !endlich(e.faktor) || !endlich(e.x) || !endlich(e.y)) return null;
      punkte.push({ t: e.t, faktor: e.faktor, x: e.x, y: e.y });
    }
  punkte.sort((a, b) => a.t - b.t);
  const t = alsObjekt(v.ton);
  const ton: ProjektTon = {
    original: t.original === true,
    musik_id: typeof t.musik_id === "string" ? t.musik_id : null,
    pegel: endlich(t.pegel) ? t.pegel : 0.3,
    taktgenau: t.taktgenau === true,
  };

  let spuren = spurenLesen(v.spuren);
  if (!spuren) {
    const eins = stueckListeLesen(v.folge);
    if (eins) spuren = { eins, oben: [], musik: musikStandard(eins), oton: [] };
  }
  spuren ??= stueckeZuSpuren(stuecke, punkte);
  if (spuren.eins.length === 0) {
    if (stuecke.length === 0) return null;
    const eins: EinsStueck[] = [{
      id: "s1", von: stuecke[0].von, bis: Math.max(...stuecke.map((s) => s.bis)), tempo: 1, kamera: neueKamera(), uebergang: "hart",
    }];
    spuren = { eins, oben: [], musik: musikStandard(eins), oton: [] };
  }

  const p: Projekt = {
    version: 1,
    media_id: v.media_id,
    mark_id: v.mark_id,
    plenvik: { stuecke },
    blende,
    zoom: { stuetzpunkte: punkte },
    ton,
    geaendert_am: typeof v.geaendert_am === "string" ? v.geaendert_am : "",
    spuren,
    folge: flachMachen(spuren),
  };
  if (v.effekte_quelle === 1) p.effekte_quelle = 1;
  return p;
}

// ---- writing ----

/** Own key points of all "eigen" pieces of track 1 and the overlays, at source time. */
export function quellPunkte(sp: Spuren): Stuetzpunkt[] {
  const punkte: Stuetzpunkt[] = [];
  for (const s of [...sp.eins, ...sp.oben])
    if (s.kamera.art === "eigen") for (const p of s.kamera.stuetzpunkte) punkte.push({ ...p, t: s.von + p.t });
  return punkteOrdnen(punkte);
}

export function projektZumSpeichern(p: Projekt, jetzt: Date = new Date()): ProjektDokument {
  const d: ProjektDokument = {
    version: 1,
    media_id: p.media_id,
    mark_id: p.mark_id,
    plenvik: { stuecke: abdeckung(p.folge).map((b) => ({ von: b.von, bis: b.bis, aus: false })) },
    blende: p.blende,
    zoom: { stuetzpunkte: quellPunkte(p.spuren) },
    ton: p.ton,
    geaendert_am: jetzt.toISOString(),
    spuren: p.spuren,
  };
  if (p.effekte_quelle === 1) d.effekte_quelle = 1;
  return d;
}

export async function projektHolen(markId: string, aufruf: Aufruf): Promise<Projekt | null> {
  const v = await aufruf<unknown>("projekt_laden", { markId });
  return v === null || v === undefined ? null : projektLesen(v);
}

export async function projektAblegen(p: Projekt, aufruf: Aufruf, jetzt: Date = new Date()): Promise<void> {
  await aufruf<null>("projekt_speichern", { markId: p.mark_id, projekt: projektZumSpeichern(p, jetzt) });
}

// ---- source effects ----

export function effekteLesen(v: unknown, mediaId: string): QuelleEffekte | null {
  if (!istObjekt(v) || v.version !== 1 || v.media_id !== mediaId || !istObjekt(v.blende)) return null;
  const e: QuelleEffekte = {
    version: 1,
    media_id: mediaId,
    blende: { an: v.blende.an === true, staerke: endlich(v.blende.staerke) ? v.blende.staerke : 18 },
  };
  const s = schaerfeLesen(v.nachschaerfen);
  if (s) e.nachschaerfen = s;
  const m = maskeLesen(v.maske);
  if (m) e.maske = m;
  return e;
}

export async function effekteHolen(mediaId: string, aufruf: Aufruf): Promise<QuelleEffekte | null> {
  const v = await aufruf<unknown>("quelle_effekte_laden", { mediaId });
  return v === null || v === undefined ? null : effekteLesen(v, mediaId);
}

export async function effekteAblegen(doc: QuelleEffekte, aufruf: Aufruf): Promise<void> {
  await aufruf<null>("quelle_effekte_speichern", { mediaId: doc.media_id, effekte: doc });
}

/** Gives every track-1 piece and overlay without its own blur a copy of `b`. */
export function blendeInStuecke(sp: Spuren, b: Staerkewahl): Spuren {
  let geaendert = false;
  const geben = <T extends EinsStueck | ObenStueck>(s: T): T => {
    if (s.fx?.blende) return s;
    geaendert = true;
    return { ...s, fx: { ...s.fx, blende: { an: b.an, staerke: b.staerke } } };
  };
  const eins = sp.eins.map(geben);
  const oben = sp.oben.map(geben);
  return geaendert ? { ...sp, eins, oben } : sp;
}

const blendeGleich = (a: Staerkewahl, b: Staerkewahl) => a.an === b.an && a.staerke === b.staerke;

export function effekteAbgleichen(
  p: Projekt, doc: QuelleEffekte | null,
): { projekt: Projekt; effekte: QuelleEffekte; projektGeaendert: boolean; effekteNeu: boolean } {
  const effekte: QuelleEffekte = doc ?? { version: 1, media_id: p.media_id, blende: { an: p.blende.an, staerke: p.blende.staerke } };
  const effekteNeu = doc === null;
  if (p.effekte_quelle === 1 && blendeGleich(p.blende, effekte.blende))
    return { projekt: p, effekte, projektGeaendert: false, effekteNeu };
  let spuren = p.spuren;
  const anders = p.blende.an !== effekte.blende.an || (p.blende.an && effekte.blende.an && p.blende.staerke !== effekte.blende.staerke);
  if (p.effekte_quelle !== 1 && anders) spuren = blendeInStuecke(spuren, p.blende);
  const projekt = mitSpuren({ ...p, blende: { an: effekte.blende.an, staerke: effekte.blende.staerke }, effekte_quelle: 1 }, spuren);
  return { projekt, effekte, projektGeaendert: true, effekteNeu };
}

