#!/usr/bin/env python3
"""Makes the binary and animation assets of the yard's guard corner; the outputs are committed
under game/.

  game/meshes/guard-body.ctm        the guard: a low-poly figure 1.78 m tall standing on its origin,
                                    facing +y, made of boxes, each box skinned to its bone (joint
                                    rings shared half and half between the two bones they join);
                                    UVs pick a colour of guard-body.png; 15 bones (indices 0 to 14)
  game/templates/guard-guard.json   the guard's entity tree: the agent with its script and
                                    skeletal animation, the skinned body, the skeleton (a bone entity
                                    per bone, bound at its bind position) and the lantern on the
                                    right hand
  game/animations/guard-walk.json   the guard's skeleton animation at 24 frames a second: a walk
                                    cycle on frames 0 to 24 and an idle stance on frames 30 to 78,
                                    one channel per bone (position and rotation tracks)
  game/meshes/guard-tile.ctm        a floor tile: a 4 x 4 m slab from (0, 0) to (4, 4), top at
                                    z = 0.05; drawn and rasterised as the tiles' nav mesh
  game/meshes/guard-pillar.ctm      the blocker: an octagonal stone pillar 0.7 m across, 1.3 m tall
  game/meshes/guard-lantern.ctm     the lantern: a box 0.14 x 0.14 x 0.2 hanging below its origin
  game/meshes/guard-plate.ctm       the pressure plate: 1.2 x 1.2 m, 0.04 m high, centred on x-y
  game/images/guard-body.png        the guard's palette: eight 16 x 16 colour squares in a row
  game/images/guard-tile.png        stone flags, four by four to a tile (one to a nav cell), 64 x 64
  game/images/guard-stone.png       rough grey stone for the pillars and the plate, 64 x 64

The skinned mesh goes through the engine's own mesh writer (vell-write-mesh, built with the player
from tools/asset-tools/WriteMesh.cpp; docs/asset-tools.md) so that it carries its "uv1", "bone-weight" and "bone-index"
maps; the other meshes are written as Wavefront OBJ and converted by ctmconv (openctm-tools,
method MG1: lossless). Bone weights are multiples of 1/4 (exact in the file's fixed point) and sum
to 1. The images are drawn by ImageMagick's convert with a fixed -seed.

Run from the repository root after building vell-write-mesh:
  cmake --build build/test --target vell-write-mesh
  python3 tools/demo/make_guard.py [path/to/vell-write-mesh]
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ctmmesh import box, write_ctm  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME = os.path.join(ROOT, "game")

# The skeleton: name, parent, bind position relative to the skeleton root (no bind rotations).
BONES = [
    ("hips", None, (0.0, 0.0, 0.95)),
    ("spine", "hips", (0.0, 0.0, 1.25)),
    ("head", "spine", (0.0, 0.0, 1.52)),
    ("arm-l", "spine", (-0.25, 0.0, 1.46)),
    ("forearm-l", "arm-l", (-0.25, 0.0, 1.17)),
    ("hand-l", "forearm-l", (-0.25, 0.0, 0.92)),
    ("arm-r", "spine", (0.25, 0.0, 1.46)),
    ("forearm-r", "arm-r", (0.25, 0.0, 1.17)),
    ("hand-r", "forearm-r", (0.25, 0.0, 0.92)),
    ("thigh-l", "hips", (-0.11, 0.0, 0.92)),
    ("shin-l", "thigh-l", (-0.11, 0.0, 0.5)),
    ("foot-l", "shin-l", (-0.11, 0.0, 0.09)),
    ("thigh-r", "hips", (0.11, 0.0, 0.92)),
    ("shin-r", "thigh-r", (0.11, 0.0, 0.5)),
    ("foot-r", "shin-r", (0.11, 0.0, 0.09)),
]
BONE_INDEX = {name: i for i, (name, _, _) in enumerate(BONES)}
BIND = {name: position for name, _, position in BONES}
PARENT = {name: parent for name, parent, _ in BONES}

# The palette's colours, one 16 x 16 square each, in order.
PALETTE = ["#2f4f7f", "#d8a878", "#4b3b2b", "#2a231e", "#9aa0a8", "#6b4a24", "#8c2b2b", "#1a1a1a"]
TUNIC, SKIN, TROUSERS, BOOTS, STEEL, BELT, CLOAK, DARK = range(8)

# The figure's boxes: x, y and z ranges, colour, the bones of the bottom face's ring and of the
# top face's ring ({bone: weight}).
def one(bone):
    return {bone: 1.0}


def half(a, b):
    return {a: 0.5, b: 0.5}


def side_parts(s, x):
    """The limbs of one side: s is "l" or "r", x the limb's centre."""
    arm, fore, hand = "arm-" + s, "forearm-" + s, "hand-" + s
    thigh, shin, foot = "thigh-" + s, "shin-" + s, "foot-" + s
    ax = -0.25 if s == "l" else 0.25
    return [
        ((ax - 0.065, ax + 0.065), (-0.065, 0.065), (1.17, 1.5), TUNIC, half(arm, fore), one(arm)),
        ((ax - 0.055, ax + 0.055), (-0.055, 0.055), (0.95, 1.17), TUNIC, one(fore), half(arm, fore)),
        ((ax - 0.05, ax + 0.05), (-0.05, 0.05), (0.83, 0.95), SKIN, one(hand), one(hand)),
        ((x - 0.085, x + 0.085), (-0.085, 0.085), (0.5, 0.93), TROUSERS, half(thigh, shin), one(thigh)),
        ((x - 0.07, x + 0.07), (-0.07, 0.07), (0.1, 0.5), BOOTS, one(shin), half(thigh, shin)),
        ((x - 0.065, x + 0.065), (-0.08, 0.17), (0.0, 0.1), BOOTS, one(foot), one(foot)),
    ]


