#!/usr/bin/env python3
"""Makes the assets and the layout template of the demo's "yard" scene; the outputs are committed.

  game/meshes/yard-ground.ctm   the yard's floor: 40 m square at z = 0 around the origin, normal +z,
                                cut into 8 x 8 cells so that the octree holds it in pieces
  game/meshes/yard-walls.ctm    the outer walls (the square -20..20, 2 m high, 0.5 m thick, inside
                                the square) and the inner wall along y = 0 from x = 4 to 20 with the
                                door gap x 4.8..7 (the door turns about (5, 0) and needs the room)
  game/meshes/yard-ledge.ctm    a ledge 1.2 m high (x -14..-10, y 0..2) and the ramp up to it from
                                y = -5 (x -13..-11)
  game/images/yard-*.png        ground gravel, wall stones, door planks, the player's box, the coin
                                (gold on black: billboards add their colour) and the HUD's coin icon
  game/sounds/yard-chime.wav    the coin's chime: two sine partials fading out, 0.4 s, 22050 Hz mono
  game/sounds/yard-wind.wav     the yard's wind, looped under everything: 3 s of low-passed brown
                                noise with the seeded generator of sox (-R), 22050 Hz mono
  game/templates/yard-layout.json
                                the layout: floor, walls, ledge, door, the crate to push, a sign
                                hung on a point, a cart on a rail, crate stacks, fence posts,
                                paving slabs and coins (entities placed from templates)

The meshes are written as Wavefront OBJ and converted by ctmconv (openctm-tools, method MG1:
lossless); every face carries its own normal, no UVs (the shaders map the textures from object-space
positions). The images come from ImageMagick's convert (RGB at 128 x 128, the icon RGBA at 64 x 64),
the chime from sox. The template is written here because its ~130 entities follow from a few lists.
Run from the repository root: python3 tools/demo/make_yard.py
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ctmmesh import write_ctm  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME = os.path.join(ROOT, "game")

HALF = 20.0          # the yard spans -HALF..HALF on x and y
WALL_HEIGHT = 2.0
WALL_THICKNESS = 0.5
INNER_THICKNESS = 0.4
DOOR_GAP = (4.8, 7.0)


class Mesh:
    def __init__(self):
        self.positions, self.normals, self.triangles = [], [], []

    def quad(self, corners, normal):
        """Four corners counter-clockwise seen from the side the normal points to."""
        self.normals.append(normal)
        n = len(self.normals) - 1
        base = len(self.positions)
        self.positions.extend(corners)
        self.triangles.append(((base, n), (base + 1, n), (base + 2, n)))
        self.triangles.append(((base, n), (base + 2, n), (base + 3, n)))

    def triangle(self, corners, normal):
        self.normals.append(normal)
        n = len(self.normals) - 1
        base = len(self.positions)
        self.positions.extend(corners)
        self.triangles.append(((base, n), (base + 1, n), (base + 2, n)))

    def box(self, lo, hi, bottom=False):
        """An axis-aligned box; the bottom face only when asked (boxes stand on the floor)."""
        (x0, y0, z0), (x1, y1, z1) = lo, hi
        self.quad([(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1, 0, 0))
        self.quad([(x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1)], (-1, 0, 0))
        self.quad([(x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1)], (0, 1, 0))
        self.quad([(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0))
        self.quad([(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1))
        if bottom:
            self.quad([(x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0)], (0, 0, -1))


def ground():
    mesh = Mesh()
    cells = 8
    step = 2.0 * HALF / cells
    for j in range(cells):
        for i in range(cells):
            x0, y0 = -HALF + i * step, -HALF + j * step
            mesh.quad([(x0, y0, 0), (x0 + step, y0, 0), (x0 + step, y0 + step, 0), (x0, y0 + step, 0)], (0, 0, 1))
    return mesh


def walls():
    mesh = Mesh()
    h, t, s = WALL_HEIGHT, WALL_THICKNESS, HALF
    mesh.box((-s, -s, 0), (s, -s + t, h))          # south
    mesh.box((-s, s - t, 0), (s, s, h))            # north
    mesh.box((-s, -s + t, 0), (-s + t, s - t, h))  # west
    mesh.box((s - t, -s + t, 0), (s, s - t, h))    # east
    i = INNER_THICKNESS / 2
    mesh.box((4.0, -i, 0), (DOOR_GAP[0], i, h))
    mesh.box((DOOR_GAP[1], -i, 0), (s - t, i, h))
    return mesh


def ledge():
    mesh = Mesh()
    top = 1.2
    mesh.box((-14.0, 0.0, 0), (-10.0, 2.0, top))
    # The ramp: a wedge from y = -5 on the floor up to the ledge's edge at y = 0.
    x0, x1, y0, y1 = -13.0, -11.0, -5.0, 0.0
    length = ((y1 - y0) ** 2 + top ** 2) ** 0.5
    slope = (0.0, -top / length, (y1 - y0) / length)
    mesh.quad([(x0, y0, 0), (x1, y0, 0), (x1, y1, top), (x0, y1, top)], slope)
    mesh.triangle([(x1, y0, 0), (x1, y1, 0), (x1, y1, top)], (1, 0, 0))
    mesh.triangle([(x0, y1, 0), (x0, y0, 0), (x0, y1, top)], (-1, 0, 0))
    return mesh


def ctm(name, mesh, scratch):
    write_ctm(GAME, name, mesh.positions, mesh.normals, mesh.triangles, scratch)


def convert(name, size, *arguments, kind="PNG24"):
    out = os.path.join(GAME, "images", name + ".png")
    subprocess.run(["convert", "-size", size, *arguments, "-strip", kind + ":" + out], check=True)


def images():
    convert("yard-ground", "128x128", "-seed", "27", "xc:#a89a78", "+noise", "Random",
            "-fill", "#a89a78", "-colorize", "82%",
            "-fill", "#8e8062", "-draw", "rectangle 0,0 127,2", "-draw", "rectangle 0,0 2,127", "-colors", "12")
    convert("yard-wall", "128x128", "xc:#8a8f96",
            "-fill", "#767b83", "-draw", "rectangle 0,0 62,30", "-draw", "rectangle 66,34 127,62",
            "-draw", "rectangle 0,66 62,94", "-draw", "rectangle 66,98 127,127",
            "-fill", "#5c6066", "-draw", "rectangle 0,31 127,33", "-draw", "rectangle 0,63 127,65",
            "-draw", "rectangle 0,95 127,97", "-draw", "rectangle 63,0 65,31",
            "-draw", "rectangle 63,66 65,95", "-draw", "rectangle 30,34 32,63", "-draw", "rectangle 96,98 98,127")
    convert("yard-door", "128x128", "xc:#7a4a24",
            "-fill", "#5e3719", "-draw", "rectangle 30,0 33,127", "-draw", "rectangle 62,0 65,127",
            "-draw", "rectangle 94,0 97,127",
            "-fill", "#3b2a1c", "-draw", "rectangle 0,14 127,22", "-draw", "rectangle 0,106 127,114")
    convert("yard-player", "128x128", "xc:#2f8f9d",
            "-fill", "#e6f2f0", "-draw", "rectangle 0,0 127,9", "-draw", "rectangle 0,118 127,127",
            "-draw", "rectangle 0,0 9,127", "-draw", "rectangle 118,0 127,127",
            "-fill", "#f0b43c", "-draw", "polygon 64,30 98,64 64,98 30,64")
    convert("yard-coin", "64x64", "xc:black",
            "-fill", "#c8961e", "-draw", "circle 32,32 32,4",
            "-fill", "#f5d150", "-draw", "circle 32,32 32,10",
            "-fill", "#c8961e", "-draw", "rectangle 28,20 36,44")
    convert("yard-coin-icon", "64x64", "xc:none",
            "-fill", "#7a5a10", "-draw", "circle 32,32 32,2",
            "-fill", "#f5d150", "-draw", "circle 32,32 32,8",
            "-fill", "#c8961e", "-draw", "rectangle 28,20 36,44", kind="PNG32")


def chime():
    out = os.path.join(GAME, "sounds", "yard-chime.wav")
    subprocess.run(["sox", "-R", "-n", "-r", "22050", "-c", "1", "-b", "16", out,
                    "synth", "0.4", "sine", "1320", "sine", "1980", "remix", "-",
                    "fade", "q", "0.005", "0.4", "0.3", "gain", "-6"], check=True)


def wind():
    out = os.path.join(GAME, "sounds", "yard-wind.wav")
    subprocess.run(["sox", "-R", "-n", "-r", "22050", "-c", "1", "-b", "16", out,
                    "synth", "3", "brownnoise", "lowpass", "400", "fade", "q", "0.3", "3", "0.3",
                    "gain", "-12"], check=True)


# --- the layout template ---------------------------------------------------------------------

def attr(key, value):
    if isinstance(value, bool):
        text = "true" if value else "false"
    elif isinstance(value, (int, float)):
        text = "%g" % value
    else:
        text = '"%s"' % value
    return '"%s":\t%s' % (key, text)


def vec(*values):
    return ",".join("%g" % round(v, 4) for v in values)


def component(type_, **attrs):
    return ("component", [("type", type_)] + [(k.replace("_", "-"), v) for k, v in attrs.items()])


def entity(id_, *items, template=None, attrs=None):
    fields = [("id", id_)]
    if template is not None:
        fields.append(("template", template))
    if attrs is not None:
        fields.append(("attrs", [(k, v) for k, v in attrs]))
    return ("entity", fields + list(items))


def emit(pairs, depth):
    """The data tree's JSON: one object may repeat a key ("entity", "component")."""
    pad = "\t" * depth
    lines = []
    for i, (key, value) in enumerate(pairs):
        comma = "," if i + 1 < len(pairs) else ""
        if isinstance(value, list):
            lines.append('%s"%s":\t{' % (pad, key))
            lines.extend(emit(value, depth + 1))
            lines.append("%s}%s" % (pad, comma))
        else:
            lines.append(pad + attr(key, value) + comma)
    return lines


