#!/usr/bin/python3
"""Writes the seeds of the MeshLayout fuzzer: the ctmconv box fixtures, and small OpenCTM files
(RAW method) written here with the channel sets the GPU meshes take: an indexed 0x01e and
0x07e mesh, and skinned 0x312 and 0x31e meshes (one with a bone index past 31). The engine's
reader takes "uv1"/"uv2" as UV maps and "tangent", "color", "bone-weight", "bone-index" as
attribute maps. Each file written here is checked by converting it with ctmconv (openctm-tools).
Run from anywhere: /usr/bin/python3 fuzz/corpus/make_mesh_layout_seeds.py"""

import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures", "meshes")
TARGET = os.path.join(HERE, "MeshLayout")


def string(text):
    data = text.encode()
    return struct.pack("<i", len(data)) + data


def floats(values):
    return struct.pack("<%df" % len(values), *values)


def raw_ctm(positions, indices, normals=None, uv_maps=(), attribute_maps=()):
    """positions: 3 floats a vertex; uv_maps: (name, 2 floats a vertex); attribute_maps: (name,
    4 floats a vertex)."""
    count = len(positions) // 3
    out = b"OCTM" + struct.pack("<i", 5) + b"RAW\0"
    out += struct.pack("<iiiii", count, len(indices) // 3, len(uv_maps), len(attribute_maps), 1 if normals else 0)
    out += string("seed")
    out += b"INDX" + struct.pack("<%di" % len(indices), *indices)
    out += b"VERT" + floats(positions)
    if normals:
        out += b"NORM" + floats(normals)
    for name, values in uv_maps:
        out += b"TEXC" + string(name) + string("") + floats(values)
    for name, values in attribute_maps:
        out += b"ATTR" + string(name) + floats(values)
    return out


def write(name, data, check=True):
    os.makedirs(TARGET, exist_ok=True)
    path = os.path.join(TARGET, name)
    with open(path, "wb") as f:
        f.write(data)
    if check:
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["ctmconv", path, os.path.join(folder, "out.ply")], check=True,
                           stdout=subprocess.DEVNULL)


for name in ("box-raw.ctm", "box-mg1.ctm", "box-mg2.ctm", "box-positions.ctm", "colours.ctm"):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        write(name, f.read(), check=False)

POSITIONS = [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0]
INDICES = [0, 1, 2, 2, 1, 3]
NORMALS = [0, 0, 1] * 4
UV1 = ("uv1", [0, 0, 1, 0, 0, 1, 1, 1])
UV2 = ("uv2", [0.5] * 8)
TANGENT = ("tangent", [1, 0, 0, 1] * 4)
COLOUR = ("color", [1, 0.5, 0.25, 1] * 4)
WEIGHTS = ("bone-weight", [0.5, 0.3, 0.2, 0] * 4)
BONES = ("bone-index", [0, 1, 2, 0, 1, 2, 3, 0, 31, 30, 29, 0, 4, 5, 6, 0])
BAD_BONES = ("bone-index", [0, 1, 2, 0, 1, 2, 3, 0, 32, 30, 29, 0, 4, 5, 6, 0])

write("indexed-01e.ctm", raw_ctm(POSITIONS, INDICES, NORMALS, [UV1], [TANGENT]))
write("indexed-07e.ctm", raw_ctm(POSITIONS, INDICES, NORMALS, [UV1, UV2], [TANGENT, COLOUR]))
write("skinned-312.ctm", raw_ctm(POSITIONS, INDICES, None, [UV1], [WEIGHTS, BONES]))
write("skinned-31e.ctm", raw_ctm(POSITIONS, INDICES, NORMALS, [UV1], [TANGENT, WEIGHTS, BONES]))
write("skinned-bad-index.ctm", raw_ctm(POSITIONS, INDICES, NORMALS, [UV1], [WEIGHTS, BAD_BONES]))
