#!/usr/bin/env python3
"""Draws the diagram module's icons (32 x 32 RGBA PNG) into this folder.

Each icon is a tinted tile with a simple glyph of what the action does; run it again
after changing a glyph. Only the standard library is used (zlib for the PNG stream)."""
import math
import os
import struct
import zlib

SIZE = 32


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


class Canvas:
    def __init__(self, tint):
        self.p = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
        for y in range(2, 30):
            for x in range(2, 30):
                self.p[y][x] = tint + (235,)

    def dot(self, x, y, c=(30, 30, 30)):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.p[y][x] = c + (255,)

    def rect(self, x0, y0, x1, y1, fill=False, c=(30, 30, 30)):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if fill or x in (x0, x1) or y in (y0, y1):
                    self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c=(30, 30, 30)):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.dot(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def circle(self, cx, cy, r, fill=False, c=(30, 30, 30)):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x - cx, y - cy)
                if (fill and d <= r) or abs(d - r) < 0.6:
                    self.dot(x, y, c)


def page(c):
    c.rect(8, 5, 23, 26, fill=True, c=(250, 250, 250))
    c.rect(8, 5, 23, 26)
    for y in (10, 14, 18):
        c.line(11, y, 20, y, (90, 90, 90))


def text_lines(c, align):
    for i, w in enumerate((18, 12, 16, 10)):
        y = 8 + i * 5
        x0 = {"left": 7, "right": 25 - w, "center": 16 - w // 2}[align]
        c.line(x0, y, x0 + w, y)


def magnifier(c, sign):
    c.circle(13, 13, 7)
    c.line(18, 18, 25, 25)
    c.line(19, 18, 26, 25)
    if sign in "+-1f":
        c.line(10, 13, 16, 13)
    if sign == "+":
        c.line(13, 10, 13, 16)


def arrow(c, left):
    c.circle(16, 17, 8)
    x = 8 if left else 24
    c.line(x, 17, x - 3 if left else x + 3, 13)
    c.line(x, 17, x + 3 if left else x - 3, 13)


GLYPHS = {
    "addreferenceplane": lambda c: (c.line(5, 22, 26, 22), c.line(9, 16, 30, 16), c.line(5, 22, 9, 16), c.line(26, 22, 30, 16)),
    "circle": lambda c: c.circle(16, 16, 9),
    "createreport": lambda c: (page(c), c.rect(11, 19, 13, 23, True, (200, 40, 40)), c.rect(15, 16, 17, 23, True, (40, 120, 200))),
    "document": page,
    "documentmanager": lambda c: (c.rect(6, 4, 19, 22), page(c)),
    "edit": lambda c: (c.line(8, 24, 24, 8), c.line(9, 24, 25, 8), c.line(8, 24, 7, 26)),
    "editclear": lambda c: (c.line(8, 8, 24, 24), c.line(24, 8, 8, 24)),
    "editcopy": lambda c: (c.rect(6, 5, 18, 20), c.rect(12, 11, 25, 27)),
    "editcut": lambda c: (c.circle(10, 22, 3), c.circle(22, 22, 3), c.line(12, 20, 21, 6), c.line(20, 20, 11, 6)),
    "editdelete": lambda c: (c.rect(9, 9, 22, 26), c.line(7, 8, 24, 8), c.line(13, 12, 13, 23), c.line(18, 12, 18, 23)),
    "editpaste": lambda c: (c.rect(7, 6, 24, 27), c.rect(12, 4, 19, 8, True)),
    "fileclose": lambda c: (page(c), c.line(10, 10, 21, 21, (200, 30, 30)), c.line(21, 10, 10, 21, (200, 30, 30))),
    "filenew": lambda c: (page(c), c.rect(19, 3, 27, 11, True, (240, 200, 40))),
    "fileopen": lambda c: (c.rect(4, 11, 27, 25), c.line(4, 11, 10, 7), c.line(10, 7, 15, 11)),
    "fileprint": lambda c: (c.rect(5, 13, 26, 23), c.rect(10, 6, 21, 13), c.rect(10, 20, 21, 27, True, (250, 250, 250))),
    "filequickprint": lambda c: (c.rect(5, 13, 26, 23), c.rect(10, 6, 21, 13), c.line(14, 16, 18, 20, (240, 160, 0))),
    "filesave": lambda c: (c.rect(6, 6, 25, 25), c.rect(10, 6, 21, 12, True), c.rect(10, 17, 21, 25)),
    "fontsizedown": lambda c: (c.line(6, 24, 12, 8), c.line(12, 8, 18, 24), c.line(20, 12, 27, 12)),
    "fontsizeup": lambda c: (c.line(6, 24, 12, 8), c.line(12, 8, 18, 24), c.line(20, 12, 27, 12), c.line(23, 9, 23, 15)),
    "image": lambda c: (c.rect(5, 7, 26, 24), c.line(7, 22, 13, 14), c.line(13, 14, 17, 19), c.line(17, 19, 20, 16), c.line(20, 16, 24, 22), c.circle(21, 11, 2, True)),
    "line": lambda c: c.line(6, 25, 25, 6),
    "pdf": lambda c: (page(c), c.rect(10, 19, 21, 24, True, (200, 30, 30))),
    "rectangle": lambda c: c.rect(6, 9, 25, 22),
    "redo": lambda c: arrow(c, False),
    "report": lambda c: (page(c), c.line(11, 22, 20, 22, (40, 120, 200))),
    "report_wizard": lambda c: (page(c), c.line(18, 26, 28, 16, (120, 60, 160)), c.dot(28, 15, (240, 200, 0))),
    "text_block": lambda c: (c.line(7, 8, 25, 8), c.line(7, 13, 25, 13), c.line(7, 18, 25, 18), c.line(7, 23, 25, 23)),
    "text_center": lambda c: text_lines(c, "center"),
    "text_left": lambda c: text_lines(c, "left"),
    "text_right": lambda c: text_lines(c, "right"),
    "textbold": lambda c: (c.rect(10, 7, 20, 15), c.rect(10, 15, 22, 25), c.rect(11, 7, 12, 25, True)),
    "textitalic": lambda c: (c.line(14, 25, 19, 7), c.line(15, 25, 20, 7), c.line(16, 7, 23, 7), c.line(11, 25, 18, 25)),
    "textunderline": lambda c: (c.line(10, 7, 10, 19), c.line(21, 7, 21, 19), c.line(10, 19, 21, 19), c.line(8, 25, 23, 25)),
    "triangle": lambda c: (c.line(6, 24, 16, 7), c.line(16, 7, 26, 24), c.line(6, 24, 26, 24)),
    "undo": lambda c: arrow(c, True),
    "viewangles": lambda c: (c.line(6, 25, 26, 25), c.line(6, 25, 22, 9), c.circle(6, 25, 10)),
    "viewmag+": lambda c: magnifier(c, "+"),
    "viewmag-": lambda c: magnifier(c, "-"),
    "viewmag1": lambda c: (magnifier(c, ""), c.line(13, 10, 13, 16)),
    "viewmagfit": lambda c: (magnifier(c, ""), c.rect(10, 10, 16, 16)),
}

TINTS = [(214, 230, 245), (226, 240, 214), (245, 232, 210), (236, 222, 242)]

# Icons added later keep a tint of their own, so the older icons keep theirs.
LATER = {
    "kedit": ((245, 232, 210), lambda c: (page(c), c.line(12, 24, 24, 12, (40, 120, 200)), c.line(13, 24, 25, 12, (40, 120, 200)))),
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for i, (name, glyph) in enumerate(sorted(GLYPHS.items())):
        canvas = Canvas(TINTS[i % len(TINTS)])
        glyph(canvas)
        png(os.path.join(here, name + ".png"), canvas.p)
    for name, (tint, glyph) in LATER.items():
        canvas = Canvas(tint)
        glyph(canvas)
        png(os.path.join(here, name + ".png"), canvas.p)
