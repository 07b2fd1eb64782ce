#!/usr/bin/env python3
"""Makes the crate, ground and player-box assets the demo's scenes share; the outputs are committed
under game/.

  game/meshes/crate.ctm    a 1 m box centred on its origin: 24 vertices (four per face, each with
                           the face's normal), 12 triangles counter-clockwise from outside
  game/meshes/ground.ctm   a 64 m square at z = 0 centred on the origin, normal +z, cut into
                           8 x 8 cells so that the octree holds it in pieces of a sensible size
  game/images/crate.png    the crate's planks: a dark frame, four boards and a diagonal brace
  game/images/ground.png   two greens in 64-pixel squares, with a fine darker seam
  game/images/player.png   the player's box: teal with a light frame and an amber diamond

The meshes are written as Wavefront OBJ here and converted by ctmconv (openctm-tools, method
MG1: lossless); the images are drawn by ImageMagick's convert at 128 x 128, RGB. The shaders
texture the meshes from their object-space positions, so the meshes carry no UVs.
Run from the repository root: python3 tools/make_start_scene.py
"""
import os
import subprocess
import tempfile

from ctmmesh import box, write_ctm

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME = os.path.join(ROOT, "game")


def ground(half, cells):
    positions, triangles = [], []
    step = 2.0 * half / cells
    for j in range(cells + 1):
        for i in range(cells + 1):
            positions.append((-half + i * step, -half + j * step, 0.0))
    for j in range(cells):
        for i in range(cells):
            a = j * (cells + 1) + i
            b, c, d = a + 1, a + cells + 2, a + cells + 1
            triangles.append(((a, 0), (b, 0), (c, 0)))
            triangles.append(((a, 0), (c, 0), (d, 0)))
    return positions, [(0.0, 0.0, 1.0)], triangles


def ctm(name, mesh, scratch):
    write_ctm(GAME, name, *mesh, scratch)


def convert(name, *arguments):
    out = os.path.join(GAME, "images", name + ".png")
    subprocess.run(["convert", "-size", "128x128", *arguments, "-strip", "PNG24:" + out], check=True)


def main():
    os.makedirs(os.path.join(GAME, "meshes"), exist_ok=True)
    os.makedirs(os.path.join(GAME, "images"), exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        ctm("crate", box((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5)), scratch)
        ctm("ground", ground(32.0, 8), scratch)
    convert("crate", "xc:#b07a41",
            "-fill", "#8f5e2e", "-draw", "rectangle 0,40 127,43", "-draw", "rectangle 0,84 127,87",
            "-stroke", "#6b4322", "-strokewidth", "14", "-draw", "line 14,114 114,14",
            "-stroke", "none", "-fill", "#5a3619",
            "-draw", "rectangle 0,0 127,11", "-draw", "rectangle 0,116 127,127",
            "-draw", "rectangle 0,0 11,127", "-draw", "rectangle 116,0 127,127")
    convert("ground", "xc:#5a8a3c",
            "-fill", "#46722f", "-draw", "rectangle 0,0 63,63", "-draw", "rectangle 64,64 127,127",
            "-fill", "#34592a", "-draw", "rectangle 0,0 127,1", "-draw", "rectangle 0,0 1,127")
    convert("player", "xc:#2f8f9d",
            "-fill", "#e6f2f0", "-draw", "rectangle 0,0 127,9", "-draw", "rectangle 0,118 127,127",
            "-draw", "rectangle 0,0 9,127", "-draw", "rectangle 118,0 127,127",
            "-fill", "#f0b43c", "-draw", "polygon 64,30 98,64 64,98 30,64")


if __name__ == "__main__":
    main()
