#!/usr/bin/python3
"""The rendered depth of field computed a second time, in numpy floating point, for one frame.

Input: the picture as the chain receives it (rgb24, width x height), one focus plane (8-bit grey,
track size), the blur strength in pixels for a 1080-pixel-wide picture and the working width;
for the person form also one person mask plane (8-bit grey, any size) and optionally a background
plate (rgb24, width x height).
Output: the expected luma plane (float32, full-range BT.601 as ffmpeg gives grey from the video, width x height values).

    blende_referenz.py <bild.rgb> <breite> <hoehe> <spur.y> <spur_breite> <spur_hoehe>
                       <staerke_px> <arbeitsbreite> <luma.f32>
                       [<maske.y> <maske_breite> <maske_hoehe> [<saal.rgb>]]

Written from the maths, not from the filter graph: the focus map is softened and brought to the
picture size, the picture is blurred in linear light on the reduced working size as a normalised
average whose weights and radii grow with the distance from the focus, and the sharp and blurred
pictures are mixed by the focus. With a person mask, the focus values behind the persons (the mask
above 2 %, grown by four pixels of the reduced size) are filled from the values around them, as a
normalised Gaussian average (the near one where at least 5 % of its weight lies outside persons,
else the wide one); the blur source is the plate when there is one; the mask is screened onto the
mix map. The focus plane is taken as the same in every frame (the time blend then leaves it
alone). Run with /usr/bin/python3 (Debian's numpy and PIL).
"""
import sys

import numpy as np
from PIL import Image


def gauss(ebene, sigma):
    """Separable Gaussian blur with the border pixels repeated."""
    rad = max(int(np.ceil(sigma * 4)), 1)
    x = np.arange(-rad, rad + 1, dtype=np.float64)
    kern = np.exp(-0.5 * (x / sigma) ** 2)
    kern /= kern.sum()
    p = np.pad(ebene, rad, mode="edge")
    zeilen = sum(kern[i] * p[:, i:i + ebene.shape[1]] for i in range(2 * rad + 1))
    return sum(kern[i] * zeilen[i:i + ebene.shape[0]] for i in range(2 * rad + 1))


def bilinear(ebene, breite, hoehe):
    """Resize with pixel centres aligned (the centre of the first and last pixels map to each other
    only through the scale, as a video scaler does)."""
    h0, w0 = ebene.shape
    ys = np.clip((np.arange(hoehe) + 0.5) * h0 / hoehe - 0.5, 0, h0 - 1)
    xs = np.clip((np.arange(breite) + 0.5) * w0 / breite - 0.5, 0, w0 - 1)
    y0 = np.floor(ys).astype(int)
    x0 = np.floor(xs).astype(int)
    y1 = np.minimum(y0 + 1, h0 - 1)
    x1 = np.minimum(x0 + 1, w0 - 1)
    fy = (ys - y0)[:, None]
    fx = (xs - x0)[None, :]
    oben = ebene[y0][:, x0] * (1 - fx) + ebene[y0][:, x1] * fx
    unten = ebene[y1][:, x0] * (1 - fx) + ebene[y1][:, x1] * fx
    return oben * (1 - fy) + unten * fy


def flaeche(ebene, k, breite, hoehe):
    """Area average over k x k blocks to the reduced size."""
    return ebene[:hoehe * k, :breite * k].reshape(hoehe, k, breite, k, *ebene.shape[2:]).mean(axis=(1, 3))


def box(ebene, radius):
    """Variable box average: at radius R the window covers R pixels before the pixel and R - 1
    after it, cut at the picture's border; between whole radii the two windows are interpolated."""
    h, w = ebene.shape[:2]
    summe = np.zeros((h + 1, w + 1) + ebene.shape[2:])
    summe[1:, 1:] = ebene.cumsum(0).cumsum(1)
    yy, xx = np.mgrid[0:h, 0:w]

    def fenster(r):
        l = np.minimum(r, xx)
        rr = np.minimum(r, w - xx - 1)
        t = np.minimum(r, yy)
        b = np.minimum(r, h - yy - 1)
        x0, x1, y0, y1 = xx - l, xx + rr, yy - t, yy + b
        s = summe[y1, x1] - summe[y0, x1] - summe[y1, x0] + summe[y0, x0]
        n = np.maximum((x1 - x0) * (y1 - y0), 1)
        return s / (n[..., None] if s.ndim == 3 else n)

    ganz = np.floor(radius).astype(int)
    anteil = radius - ganz
    if ebene.ndim == 3:
        anteil = anteil[..., None]
    return fenster(ganz) * (1 - anteil) + fenster(ganz + 1) * anteil


