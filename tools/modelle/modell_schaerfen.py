"""Stand-ins for the sharpening network (the ONNX file inside the model folder).

The real network takes "bild" [1, 3, 768, 768] (planar R, G, B in 0…1) and answers "scharf" of the
same shape on the same scale. The stand-in inverts: scharf = 1 − bild, so a pixel p blended in at
full weight and strength 1 becomes exactly 255 − p.

Files:
- restormer-defocus.mlmodelc/model.onnx: the stand-in folder (float32 output).
- restormer-defocus.mlmodelc.zip: the zipped folder as the model host serves it.
- schaerfen_f16.mlmodelc/model.onnx: the same with a float16 output (widened by the runner).
- schaerfen_512.mlmodelc/model.onnx: a wrong output shape [1, 3, 512, 512] (refused by the runner).
- schaerfen_gross.mlmodelc/model.onnx: the same function behind a few 3×3 convolutions, so one
  tile costs something like a real network; for the benchmark.
"""
import zipfile

import numpy as np
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern

SEITE = 768


def _modell(name, ausgabe_typ=TensorProto.FLOAT, seite_aus=SEITE, faltungen=0):
    bild = helper.make_tensor_value_info("bild", TensorProto.FLOAT, [1, 3, SEITE, SEITE])
    scharf = helper.make_tensor_value_info("scharf", ausgabe_typ, [1, 3, seite_aus, seite_aus])
    init = [numpy_helper.from_array(np.array(1.0, np.float32), "eins")]
    knoten = [helper.make_node("Sub", ["eins", "bild"], ["invers"])]
    letzter = "invers"
    if faltungen:
        # Convolutions whose result is multiplied by zero and added: the same picture, a realistic cost.
        rng = np.random.default_rng(11)
        vorher, kanaele = "bild", 3
        for i in range(faltungen):
            breite = 3 if i == faltungen - 1 else 12
            gewicht = rng.standard_normal((breite, kanaele, 3, 3)).astype(np.float32) * 0.1
            init.append(numpy_helper.from_array(gewicht, f"w{i}"))
            knoten.append(helper.make_node("Conv", [vorher, f"w{i}"], [f"c{i}"], pads=[1, 1, 1, 1]))
            knoten.append(helper.make_node("Relu", [f"c{i}"], [f"a{i}"]))
            vorher, kanaele = f"a{i}", breite
        init.append(numpy_helper.from_array(np.array(0.0, np.float32), "null"))
        knoten.append(helper.make_node("Mul", [vorher, "null"], ["nichts"]))
        knoten.append(helper.make_node("Add", ["invers", "nichts"], ["summe"]))
        letzter = "summe"
    if seite_aus != SEITE:
        init += [
            numpy_helper.from_array(np.array([0, 0], np.int64), "anfang"),
            numpy_helper.from_array(np.array([seite_aus, seite_aus], np.int64), "ende"),
            numpy_helper.from_array(np.array([2, 3], np.int64), "achsen"),
        ]
        knoten.append(helper.make_node("Slice", [letzter, "anfang", "ende", "achsen"], ["klein"]))
        letzter = "klein"
    if ausgabe_typ != TensorProto.FLOAT:
        knoten.append(helper.make_node("Cast", [letzter], ["scharf"], to=ausgabe_typ))
    else:
        knoten.append(helper.make_node("Identity", [letzter], ["scharf"]))
    return helper.make_graph(knoten, name, [bild], [scharf], initializer=init)


def erzeugen(ziel):
    ordner = ziel / "restormer-defocus.mlmodelc"
    ordner.mkdir(parents=True, exist_ok=True)
    speichern(_modell("schaerfen"), ordner / "model.onnx", opset=17)
    for name, graph in [
        ("schaerfen_f16", _modell("schaerfen_f16", TensorProto.FLOAT16)),
        ("schaerfen_512", _modell("schaerfen_512", seite_aus=512)),
        ("schaerfen_gross", _modell("schaerfen_gross", faltungen=3)),
    ]:
        (ziel / f"{name}.mlmodelc").mkdir(parents=True, exist_ok=True)
        speichern(graph, ziel / f"{name}.mlmodelc" / "model.onnx", opset=17)
    with zipfile.ZipFile(ziel / "restormer-defocus.mlmodelc.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(ordner / "model.onnx", "restormer-defocus.mlmodelc/model.onnx")
        z.writestr("restormer-defocus.mlmodelc/coremldata.bin", b"stand-in\n")
        z.writestr("restormer-defocus.mlmodelc/metadata.json", '{"name": "restormer-defocus"}\n')
