"""The smallest stand-in: `verdoppeln.onnx`, y = 2·x for a float tensor [1, 4]."""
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