PARTS = (
    [
        ((-0.17, 0.17), (-0.11, 0.11), (0.86, 1.02), TROUSERS, one("hips"), one("hips")),
        ((-0.18, 0.18), (-0.115, 0.115), (1.0, 1.06), BELT, one("hips"), half("hips", "spine")),
        ((-0.2, 0.2), (-0.12, 0.12), (1.06, 1.5), TUNIC, half("hips", "spine"), one("spine")),
        ((-0.16, 0.16), (-0.17, -0.12), (1.0, 1.48), CLOAK, half("hips", "spine"), one("spine")),
        ((-0.06, 0.06), (-0.06, 0.06), (1.5, 1.56), SKIN, one("head"), one("head")),
        ((-0.11, 0.11), (-0.11, 0.12), (1.56, 1.76), SKIN, one("head"), one("head")),
        ((-0.13, 0.13), (-0.13, 0.13), (1.7, 1.8), STEEL, one("head"), one("head")),
        ((-0.07, -0.03), (0.115, 0.125), (1.64, 1.68), DARK, one("head"), one("head")),
        ((0.03, 0.07), (0.115, 0.125), (1.64, 1.68), DARK, one("head"), one("head")),
    ]
    + side_parts("l", -0.11)
    + side_parts("r", 0.11)
)


def skinned_mesh():
    """Vertices (position, normal, uv, weights, indices) and triangles of the figure."""
    vertices, triangles = [], []
    for (x0, x1), (y0, y1), (z0, z1), colour, bottom, top in PARTS:
        uv = ((colour + 0.5) / len(PALETTE), 0.5)
        for axis in range(3):
            for side in (-1.0, 1.0):
                u, v = (axis + 1) % 3, (axis + 2) % 3
                if side < 0:
                    u, v = v, u
                normal = [0.0, 0.0, 0.0]
                normal[axis] = side
                base = len(vertices)
                ranges = ((x0, x1), (y0, y1), (z0, z1))
                for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                    p = [0.0, 0.0, 0.0]
                    p[axis] = ranges[axis][1 if side > 0 else 0]
                    p[u] = ranges[u][cu]
                    p[v] = ranges[v][cv]
                    ring = top if p[2] == z1 else bottom
                    bones = sorted(ring.items(), key=lambda item: -item[1])
                    weights = [w for _, w in bones] + [0.0] * (4 - len(bones))
                    indices = [float(BONE_INDEX[b]) for b, _ in bones] + [0.0] * (4 - len(bones))
                    vertices.append((p, normal, uv, weights, indices))
                triangles.append((base, base + 1, base + 2))
                triangles.append((base, base + 2, base + 3))
    return vertices, triangles


def write_skinned(writer, path, scratch):
    vertices, triangles = skinned_mesh()
    for p, _, _, weights, indices in vertices:
        assert abs(sum(weights) - 1.0) < 1e-6 and all(0 <= i < 32 for i in indices), p
    # Channels: 3-D positions, normals, first UVs, bone weights, bone indices (MeshData.h).
    channels = 0x2 | 0x4 | 0x10 | 0x100 | 0x200
    text = os.path.join(scratch, "guard-body.txt")
    with open(text, "w") as f:
        f.write("channels %d\nvertices %d\n" % (channels, len(vertices)))
        for p, n, uv, weights, indices in vertices:
            f.write(" ".join("%g" % value for value in list(p) + list(n) + list(uv) + weights + indices) + "\n")
        f.write("triangles %d\n" % len(triangles))
        for t in triangles:
            f.write("%d %d %d\n" % t)
    subprocess.run([writer, text, path], check=True)


