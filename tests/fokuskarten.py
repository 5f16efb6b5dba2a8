#!/usr/bin/python3
"""Focus maps written a second time, in numpy, for the tests to compare the native track with.

Input: raw float32 depth maps and person masks (frame after frame, width x height values each).
Output: the focus track (one byte plane per frame) and a JSON file with the doubt ranges and the
number of frames with persons.

    fokuskarten.py <tiefe.f32> <maske.f32> <breite> <hoehe> <band> <spur.y> <ergebnis.json>

Everything is single precision, in the order the native code computes it, so the planes must be
equal byte for byte. Run with /usr/bin/python3 (Debian's numpy).
"""
import json
import sys

import numpy as np

F = np.float32
TEXTE = {0: "keine_personen", 1: "gehalten", 2: "sprung"}


def quantil(tiefe, p):
    x = tiefe * F(1023)
    faecher = np.zeros(x.shape, np.int64)
    gut = x >= 0
    faecher[gut] = np.minimum(np.floor(x[gut]), 1023).astype(np.int64)
    summen = np.cumsum(np.bincount(faecher, minlength=1024))
    schwelle = int(np.floor(F(p) * F(tiefe.size)))
    treffer = np.nonzero(summen >= schwelle)[0]
    return F(1.0) if treffer.size == 0 else F(treffer[0]) / F(1023)


def glaetten(tiefe, vorige):
    if vorige is not None and tiefe.size and vorige.size == tiefe.size:
        zurueck = vorige >= tiefe
        tiefe = np.where(zurueck, F(0.5) * tiefe + F(0.5) * vorige, tiefe).astype(F)
    return tiefe, tiefe.copy()


