"""Writes a mesh given as lists as a Wavefront OBJ file and converts it to OpenCTM with ctmconv
(openctm-tools, method MG1: lossless, no texture coordinates); the game's mesh makers share it.

positions and normals are (x, y, z) triples; triangles are three (position index, normal index)
pairs each, 0-based.
"""
import os
import subprocess


def write_obj(path, positions, normals, triangles):
    with open(path, "w") as f:
        for p in positions:
            f.write("v %g %g %g\n" % tuple(p))
        for n in normals:
            f.write("vn %g %g %g\n" % tuple(n))
        for triangle in triangles:
            f.write("f " + " ".join("%d//%d" % (p + 1, n + 1) for p, n in triangle) + "\n")


def write_ctm(game, name, positions, normals, triangles, scratch):
    """Writes game/meshes/<name>.ctm by way of an OBJ file in the scratch folder."""
    obj = os.path.join(scratch, name + ".obj")
    write_obj(obj, positions, normals, triangles)
    out = os.path.join(game, "meshes", name + ".ctm")
    subprocess.run(["ctmconv", obj, out, "--method", "MG1", "--no-texcoords", "--comment", name],
                   check=True, stdout=subprocess.DEVNULL)
