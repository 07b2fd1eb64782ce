#!/usr/bin/env python3
"""Writes the seeds of the ParticleConfig target: byte strings that the target reads as one or two
systems with emitters of each spawn shape, moderate numbers (selector 0, then an int16 / 256, or 128 and an int16 / 16) and a
few steps' actions. Run from anywhere; the seeds land in ParticleConfig/ beside this script."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ParticleConfig")


def num(value):
    if abs(value) < 127:
        return bytes([0]) + struct.pack(">h", int(value * 256))
    return bytes([128]) + struct.pack(">h", int(value * 16))


def system(max_particles, lit, sort, frames):
    out = bytes([1, max_particles])            # max-particles as one byte
    out += num(0.5)                            # init run time
    out += num(0) + num(0) + num(-2)           # gravity
    out += bytes([lit])
    out += num(0.2) + num(0.6)                 # start sizes
    out += num(0.1) + num(0.05)                # growth
    out += num(1) + num(1) + num(0.5) + num(0)  # intensity curve
    out += num(1) + num(0.8) + num(0.4) + num(0)  # alpha curve
    out += num(1) + num(2)                     # life times
    out += num(0) + num(3) + num(1) + num(0.5)  # angles
    out += bytes([0, frames, 0, 2])            # frame count, frame variation
    out += num(8) + num(0.25) + num(0.5)       # frame rate, frame size
    out += bytes([sort])
    return out


def emitter(kind, rate, one_shot):
    out = num(0) + num(0) + num(0)             # offset
    out += bytes([kind]) + num(1) + num(2) + num(0.5)
    out += num(rate) + bytes([one_shot, 0, 20])
    out += num(0.5) + num(2) + num(0) + num(0) + num(1)
    return out


def seed(systems):
    out = num(3)                               # eye x
    out += bytes([len(systems) - 1])
    for sys_bytes, emitters in systems:
        out += sys_bytes + bytes([len(emitters)])
        for e in emitters:
            out += e + bytes([1])              # enabled
        out += bytes([1])                      # restart with the fixed step
    out += bytes([1, 0]) + num(1) * 3 + num(0) * 9  # one emitter move
    return out


os.makedirs(HERE, exist_ok=True)
seeds = {
    "point-spray": seed([(system(200, 0, 1, 4), [emitter(0, 30, 0), emitter(2, 50, 0)])]),
    "box-sphere-lit": seed([(system(120, 1, 0, 1), [emitter(1, 40, 0), emitter(3, 100, 1)])]),
    "two-systems": seed([(system(50, 0, 0, 0), [emitter(0, 10, 0)]), (system(80, 1, 1, 8), [emitter(2, 200, 1)])]),
}
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
