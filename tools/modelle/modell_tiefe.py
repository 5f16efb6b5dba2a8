"""Stand-ins for the depth model (Depth Anything V2 small as ONNX: input "pixel_values"
[1, 3, H, W] normalised with the ImageNet mean and deviation, output "predicted_depth" [1, H, W]).

The stand-in computes, per pixel, the brightness (mean of R, G, B in 0…1 after undoing the
normalisation) plus x / W (x the column, W the width): a known function of position and brightness.

Files:
- tiefe_dynamisch.onnx: dynamic H and W (input shape [1, 3, "hoehe", "breite"]).
- tiefe_518.onnx: the same with a fixed 518 × 518 input.
- tiefe_518x294.onnx: fixed 294 rows × 518 columns.
- tiefe_5d.onnx: output [1, 1, 1, H, W] (refused by the inference).
- tiefe_flach.onnx: output all 0 (a flat map).
- tiefe_quadrat_518.onnx: output [1, 518, 518] whatever the input (nearest sampling checks): the value
  at row r, column c is r · 1000 + c.
- tiefe_gross.onnx: fixed 294 × 518 with a few convolutions added, for the benchmark.
"""
import numpy as np
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern

MITTEL = [0.485, 0.456, 0.406]
ABWEICHUNG = [0.229, 0.224, 0.225]


def _graph(name, hoehe, breite, art="normal", faltungen=0):
    ein = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, hoehe, breite])
    form_aus = [1, 1, 1, hoehe, breite] if art == "5d" else [1, hoehe, breite]
    if art == "quadrat":
        form_aus = [1, 518, 518]
    aus = helper.make_tensor_value_info("predicted_depth", TensorProto.FLOAT, form_aus)
    init = [
        numpy_helper.from_array(np.array(ABWEICHUNG, np.float32).reshape(1, 3, 1, 1), "abw"),
        numpy_helper.from_array(np.array(MITTEL, np.float32).reshape(1, 3, 1, 1), "mittel"),
        numpy_helper.from_array(np.array([3], np.int64), "idx_breite"),
        numpy_helper.from_array(np.array(0, np.int64), "null_i"),
        numpy_helper.from_array(np.array(1, np.int64), "eins_i"),
        numpy_helper.from_array(np.array(0.0, np.float32), "null_f"),
    ]
    knoten = [
        helper.make_node("Mul", ["pixel_values", "abw"], ["skaliert"]),
        helper.make_node("Add", ["skaliert", "mittel"], ["rgb"]),
        helper.make_node("ReduceMean", ["rgb"], ["hell4"], axes=[1], keepdims=0),  # [1, H, W]
        # x / W from the input's own width
        helper.make_node("Shape", ["pixel_values"], ["form"]),
        helper.make_node("Gather", ["form", "idx_breite"], ["w1"]),
        helper.make_node("Squeeze", ["w1"], ["w"]),
        helper.make_node("Range", ["null_i", "w", "eins_i"], ["spalten_i"]),
        helper.make_node("Cast", ["spalten_i"], ["spalten"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["w"], ["w_f"], to=TensorProto.FLOAT),
        helper.make_node("Div", ["spalten", "w_f"], ["rampe"]),
        helper.make_node("Add", ["hell4", "rampe"], ["tiefe3"]),
    ]
    letzter = "tiefe3"
    if faltungen:
        rng = np.random.default_rng(3)
        vorher, kanaele = "pixel_values", 3
        for i in range(faltungen):
            gewicht = rng.standard_normal((24, kanaele, 3, 3)).astype(np.float32) * 0.1
            init.append(numpy_helper.from_array(gewicht, f"gewicht{i}"))
            knoten.append(helper.make_node("Conv", [vorher, f"gewicht{i}"], [f"c{i}"], pads=[1, 1, 1, 1]))
            knoten.append(helper.make_node("Relu", [f"c{i}"], [f"a{i}"]))
            vorher, kanaele = f"a{i}", 24
        knoten.append(helper.make_node("ReduceMean", [vorher], ["summe"], axes=[1], keepdims=0))
        knoten.append(helper.make_node("Mul", ["summe", "null_f"], ["nichts"]))
        knoten.append(helper.make_node("Add", ["tiefe3", "nichts"], ["tiefe_f"]))
        letzter = "tiefe_f"
    if art == "5d":
        init.append(numpy_helper.from_array(np.array([0, 1], np.int64), "achsen"))
        knoten.append(helper.make_node("Unsqueeze", [letzter, "achsen"], ["predicted_depth"]))
    elif art == "flach":
        knoten.append(helper.make_node("Mul", [letzter, "null_f"], ["predicted_depth"]))
    elif art == "quadrat":
        werte = (np.arange(518, dtype=np.float32)[:, None] * 1000 + np.arange(518, dtype=np.float32)[None, :])
        init.append(numpy_helper.from_array(werte.reshape(1, 518, 518), "gitter"))
        knoten.append(helper.make_node("ReduceMean", [letzter], ["mittel_alles"], keepdims=1))
        knoten.append(helper.make_node("Mul", ["mittel_alles", "null_f"], ["nichts_q"]))
        knoten.append(helper.make_node("Add", ["gitter", "nichts_q"], ["predicted_depth"]))
    else:
        knoten.append(helper.make_node("Identity", [letzter], ["predicted_depth"]))
    return helper.make_graph(knoten, name, [ein], [aus], initializer=init)


def erzeugen(ziel):
    speichern(_graph("tiefe", "hoehe", "breite"), ziel / "tiefe_dynamisch.onnx", opset=17)
    speichern(_graph("tiefe", 518, 518), ziel / "tiefe_518.onnx", opset=17)
    speichern(_graph("tiefe", 294, 518), ziel / "tiefe_518x294.onnx", opset=17)
    speichern(_graph("tiefe", "hoehe", "breite", "5d"), ziel / "tiefe_5d.onnx", opset=17)
    speichern(_graph("tiefe", "hoehe", "breite", "flach"), ziel / "tiefe_flach.onnx", opset=17)
    speichern(_graph("tiefe", "hoehe", "breite", "quadrat"), ziel / "tiefe_quadrat_518.onnx", opset=17)
    speichern(_graph("tiefe", 294, 518, faltungen=4), ziel / "tiefe_gross.onnx", opset=17)
