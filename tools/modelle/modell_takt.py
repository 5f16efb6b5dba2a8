"""Stand-ins for the two beat models.

`mel_spectrogram.onnx`: audio_pcm [1, M] (22,050 Hz) -> mel_spectrogram [1, M/441 + 1, 128]:
frames centred on j*441 (zero padding of 256 samples on both sides), a 512-point DFT with a Hann
window as a strided convolution, power, a triangular mel filter bank (128 bands, 0 ... 11,025 Hz)
and log(1 + 10^4 * energy).

`tamrola.onnx`: spectrogram [1, L, 128] -> beat [1, L], downbeat [1, L]: positive spectral flux
of the bands at or above 1 kHz minus 2 (beats), of the bands at or below 150 Hz minus 8 (downbeats:
low kicks). Together they find the clicks of a click track within half a window (11.6 ms).
The beat file is padded with a metadata entry to the size of a real beat model (80,000,000 bytes),
so the size checks of the download treat it as complete.
"""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern

RATE = 22050
N_FFT = 512
HOP = 441
BANDS = 128
GAIN = 1e4
BEAT_SCHWELLE = 2.0
DOWNBEAT_SCHWELLE = 8.0
BEAT_GROESSE = 80_000_000


def mel_bank():
    def hz2mel(f):
        return 2595.0 * np.log10(1.0 + f / 700.0)

    def mel2hz(m):
        return 700.0 * (10.0 ** (m / 2595.0) - 1.0)

    punkte = mel2hz(np.linspace(hz2mel(0.0), hz2mel(RATE / 2), BANDS + 2))
    freq = np.arange(N_FFT // 2 + 1) * RATE / N_FFT
    bank = np.zeros((N_FFT // 2 + 1, BANDS))
    for b in range(BANDS):
        lo, mitte, hi = punkte[b], punkte[b + 1], punkte[b + 2]
        bank[:, b] = np.maximum(0.0, np.minimum((freq - lo) / (mitte - lo), (hi - freq) / (hi - mitte)))
    return bank.astype(np.float32), punkte[1 : BANDS + 1]


def mel_modell(ziel):
    n_bins = N_FFT // 2 + 1
    fenster = np.hanning(N_FFT + 1)[:-1]
    k = np.arange(n_bins)[:, None]
    n = np.arange(N_FFT)[None, :]
    # Amplitudes scaled so that a full-scale sine reads about 1 in power.
    skala = 4.0 / N_FFT
    cos = np.cos(2 * np.pi * k * n / N_FFT) * fenster * skala
    sin = -np.sin(2 * np.pi * k * n / N_FFT) * fenster * skala
    dft = np.concatenate([cos, sin]).astype(np.float32)[:, None, :]  # [2*bins, 1, N_FFT]
    bank, _ = mel_bank()

    init = [
        numpy_helper.from_array(np.array([0, N_FFT // 2, 0, N_FFT // 2], dtype=np.int64), "polster"),
        numpy_helper.from_array(np.array([1, 1, -1], dtype=np.int64), "form3"),
        numpy_helper.from_array(dft, "dft"),
        numpy_helper.from_array(np.array([n_bins, n_bins], dtype=np.int64), "teile"),
        numpy_helper.from_array(bank, "bank"),
        numpy_helper.from_array(np.array([GAIN], dtype=np.float32), "verstaerkung"),
        numpy_helper.from_array(np.array([1.0], dtype=np.float32), "eins"),
    ]
    knoten = [
        helper.make_node("Pad", ["audio_pcm", "polster"], ["gepolstert"], mode="constant"),
        helper.make_node("Reshape", ["gepolstert", "form3"], ["kanal"]),
        helper.make_node("Conv", ["kanal", "dft"], ["spektrum"], strides=[HOP], kernel_shape=[N_FFT]),
        helper.make_node("Mul", ["spektrum", "spektrum"], ["quadrat"]),
        helper.make_node("Split", ["quadrat", "teile"], ["re2", "im2"], axis=1),
        helper.make_node("Add", ["re2", "im2"], ["leistung"]),
        helper.make_node("Transpose", ["leistung"], ["zeilen"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["zeilen", "bank"], ["energie"]),
        helper.make_node("Mul", ["energie", "verstaerkung"], ["verstaerkt"]),
        helper.make_node("Add", ["verstaerkt", "eins"], ["plus_eins"]),
        helper.make_node("Log", ["plus_eins"], ["mel_spectrogram"]),
    ]
    ein = helper.make_tensor_value_info("audio_pcm", TensorProto.FLOAT, [1, "M"])
    aus = helper.make_tensor_value_info("mel_spectrogram", TensorProto.FLOAT, [1, "T", BANDS])
    graph = helper.make_graph(knoten, "mel_spectrogram", [ein], [aus], initializer=init)
    speichern(graph, ziel / "mel_spectrogram.onnx")


def fluss_knoten(name, gewichte, schwelle, init, knoten):
    init.append(numpy_helper.from_array(gewichte.astype(np.float32)[:, None], name + "_gewichte"))
    init.append(numpy_helper.from_array(np.array([schwelle], dtype=np.float32), name + "_schwelle"))
    knoten += [
        helper.make_node("MatMul", ["zuwachs", name + "_gewichte"], [name + "_fluss"]),
        helper.make_node("Pad", [name + "_fluss", "vorne"], [name + "_voll"], mode="constant"),
        helper.make_node("Reshape", [name + "_voll", "form2"], [name + "_flach"]),
        helper.make_node("Sub", [name + "_flach", name + "_schwelle"], [name]),
    ]


def takt_modell(ziel, name="tamrola.onnx", ausgaenge=("beat", "downbeat"), polstern=True):
    _, mitten = mel_bank()
    init = [
        numpy_helper.from_array(np.array([1], dtype=np.int64), "eins_i"),
        numpy_helper.from_array(np.array([0], dtype=np.int64), "null_i"),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), "minus_eins_i"),
        numpy_helper.from_array(np.array([2**62], dtype=np.int64), "ende_i"),
        numpy_helper.from_array(np.array([0, 1, 0, 0, 0, 0], dtype=np.int64), "vorne"),
        numpy_helper.from_array(np.array([1, -1], dtype=np.int64), "form2"),
    ]
    knoten = [
        helper.make_node("Slice", ["spectrogram", "eins_i", "ende_i", "eins_i"], ["spaeter"]),
        helper.make_node("Slice", ["spectrogram", "null_i", "minus_eins_i", "eins_i"], ["frueher"]),
        helper.make_node("Sub", ["spaeter", "frueher"], ["differenz"]),
        helper.make_node("Relu", ["differenz"], ["zuwachs"]),
    ]
    fluss_knoten(ausgaenge[0], (mitten >= 1000.0).astype(np.float32), BEAT_SCHWELLE, init, knoten)
    fluss_knoten(ausgaenge[1], (mitten <= 150.0).astype(np.float32), DOWNBEAT_SCHWELLE, init, knoten)
    ein = helper.make_tensor_value_info("spectrogram", TensorProto.FLOAT, [1, "L", BANDS])
    aus = [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, "L"]) for n in ausgaenge]
    graph = helper.make_graph(knoten, "tamrola", [ein], aus, initializer=init)
    modell = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    modell.ir_version = 8
    onnx.checker.check_model(modell)
    daten = modell.SerializeToString()
    if polstern:
        daten += polster(BEAT_GROESSE - len(daten))
    (ziel / name).write_bytes(daten)


def polster(mindestens):
    """An unknown length-delimited field (number 4242) of at least `mindestens` bytes: parsers skip it."""
    def varint(n):
        aus = bytearray()
        while True:
            b = n & 0x7F
            n >>= 7
            aus.append(b | (0x80 if n else 0))
            if not n:
                return bytes(aus)

    kopf = varint((4242 << 3) | 2)
    laenge = 0
    for stellen in range(1, 6):
        laenge = max(mindestens - len(kopf) - stellen, 0)
        if len(varint(laenge)) == stellen:
            break
    return kopf + varint(laenge) + bytes(laenge) + b"" if True else b""


def erzeugen(ziel):
    mel_modell(ziel)
    takt_modell(ziel)
    takt_modell(ziel, "tamrola_logits.onnx", ("beat_logits", "downbeat_logits"), polstern=False)
