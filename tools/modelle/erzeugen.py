#!/usr/bin/python3
"""Writes the small ONNX models that the tests and benchmarks use into the folder given as argv[1].

Every file tools/modelle/modell_*.py is a family of stand-in models with a function
`erzeugen(ziel: pathlib.Path)`. Each stand-in computes a known function, so tests can check values.
Run with /usr/bin/python3: Debian's python3-onnx and python3-numpy live there.
"""
import importlib.util
import pathlib
import sys


def main() -> int:
    ziel = pathlib.Path(sys.argv[1])
    ziel.mkdir(parents=True, exist_ok=True)
    hier = pathlib.Path(__file__).resolve().parent
    for datei in sorted(hier.glob("modell_*.py")):
        spec = importlib.util.spec_from_file_location(datei.stem, datei)
        modul = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(modul)
        modul.erzeugen(ziel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
