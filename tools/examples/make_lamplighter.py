#!/usr/bin/env python3
"""Makes the meshes of examples/lamplighter, the guide's 3-D example; the outputs are committed.

  examples/lamplighter/meshes/box.ctm          a cube of 1 m about its origin, a normal a face
                                               (the ground, the crate and the sign, scaled)
  examples/lamplighter/meshes/lamplighter.ctm  the lamplighter: a body 1.5 m tall standing on its
                                               origin (bone 0, "body") and a right arm hanging
                                               from the shoulder at (0.33, 0, 1.35) (bone 1,
                                               "arm"); u = 0.25 on the body, 0.75 on the arm

The skinned mesh goes through the engine's own mesh writer, vell-write-mesh (docs/asset-tools.md),
whose input is plain text; this script writes its number form of the channels:

  channels C     the vertex channel flags: 0x2 positions, 0x4 normals, 0x10 first UVs ("uv1"),
                 0x100 bone weights, 0x200 bone indices; a skinned mesh needs positions, first
                 UVs, weights and indices (normals and tangents may be added)
  vertices N     then N lines, each vertex's floats channel by channel in that order: x y z,
                 nx ny nz, u v, four weights, four bone indices (only the first three of each are
                 used; indices below 32)
  triangles T    then T lines of three vertex indices, counter-clockwise seen from the front

The box goes through ctmconv (openctm-tools), as tools/ctmmesh.py writes meshes.

Run from the repository root after building the writer:
  cmake --build build/test --target vell-write-mesh
  python3 tools/examples/make_lamplighter.py build/test/vell-write-mesh
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ctmmesh import box, write_ctm  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME = os.path.join(ROOT, "examples", "lamplighter")

# The figure's boxes: x, y and z ranges, u of its colour, its bone.
BODY, ARM = 0, 1
PARTS = [
    ((-0.25, 0.25), (-0.15, 0.15), (0.0, 1.5), 0.25, BODY),
    ((0.26, 0.4), (-0.07, 0.07), (0.75, 1.35), 0.75, ARM),
]


def skinned_mesh():
    """Vertices (position, normal, uv, weights, indices) and triangles of the figure."""
    vertices, triangles = [], []
    for x, y, z, u_colour, bone in PARTS:
        positions, normals, faces = box((x[0], y[0], z[0]), (x[1], y[1], z[1]))
        for face in faces:
            base = len(vertices)
            for position_index, normal_index in face:
                vertices.append((positions[position_index], normals[normal_index], (u_colour, 0.5),
                                 (1.0, 0.0, 0.0, 0.0), (float(bone), 0.0, 0.0, 0.0)))
            triangles.append((base, base + 1, base + 2))
    return vertices, triangles


def write_skinned(writer, path, scratch):
    vertices, triangles = skinned_mesh()
    channels = 0x2 | 0x4 | 0x10 | 0x100 | 0x200
    text = os.path.join(scratch, "lamplighter.txt")
    with open(text, "w") as f:
        f.write("channels %d\nvertices %d\n" % (channels, len(vertices)))
        for p, n, uv, weights, indices in vertices:
            f.write(" ".join("%g" % v for v in list(p) + list(n) + list(uv) + list(weights) + list(indices)) + "\n")
        f.write("triangles %d\n" % len(triangles))
        for t in triangles:
            f.write("%d %d %d\n" % t)
    subprocess.run([writer, text, path], check=True)


def main():
    writer = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "test", "vell-write-mesh")
    with tempfile.TemporaryDirectory() as scratch:
        positions, normals, triangles = box((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))
        write_ctm(GAME, "box", positions, normals, triangles, scratch)
        write_skinned(writer, os.path.join(GAME, "meshes", "lamplighter.ctm"), scratch)


if __name__ == "__main__":
    main()