def quaternion(axis, degrees):
    a = math.radians(degrees) / 2.0
    s = math.sin(a)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(a))


def multiply(q, r):
    x1, y1, z1, w1 = q
    x2, y2, z2, w2 = r
    return (w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
            w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2)


X_AXIS, Y_AXIS, Z_AXIS = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)
# The walk cycle takes one second at 24 frames a second, two strides of 1 m; the template plays it
# at 1.25 times that, to match the guard's 2.5 m/s.
WALK_FRAMES = 24
IDLE_BEGIN, IDLE_FRAMES = 30, 48


def walk_pose(phase):
    """Bone rotations (degrees about x unless a pair is given) at a phase of the walk, 0 to 2 pi.
    A positive angle about x swings a hanging limb forwards (+y)."""
    s = math.sin(phase)
    knee = lambda p: -5.0 - 45.0 * max(0.0, math.sin(p + 1.2))
    return {
        "hips": [(Z_AXIS, 4.0 * s)],
        "spine": [(Z_AXIS, -6.0 * s), (X_AXIS, 4.0)],
        "head": [(Z_AXIS, 2.0 * s)],
        "arm-l": [(X_AXIS, -28.0 * s)],
        "forearm-l": [(X_AXIS, 18.0 - 8.0 * s)],
        "hand-l": [],
        # The lantern arm is held forward and swings a little.
        "arm-r": [(X_AXIS, 32.0 + 6.0 * s)],
        "forearm-r": [(X_AXIS, 38.0)],
        "hand-r": [(X_AXIS, -70.0 - 6.0 * s)],
        "thigh-l": [(X_AXIS, 30.0 * s)],
        "shin-l": [(X_AXIS, knee(phase))],
        "foot-l": [(X_AXIS, -0.5 * knee(phase) - 15.0 * s)],
        "thigh-r": [(X_AXIS, -30.0 * s)],
        "shin-r": [(X_AXIS, knee(phase + math.pi))],
        "foot-r": [(X_AXIS, -0.5 * knee(phase + math.pi) + 15.0 * s)],
    }


def idle_pose(phase):
    breath = math.sin(phase)
    return {
        "hips": [],
        "spine": [(X_AXIS, 1.5 * breath)],
        "head": [(Z_AXIS, 12.0 * math.sin(phase * 0.5))],
        "arm-l": [(X_AXIS, 2.0 * breath), (Y_AXIS, -4.0)],
        "forearm-l": [(X_AXIS, 10.0)],
        "hand-l": [],
        "arm-r": [(X_AXIS, 40.0)],
        "forearm-r": [(X_AXIS, 45.0 + 2.0 * breath)],
        "hand-r": [(X_AXIS, -85.0)],
        "thigh-l": [(Y_AXIS, 3.0)],
        "shin-l": [],
        "foot-l": [(Y_AXIS, -3.0)],
        "thigh-r": [(Y_AXIS, -3.0)],
        "shin-r": [],
        "foot-r": [(Y_AXIS, 3.0)],
    }


def rotation(turns):
    q = (0.0, 0.0, 0.0, 1.0)
    for axis, degrees in turns:
        q = multiply(q, quaternion(axis, degrees))
    return q


def fmt(values):
    return ",".join("%.5g" % (v + 0.0) for v in values)


