#!/usr/bin/env python3
"""Draws the collision module's 16 x 16 icons that its older ones lack (RGBA PNG, no
dependencies), in their plain one- or two-colour style. Run from this folder."""
import struct
import zlib
from pathlib import Path

CLEAR = (0, 0, 0, 0)
CONTACT = (200, 40, 40, 255)  # the contact patch of "removeselectedfaces"
DELETE = (200, 90, 40, 255)  # the cross of "deletetimestep"
POINTER = (40, 40, 40, 255)
HIDDEN = (120, 120, 120, 255)


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                           + chunk(b"IEND", b""))


def blank():
    return [[CLEAR] * 16 for _ in range(16)]


def patch(img, top, bottom, left=2, right=13):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            img[y][x] = CONTACT


def select_collision():
    # A contact patch with a pointer picking it from the upper left.
    img = blank()
    patch(img, 8, 13, 5, 14)
    for y in range(0, 10):
        for x in range(0, y // 2 + 1 if y < 7 else 10 - y):
            img[y][x + 1] = POINTER
    for d in range(4):
        img[7 + d][3 + d] = POINTER
        img[7 + d][4 + d] = POINTER
    return img


def hide_collision():
    # The contact patch struck through.
    img = blank()
    patch(img, 5, 10)
    for d in range(14):
        for w in range(2):
            x = 1 + d + w
            if x < 16:
                img[14 - d][x] = HIDDEN
    return img


def delete_faces_from_timesteps():
    # The contact patch with the time-step cross below it.
    img = blank()
    patch(img, 1, 4)
    for d in range(9):
        for w in range(2):
            img[7 + d][3 + d + w if 3 + d + w < 16 else 15] = DELETE
            img[7 + d][12 - d - w if 12 - d - w >= 0 else 0] = DELETE
    return img


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    png(here / "selectcollision.png", select_collision())
    png(here / "hidecollision.png", hide_collision())
    png(here / "deleteselectedfacesfromtimesteps.png", delete_faces_from_timesteps())
