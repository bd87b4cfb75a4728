#!/usr/bin/env python3
"""Draws the launcher's logos and icons (plain PNG, standard library only).

Run it from this folder after changing the drawing; the PNGs are committed.
"""
import struct
import zlib

FONT = {  # 5x7 glyphs, one string per row
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[bg for _ in range(w)] for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def gradient_round_rect(self, x0, y0, x1, y1, r, top, bottom):
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
            for x in range(x0, x1):
                cx = min(max(x, x0 + r), x1 - r - 1)
                cy = min(max(y, y0 + r), y1 - r - 1)
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def tooth(self, cx, top, size, c):
        # A crown (wide ellipse) over two roots that taper downwards.
        half = size // 2
        crown_h = size * 6 // 10
        for y in range(top, top + crown_h):
            for x in range(cx - half, cx + half):
                dx = (x - cx) / half
                dy = (y - top - crown_h / 2) / (crown_h / 2)
                bump = 0.12 * abs((x - cx) / half * 3.14) % 1.0
                if dx * dx + dy * dy <= 1.0 + (0.15 if dy < 0 and bump < 0.5 else 0):
                    self.set(x, y, c)
        root_h = size * 6 // 10
        for i in range(root_h):
            y = top + crown_h - 2 + i
            width = int((half * 0.45) * (1 - i / root_h)) + 1
            for side in (-1, 1):
                rc = cx + side * half // 2
                self.rect(rc - width, y, rc + width, y + 1, c)

    def text(self, s, x, y, scale, c):
        for ch in s:
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += 6 * scale
        return x

    @staticmethod
    def text_width(s, scale):
        return len(s) * 6 * scale - scale

    def save(self, path):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


BLUE_TOP, BLUE_BOTTOM = (40, 110, 190), (10, 45, 100)
WHITE = (250, 250, 245, 255)


def window_icon():
    c = Canvas(64, 64)
    c.gradient_round_rect(0, 0, 64, 64, 12, BLUE_TOP, BLUE_BOTTOM)
    c.tooth(32, 10, 40, WHITE)
    c.save("image/about/windowicon.png")


def logo():
    c = Canvas(360, 96)
    c.gradient_round_rect(0, 0, 96, 96, 16, BLUE_TOP, BLUE_BOTTOM)
    c.tooth(48, 16, 60, WHITE)
    c.text("MAVROSCOPE", 112, 26, 4, (20, 60, 120, 255))
    c.text("QEL", 112, 66, 2, (90, 90, 90, 255))
    c.save("image/about/qel-logo.png")


def vertical_logo():
    c = Canvas(120, 300)
    c.gradient_round_rect(0, 0, 120, 300, 18, BLUE_TOP, BLUE_BOTTOM)
    c.tooth(60, 24, 72, WHITE)
    for i, ch in enumerate("QEL"):
        c.text(ch, 60 - Canvas.text_width(ch, 6) // 2, 140 + i * 50, 6, WHITE)
    c.save("image/about/qel-logo-vertical.png")


def supporter():
    c = Canvas(160, 48)
    c.gradient_round_rect(0, 0, 160, 48, 8, (235, 235, 235), (200, 200, 200))
    c.text("SUPPORT", 80 - Canvas.text_width("SUPPORT", 3) // 2, 14, 3, (60, 60, 60, 255))
    c.save("image/about/supporter.png")


if __name__ == "__main__":
    window_icon()
    logo()
    vertical_logo()
    supporter()
