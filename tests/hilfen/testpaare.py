#!/usr/bin/python3
"""Independent re-implementation of the plate descriptor's test pairs: prints the first N pairs
(argv[1]) as "x0 y0 x1 y1" lines."""
import math
import sys

MASKE = (1 << 64) - 1


class Xorshift:
    def __init__(self, start):
        self.s = start

    def weiter(self):
        s = self.s
        s ^= (s << 13) & MASKE
        s ^= s >> 7
        s ^= (s << 17) & MASKE
        self.s = s
        return s

    def gleich(self):
        return (self.weiter() >> 11) / float(1 << 53)


def paare(n):
    g = Xorshift(0x5EED1234ABCD0001)
    aus = []
    while len(aus) < n:
        werte = []
        for _ in range(4):
            ua, ub = g.gleich(), g.gleich()
            werte.append(16 + 6.6 * math.sqrt(-2 * math.log(max(ua, 1e-12))) * math.cos(2 * math.pi * ub))
        if all(0 <= v < 31 for v in werte):
            aus.append([int(v) for v in werte])
    return aus


if __name__ == "__main__":
    for p in paare(int(sys.argv[1])):
        print(*p)
