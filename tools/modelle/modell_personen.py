"""Stand-ins for the person-mask network (the ONNX file inside the model folder).

The real network takes "bild" [1, 3, 1024, 1024] (planar R, G, B, each normalised with the ImageNet
mean and deviation) and answers "maske" [1, 1, 1024, 1024]. The stand-in undoes the normalisation
and marks saturated red pixels: 1 where R > 0.6, G < 0.3 and B < 0.3 (in 0…1), else 0.

Files:
- personen.onnx: the stand-in (float32 output).
- personen_f16.onnx: the same with a float16 output (widening in the runner).
- personen_f64.onnx: the same with a float64 output (refused by the runner).
- personen_gross.onnx: the same function behind a few 3×3 convolutions, so one frame costs about what
  a real small segmentation network costs; for the benchmark.
- birefnet-lite.mlmodelc.zip: the zipped model folder as the model host serves it
  (birefnet-lite.mlmodelc/model.onnx plus a metadata file).
"""
import zipfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern

SEITE = 1024
MITTEL = [0.485, 0.456, 0.406]
ABWEICHUNG = [0.229, 0.224, 0.225]


def _knoten_rot(eingang, ausgang, praefix=""):
    """Nodes that turn a normalised [1,3,H,W] tensor into a [1,1,H,W] red mask."""
    p = praefix
    init = [
        numpy_helper.from_array(np.array(ABWEICHUNG, np.float32).reshape(1, 3, 1, 1), p + "abw"),
        numpy_helper.from_array(np.array(MITTEL, np.float32).reshape(1, 3, 1, 1), p + "mittel"),
        numpy_helper.from_array(np.array(0.6, np.float32), p + "rot_min"),
        numpy_helper.from_array(np.array(0.3, np.float32), p + "rest_max"),
    ]
    knoten = [
        helper.make_node("Mul", [eingang, p + "abw"], [p + "skaliert"]),
        helper.make_node("Add", [p + "skaliert", p + "mittel"], [p + "rgb"]),
        helper.make_node("Split", [p + "rgb"], [p + "r", p + "g", p + "b"], axis=1),
        helper.make_node("Greater", [p + "r", p + "rot_min"], [p + "r_hoch"]),
        helper.make_node("Less", [p + "g", p + "rest_max"], [p + "g_tief"]),
        helper.make_node("Less", [p + "b", p + "rest_max"], [p + "b_tief"]),
        helper.make_node("And", [p + "r_hoch", p + "g_tief"], [p + "rg"]),
        helper.make_node("And", [p + "rg", p + "b_tief"], [p + "rgb_rot"]),
        helper.make_node("Cast", [p + "rgb_rot"], [ausgang], to=TensorProto.FLOAT),
    ]
    return knoten, init


def _modell(name, ausgabe_typ=TensorProto.FLOAT, faltungen=0):
    bild = helper.make_tensor_value_info("bild", TensorProto.FLOAT, [1, 3, SEITE, SEITE])
    maske = helper.make_tensor_value_info("maske", ausgabe_typ, [1, 1, SEITE, SEITE])
    knoten, init = _knoten_rot("bild", "maske_f32" if ausgabe_typ != TensorProto.FLOAT or faltungen else "maske")
    if faltungen:
        # Convolutions whose result is multiplied by zero and added: the same mask, a realistic cost.
        rng = np.random.default_rng(7)
        vorher = "bild"
        kanaele = 3
        for i in range(faltungen):
            breite = 16
            gewicht = rng.standard_normal((breite, kanaele, 3, 3)).astype(np.float32) * 0.1
            init.append(numpy_helper.from_array(gewicht, f"w{i}"))
            knoten.append(helper.make_node("Conv", [vorher, f"w{i}"], [f"c{i}"], pads=[1, 1, 1, 1]))
            knoten.append(helper.make_node("Relu", [f"c{i}"], [f"a{i}"]))
            vorher, kanaele = f"a{i}", breite
        init.append(numpy_helper.from_array(np.array(0.0, np.float32), "null"))
        knoten.append(helper.make_node("ReduceMean", [vorher], ["summe"], axes=[1], keepdims=1))
        knoten.append(helper.make_node("Mul", ["summe", "null"], ["nichts"]))
        ziel = "maske" if ausgabe_typ == TensorProto.FLOAT else "maske_f32b"
        knoten.append(helper.make_node("Add", ["maske_f32", "nichts"], [ziel]))
        if ausgabe_typ != TensorProto.FLOAT:
            knoten.append(helper.make_node("Cast", ["maske_f32b"], ["maske"], to=ausgabe_typ))
    elif ausgabe_typ != TensorProto.FLOAT:
        knoten.append(helper.make_node("Cast", ["maske_f32"], ["maske"], to=ausgabe_typ))
    return helper.make_graph(knoten, name, [bild], [maske], initializer=init)


def erzeugen(ziel):
    speichern(_modell("personen"), ziel / "personen.onnx", opset=17)
    speichern(_modell("personen_f16", TensorProto.FLOAT16), ziel / "personen_f16.onnx", opset=17)
    speichern(_modell("personen_f64", TensorProto.DOUBLE), ziel / "personen_f64.onnx", opset=17)
    speichern(_modell("personen_gross", faltungen=4), ziel / "personen_gross.onnx", opset=17)
    with zipfile.ZipFile(ziel / "birefnet-lite.mlmodelc.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(ziel / "personen.onnx", "birefnet-lite.mlmodelc/model.onnx")
        z.writestr("birefnet-lite.mlmodelc/metadata.json", '{"name": "birefnet-lite"}\n')
