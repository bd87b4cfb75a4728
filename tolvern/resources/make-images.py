#!/usr/bin/env python3
"""Draws the updater's two icons as PNG (no image library needed): images/tolvern.png,
a blue disc with a white arrow, and images/agt_stop.png, a red octagon with a white bar."""
import math
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def png(path, size, pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(size)) for y in range(size))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def program(x, y):
    c = 31.5
    d = math.hypot(x - c, y - c)
    if d > 30:
        return (0, 0, 0, 0)
    arrow = (abs(x - c) < 5 and 14 < y < 44) or (y >= 36 and abs(x - c) < (50 - y) * 1.1 and y < 50)
    return (255, 255, 255, 255) if arrow else (40, 90, 170, 255)


def stop(x, y):
    c = 15.5
    if max(abs(x - c), abs(y - c)) > 14 or abs(x - c) + abs(y - c) > 20:
        return (0, 0, 0, 0)
    return (255, 255, 255, 255) if abs(y - c) < 3 and abs(x - c) < 10 else (200, 30, 30, 255)


png(os.path.join(here, 'images', 'tolvern.png'), 64, program)
png(os.path.join(here, 'images', 'agt_stop.png'), 32, stop)