# A shadow caster's second drawable: the same mesh in the "shadow" layer, which the sun's depth
# map is drawn from, with a material that writes depth only (see Shadow.lua).
def caster():
    return [component("material", name="shadow-caster", draw_style="shadow-caster"),
            component("static-mesh", name="shadow-caster", layers="shadow", material="shadow-caster")]


# Static scenery: drawn, and solid for the character and the bodies (collision group and mask bit
# 0; see YardScene.lua for the filter bits). The floor only receives the sun's shadow.
def static_mesh(id_, asset, style, texture_set, casts=True):
    return entity(id_,
                  component("spatial"),
                  component("material", draw_style=style, texture_set=texture_set),
                  component("mesh-asset", asset=asset, load_behaviour="preload"),
                  component("static-mesh", layers="world", dynamic_lighting=True),
                  *(caster() if casts else []),
                  component("collision", shape="mesh", collision_response=True, filter_group="b1", filter_mask="b1"))


def layout():
    children = [
        static_mesh("ground", "yard-ground", "yard-ground", "yard-ground", casts=False),
        static_mesh("walls", "yard-walls", "yard-stone", "yard-wall"),
        static_mesh("ledge", "yard-ledge", "yard-stone", "yard-wall"),
        # The door: a body 1.9 m wide hung on a hinge at (5, 0) about +z; pushed from the south it
        # turns north into the NE quadrant.
        entity("door",
               component("spatial", position=vec(6, 0, 1.0), scale=vec(1.9, 0.16, 1.9)),
               component("material", draw_style="yard-box", texture_set="yard-door"),
               component("mesh-asset", asset="crate"),
               component("static-mesh", layers="world", dynamic_lighting=True),
               *caster(),
               component("physics", shape="box", size=vec(0.5, 0.5, 0.5), is_moving=True, collision_response=True, mass=15,
                         angular_damping=0.7, angular_factor=vec(0, 0, 1),
                         disable_deactivation=True, filter_group="b1", filter_mask="b1"),
               component("hinge-constraint", pivot_in_a=vec(-1, 0, 0), axis_in_a=vec(0, 0, 1),
                         lower_limit=-110, upper_limit=110)),
        # A sign hung from a point above it beside the door, and a cart driven along a rail by its
        # slider's motor in the south-west: both in collision group 2 only, so neither the
        # character nor the crates meet them.
        entity("sign",
               component("spatial", position=vec(9, -0.6, 1.4), scale=vec(0.9, 0.08, 0.5)),
               component("material", draw_style="yard-box", texture_set="yard-door"),
               component("mesh-asset", asset="crate"),
               component("static-mesh", layers="world", dynamic_lighting=True),
               *caster(),
               component("physics", shape="box", size=vec(0.5, 0.5, 0.5), is_moving=True, collision_response=True, mass=2,
                         angular_damping=0.4, disable_deactivation=True, filter_group="b100", filter_mask="b100"),
               component("point-constraint", pivot_in_a=vec(0, 0, 0.6))),
        entity("cart",
               component("spatial", position=vec(-13, -12, 0.5), scale=vec(1.2, 0.8, 0.6)),
               component("material", draw_style="yard-box", texture_set="yard-door"),
               component("mesh-asset", asset="crate"),
               component("static-mesh", layers="world", dynamic_lighting=True),
               *caster(),
               component("physics", shape="box", size=vec(0.5, 0.5, 0.5), is_moving=True, collision_response=True, mass=5,
                         disable_deactivation=True, filter_group="b100", filter_mask="b100"),
               component("slider-constraint", lower_linear_limit=-1.5, upper_linear_limit=1.5,
                         linear_motor_enabled=True, linear_motor_target_velocity=0.6, linear_motor_max_force=40)),
        entity("push-crate", template="yard-crate", attrs=[("component", "spatial"), ("position", vec(0, -9, 0.5))]),
    ]
    # Crate stacks: two on the floor and one on top, out of the play-through's way.
    stacks = [(-17, -17.5), (15, -17), (17, -3), (-3, 16), (-17.5, 4), (10, -14), (17.5, -10), (2, 17.5),
              (-9, 17.5), (-17.5, -9)]
    for n, (x, y) in enumerate(stacks):
        for k, (dx, dy, z) in enumerate([(-0.55, 0, 0.5), (0.55, 0, 0.5), (0, 0.1, 1.5)]):
            children.append(entity("stack-%d-%d" % (n, k), template="yard-crate",
                                    attrs=[("component", "spatial"), ("position", vec(x + dx, y + dy, z))]))
    # Fence posts along the inside of the walls, every 1.5 m.
    inner = HALF - WALL_THICKNESS - 0.25
    posts = []
    for i in range(25):
        t = -18.0 + 1.5 * i
        posts.extend([(t, -inner), (inner, t), (-inner, t), (t, inner)])
    for n, (x, y) in enumerate(posts):
        children.append(entity("post-%d" % n, template="yard-post",
                               attrs=[("component", "spatial"), ("position", vec(x, y, 0.6))]))
    # Paving slabs along the way from the player's start to the crate and on to the door.
    slabs = [(0, -16.5 + 1.25 * i) for i in range(7)] + [(1.25 * i, -2.0) for i in range(1, 6)]
    slabs += [(-1.25 * i, -4.5) for i in range(1, 9)] + [(6.25, -3.25)]
    for n, (x, y) in enumerate(slabs):
        children.append(entity("slab-%d" % n, template="yard-slab",
                               attrs=[("component", "spatial"), ("position", vec(x, y, 0.01))]))
    for n, (x, y) in enumerate([(-4, -7), (-7, -7), (-10, -7)]):
        children.append(entity("coin-%d" % n, template="yard-coin",
                               attrs=[("component", "spatial"), ("position", vec(x, y, 1))]))
    wind_sound = component("sound", assets="yard-wind", autoplay=True, looping=True, gain=0.3)
    root = [entity("yard-layout", component("spatial"), wind_sound, *children)]
    text = "{\n" + "\n".join(emit(root, 1)) + "\n}\n"
    with open(os.path.join(GAME, "templates", "yard-layout.json"), "w") as f:
        f.write(text)


def main():
    for folder in ("meshes", "images", "sounds", "templates"):
        os.makedirs(os.path.join(GAME, folder), exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        ctm("yard-ground", ground(), scratch)
        ctm("yard-walls", walls(), scratch)
        ctm("yard-ledge", ledge(), scratch)
    images()
    chime()
    wind()
    layout()


if __name__ == "__main__":
    main()