def wachsen(ebene, schritte):
    """Each step takes the largest value of the 3 x 3 neighbourhood (border pixels repeated)."""
    for _ in range(schritte):
        p = np.pad(ebene, 1, mode="edge")
        h, w = ebene.shape
        ebene = np.max([p[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)], axis=0)
    return ebene


def normiert(werte, gewicht, sigma):
    """Normalised Gaussian average of `werte` with the weights `gewicht` (1 where nothing is known)."""
    oben, unten = gauss(werte * gewicht, sigma), gauss(gewicht, sigma)
    return np.where(unten > 0, oben / np.where(unten > 0, unten, 1), 1.0), unten


def fuellen(schaerfe, maske_klein, wk):
    """The focus map at the reduced size with the values behind persons filled from around them."""
    loch = wachsen((maske_klein > 1311 / 65535).astype(np.float64), 4)
    aussen = 1 - loch
    nah, anteil = normiert(schaerfe, aussen, wk * 10 / 540)
    weit, _ = normiert(schaerfe, aussen, wk * 50 / 540)
    fuellung = np.where(anteil > 3277 / 65535, nah, weit)
    return np.where(loch > 0, fuellung, schaerfe)


def main():
    bild_pfad, breite, hoehe, spur_pfad, sb, sh, staerke, arbeit, aus_pfad = sys.argv[1:10]
    breite, hoehe, sb, sh, arbeit = int(breite), int(hoehe), int(sb), int(sh), int(arbeit)
    staerke = float(staerke)
    bild = np.fromfile(bild_pfad, np.uint8, breite * hoehe * 3).reshape(hoehe, breite, 3) / 255.0
    spur = np.fromfile(spur_pfad, np.uint8, sb * sh).reshape(sh, sb) / 255.0

    k = max(int(np.floor(arbeit / 540 + 0.5)), 1)
    r = max(staerke * arbeit / 1080, 0.5)
    s1 = r * 0.61 / k

    fokus = bilinear(gauss(spur, max(sb, sh, 1) * 2.5 / 518), breite, hoehe)
    kb, kh = (breite // k // 2) * 2, (hoehe // k // 2) * 2
    schaerfe = flaeche(fokus, k, kb, kh)
    quelle = flaeche(bild, k, kb, kh)
    person = np.zeros((hoehe, breite))
    if len(sys.argv) > 10:
        mb, mh = int(sys.argv[11]), int(sys.argv[12])
        maske = np.fromfile(sys.argv[10], np.uint8, mb * mh).reshape(mh, mb) / 255.0
        person = bilinear(maske, breite, hoehe)
        schaerfe = fuellen(schaerfe, flaeche(person, k, kb, kh), max(arbeit // k, 1))
        fokus = bilinear(schaerfe, breite, hoehe)
        if len(sys.argv) > 13:
            saal = np.fromfile(sys.argv[13], np.uint8, breite * hoehe * 3).reshape(hoehe, breite, 3) / 255.0
            quelle = np.stack([bilinear(saal[..., c], kb, kh) for c in range(3)], axis=2)

    mix = np.clip(1.5 - (1 - fokus) * r, 0, 1)
    mix = (1 - (1 - mix) * (1 - person))[..., None]

    ferne = 1 - schaerfe
    gewicht = np.clip(ferne * r / 3, 0, 1)
    radius = np.maximum(ferne * s1, 1.0)
    linear = quelle ** 2.2

    oben = box(box(linear * gewicht[..., None], radius), radius)
    unten = box(box(gewicht, radius), radius)[..., None]
    weich = np.where(unten > 0, oben / np.where(unten > 0, unten, 1), linear)
    weich = np.clip(weich, 0, 1) ** (1 / 2.2)
    gross = np.stack([np.asarray(Image.fromarray(weich[..., c].astype(np.float32), "F")
                                 .resize((breite, hoehe), Image.BICUBIC)) for c in range(3)], axis=2)

    ergebnis = bild * mix + gross * (1 - mix)
    luma = 255 * (ergebnis @ np.array([0.299, 0.587, 0.114]))
    luma.astype(np.float32).tofile(aus_pfad)


if __name__ == "__main__":
    main()
