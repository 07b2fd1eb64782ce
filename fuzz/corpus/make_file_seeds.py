#!/usr/bin/python3
"""Writes the seeds of the file-reader fuzzers from the test fixtures (tests/fixtures) and the
documents the unit tests write: ConfigFiles and AssetFiles seeds begin with the byte that picks
the reader, ContainerFile seeds with the byte that asks for a checksum (1) or none (0). The font
seeds are DejaVu Sans and DejaVu Sans Mono cut to a few glyphs with fontTools (python3-fonttools).
Run from anywhere: /usr/bin/python3 fuzz/corpus/make_file_seeds.py"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures")


def fixture(*parts):
    with open(os.path.join(FIXTURES, *parts), "rb") as f:
        return f.read()


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def selected(target, selector, name, data):
    write(target, name, bytes([selector]) + (data.encode() if isinstance(data, str) else data))


# ConfigFiles: 0 config file, 1 engine configuration, 2 layers, 3 template manifest,
# 4 texture description, 5 settings store.
for name in ("game-config.json", "no-default.json", "broken.json"):
    selected("ConfigFiles", 0, "config-" + name, fixture("config", name))
for name in ("full.json", "long.json", "no_root.json", "other_object.json"):
    selected("ConfigFiles", 1, "engine-" + name, fixture("engine_config", name))
for name in ("layers.json", "layers_edge.json", "layers_id_32.json", "layers_no_tag.json"):
    selected("ConfigFiles", 2, name, fixture("layers", name))
selected("ConfigFiles", 3, "manifest-partial.json",
         '{"templates": {"template": {"id": "a"}, "template": {"guid": 3}, "template": {},'
         ' "template": {"id": "b", "guid": true}, "template": {"id": "c", "guid": 9}}}')
selected("ConfigFiles", 3, "manifest.json",
         '{"templates": {"template": {"id": "crate", "guid": 1234}, "template": {"id": "#77", "guid": "4000000000"},'
         ' "template": {"id": "cart", "guid": 1234}}}')
selected("ConfigFiles", 4, "description-cube.json",
         '{"texture": {"type": "cube", "wrap-s": "repeat", "wrap-t": "clamp", "wrap-r": "repeat",'
         ' "filtering": "nearest", "gamma-level": 2.2, "premultiplied": false}}')
selected("ConfigFiles", 4, "description-kinds.json",
         '{"texture": {"type": 1, "gamma-level": "high", "premultiplied": "yes", "filtering": "bilinear"}}')
selected("ConfigFiles", 5, "settings.json",
         '{"volume": "7f", "name": "68656c6c6f", "empty": "", "odd": "abc", "bad": "zz", "volume": "00",'
         ' "number": 5}')

# AssetFiles: 0 assets config, 1 package (its first byte: 0 waits for the deliveries), 2 texture set.
selected("AssetFiles", 0, "files-config.json", fixture("assets", "files-config.json"))
selected("AssetFiles", 1, "forest.json", b"\0" + fixture("assets", "forest.json"))
selected("AssetFiles", 1, "withdrawn.json", b"\1" + fixture("assets", "forest.json"))
selected("AssetFiles", 1, "textures.json",
         b'\0{"types": [{"id": "Texture", "files": [{"id": "rock_A"}, {"id": "nowhere"}]},'
         b' {"id": "TextureSet", "files": [{"id": "rock"}]}, {"id": "Unknown", "files": [{"id": "x"}]}]}')
selected("AssetFiles", 2, "set-full.json",
         '{"texture-set": {"inherit-defaults": true, "texture": {"channel": "decal0", "asset": "bark"},'
         ' "texture": {"channel": "normal", "asset": "@rt2"}, "texture": {"channel": "height", "asset": "moss"},'
         ' "texture": {"channel": "llut", "asset": "rock_N"}}}')
selected("AssetFiles", 2, "set-faulty.json",
         '{"texture-set": {"texture": {"channel": "Normal", "asset": "moss"}, "texture": {"asset": "moss"},'
         ' "texture": {"channel": "lightmap"}, "texture": {"channel": 7, "asset": "moss"},'
         ' "texture": {"channel": "decal1", "asset": "nowhere"}}}')

# ImageFile: the PNG fixtures, the truncated one included.
for name in sorted(os.listdir(os.path.join(FIXTURES, "images"))):
    if name.endswith(".png"):
        write("ImageFile", name, fixture("images", name))

# ContainerFile: a save with its checksum appended by the target, one written whole with a wrong
# checksum, and one too short to hold any.
profile = open(os.path.join(HERE, "Container", "profile.json"), "rb").read()
write("ContainerFile", "profile-checked.json", b"\1" + profile)
write("ContainerFile", "profile-unchecked.json", b"\0" + profile + b"\0\0\0\0")
write("ContainerFile", "short.json", b"\0{}")

# FontFace: small cuts of the Debian fonts the font tests use.
try:
    import fontTools.subset  # noqa: F401
    have_fonttools = True
except ImportError:
    have_fonttools = False
if have_fonttools:
    folder = os.path.join(HERE, "FontFace")
    os.makedirs(folder, exist_ok=True)
    for source, name in (("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "dejavu-sans-cut.ttf"),
                         ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "dejavu-mono-cut.ttf")):
        subprocess.run([sys.executable, "-m", "fontTools.subset", source, "--text=AVg W.\u00e9", "--layout-features=kern",
                        "--output-file=" + os.path.join(folder, name)], check=True)
else:
    print("fontTools (python3-fonttools) is missing: the FontFace seeds are not written")
