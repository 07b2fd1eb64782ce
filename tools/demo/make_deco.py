#!/usr/bin/env python3
"""Makes the binary and generated assets of the yard's scenery (the "deco" part); the outputs are
committed under game/.

  game/meshes/deco-tower.ctm      the windmill's tower: a four-sided frustum 6 m high, 2.4 m square
                                  at the foot and 1.4 m at the top, with a 1.8 m cap, base at z = 0
  game/meshes/deco-sails.ctm      four sails in the x-z plane round a hub at the origin (they turn
                                  about y): each a 0.6 x 2.8 m board, 0.08 m thick
  game/meshes/deco-post.ctm       a 0.24 m square post 3 m high with an arm 1.2 m long along +x at
                                  the top, base at z = 0 (the rope's post and the lamp posts)
  game/images/deco-stone.png      grey speckled stone for the rocks (plasma noise, -seed 27)
  game/images/deco-planks.png     weathered boards for the tower, the posts and the platform
  game/images/deco-sail.png       pale sailcloth with seams
  game/images/deco-rope.png       a twisted rope running along v, across u
  game/animations/deco-windmill.json
                                  the PRS animation of the sails: channel "sails", the hub at
                                  (0, -1.35, 6.2) from the windmill's foot, one turn about y in
                                  8 s (keys every 45 degrees, rate 1)
  game/templates/yard-deco.json   the scenery's entity tree: the sun (its shadow camera belongs
                                  to the scene, in yard.json), two lamps, the windmill, the rope's
                                  post and rope, the moving platform and its path, the rocks along
                                  the walls (their places, turns, sizes and seeds drawn here from
                                  random.Random(27)) and the bloom's images and glow material

The meshes are written as Wavefront OBJ here and converted by ctmconv (openctm-tools, method MG1:
lossless); they carry positions and face normals, no UVs (the "yard-box" style maps its texture
from the object-space position and takes the sun's shadow). The images are drawn by ImageMagick's
convert at 128 x 128, RGB, with a fixed -seed where noise is used.
Run from the repository root: python3 tools/demo/make_deco.py
"""
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ctmmesh import write_ctm  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME = os.path.join(ROOT, "game")


