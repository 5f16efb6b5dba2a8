#!/usr/bin/python3
"""Stand-in segmentation service for tests and benchmarks (run as: python3 -I cutie_dienst.py <folder>).

Speaks the service protocol on standard input/output:
  run start  <- b"CUT1", width, height, parameter, 30, frame count (u32 little-endian)  -> b"OK__"
  frame      <- flag byte, width*height*3 RGB bytes, [width*height support bytes when flag is 1]
             -> width*height mask bytes
  run end    <- the byte 2
It ends when its input ends. Mask policy (known, so tests can check it): the support mask when one
is given; else the previous mask of the run moved by the shift of the red area's centre; else a
colour key on saturated red (R > 153, G < 77, B < 77) as 0/255.

Every run start is logged on standard error as "[cutie] Lauf <w>x<h>, <n> Bilder".
Fault modes for protocol tests, from VESK_CUTIE_FEHLER:
  "err"        answer b"ERR!" to a run start
  "vor_ok"     exit when a run start arrives, before answering
  "ende:<k>"   exit after answering k frames (over all runs)
  "kurz"       answer the first frame with one byte too few, then exit
"""
import os
import sys

import numpy as np


def lesen(ein, n):
    daten = ein.read(n)
    if daten is None or len(daten) < n:
        sys.exit(0)
    return daten


def rot(bild):
    r, g, b = bild[..., 0].astype(np.int16), bild[..., 1].astype(np.int16), bild[..., 2].astype(np.int16)
    return ((r > 153) & (g < 77) & (b < 77)).astype(np.uint8) * 255


def mitte(maske):
    ys, xs = np.nonzero(maske)
    if len(xs) == 0:
        return None
    return float(xs.mean()), float(ys.mean())


def verschieben(maske, dx, dy):
    aus = np.zeros_like(maske)
    h, w = maske.shape
    if abs(dx) >= w or abs(dy) >= h:
        return aus
    quelle = maske[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
    aus[max(0, dy):max(0, dy) + quelle.shape[0], max(0, dx):max(0, dx) + quelle.shape[1]] = quelle
    return aus


def main():
    fehler = os.environ.get("VESK_CUTIE_FEHLER", "")
    ende_nach = int(fehler.split(":", 1)[1]) if fehler.startswith("ende:") else None
    ein, aus = sys.stdin.buffer, sys.stdout.buffer
    beantwortet = 0
    while True:
        kopf = ein.read(4)
        if not kopf:
            return
        if kopf != b"CUT1":
            print(f"[cutie] unbekannte Nachricht {list(kopf)}", file=sys.stderr)
            return
        w, h, _parameter, _raster, n = np.frombuffer(lesen(ein, 20), "<u4")
        w, h = int(w), int(h)
        print(f"[cutie] Lauf {w}x{h}, {int(n)} Bilder", file=sys.stderr, flush=True)
        if fehler == "vor_ok":
            return
        aus.write(b"ERR!" if fehler == "err" else b"OK__")
        aus.flush()
        vorher = None  # (mask, centre of the red area)
        while True:
            flagge = lesen(ein, 1)[0]
            if flagge == 2:
                break
            bild = np.frombuffer(lesen(ein, w * h * 3), np.uint8).reshape(h, w, 3)
            schluessel = rot(bild)
            if flagge == 1:
                maske = np.frombuffer(lesen(ein, w * h), np.uint8).reshape(h, w).copy()
            elif vorher is not None and vorher[1] is not None and mitte(schluessel) is not None:
                (vx, vy), (nx, ny) = vorher[1], mitte(schluessel)
                maske = verschieben(vorher[0], int(round(nx - vx)), int(round(ny - vy)))
            else:
                maske = schluessel
            vorher = (maske, mitte(schluessel))
            daten = maske.tobytes()
            if fehler == "kurz":
                aus.write(daten[:-1])
                aus.flush()
                return
            aus.write(daten)
            aus.flush()
            beantwortet += 1
            if ende_nach is not None and beantwortet >= ende_nach:
                return


if __name__ == "__main__":
    main()
