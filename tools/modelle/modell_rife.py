"""Stand-ins for the frame-interpolation network (RIFE 4.26 as ONNX: inputs "img0" and "img1"
[1, 3, H, W] with values 0…1, H and W multiples of 128, and "timestep" [1, 1, 1, 1]; output
"mitte" [1, 3, H, W], the frame at that fraction between the two).

The stand-in blends linearly: mitte = (1 − τ)·img0 + τ·img1, so an in-between frame is known.

Files:
- rife.onnx: the blend, dynamic H and W.
- rife_schwer.onnx: the same blend plus a few convolutions whose result is multiplied by 0 (same
  output, the cost of a small network), for the benchmark.
- rife_halb.onnx: the blend pooled to half the height and width (a wrong output shape).
"""
import numpy as np
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern


def _graph(name, art="normal"):
    bild = [1, 3, "hoehe", "breite"]
    eingaenge = [
        helper.make_tensor_value_info("img0", TensorProto.FLOAT, bild),
        helper.make_tensor_value_info("img1", TensorProto.FLOAT, bild),
        helper.make_tensor_value_info("timestep", TensorProto.FLOAT, [1, 1, 1, 1]),
    ]
    aus_form = [1, 3, "hoehe_halb", "breite_halb"] if art == "halb" else bild
    aus = helper.make_tensor_value_info("mitte", TensorProto.FLOAT, aus_form)
    init = [numpy_helper.from_array(np.array(1.0, np.float32), "eins")]
    knoten = [
        helper.make_node("Sub", ["eins", "timestep"], ["rest"]),
        helper.make_node("Mul", ["img0", "rest"], ["teil0"]),
        helper.make_node("Mul", ["img1", "timestep"], ["teil1"]),
    ]
    if art == "normal":
        knoten.append(helper.make_node("Add", ["teil0", "teil1"], ["mitte"]))
    elif art == "halb":
        knoten.append(helper.make_node("Add", ["teil0", "teil1"], ["blend"]))
        knoten.append(helper.make_node("MaxPool", ["blend"], ["mitte"], kernel_shape=[2, 2], strides=[2, 2]))
    else:
        rng = np.random.default_rng(7)
        knoten.append(helper.make_node("Add", ["teil0", "teil1"], ["blend"]))
        knoten.append(helper.make_node("Concat", ["img0", "img1"], ["paar"], axis=1))
        vorher, kanaele = "paar", 6
        for i, aus_k in enumerate([16, 16, 16, 3]):
            gewicht = (rng.standard_normal((aus_k, kanaele, 3, 3)) * 0.1).astype(np.float32)
            init.append(numpy_helper.from_array(gewicht, f"w{i}"))
            knoten.append(helper.make_node("Conv", [vorher, f"w{i}"], [f"c{i}"], pads=[1, 1, 1, 1]))
            knoten.append(helper.make_node("Relu", [f"c{i}"], [f"r{i}"]))
            vorher, kanaele = f"r{i}", aus_k
        init.append(numpy_helper.from_array(np.array(0.0, np.float32), "null"))
        knoten.append(helper.make_node("Mul", [vorher, "null"], ["nichts"]))
        knoten.append(helper.make_node("Add", ["blend", "nichts"], ["mitte"]))
    return helper.make_graph(knoten, name, eingaenge, [aus], initializer=init)


def erzeugen(ziel):
    speichern(_graph("rife"), ziel / "rife.onnx")
    speichern(_graph("rife_schwer", "schwer"), ziel / "rife_schwer.onnx")
    speichern(_graph("rife_halb", "halb"), ziel / "rife_halb.onnx")
