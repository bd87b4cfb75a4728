#!/usr/bin/env python3
"""Writes the sample scan pair upper-jaw.ply and lower-jaw.ply (binary PLY).

Each jaw is a horseshoe-shaped dental arch: a ridge swept along a U-shaped curve, with a
bump per tooth and small cusps on top. The lower arch opens upwards, the upper arch is its
mirror image facing down and lies 1.5 mm above it, so the two nearly meet. A fixed seed
adds a little scanner noise, so the files are the same on every run.

    python3 samples/make-jaw-samples.py [output-folder]
"""

import math
import os
import random
import struct
import sys

ALONG = 120        # samples along the arch
ACROSS = 16        # samples across the ridge
RADIUS = 25.0      # mm, radius of the arch
WIDTH = 5.0        # mm, half width of the ridge
HEIGHT = 8.0       # mm, height of the ridge
TEETH = 14
GAP = 1.5          # mm between the two arches at rest


def ridge_height(theta, phi):
    """Height of the ridge surface at arch angle theta and cross angle phi (0..pi)."""
    tooth = max(0.0, math.sin(TEETH * theta / 2.0)) ** 2
    cusps = 0.25 * math.cos(3.0 * phi) * tooth
    return HEIGHT * math.sin(phi) * (0.75 + 0.35 * tooth) + cusps


def make_jaw(upper, rng):
    vertices = []
    for i in range(ALONG):
        theta = math.pi * i / (ALONG - 1)
        # A slightly elongated U: front teeth at y = 1.2 R.
        cx, cy = RADIUS * math.cos(theta), 1.2 * RADIUS * math.sin(theta)
        # Outward direction of the arch in the xy-plane.
        nx, ny = math.cos(theta), math.sin(theta) / 1.2
        length = math.hypot(nx, ny)
        nx, ny = nx / length, ny / length
        for j in range(ACROSS):
            phi = math.pi * j / (ACROSS - 1)
            offset = WIDTH * math.cos(phi)
            z = ridge_height(theta, phi) + rng.gauss(0.0, 0.02)
            x = cx + nx * offset + rng.gauss(0.0, 0.02)
            y = cy + ny * offset + rng.gauss(0.0, 0.02)
            if upper:
                z = 2.0 * HEIGHT * 1.1 + GAP - z
            vertices.append((x, y, z))
    faces = []
    for i in range(ALONG - 1):
        for j in range(ACROSS - 1):
            a = i * ACROSS + j
            b = a + ACROSS
            # Counter-clockwise seen from outside; the upper jaw is mirrored, so flip it.
            tris = [(a, b, a + 1), (a + 1, b, b + 1)]
            if upper:
                tris = [(t[0], t[2], t[1]) for t in tris]
            faces.extend(tris)
    return vertices, faces


def write_ply(path, vertices, faces, colour):
    header = (
        "ply\n"
        "format binary_little_endian 1.0\n"
        "comment sample dental arch for Mavroscope\n"
        f"element vertex {len(vertices)}\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        f"element face {len(faces)}\n"
        "property list uchar int vertex_indices\n"
        "end_header\n"
    )
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        for x, y, z in vertices:
            out.write(struct.pack("<fffBBB", x, y, z, *colour))
        for a, b, c in faces:
            out.write(struct.pack("<Biii", 3, a, b, c))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(20261214)
    lower = make_jaw(False, rng)
    upper = make_jaw(True, rng)
    write_ply(os.path.join(folder, "lower-jaw.ply"), *lower, (236, 228, 210))
    write_ply(os.path.join(folder, "upper-jaw.ply"), *upper, (242, 236, 222))
    print(f"lower jaw: {len(lower[0])} vertices, {len(lower[1])} faces")
    print(f"upper jaw: {len(upper[0])} vertices, {len(upper[1])} faces")


if __name__ == "__main__":
    main()
