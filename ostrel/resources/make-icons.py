# Draws the scene library's tool icons (24 x 24 PNG) into the folder given: python3 make-icons.py ostrel/resources
import zlib, struct, math, sys, os
def png(path, w, h, pixels):
    raw = b''.join(b'\x00' + bytes(row) for row in pixels)
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

S = 24
def canvas():
    return [[0, 0, 0, 0] * S for _ in range(S)]
def put(img, x, y, c):
    if 0 <= x < S and 0 <= y < S:
        img[y][4*x:4*x+4] = list(c)
def disc(img, cx, cy, r, c):
    for y in range(S):
        for x in range(S):
            if (x + .5 - cx) ** 2 + (y + .5 - cy) ** 2 <= r * r:
                put(img, x, y, c)
def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            put(img, x, y, c)
def line(img, x0, y0, x1, y1, c, w=1):
    n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
    for i in range(n + 1):
        t = i / n
        x = x0 + (x1 - x0) * t; y = y0 + (y1 - y0) * t
        for dx in range(-(w // 2), w // 2 + 1):
            for dy in range(-(w // 2), w // 2 + 1):
                put(img, int(round(x)) + dx, int(round(y)) + dy, c)

BLUE = (40, 90, 200, 255); RED = (200, 40, 40, 255); GREEN = (40, 160, 60, 255); GREY = (110, 110, 110, 255)
ORANGE = (230, 140, 30, 255); BLACK = (30, 30, 30, 255); YELLOW = (230, 200, 40, 255); PURPLE = (140, 60, 180, 255)

def icon(name):
    img = canvas()
    if name == 'sphere': disc(img, 12, 12, 9, BLUE); disc(img, 9, 9, 3, (150, 190, 250, 255))
    elif name == 'hide': disc(img, 12, 12, 9, GREY); line(img, 4, 20, 20, 4, RED, 3)
    elif name == 'delete': line(img, 5, 5, 19, 19, RED, 3); line(img, 5, 19, 19, 5, RED, 3)
    elif name == 'bbox':
        for (a, b, c, d) in [(4, 8, 16, 8), (4, 8, 4, 20), (16, 8, 16, 20), (4, 20, 16, 20), (8, 4, 20, 4), (20, 4, 20, 16), (4, 8, 8, 4), (16, 8, 20, 4), (16, 20, 20, 16)]:
            line(img, a, b, c, d, ORANGE, 1)
    elif name == 'spherebox': rect(img, 3, 3, 21, 21, ORANGE); rect(img, 5, 5, 19, 19, (0, 0, 0, 0)); disc(img, 12, 12, 6, BLUE)
    elif name in ('plane', 'clippingplane'):
        for i in range(14): line(img, 3 + i, 18 - i // 2, 9 + i, 12 - i // 2, GREEN if name == 'plane' else RED, 1)
    elif name == 'lightsource': disc(img, 12, 10, 6, YELLOW); rect(img, 9, 16, 15, 21, GREY)
    elif name in ('object-locked', 'object-unlocked'):
        rect(img, 6, 11, 18, 21, YELLOW)
        line(img, 8, 11, 8, 5, GREY, 2); line(img, 8, 5, 16, 5, GREY, 2)
        line(img, 16, 5, 16, 11 if name == 'object-locked' else 7, GREY, 2)
    elif name.startswith('rotate'):
        for a in range(0, 300, 6):
            r = math.radians(a); put(img, int(12 + 8 * math.cos(r)), int(12 + 8 * math.sin(r)), PURPLE)
        line(img, 20, 12, 17, 8, PURPLE, 2)
        axis = name[6:]
        if axis: disc(img, 12, 12, 3, {'x': RED, 'y': GREEN, 'z': BLUE}[axis])
    elif name == 'translate':
        line(img, 3, 12, 21, 12, PURPLE, 2); line(img, 12, 3, 12, 21, PURPLE, 2)
    elif name.startswith('align'):
        rect(img, 4, 4, 20, 8, GREY); rect(img, 4, 16, 20, 20, GREY); line(img, 12, 8, 12, 16, BLUE, 2)
    elif name == 'addline' or name == 'setuplines': line(img, 3, 20, 21, 4, BLACK, 2); disc(img, 4, 20, 2.5, RED); disc(img, 20, 4, 2.5, RED)
    elif name in ('addselectedpoint', 'selectpoint', 'setuppoints', 'selectnextpoint'): disc(img, 12, 12, 5, RED)
    elif name in ('selectface', 'deselectallfaces'):
        for y in range(5, 20):
            line(img, 12 - (y - 5) * 0.55, y, 12 + (y - 5) * 0.55, y, RED if name == 'selectface' else GREY, 1)
    elif name == 'selectmodel': disc(img, 12, 12, 8, ORANGE)
    elif name == 'selectnone': disc(img, 12, 12, 8, GREY); disc(img, 12, 12, 6, (0, 0, 0, 0))
    elif name == 'fittoview': rect(img, 3, 3, 21, 21, BLUE); rect(img, 5, 5, 19, 19, (0, 0, 0, 0)); disc(img, 12, 12, 4, BLUE)
    elif name == 'measure': rect(img, 3, 10, 21, 14, YELLOW); [line(img, x, 10, x, 7, BLACK) for x in range(4, 21, 4)]
    elif name == 'viewscene': rect(img, 3, 5, 21, 19, BLACK); rect(img, 5, 7, 19, 17, (80, 80, 80, 255)); disc(img, 12, 12, 4, BLUE)
    elif name == 'scenemodule': disc(img, 12, 12, 9, GREEN)
    elif name == 'fileopen':
        rect(img, 3, 6, 10, 9, YELLOW); rect(img, 3, 8, 21, 20, YELLOW); line(img, 3, 20, 21, 20, ORANGE, 1)
        line(img, 5, 11, 19, 11, ORANGE, 1)
    else: rect(img, 4, 4, 20, 20, GREY)
    return img

names = ['addline', 'addselectedpoint', 'alignmodels', 'alignpresetcenters', 'alignxy', 'alignxz', 'alignyz', 'bbox', 'clippingplane', 'delete', 'deselectallfaces', 'fileopen', 'fittoview', 'hide', 'lightsource', 'measure', 'object-locked', 'object-unlocked', 'plane', 'rotate', 'rotatex', 'rotatey', 'rotatez', 'scenemodule', 'selectface', 'selectmodel', 'selectnextpoint', 'selectnone', 'selectpoint', 'setuplines', 'setuppoints', 'sphere', 'spherebox', 'translate', 'viewscene']
out = sys.argv[1]
for n in names:
    if n == 'scenemodule' and os.path.exists(os.path.join(out, n + '.png')):
        continue
    png(os.path.join(out, n + '.png'), S, S, icon(n))
print(len(names))
