"""Writes a mesh given as lists as a Wavefront OBJ file and converts it to OpenCTM with ctmconv
(openctm-tools, method MG1: lossless, no texture coordinates); the game's mesh makers share it,
and the box they build from.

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


def box(lo, hi):
    """A box from corner lo to corner hi, four vertices a face with the face's normal."""
    positions, normals, triangles = [], [], []
    for axis in range(3):
        for side in (-1.0, 1.0):
            # u x v points outward: for the + side (axis+1, axis+2), for the - side swapped.
            u, v = (axis + 1) % 3, (axis + 2) % 3
            if side < 0:
                u, v = v, u
            normal = [0.0, 0.0, 0.0]
            normal[axis] = side
            normals.append(normal)
            n = len(normals) - 1
            base = len(positions)
            for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = hi[axis] if side > 0 else lo[axis]
                p[u] = (lo, hi)[cu][u]
                p[v] = (lo, hi)[cv][v]
                positions.append(p)
            triangles.append(((base, n), (base + 1, n), (base + 2, n)))
            triangles.append(((base, n), (base + 2, n), (base + 3, n)))
    return positions, normals, triangles
