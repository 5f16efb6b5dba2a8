#!/usr/bin/python3
# Cost of a cut of many hard-cut parts: time, peak memory of the whole process tree and the size of
# the filter graph file, for each part count given.
#
#   /usr/bin/python3 bench/teile.py <bin folder> 100,200,400
#
# Renders through `vesk-befehl clip_erzeugen` on a 320×180 25 fps source with sound (parts of
# 0.2 s from all over its 60 s, the original sound on). Counts above the part cap are refused
# unless the build's cap is raised.
import glob, json, os, pathlib, subprocess, sys, time

BIN = pathlib.Path(sys.argv[1])
ANZAHLEN = [int(x) for x in sys.argv[2].split(',')]
ORDNER = pathlib.Path(BIN).parent / 'bench-teile'
ORDNER.mkdir(exist_ok=True)
QUELLE = ORDNER / 'quelle-320x180-60s.mp4'
if not QUELLE.exists():
    subprocess.run([str(BIN / 'ffmpeg'), '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=25:d=60',
                    '-f', 'lavfi', '-i', 'sine=f=440:d=60:sample_rate=48000', '-c:v', 'libx264', '-preset', 'fast',
                    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', str(QUELLE)], check=True, timeout=300)


def baum_kb(pid):
    summe = 0
    try:
        for zeile in open(f'/proc/{pid}/status'):
            if zeile.startswith('VmRSS:'):
                summe += int(zeile.split()[1])
        for t in os.listdir(f'/proc/{pid}/task'):
            for kind in open(f'/proc/{pid}/task/{t}/children').read().split():
                summe += baum_kb(int(kind))
    except OSError:
        pass
    return summe


def auftrag(n):
    folge = []
    for k in range(n):
        von = round((k * 7.3) % 55.0, 3)
        folge.append({'von': von, 'bis': round(von + 0.2, 3), 'tempo': 1, 'uebergang': 'hart', 'zoom': []})
    return {'mark_id': '0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b', 'quelle_pfad': str(QUELLE), 'start': folge[0]['von'],
            'end': folge[-1]['bis'], 'original_ton': True, 'musik_lautstaerke': 1, 'folge': folge}


for n in ANZAHLEN:
    datei = ORDNER / f'auftrag-{n}.json'
    datei.write_text(json.dumps({'auftrag': auftrag(n)}))
    daten = ORDNER / 'xdg'
    umgebung = dict(os.environ, XDG_DATA_HOME=str(daten))
    anfang, last = time.time(), os.getloadavg()[0]
    with open(ORDNER / f'lauf-{n}.err', 'w') as fehler:
        lauf = subprocess.Popen([str(BIN / 'vesk-befehl'), 'clip_erzeugen', '@' + str(datei)], env=umgebung,
                                stdout=subprocess.PIPE, stderr=fehler)
        spitze = graph = 0
        while lauf.poll() is None:
            spitze = max(spitze, baum_kb(lauf.pid))
            for g in glob.glob(str(daten / '**' / '*.graph'), recursive=True):
                try:
                    graph = max(graph, os.path.getsize(g))
                except OSError:
                    pass
            time.sleep(0.05)
    antwort = lauf.stdout.read().decode().strip()
    ergebnis = 'ok' if antwort.startswith('{"ok"') else antwort
    print(f'{n} Teile: {time.time() - anfang:.1f} s, Spitze {spitze / 1024:.0f} MB, Graph {graph / 1024:.0f} KB, '
          f'Last {last:.1f} → {os.getloadavg()[0]:.1f}, {ergebnis}',
          flush=True)