def animation():
    """The guard's PRS animation as the engine's JSON animation file (repeated keys)."""
    lines = ["{", '\t"animation":\t{', '\t\t"duration":\t%d,' % (IDLE_BEGIN + IDLE_FRAMES), '\t\t"rate":\t24,']
    samples = []
    for frame in range(0, WALK_FRAMES + 1, 2):
        samples.append((frame, walk_pose(2.0 * math.pi * frame / WALK_FRAMES), 0.025 * math.cos(4.0 * math.pi * frame / WALK_FRAMES)))
    for frame in range(0, IDLE_FRAMES + 1, 4):
        samples.append((IDLE_BEGIN + frame, idle_pose(2.0 * math.pi * frame / IDLE_FRAMES), 0.0))
    channels = []
    for name, parent, position in BONES:
        local = position if parent is None else tuple(position[i] - BIND[parent][i] for i in range(3))
        keys_p, keys_r = [], []
        for frame, pose, bob in samples:
            p = local if name != "hips" else (local[0], local[1], local[2] + bob)
            keys_p.append('\t\t\t\t\t"key":\t{ "time": %d, "value": "%s" }' % (frame, fmt(p)))
            keys_r.append('\t\t\t\t\t"key":\t{ "time": %d, "value": "%s" }' % (frame, fmt(rotation(pose[name]))))
        channels.append(
            '\t\t"channel":\t{\n\t\t\t"name":\t"%s",\n' % name
            + '\t\t\t"position_track":\t{\n' + ",\n".join(keys_p) + "\n\t\t\t},\n"
            + '\t\t\t"rotation_track":\t{\n' + ",\n".join(keys_r) + "\n\t\t\t}\n\t\t}")
    return "\n".join(lines) + "\n" + ",\n".join(channels) + "\n\t}\n}\n"


def emit(pairs, depth=0):
    """JSON text of an object given as (key, value) pairs, keys repeated where the engine's trees
    repeat them ("entity", "component"); a value is a text, a number, a bool or another pair list."""
    pad = "\t" * (depth + 1)
    items = []
    for key, value in pairs:
        if isinstance(value, list):
            text = emit(value, depth + 1)
        elif isinstance(value, bool):
            text = "true" if value else "false"
        elif isinstance(value, (int, float)):
            text = "%g" % value
        else:
            text = json.dumps(value)
        items.append("%s%s:\t%s" % (pad, json.dumps(key), text))
    return "{\n" + ",\n".join(items) + "\n" + "\t" * depth + "}"


def guard_template():
    lantern = [
        ("id", "lantern"),
        ("component", [("type", "spatial"), ("position", "0,0.02,-0.08")]),
        ("component", [("type", "material"), ("draw-style", "guard-lantern"), ("color", "1,0.82,0.45,1")]),
        ("component", [("type", "mesh-asset"), ("asset", "guard-lantern")]),
        ("component", [("type", "static-mesh"), ("layers", "world")]),
        ("component", [("type", "omni-light"), ("color", "1,0.72,0.38"), ("intensity", 1.2),
                       ("decay-distance", 5)]),
    ]

    def bone(name):
        parent = PARENT[name]
        local = BIND[name] if parent is None else tuple(BIND[name][i] - BIND[parent][i] for i in range(3))
        pairs = [
            ("id", name),
            ("component", [("type", "spatial"), ("position", fmt(local))]),
            ("component", [("type", "bone-spatial"), ("bone-id", name),
                           ("bone-offset-position", fmt(tuple(-v for v in BIND[name])))]),
            ("component", [("type", "spatial-animation"), ("animation-asset", "guard-walk"),
                           ("channel-name", name)]),
        ]
        for child, child_parent, _ in BONES:
            if child_parent == name:
                pairs.append(("entity", bone(child)))
        if name == "hand-r":
            pairs.append(("entity", lantern))
        return pairs

    guard = [
        ("id", "guard"),
        ("component", [("type", "spatial")]),
        ("component", [("type", "navigation"), ("max-path-len", 240)]),
        ("component", [("type", "skeletal-animation"), ("skeleton-root", "skeleton"),
                       ("animation-ids", "walk;idle"),
                       ("animation-frames", "0,%d;%d,%d" % (WALK_FRAMES, IDLE_BEGIN, IDLE_BEGIN + IDLE_FRAMES)),
                       ("animation-freq", 24), ("playback-rate", 1.25)]),
        ("component", [("type", "script"), ("class", "Guard")]),
        ("entity", [
            ("id", "body"),
            ("component", [("type", "spatial")]),
            ("component", [("type", "material"), ("draw-style", "guard-body"), ("texture-set", "guard-body")]),
            ("component", [("type", "mesh-asset"), ("asset", "guard-body")]),
            ("component", [("type", "skinned-mesh"), ("layers", "world"), ("dynamic-lighting", True),
                           ("skeleton-root", "skeleton"), ("bones-list", ";".join(b[0] for b in BONES)),
                           ("bounds-min", "-0.7,-0.7,0"), ("bounds-max", "0.7,0.7,1.9")]),
            # The body's second drawable in the "shadow" layer, which the sun's depth map is drawn
            # from: skinned the same way, depth only (see Shadow.lua).
            ("component", [("type", "material"), ("name", "shadow-caster"), ("draw-style", "shadow-caster-skinned")]),
            ("component", [("type", "skinned-mesh"), ("name", "shadow-caster"), ("layers", "shadow"),
                           ("material", "shadow-caster"), ("skeleton-root", "skeleton"),
                           ("bones-list", ";".join(b[0] for b in BONES)),
                           ("bounds-min", "-0.7,-0.7,0"), ("bounds-max", "0.7,0.7,1.9")]),
        ]),
        ("entity", [("id", "skeleton"), ("component", [("type", "spatial")]), ("entity", bone("hips"))]),
    ]
    return emit([("entity", guard)]) + "\n"


