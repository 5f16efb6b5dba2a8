"""Stand-ins for the ×4 close-up network (input "bild" float32 [1, 3, 256, 256], planar R, G, B,
values 0…1; output "gross" float32 [1, 3, 1024, 1024] on the same scale).

Files:
- realesr-general-x4v3-256.onnx: nearest-neighbour ×4, gross[c][y][x] = bild[c][y // 4][x // 4].
- nah_falsch.onnx: the same contract but an output of [1, 3, 512, 512] (refused by the runner).
- nah_schwer.onnx: six 3×3 convolutions of 32 channels at 256×256 and a depth-to-space ×4 step, the
  shape of a compact super-resolution network, for the benchmark; its values carry no meaning.
"""
import numpy as np
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern


def _ein():
    return helper.make_tensor_value_info("bild", TensorProto.FLOAT, [1, 3, 256, 256])


def _aus(seite):
    return helper.make_tensor_value_info("gross", TensorProto.FLOAT, [1, 3, seite, seite])


def _naechster(name, faktor):
    init = [
        numpy_helper.from_array(np.zeros(0, np.float32), "roi"),
        numpy_helper.from_array(np.array([1, 1, faktor, faktor], np.float32), "skalen"),
    ]
    knoten = helper.make_node("Resize", ["bild", "roi", "skalen"], ["gross"], mode="nearest",
                              coordinate_transformation_mode="asymmetric", nearest_mode="floor")
    return helper.make_graph([knoten], name, [_ein()], [_aus(256 * faktor)], initializer=init)


def _schwer():
    rng = np.random.default_rng(7)
    init, knoten = [], []
    kanaele, letzter = 3, "bild"
    for i in range(7):
        aus_k = 48 if i == 6 else 32
        w = (rng.standard_normal((aus_k, kanaele, 3, 3)) * 0.05).astype(np.float32)
        init.append(numpy_helper.from_array(w, f"w{i}"))
        init.append(numpy_helper.from_array(np.zeros(aus_k, np.float32), f"b{i}"))
        knoten.append(helper.make_node("Conv", [letzter, f"w{i}", f"b{i}"], [f"f{i}"], pads=[1, 1, 1, 1]))
        letzter = f"f{i}"
        if i < 6:
            knoten.append(helper.make_node("Relu", [letzter], [f"r{i}"]))
            letzter = f"r{i}"
        kanaele = aus_k
    knoten.append(helper.make_node("DepthToSpace", [letzter], ["gross"], blocksize=4, mode="CRD"))
    return helper.make_graph(knoten, "nah_schwer", [_ein()], [_aus(1024)], initializer=init)


def erzeugen(ziel):
    speichern(_naechster("nah", 4), ziel / "realesr-general-x4v3-256.onnx", opset=13)
    speichern(_naechster("nah_falsch", 2), ziel / "nah_falsch.onnx", opset=13)
    speichern(_schwer(), ziel / "nah_schwer.onnx", opset=13)
