"""Stand-in for the large person network of the mask stage ("birefnet.mlmodelc").

Same contract and function as the small one in modell_personen.py (1 on saturated red, else 0),
zipped as the model host serves it: birefnet.mlmodelc/model.onnx plus a metadata file.
Also the folder birefnet.mlmodelc/ itself, so tests can place it into a models folder, and
birefnet-schwer.mlmodelc/ with the heavier variant (a few convolutions) for the benchmark.
"""
import zipfile

from modell_personen import _modell
from modell_grund import speichern


def erzeugen(ziel):
    ordner = ziel / "birefnet.mlmodelc"
    ordner.mkdir(parents=True, exist_ok=True)
    speichern(_modell("birefnet"), ordner / "model.onnx", opset=17)
    with zipfile.ZipFile(ziel / "birefnet.mlmodelc.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(ordner / "model.onnx", "birefnet.mlmodelc/model.onnx")
        z.writestr("birefnet.mlmodelc/metadata.json", '{"name": "birefnet"}\n')
    # The heavier stand-in (a few convolutions, same mask) for the benchmark.
    gross = ziel / "birefnet-schwer.mlmodelc"
    gross.mkdir(parents=True, exist_ok=True)
    speichern(_modell("birefnet_schwer", faltungen=4), gross / "model.onnx", opset=17)
