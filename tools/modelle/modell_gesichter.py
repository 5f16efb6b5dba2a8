"""Stand-in for the face detector `yunet-2023mar.onnx`.

Contract of the real detector: input "input" float32 [1, 3, 640, 640], planes blue, green, red with
raw pixel values 0..255; per stride s in 8, 16, 32 a grid of c = 640 / s cells (row-major) and the
outputs cls_s [1, c·c, 1], obj_s [1, c·c, 1], bbox_s [1, c·c, 4] (centre offset in cells, log of the
size in strides) and kps_s [1, c·c, 10] (landmarks, not read by the program).

The stand-in finds one face: the bounding box of all saturated-yellow pixels (R > 150, G > 150,
B < 100). On every stride the cell that holds the box centre answers cls 1 and obj 0.81 (score
sqrt(cls·obj) = 0.9) with the exact box; every other cell answers 0. Without yellow pixels nothing
is found. Landmarks are zero.
"""
import numpy as np
from onnx import TensorProto, helper, numpy_helper

from modell_grund import speichern

SEITE = 640
WEIT = 1.0e4


def _c(name, wert):
    return numpy_helper.from_array(np.asarray(wert, dtype=np.float32), name)


def _i(name, wert):
    return numpy_helper.from_array(np.asarray(wert, dtype=np.int64), name)