def pillar(radius, height, sides=8):
    """An upright prism on z = 0 with flat sides and caps."""
    positions, normals, triangles = [], [], []
    corners = [(radius * math.cos(2 * math.pi * (i + 0.5) / sides), radius * math.sin(2 * math.pi * (i + 0.5) / sides))
               for i in range(sides)]
    for i in range(sides):
        (x0, y0), (x1, y1) = corners[i], corners[(i + 1) % sides]
        a = 2 * math.pi * (i + 1) / sides
        normals.append((math.cos(a), math.sin(a), 0.0))
        n = len(normals) - 1
        base = len(positions)
        positions += [(x0, y0, 0.0), (x1, y1, 0.0), (x1, y1, height), (x0, y0, height)]
        triangles.append(((base, n), (base + 1, n), (base + 2, n)))
        triangles.append(((base, n), (base + 2, n), (base + 3, n)))
    for z, nz in ((height, 1.0), (0.0, -1.0)):
        normals.append((0.0, 0.0, nz))
        n = len(normals) - 1
        base = len(positions)
        ring = corners if nz > 0 else list(reversed(corners))
        positions += [(x, y, z) for x, y in ring]
        for i in range(1, sides - 1):
            triangles.append(((base, n), (base + i, n), (base + i + 1, n)))
    return positions, normals, triangles


def ctm(name, mesh, scratch):
    write_ctm(GAME, name, *mesh, scratch)


def convert(args, out):
    # The engine reads 8-bit grey, RGB and RGBA PNGs: PNG24 keeps ImageMagick from writing a
    # palette or 16-bit channels.
    subprocess.run(["convert"] + args + ["-strip", "-depth", "8", "PNG24:" + os.path.join(GAME, "images", out)],
                   check=True)


def images():
    squares = []
    for colour in PALETTE:
        squares += ["(", "-size", "16x16", "xc:" + colour, ")"]
    convert(squares + ["+append"], "guard-body.png")
    # Stone flags: mottled stone, a dark joint every 32 pixels (one metre of the 4 m tile).
    grid = []
    for i in range(0, 64, 16):
        grid += ["-draw", "rectangle %d,0 %d,63" % (i, i), "-draw", "rectangle 0,%d 63,%d" % (i, i)]
    convert(["-seed", "27", "-size", "64x64", "plasma:fractal", "-colorspace", "Gray", "-blur", "0x0.6",
             "-colorspace", "sRGB", "+level-colors", "#746c5e,#a89f8b", "-fill", "#4a443c"] + grid + ["-colors", "24"],
            "guard-tile.png")
    convert(["-seed", "31", "-size", "64x64", "plasma:fractal", "-colorspace", "Gray", "-blur", "0x1",
             "-colorspace", "sRGB", "+level-colors", "#55554f,#9a9a94", "-colors", "24"],
            "guard-stone.png")


def main():
    writer = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "test", "vell-write-mesh")
    for folder in ("meshes", "images", "animations"):
        os.makedirs(os.path.join(GAME, folder), exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        write_skinned(writer, os.path.join(GAME, "meshes", "guard-body.ctm"), scratch)
        ctm("guard-tile", box((0.0, 0.0, 0.0), (4.0, 4.0, 0.05)), scratch)
        ctm("guard-pillar", pillar(0.35, 1.3), scratch)
        ctm("guard-lantern", box((-0.07, -0.07, -0.2), (0.07, 0.07, 0.0)), scratch)
        ctm("guard-plate", box((-0.6, -0.6, 0.0), (0.6, 0.6, 0.04)), scratch)
    with open(os.path.join(GAME, "animations", "guard-walk.json"), "w") as f:
        f.write(animation())
    with open(os.path.join(GAME, "templates", "guard-guard.json"), "w") as f:
        f.write(guard_template())
    images()


if __name__ == "__main__":
    main()