def laeufe(werte):
    x = werte * F(40)
    faecher = np.zeros(x.shape, np.int64)
    gut = x >= 0
    faecher[gut] = np.minimum(np.floor(x[gut]), 39).astype(np.int64)
    hist = np.bincount(faecher, minlength=40)
    besetzt = max(werte.size // 100, 1)
    liste, offen = [], None
    for i in range(41):
        if i < 40 and hist[i] >= besetzt:
            offen = [i, i, int(hist[i])] if offen is None else [offen[0], i, offen[2] + int(hist[i])]
        elif offen is not None:
            if offen[2] >= 51:
                liste.append(offen)
            offen = None
    return liste


def abstand(lauf, bezug):
    if bezug is None:
        return F(0)
    unten, oben = F(lauf[0]) / F(40), F(lauf[1] + 1) / F(40)
    if oben <= bezug[0]:
        return F(bezug[0] - oben)
    if unten < bezug[1]:
        return F(0)
    return F(unten - bezug[1])


def spanne(tiefe, maske, breite, bezug):
    rueck = quantil(tiefe, 0.95)
    if maske is None or breite == 0 or maske.size != tiefe.size:
        return (rueck, rueck), False
    zeilen = tiefe.size // breite
    t = tiefe[: zeilen * breite].reshape(zeilen, breite)[::2, ::2]
    m = maske[: zeilen * breite].reshape(zeilen, breite)[::2, ::2]
    werte = t[m > F(0.7)]
    if werte.size < 51:
        return (rueck, rueck), False
    bester = None
    for lauf in laeufe(werte):
        d = abstand(lauf, bezug)
        if bester is None or d < bester[0] or (d == bester[0] and lauf[2] > bester[1][2]):
            bester = (d, lauf)
    if bester is None:
        return (rueck, rueck), False
    a, b = bester[1][0], bester[1][1]
    unten, oben = F(a) / F(40), F(b + 1) / F(40)
    auswahl = np.sort(werte[(unten <= werte) & (werte < oben)])
    k = auswahl.size
    if k < 51:
        return (rueck, rueck), False
    i_von = min(int(F(0.03) * F(k)), k - 1)
    i_bis = min(int(F(0.97) * F(k)), k - 1)
    return (auswahl[i_von], auswahl[i_bis]), True


def nah(a, b):
    return abs(F(a[0] - b[0])) <= F(0.15) and abs(F(a[1] - b[1])) <= F(0.15)


class Glaetter:
    def __init__(self):
        self.spanne = None
        self.kandidat = None
        self.kandidat_bilder = 0
        self.unbestaetigt = 0

    def schritt(self, tiefe, maske, breite):
        """(span, code, from persons, persons)"""
        s, personen = spanne(tiefe, maske, breite, self.spanne)
        if not personen:
            self.unbestaetigt += 1
            if self.spanne is None:
                return s, 0, False, False
            if self.unbestaetigt >= 31:
                self.spanne = self.kandidat = None
                return s, 0, False, False
            return self.spanne, 1, True, False
        if self.spanne is None:
            self.spanne, self.unbestaetigt, self.kandidat = s, 0, None
            return s, 255, True, True
        if nah(s, self.spanne):
            h = self.spanne
            self.spanne = tuple(F(h[i] + np.clip(F(s[i] - h[i]), F(-0.05), F(0.05))) for i in range(2))
            self.unbestaetigt, self.kandidat = 0, None
            return self.spanne, 255, True, True
        self.unbestaetigt += 1
        self.kandidat_bilder = self.kandidat_bilder + 1 if self.kandidat is not None and nah(s, self.kandidat) else 1
        self.kandidat = s
        if self.kandidat_bilder >= 8 or self.unbestaetigt >= 31:
            self.spanne, self.unbestaetigt, self.kandidat = s, 0, None
            return s, 255, True, True
        return self.spanne, 2, True, True


def runden(x):
    """Halves away from zero, exactly (x - trunc(x) is exact in binary floating point)."""
    ganz = np.trunc(x)
    return ganz + np.where(np.abs(x - ganz) >= F(0.5), np.sign(x), F(0)).astype(F)


def karte(tiefe, maske, von, bis, band):
    fern = quantil(tiefe, 0.03)
    rand = F(0.3) * F(band)
    rampe = np.fmax(F(F(von - fern) - rand), F(0.08))
    a = np.where(tiefe < von, F(von) - tiefe, np.where(tiefe > bis, tiefe - F(bis), F(0))).astype(F)
    w = F(1) - np.clip((a - rand) / rampe, F(0), F(1))
    if maske is not None and maske.size == tiefe.size:
        w = np.fmax(w, np.clip((F(0.13) - a) / F(0.05), F(0), F(1)) * np.clip(maske, F(0), F(1)))
    r = runden(F(255) * w)
    aus = np.zeros(r.shape, np.uint8)
    gut = r > 0
    aus[gut] = np.minimum(r[gut], 255).astype(np.uint8)
    return aus


def verdichten(codes):
    liste, i = [], 0
    while i < len(codes):
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[i]:
            j += 1
        if codes[i] != 255:
            liste.append({"von_bild": i, "bis_bild": j, "grund": TEXTE[codes[i]]})
        i = j + 1
    return liste


def main():
    tiefen_pfad, masken_pfad, breite, hoehe, band, spur_pfad, ergebnis_pfad = sys.argv[1:8]
    breite, hoehe, band = int(breite), int(hoehe), F(float(band))
    flaeche = breite * hoehe
    tiefen = np.fromfile(tiefen_pfad, dtype="<f4").reshape(-1, flaeche)
    masken = np.fromfile(masken_pfad, dtype="<f4").reshape(-1, flaeche)
    vorige, g, codes, personen = None, Glaetter(), [], 0
    with open(spur_pfad, "wb") as spur:
        for tiefe, maske in zip(tiefen, masken):
            tiefe, vorige = glaetten(tiefe.astype(F), vorige)
            s, code, aus_personen, p = g.schritt(tiefe, maske, breite)
            b = np.fmin(band, F(0.06)) if aus_personen else band
            spur.write(karte(tiefe, maske, s[0], s[1], b).tobytes())
            codes.append(code)
            personen += int(p)
    with open(ergebnis_pfad, "w") as aus:
        json.dump({"zweifel": verdichten(codes), "personen_bilder": personen, "bilder": len(codes)}, aus)


if __name__ == "__main__":
    main()