def _graph():
    knoten = []
    init = [_c("r_min", 150.0), _c("g_min", 150.0), _c("b_max", 100.0), _c("eins", 1.0), _c("weit", WEIT),
            _c("halb", 0.5), _c("idx", np.arange(SEITE)), _c("idx1", np.arange(SEITE) + 1.0), _c("obj_f", 0.81)]
    n = knoten.append
    n(helper.make_node("Split", ["input"], ["b", "g", "r"], axis=1))
    n(helper.make_node("Greater", ["r", "r_min"], ["r_ja"]))
    n(helper.make_node("Greater", ["g", "g_min"], ["g_ja"]))
    n(helper.make_node("Less", ["b", "b_max"], ["b_ja"]))
    n(helper.make_node("And", ["r_ja", "g_ja"], ["rg"]))
    n(helper.make_node("And", ["rg", "b_ja"], ["gelb_b"]))
    n(helper.make_node("Cast", ["gelb_b"], ["gelb"], to=TensorProto.FLOAT))
    # Occupied columns and rows (1/0), then the extent along each axis.
    n(helper.make_node("ReduceMax", ["gelb"], ["spalten"], axes=[2], keepdims=0))  # [1,1,640]
    n(helper.make_node("ReduceMax", ["gelb"], ["zeilen"], axes=[3], keepdims=0))
    n(helper.make_node("ReduceMax", ["gelb"], ["da"], keepdims=0))
    for achse, profil in (("x", "spalten"), ("y", "zeilen")):
        n(helper.make_node("Sub", ["eins", profil], [f"leer_{achse}"]))
        n(helper.make_node("Mul", [f"leer_{achse}", "weit"], [f"strafe_{achse}"]))
        n(helper.make_node("Mul", [profil, "idx"], [f"lo_w_{achse}"]))
        n(helper.make_node("Add", [f"lo_w_{achse}", f"strafe_{achse}"], [f"lo_s_{achse}"]))
        n(helper.make_node("ReduceMin", [f"lo_s_{achse}"], [f"{achse}0"], keepdims=0))
        n(helper.make_node("Mul", [profil, "idx1"], [f"hi_w_{achse}"]))
        n(helper.make_node("Sub", [f"hi_w_{achse}", f"strafe_{achse}"], [f"hi_s_{achse}"]))
        n(helper.make_node("ReduceMax", [f"hi_s_{achse}"], [f"{achse}1"], keepdims=0))
        n(helper.make_node("Add", [f"{achse}0", f"{achse}1"], [f"summe_{achse}"]))
        n(helper.make_node("Mul", [f"summe_{achse}", "halb"], [f"mitte_{achse}"]))
        n(helper.make_node("Sub", [f"{achse}1", f"{achse}0"], [f"groesse_roh_{achse}"]))
        n(helper.make_node("Max", [f"groesse_roh_{achse}", "eins"], [f"groesse_{achse}"]))
    ausgaenge = []
    for s in (8, 16, 32):
        c = SEITE // s
        zellen = np.arange(c * c)
        init += [_c(f"spalte_{s}", zellen % c), _c(f"zeile_{s}", zellen // c), _c(f"s_{s}", float(s)),
                 _i(f"form1_{s}", [1, c * c, 1]), _i(f"form4_{s}", [1, c * c, 4]), _i(f"spalte_form_{s}", [c * c, 1]),
                 _i(f"form10_{s}", [1, c * c, 10]), _c(f"null_{s}", 0.0)]
        werte = {}
        for achse, gitter in (("x", f"spalte_{s}"), ("y", f"zeile_{s}")):
            n(helper.make_node("Div", [f"mitte_{achse}", f"s_{s}"], [f"m_{achse}_{s}"]))
            n(helper.make_node("Floor", [f"m_{achse}_{s}"], [f"zelle_{achse}_{s}"]))
            n(helper.make_node("Equal", [gitter, f"zelle_{achse}_{s}"], [f"trifft_{achse}_{s}"]))
            n(helper.make_node("Sub", [f"m_{achse}_{s}", gitter], [f"d_{achse}_{s}"]))
            n(helper.make_node("Div", [f"groesse_{achse}", f"s_{s}"], [f"gs_{achse}_{s}"]))
            n(helper.make_node("Log", [f"gs_{achse}_{s}"], [f"lg_{achse}_{s}"]))
            n(helper.make_node("Mul", [gitter, f"null_{s}"], [f"nullen_{achse}_{s}"]))
            n(helper.make_node("Add", [f"lg_{achse}_{s}", f"nullen_{achse}_{s}"], [f"l_{achse}_{s}"]))
            werte[achse] = (f"d_{achse}_{s}", f"l_{achse}_{s}")
        n(helper.make_node("And", [f"trifft_x_{s}", f"trifft_y_{s}"], [f"trifft_{s}"]))
        n(helper.make_node("Cast", [f"trifft_{s}"], [f"treffer_roh_{s}"], to=TensorProto.FLOAT))
        n(helper.make_node("Mul", [f"treffer_roh_{s}", "da"], [f"treffer_{s}"]))
        n(helper.make_node("Reshape", [f"treffer_{s}", f"form1_{s}"], [f"cls_{s}"]))
        n(helper.make_node("Mul", [f"treffer_{s}", "obj_f"], [f"obj_roh_{s}"]))
        n(helper.make_node("Reshape", [f"obj_roh_{s}", f"form1_{s}"], [f"obj_{s}"]))
        spalten = []
        for teil in (werte["x"][0], werte["y"][0], werte["x"][1], werte["y"][1]):
            n(helper.make_node("Reshape", [teil, f"spalte_form_{s}"], [teil + "_sp"]))
            spalten.append(teil + "_sp")
        n(helper.make_node("Concat", spalten, [f"bbox_roh_{s}"], axis=1))
        n(helper.make_node("Reshape", [f"bbox_roh_{s}", f"form4_{s}"], [f"bbox_{s}"]))
        n(helper.make_node("Expand", [f"null_{s}", f"form10_{s}"], [f"kps_{s}"]))
        ausgaenge += [
            helper.make_tensor_value_info(f"cls_{s}", TensorProto.FLOAT, [1, c * c, 1]),
            helper.make_tensor_value_info(f"obj_{s}", TensorProto.FLOAT, [1, c * c, 1]),
            helper.make_tensor_value_info(f"bbox_{s}", TensorProto.FLOAT, [1, c * c, 4]),
            helper.make_tensor_value_info(f"kps_{s}", TensorProto.FLOAT, [1, c * c, 10]),
        ]
    eingang = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, SEITE, SEITE])
    return helper.make_graph(knoten, "gesichter", [eingang], ausgaenge, initializer=init)


def erzeugen(ziel):
    speichern(_graph(), ziel / "yunet-2023mar.onnx", opset=17)
