"""Stand-ins for the inpainting network of the background plate ("lama.mlmodelc").

The real network takes "bild" [1, 3, 960, 544] (planar R, G, B in 0…1) and "maske" [1, 1, 960, 544]
(1 = fill) and answers "saal" [1, 3, 960, 544] in 0…1. The stand-in paints the masked pixels grey
128/255 and leaves every other pixel as it came, so tests can tell network pixels from pixels
filled out of other frames.

Files:
- lama.mlmodelc/model.onnx: the stand-in as a model folder; lama.mlmodelc.zip the same zipped as
  the model host serves it.
- lama-falsch.mlmodelc/model.onnx: the same contract, but its output is [1, 3, 512, 512].
"""
import zipfile

import numpy as np
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern

HOCH, BREIT = 960, 544


def _modell(name, falsch=False):
    bild = helper.make_tensor_value_info("bild", TensorProto.FLOAT, [1, 3, HOCH, BREIT])
    maske = helper.make_tensor_value_info("maske", TensorProto.FLOAT, [1, 1, HOCH, BREIT])
    form = [1, 3, 512, 512] if falsch else [1, 3, HOCH, BREIT]
    saal = helper.make_tensor_value_info("saal", TensorProto.FLOAT, form)
    init = [
        numpy_helper.from_array(np.array(1.0, np.float32), "eins"),
        numpy_helper.from_array(np.array(128.0 / 255.0, np.float32), "grau"),
    ]
    knoten = [
        helper.make_node("Sub", ["eins", "maske"], ["bleibt"]),
        helper.make_node("Mul", ["bild", "bleibt"], ["alt"]),
        helper.make_node("Mul", ["maske", "grau"], ["neu"]),
        helper.make_node("Add", ["alt", "neu"], ["voll" if falsch else "saal"]),
    ]
    if falsch:
        init += [
            numpy_helper.from_array(np.array([0, 0], np.int64), "anfang"),
            numpy_helper.from_array(np.array([512, 512], np.int64), "ende"),
            numpy_helper.from_array(np.array([2, 3], np.int64), "achsen"),
        ]
        knoten.append(helper.make_node("Slice", ["voll", "anfang", "ende", "achsen"], ["saal"]))
    return helper.make_graph(knoten, name, [bild, maske], [saal], initializer=init)


def erzeugen(ziel):
    ordner = ziel / "lama.mlmodelc"
    ordner.mkdir(parents=True, exist_ok=True)
    speichern(_modell("lama"), ordner / "model.onnx", opset=17)
    with zipfile.ZipFile(ziel / "lama.mlmodelc.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(ordner / "model.onnx", "lama.mlmodelc/model.onnx")
        z.writestr("lama.mlmodelc/metadata.json", '{"name": "lama"}\n')
    falsch = ziel / "lama-falsch.mlmodelc"
    falsch.mkdir(parents=True, exist_ok=True)
    speichern(_modell("lama_falsch", falsch=True), falsch / "model.onnx", opset=17)
