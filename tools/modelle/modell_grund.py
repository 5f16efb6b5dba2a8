"""The smallest stand-ins.

- verdoppeln.onnx: y = 2·x for a float tensor [1, 4].
- zwei_ausgaenge.onnx: x [1, n] in; "y" = 2·x, and "kaputt" = x reshaped to [3], which fails
  at run time unless n is 3: a runner that computes outputs nobody asked for fails with it.
"""
import onnx
from onnx import TensorProto, helper


def speichern(graph, pfad, opset=17):
    modell = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    modell.ir_version = 8
    onnx.checker.check_model(modell)
    onnx.save(modell, str(pfad))


def erzeugen(ziel):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 4])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 4])
    zwei = helper.make_tensor("zwei", TensorProto.FLOAT, [1], [2.0])
    knoten = helper.make_node("Mul", ["x", "zwei"], ["y"])
    graph = helper.make_graph([knoten], "verdoppeln", [x], [y], initializer=[zwei])
    speichern(graph, ziel / "verdoppeln.onnx")

    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "n"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "n"])
    kaputt = helper.make_tensor_value_info("kaputt", TensorProto.FLOAT, [3])
    form = helper.make_tensor("form", TensorProto.INT64, [1], [3])
    knoten = [helper.make_node("Mul", ["x", "zwei"], ["y"]), helper.make_node("Reshape", ["x", "form"], ["kaputt"])]
    graph = helper.make_graph(knoten, "zwei_ausgaenge", [x], [y, kaputt], initializer=[zwei, form])
    speichern(graph, ziel / "zwei_ausgaenge.onnx")