class Mesh:
    """Flat-shaded triangles: every face gets its own normal."""

    def __init__(self):
        self.positions, self.normals, self.triangles = [], [], []

    def quad(self, a, b, c, d):
        """Corners counter-clockwise seen from outside."""
        u = [b[i] - a[i] for i in range(3)]
        v = [d[i] - a[i] for i in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = sum(x * x for x in n) ** 0.5
        self.normals.append([x / length for x in n])
        k = len(self.normals) - 1
        base = len(self.positions)
        self.positions += [a, b, c, d]
        self.triangles.append(((base, k), (base + 1, k), (base + 2, k)))
        self.triangles.append(((base, k), (base + 2, k), (base + 3, k)))

    def frustum(self, x0, y0, z0, bottom, top, height, x1=None, y1=None):
        """A four-sided frustum centred on (x0, y0) at z0 with half widths bottom and top; the top
        centre may be moved to (x1, y1)."""
        x1 = x0 if x1 is None else x1
        y1 = y0 if y1 is None else y1
        b = [(x0 - bottom, y0 - bottom, z0), (x0 + bottom, y0 - bottom, z0),
             (x0 + bottom, y0 + bottom, z0), (x0 - bottom, y0 + bottom, z0)]
        z = z0 + height
        t = [(x1 - top, y1 - top, z), (x1 + top, y1 - top, z), (x1 + top, y1 + top, z), (x1 - top, y1 + top, z)]
        for i in range(4):
            j = (i + 1) % 4
            self.quad(b[i], b[j], t[j], t[i])
        self.quad(t[0], t[1], t[2], t[3])
        self.quad(b[3], b[2], b[1], b[0])

    def box(self, lo, hi):
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        self.quad((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1))  # -y
        self.quad((x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1))  # +y
        self.quad((x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1))  # -x
        self.quad((x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1))  # +x
        self.quad((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1))  # +z
        self.quad((x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0))  # -z


def tower():
    mesh = Mesh()
    mesh.frustum(0.0, 0.0, 0.0, 1.2, 0.7, 6.0)
    mesh.frustum(0.0, -0.2, 6.0, 0.9, 0.15, 1.8, 0.0, -0.2)
    return mesh


def sails():
    mesh = Mesh()
    t = 0.04
    mesh.box((-0.25, -0.2, -0.25), (0.25, 0.12, 0.25))
    # Each sail leaves the hub along one of +z, +x, -z, -x, offset to one side like a real vane.
    mesh.box((-0.05, -t, 0.2), (0.55, t, 3.0))
    mesh.box((0.2, -t, -0.55), (3.0, t, 0.05))
    mesh.box((-0.55, -t, -3.0), (0.05, t, -0.2))
    mesh.box((-3.0, -t, -0.05), (-0.2, t, 0.55))
    return mesh


def post():
    mesh = Mesh()
    mesh.box((-0.12, -0.12, 0.0), (0.12, 0.12, 3.0))
    mesh.box((0.12, -0.08, 2.78), (1.2, 0.08, 2.94))
    return mesh


def ctm(name, mesh, scratch):
    write_ctm(GAME, name, mesh.positions, mesh.normals, mesh.triangles, scratch)


def convert(name, *arguments):
    out = os.path.join(GAME, "images", name + ".png")
    subprocess.run(["convert", "-size", "128x128", *arguments, "-strip", "PNG24:" + out], check=True)


def windmill_animation():
    keys = []
    for i in range(9):
        keys.append({"time": i, "value": "@0,1,0,%d" % (45 * i)})
    return {"animation": {
        "duration": 8,
        "rate": 1,
        "channel": {
            "name": "sails",
            "position_track": {"key": {"time": 0, "value": "0,-1.35,6.2"}},
            "rotation_track": {"key": keys},
        },
    }}


def emit(value, indent=0):
    """JSON text in which a list value becomes one key per item: the data tree reads repeated
    elements ("entity", "component", "key") as repeated keys."""
    pad = "\t" * indent
    if isinstance(value, dict):
        lines = []
        for key, item in value.items():
            items = item if isinstance(item, list) else [item]
            for one in items:
                lines.append("%s\t%s:\t%s" % (pad, json.dumps(key), emit(one, indent + 1)))
        return "{\n" + ",\n".join(lines) + "\n" + pad + "}"
    return json.dumps(value)


def write_json(folder, name, document):
    with open(os.path.join(GAME, folder, name + ".json"), "w") as f:
        f.write(emit(document) + "\n")


def vec(*values):
    return ",".join("%g" % round(v, 3) for v in values)


def lit_mesh(mesh, texture_set, scale=None, position=None, rotation=None):
    """The components of a lit mesh of the "yard-box" style."""
    spatial = {"type": "spatial"}
    if position is not None:
        spatial["position"] = vec(*position)
    if rotation is not None:
        spatial["rotation"] = rotation
    if scale is not None:
        spatial["scale"] = vec(*scale)
    return [spatial,
            {"type": "material", "draw-style": "yard-box", "texture-set": texture_set},
            {"type": "mesh-asset", "asset": mesh},
            {"type": "static-mesh", "layers": "world", "dynamic-lighting": True}] + CASTER


# A shadow caster's second drawable: the same mesh in the "shadow" layer, which the sun's depth map
# is drawn from, with a material that writes depth only (see Shadow.lua).
CASTER = [{"type": "material", "name": "shadow-caster", "draw-style": "shadow-caster"},
          {"type": "static-mesh", "name": "shadow-caster", "layers": "shadow", "material": "shadow-caster"}]


def static_box(half, offset):
    return {"type": "collision", "shape": "box", "size": vec(*half), "offset": vec(*offset)}


def lamp(name, x, y, turn, colour, frequency):
    """A post with its arm towards turn (degrees about z) and, under the arm's end, a swaying,
    flickering light with a glowing bulb."""
    return {"id": name, "component": lit_mesh("deco-post", "deco-planks", position=(x, y, 0.0),
                                              rotation="@0,0,1,%d" % turn) + [static_box((0.12, 0.12, 1.5), (0, 0, 1.5))],
            "entity": {"id": name + "-light", "component": [
                {"type": "spatial", "position": vec(1.08, 0.0, 2.55), "scale": vec(0.22, 0.22, 0.3)},
                {"type": "omni-light", "color": colour, "intensity": 1.6, "decay-distance": 9},
                {"type": "light-animator", "frequency": frequency, "amplitude": 0.18, "equilibrium": 0.82,
                 "movement-range": vec(0.04, 0.04, 0.02)},
                {"type": "material", "draw-style": "deco-glow", "color": "1,0.86,0.55,1"},
                {"type": "mesh-asset", "asset": "crate"},
                {"type": "static-mesh", "layers": "world"}]}}


def rocks():
    """Rocks along the west half's walls and the east wall's south stretch, clear of the ramp
    (x -14 to -10 near y 0), the platform's lane (x -18.5 to -15.5, y -17.5 to -2.5), the windmill
    and the rope's post."""
    rng = random.Random(27)
    places = []
    for y in (-1.0, 2.5, 5.5, 8.5, 11.0, 17.5):
        places.append((-19.1 + rng.uniform(-0.3, 0.3), y + rng.uniform(-0.8, 0.8)))
    for x in (-11.5, -8.5, -2.5, 0.5):
        places.append((x + rng.uniform(-0.8, 0.8), 19.1 + rng.uniform(-0.3, 0.3)))
    for x in (-13.5, -10.5, -7.0, -4.0, 3.5, 6.5, 10.0, 13.5, 16.5):
        places.append((x + rng.uniform(-0.8, 0.8), -19.1 + rng.uniform(-0.3, 0.3)))
    for y in (-16.0, -12.5, -8.0, -4.5):
        places.append((19.1 + rng.uniform(-0.3, 0.3), y + rng.uniform(-0.8, 0.8)))
    entities = []
    for i, (x, y) in enumerate(places):
        big = rng.random() < 0.3
        sx = rng.uniform(0.9, 1.4) if big else rng.uniform(0.4, 0.8)
        sy = sx * rng.uniform(0.7, 1.0)
        sz = sx * rng.uniform(0.55, 0.8)
        entities.append({"id": "deco-rock-%02d" % (i + 1), "template": "deco-rock", "attrs": [
            {"component": "spatial", "position": vec(x, y, sz * 0.35), "rotation": "@0,0,1,%d" % rng.randrange(360)},
            {"component": "gen-rock-mesh", "seed": rng.randrange(1, 1 << 30), "size": vec(sx, sy, sz),
             "num-iterations": 3 if big else 2},
            {"component": "collision", "size": vec(sx * 0.8, sy * 0.8, sz * 0.8)}]})
    return entities


def rock_template():
    return {"entity": {"id": "deco-rock", "component": [
        {"type": "spatial"},
        {"type": "gen-rock-mesh", "seed": 1, "num-iterations": 2, "distortion-amount": 0.16},
        {"type": "material", "draw-style": "yard-box", "texture-set": "deco-stone"},
        {"type": "static-mesh", "layers": "world", "dynamic-lighting": True}] + CASTER + [
        {"type": "collision", "shape": "box"}]}}


def screen_image(name, layer, z_order, material):
    return {"id": name, "component": [
        {"type": "spatial"},
        material,
        {"type": "image", "layers": layer, "visible": False, "z-order": z_order, "override-position": True}]}


def yard_deco():
    platform = (-17.0, -16.0, 0.25)
    return {"entity": {"id": "yard-deco", "component": [{"type": "spatial"}, {"type": "script", "class": "DecoScenery"}],
        "entity": [
            {"id": "deco-sun", "component": [
                {"type": "spatial"},
                {"type": "dir-light", "color": "1,0.94,0.82", "intensity": 1, "direction": "-0.4,-0.55,0.73"}]},
            lamp("deco-lamp-west", -8.0, 10.0, 0, "1,0.72,0.38", 1.3),
            lamp("deco-lamp-east", 8.0, -10.0, 180, "1,0.8,0.5", 0.9),
            {"id": "deco-windmill",
             "component": lit_mesh("deco-tower", "deco-planks", position=(-15.0, 15.0, 0.0), rotation="@0,0,1,20") + [
                 static_box((1.1, 1.1, 3.0), (0, 0, 3.0)),
                 {"type": "skeletal-animation", "skeleton-root": "sails", "animation-ids": "turn",
                  "animation-frames": "0,8", "animation-freq": 1}],
             "entity": {"id": "sails", "component": lit_mesh("deco-sails", "deco-sail") + [
                 {"type": "spatial-animation", "animation-asset": "deco-windmill", "channel-name": "sails"}]}},
            {"id": "deco-rope-post",
             "component": lit_mesh("deco-post", "deco-planks", position=(-5.0, 12.0, 0.0), rotation="@0,0,1,-30") + [
                 static_box((0.12, 0.12, 1.5), (0, 0, 1.5))]},
            {"id": "deco-rope", "component": [
                {"type": "spatial"},
                {"type": "material", "draw-style": "deco-ribbon", "texture-set": "deco-rope", "culling": False},
                {"type": "chain", "layers": "world", "chain-width": 0.05, "chain-texture-repeat": 0.35}]},
            {"id": "deco-platform-path", "component": [
                {"type": "spatial", "position": vec(*platform)},
                {"type": "path", "path": "deco-platform-far;deco-platform-home", "step-length": 0.1}]},
            {"id": "deco-platform-far", "component": {"type": "spatial", "position": vec(-17.0, -4.0, 0.25)}},
            {"id": "deco-platform-home", "component": {"type": "spatial", "position": vec(*platform)}},
            # Kinematic: its collision follows the entity that the path animation moves.
            {"id": "deco-platform", "component": lit_mesh("crate", "deco-planks", position=platform, scale=(3.0, 3.0, 0.3)) + [
                {"type": "collision", "shape": "box", "size": "0.5,0.5,0.5", "is-moving": True, "collision-response": True},
                {"type": "path-animation", "auto-play": True, "repeat": True, "speed": 2}]},
            {"id": "deco-rocks", "component": {"type": "spatial"}, "entity": rocks()},
            # The bloom (Bloom.lua): the bright pass's image, the glow's render-target material (its
            # texture is lent to the glow target) and the one screen image that lays the scene with
            # the glow added; the images stay hidden until DecoBloom routes the viewports.
            {"id": "deco-bloom", "component": [{"type": "spatial"}, {"type": "script", "class": "DecoBloom"}],
             "entity": [
                 screen_image("deco-bright", "bloom", 0,
                              {"type": "material", "draw-style": "deco-bright", "texture-set": "deco-scene",
                               "depth-test": False, "depth-mask": False, "culling": False}),
                 {"id": "deco-glow", "component": [{"type": "spatial"},
                                                   {"type": "rt-material", "draw-style": "deco-bloom"}]},
                 screen_image("deco-bloom-image", "interface", -100,
                              {"type": "material", "draw-style": "deco-bloom", "texture-set": "deco-bloom",
                               "depth-test": False, "depth-mask": False, "culling": False})]}]}}


def main():
    for folder in ("meshes", "images", "animations"):
        os.makedirs(os.path.join(GAME, folder), exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        ctm("deco-tower", tower(), scratch)
        ctm("deco-sails", sails(), scratch)
        ctm("deco-post", post(), scratch)
    convert("deco-stone", "-seed", "27", "plasma:#8a8680-#5e5a55", "-colorspace", "Gray",
            "-fill", "#7d776e", "-tint", "60", "-attenuate", "0.6", "+noise", "Gaussian",
            "-blur", "0x0.6")
    convert("deco-planks", "-seed", "11", "xc:#8c6a48", "-attenuate", "0.5", "+noise", "Gaussian",
            "-motion-blur", "0x12+0", "-fill", "#5b412a",
            "-draw", "rectangle 0,30 127,32", "-draw", "rectangle 0,62 127,64", "-draw", "rectangle 0,94 127,96",
            "-draw", "rectangle 0,126 127,127")
    convert("deco-sail", "xc:#e9e1cc", "-fill", "#c9bea4",
            "-draw", "rectangle 0,0 127,3", "-draw", "rectangle 0,62 127,65", "-draw", "rectangle 0,124 127,127",
            "-draw", "rectangle 0,0 3,127", "-draw", "rectangle 124,0 127,127")
    convert("deco-rope", "xc:#b89766", "-fill", "#7a5a34",
            "-draw", "polygon 0,0 40,0 128,88 128,128 88,128 0,40",
            "-draw", "polygon 64,0 104,0 128,24 128,64",
            "-draw", "polygon 0,64 64,128 24,128 0,104",
            "-fill", "#4d3820", "-draw", "rectangle 0,0 7,127", "-draw", "rectangle 120,0 127,127")
    write_json("animations", "deco-windmill", windmill_animation())
    write_json("templates", "deco-rock", rock_template())
    write_json("templates", "yard-deco", yard_deco())


if __name__ == "__main__":
    main()
