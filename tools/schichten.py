#!/usr/bin/python3
"""Checks the module structure of src/: no folder includes, directly or through others, a folder
that includes it, and a module reaches another only through that module's public headers.

Usage: tools/schichten.py [src-folder]   (exit 1 and one line per violation when the check fails)

The public headers of each module are listed below; a header that another module needs is added
here, on purpose, together with the include. `lib/` is the ground library: every header public.
"""
import collections
import os
import re
import sys

OEFFENTLICH = {
    "ablage": {"ablage.hpp", "pfade.hpp"},
    "auftrag": {"auftrag.hpp", "maske_schluessel.hpp", "quelle.hpp", "schluessel.hpp", "stueck.hpp",
                "stufen.hpp", "unsicher.hpp", "zeitachse.hpp", "maske_stufe.hpp"},
    "befehle": {"befehle.hpp"},
    "blende": {"bildstrom.hpp", "karte.hpp", "modell.hpp", "modelldateien.hpp", "personenmaske.hpp", "spur.hpp", "vorschau.hpp"},
    "clips": {"args.hpp", "dauer.hpp", "erzeugen.hpp", "folgeketten.hpp", "graphdatei.hpp", "pruefen.hpp", "quelle_info.hpp",
              "reste.hpp", "ton_probe.hpp", "zeigen.hpp"},
    "coreml": {"netz.hpp"},
    "gesichter": {"gesichter.hpp"},
    "hochladen": {"hochladen.hpp"},
    "lokal": {"lokal.hpp", "marks.hpp", "oeffnen.hpp"},
    "maske": {"job.hpp", "sonde.hpp"},
    "nachschaerfen": {"schreiben.hpp", "standbild.hpp", "stufe.hpp"},
    "nah": {"spur.hpp", "stufe.hpp"},
    "netz": {"laden.hpp", "netz.hpp"},
    "personen": {"netz.hpp", "personen.hpp"},
    "projekt": {"dokument.hpp", "projekt.hpp"},
    "quellen": {"holen.hpp"},
    "rahmen": {"rahmen.hpp"},
    "rechengrund": {"modelldatei.hpp", "modellordner.hpp", "normierung.hpp", "onnx_optionen.hpp", "rohr.hpp",
                    "sitzung.hpp", "speicher.hpp", "sperre.hpp", "umgebung.hpp"},
    "saal": {"fuellen.hpp", "masse.hpp", "rechnen.hpp"},
    "shell": {"abruf.hpp", "abschied.hpp", "assets.hpp", "bereit.hpp", "bytes_ablage.hpp", "fensterzustand.hpp", "malweg.hpp",
              "http_bereich.hpp", "medien_bereich.hpp", "nachricht.hpp", "oeffner.hpp", "updater.hpp"},
    "sidecar": {"sidecar.hpp", "verfahren.hpp"},
    "spur_quelle": {"bereich.hpp", "clip.hpp", "fenster.hpp", "job.hpp"},
    "takt": {"dienst.hpp"},
    "ton": {"kind.hpp", "ton.hpp"},
    "zwischenbilder": {"farbe.hpp", "plan.hpp", "zeitlupe.hpp"},
}
GRUND = {"lib"}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def kanten(wurzel):
    """(module, file, included path) for every include of another module's file."""
    for ordner, _, dateien in os.walk(wurzel):
        for name in sorted(dateien):
            if not name.endswith((".cpp", ".hpp", ".h")):
                continue
            pfad = os.path.join(ordner, name)
            modul = os.path.relpath(pfad, wurzel).split(os.sep)[0]
            with open(pfad, encoding="utf-8", errors="replace") as f:
                for zeile in f:
                    treffer = INCLUDE.match(zeile)
                    if not treffer or "/" not in treffer.group(1):
                        continue
                    ziel = treffer.group(1)
                    ziel_modul = ziel.split("/")[0]
                    if ziel_modul != modul and os.path.isdir(os.path.join(wurzel, ziel_modul)):
                        yield modul, os.path.relpath(pfad, wurzel), ziel


def kreise(graph):
    """The strongly connected groups of more than one module (Tarjan)."""
    index, tief, stapel, auf, gruppen, zaehler = {}, {}, [], set(), [], [0]

    def besuchen(v):
        index[v] = tief[v] = zaehler[0]
        zaehler[0] += 1
        stapel.append(v)
        auf.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                besuchen(w)
                tief[v] = min(tief[v], tief[w])
            elif w in auf:
                tief[v] = min(tief[v], index[w])
        if tief[v] == index[v]:
            gruppe = []
            while True:
                w = stapel.pop()
                auf.discard(w)
                gruppe.append(w)
                if w == v:
                    break
            if len(gruppe) > 1:
                gruppen.append(sorted(gruppe))

    for v in sorted(graph):
        if v not in index:
            besuchen(v)
    return gruppen


def main():
    wurzel = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    graph = collections.defaultdict(set)
    fehler = []
    for modul, datei, ziel in kanten(wurzel):
        ziel_modul, header = ziel.split("/", 1)
        graph[modul].add(ziel_modul)
        if ziel_modul not in GRUND and header not in OEFFENTLICH.get(ziel_modul, set()):
            fehler.append(f"{datei}: {ziel} ist kein öffentlicher Header von {ziel_modul}/")
    for gruppe in kreise(graph):
        fehler.append("Module schließen einen Kreis: " + ", ".join(gruppe))
    for zeile in fehler:
        print(zeile)
    if not fehler:
        print(f"Schichten in Ordnung: {len(graph)} Module ohne Kreis, nur öffentliche Header.")
    return 1 if fehler else 0


if __name__ == "__main__":
    sys.exit(main())
