#!/usr/bin/python3
"""Writes the PVR version 3 seeds of the PVR texture fuzzer (no Debian tool writes PVR files):
RGBA 8-8-8-8 8x4 with metadata, DXT1 8x8 and a six-face luminance cube, each with its full chain."""

import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PVRTexture")


def chain(w, h, size):
    while True:
        yield size(w, h)
        if w == 1 and h == 1:
            return
        w, h = max(w // 2, 1), max(h // 2, 1)


def pvr(name, pixel_format, w, h, faces, size, metadata=b""):
    levels = list(chain(w, h, size))
    header = struct.pack("<IIQIIIIIIIII", 0x03525650, 0, pixel_format, 0, 0, h, w, 1, 1, faces, len(levels),
                         len(metadata))
    data = b"".join(bytes((i * 31 + k) % 256 for i in range(n)) for k, n in enumerate(levels) for _ in range(faces))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header + metadata + data)


def channels(names, bits):
    return int.from_bytes(names.encode().ljust(4, b"\0"), "little") | int.from_bytes(bytes(bits), "little") << 32


os.makedirs(HERE, exist_ok=True)
pvr("rgba8888_8x4.pvr", channels("rgba", [8, 8, 8, 8]), 8, 4, 1, lambda w, h: w * h * 4, b"meta" * 3)
pvr("dxt1_8x8.pvr", 7, 8, 8, 1, lambda w, h: ((w + 3) // 4) * ((h + 3) // 4) * 8)
pvr("l8_cube_2x2.pvr", channels("l", [8]), 2, 2, 6, lambda w, h: w * h)
