#!/usr/bin/env python3
"""Draws the trajectory module's menu icons (32 x 32 RGBA PNG) into this folder.

The tile, the drawing and the PNG writer are the diagram module's (quarrow/image/make-icons.py);
run this again after changing a glyph."""
import importlib.util
import os

here = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location(
    "icons", os.path.join(here, "..", "..", "quarrow", "image", "make-icons.py"))
icons = importlib.util.module_from_spec(found)
found.loader.exec_module(icons)

PATH = (40, 90, 200)


def path(c):
    for (x0, y0), (x1, y1) in zip([(5, 24), (12, 12), (20, 17)], [(12, 12), (20, 17), (27, 6)]):
        c.line(x0, y0, x1, y1, PATH)


def triangle(c, x, y, s):
    c.line(x, y + s, x + s // 2, y)
    c.line(x + s // 2, y, x + s, y + s)
    c.line(x, y + s, x + s, y + s)


def arrow_down(c, x, top, bottom, color=(30, 30, 30)):
    c.line(x, top, x, bottom, color)
    c.line(x, bottom, x - 3, bottom - 3, color)
    c.line(x, bottom, x + 3, bottom - 3, color)


GLYPHS = {
    "addscenepathpoint": lambda c: (path(c), c.circle(20, 17, 3, True, (200, 40, 40))),
    "addscenetriangle": lambda c: (triangle(c, 6, 8, 16), c.line(23, 22, 29, 22), c.line(26, 19, 26, 25)),
    "code-class": lambda c: (c.rect(5, 8, 15, 18), c.rect(17, 14, 27, 24), c.line(15, 13, 17, 19, PATH)),
    "exportcollisionpoints": lambda c: (icons.page(c), arrow_down(c, 24, 4, 14, (40, 140, 60))),
    "importcollisionpoints": lambda c: (icons.page(c), arrow_down(c, 16, 14, 26, (40, 90, 200))),
    "playtrajectory": lambda c: (c.line(10, 7, 10, 25), c.line(10, 7, 24, 16), c.line(10, 25, 24, 16)),
    "hidetrajectorypath": lambda c: (path(c), c.line(6, 6, 26, 26, (200, 40, 40))),
    "setupscenepath": lambda c: (path(c), c.rect(4, 26, 14, 29), c.rect(18, 26, 28, 29)),
    "setuptrianglepath": lambda c: (triangle(c, 6, 6, 16), c.rect(4, 26, 14, 29), c.rect(18, 26, 28, 29)),
}

if __name__ == "__main__":
    for i, (name, glyph) in enumerate(sorted(GLYPHS.items())):
        canvas = icons.Canvas(icons.TINTS[i % len(icons.TINTS)])
        glyph(canvas)
        icons.png(os.path.join(here, name + ".png"), canvas.p)
