#!/usr/bin/env python3
"""Where the test suite's time goes: runs every ctest test of a build folder on its own (as
`ctest -R ^name$`), several at a time, and records per test the wall time and the processor time
of the test and every process it waited for (its ffmpeg, models, browsers). Processor seconds
hardly depend on how busy the machine is; wall seconds do.

    python3 tools/testzeiten.py [--build build] [-j 2] [-R regex] [--aus zeiten.tsv]

Prints the tests sorted by processor time, then one line per group (the test's first label).
Tests with RUN_SERIAL run alone after the others, as in ctest. Writes a TSV file with every test
when --aus is given.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time


def tests_lesen(build, muster):
    text = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                          capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(text)["tests"]:
        if muster and not re.search(muster, t["name"]):
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        labels = props.get("LABELS") or ["ohne"]
        tests.append({"name": t["name"], "gruppe": labels[0],
                      "prozessoren": int(props.get("PROCESSORS", 1)),
                      "allein": bool(props.get("RUN_SERIAL", False)),
                      "sperren": set(props.get("RESOURCE_LOCK") or [])})
    return tests


def starten(build, test, frist):
    muster = "^" + re.escape(test["name"]) + "$"
    test["anfang"] = time.monotonic()
    return subprocess.Popen(["ctest", "-R", muster, "--timeout", str(frist), "-Q"], cwd=build,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def laufen(build, tests, jobs, frist):
    offen = [t for t in tests if not t["allein"]] + [t for t in tests if t["allein"]]
    laufend = {}  # pid -> (Popen, test)
    belegt = 0
    while offen or laufend:
        gesperrt = set().union(*(t["sperren"] for _, t, _ in laufend.values()))
        while offen and not (laufend and offen[0]["allein"]):
            t = next((t for t in offen if not t["sperren"] & gesperrt), None)
            if t is None or (t["allein"] and laufend):
                break
            bedarf = min(t["prozessoren"], jobs)
            if laufend and belegt + bedarf > jobs:
                break
            offen.remove(t)
            gesperrt |= t["sperren"]
            p = starten(build, t, frist)
            laufend[p.pid] = (p, t, bedarf)
            belegt += bedarf
            if t["allein"]:
                break
        pid, status, nutzung = os.wait4(-1, 0)
        if pid not in laufend:
            continue
        p, t, bedarf = laufend.pop(pid)
        p.returncode = os.waitstatus_to_exitcode(status)
        belegt -= bedarf
        t["wand"] = time.monotonic() - t["anfang"]
        t["cpu"] = nutzung.ru_utime + nutzung.ru_stime
        t["ok"] = p.returncode == 0
        print(f"{'ok  ' if t['ok'] else 'FEHL'} {t['wand']:7.1f} s {t['cpu']:7.1f} cpu-s  {t['name']}",
              file=sys.stderr, flush=True)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build", default="build")
    a.add_argument("-j", type=int, default=2)
    a.add_argument("-R", default="")
    a.add_argument("--frist", type=int, default=1500)
    a.add_argument("--aus")
    args = a.parse_args()
    tests = tests_lesen(args.build, args.R)
    anfang = time.monotonic()
    laufen(args.build, tests, args.j, args.frist)
    gesamt = time.monotonic() - anfang

    tests.sort(key=lambda t: -t["cpu"])
    print(f"{'Test':60} {'Gruppe':8} {'P':>2} {'Wand s':>8} {'CPU s':>8}")
    for t in tests:
        print(f"{t['name'][:60]:60} {t['gruppe']:8} {t['prozessoren']:2} {t['wand']:8.1f} {t['cpu']:8.1f}"
              + ("" if t["ok"] else "  FEHLGESCHLAGEN"))
    print()
    gruppen = {}
    for t in tests:
        g = gruppen.setdefault(t["gruppe"], {"n": 0, "wand": 0.0, "cpu": 0.0})
        g["n"] += 1
        g["wand"] += t["wand"]
        g["cpu"] += t["cpu"]
    print(f"{'Gruppe':10} {'Tests':>6} {'Wand s':>9} {'CPU s':>9}")
    for name, g in sorted(gruppen.items(), key=lambda e: -e[1]["cpu"]):
        print(f"{name:10} {g['n']:6} {g['wand']:9.1f} {g['cpu']:9.1f}")
    print(f"{'alle':10} {len(tests):6} {sum(t['wand'] for t in tests):9.1f} {sum(t['cpu'] for t in tests):9.1f}"
          f"   (Lauf {gesamt:.0f} s mit -j {args.j}, Last {os.getloadavg()[0]:.1f})")
    if args.aus:
        with open(args.aus, "w") as f:
            f.write("test\tgruppe\tprozessoren\twand_s\tcpu_s\tok\n")
            for t in tests:
                f.write(f"{t['name']}\t{t['gruppe']}\t{t['prozessoren']}\t{t['wand']:.2f}\t{t['cpu']:.2f}\t{int(t['ok'])}\n")
    return 0 if all(t["ok"] for t in tests) else 1


if __name__ == "__main__":
    sys.exit(main())
