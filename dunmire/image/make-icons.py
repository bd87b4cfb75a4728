#!/usr/bin/env python3
"""Draws the indentation module's 16 x 16 icons (plain RGB PNG, no dependencies)."""
import struct
import zlib
from pathlib import Path


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                           + chunk(b"IEND", b""))


def grid_jobs():
    # A 4 x 4 lattice of dots, the upper rows done (green), one current (blue), the rest open.
    img = [[(255, 255, 255)] * 16 for _ in range(16)]
    for i in range(4):
        for j in range(4):
            colour = (0, 170, 0) if i < 2 else (180, 180, 180)
            if (i, j) == (2, 1):
                colour = (0, 0, 180)
            for dy in range(2):
                for dx in range(2):
                    img[2 + 4 * i + dy][2 + 4 * j + dx] = colour
    return img


def plane():
    # A slanted grid plane (cyan) with its normal (dark).
    img = [[(255, 255, 255)] * 16 for _ in range(16)]
    for y in range(8, 15):
        for x in range(1, 15):
            if (x + (y - 8)) % 3 == 0 or y in (8, 14):
                img[y][x] = (0, 200, 200)
    for y in range(1, 11):
        img[y][8] = (0, 90, 90)
    return img


def new_grid_job():
    # The lattice of the job icon, all open, with a green plus in the lower right corner.
    img = [[(255, 255, 255)] * 16 for _ in range(16)]
    for i in range(3):
        for j in range(3):
            for dy in range(2):
                for dx in range(2):
                    img[1 + 4 * i + dy][1 + 4 * j + dx] = (180, 180, 180)
    for k in range(9, 16):
        img[12][k] = (0, 150, 0)
        img[k][12] = (0, 150, 0)
    return img


def converge():
    # A block (blue) pushed by an arrow (dark) against a wall (grey).
    img = [[(255, 255, 255)] * 16 for _ in range(16)]
    for y in range(1, 15):
        for x in range(13, 15):
            img[y][x] = (150, 150, 150)
    for y in range(5, 11):
        for x in range(7, 12):
            img[y][x] = (40, 80, 200)
    for x in range(1, 6):
        img[8][x] = (40, 40, 40)
    for d in range(1, 3):
        img[8 - d][5 - d] = (40, 40, 40)
        img[8 + d][5 - d] = (40, 40, 40)
    return img


here = Path(__file__).resolve().parent
png(here / "gridjobs.png", grid_jobs())
png(here / "plane.png", plane())
png(here / "newgridjob.png", new_grid_job())
png(here / "converge.png", converge())
