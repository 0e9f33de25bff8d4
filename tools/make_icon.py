#!/usr/bin/env python3
"""Draws the card typer's program icon (typer/res/KWG40.ico): a blue card
with a gold chip, the contactless waves and a row of typed digits; with
--warning, the tray's icon for a card not typed (typer/res/KWG40warn.ico):
the same with a red exclamation mark. Each size is drawn at that size, for
every DPI's small and large icons (16 to 64 pixels).
Run it again after changing the drawing; the .ico is kept in the repository."""
import math
import struct
import sys


SIZES = (64, 48, 40, 32, 24, 20, 16)


def draw(size, warning=False):
    s = size / 32.0
    px = [[(0, 0, 0, 0) for _ in range(size)] for _ in range(size)]

    def cover(x, y, inside, n=4):
        hits = 0
        for i in range(n):
            for j in range(n):
                if inside((x + (i + 0.5) / n) / s, (y + (j + 0.5) / n) / s):
                    hits += 1
        return hits / (n * n)

    def paint(inside, rgb):
        for y in range(size):
            for x in range(size):
                a = cover(x, y, inside)
                if a <= 0:
                    continue
                r0, g0, b0, a0 = px[y][x]
                a0 /= 255.0
                out = a + a0 * (1 - a)
                mix = lambda c, c0: int(round((c * a + c0 * a0 * (1 - a)) / out)) if out else 0
                px[y][x] = (mix(rgb[0], r0), mix(rgb[1], g0), mix(rgb[2], b0), int(round(out * 255)))

    def rrect(x0, y0, x1, y1, r):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        return inside

    def arc(cx, cy, radius, width):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            ang = math.atan2(y - cy, x - cx)
            return abs(d - radius) <= width / 2 and -0.9 <= ang <= 0.9
        return inside

    paint(rrect(1.5, 5.5, 30.5, 27.5, 3.5), (0x1F, 0x4E, 0x8C))
    paint(rrect(2.5, 6.5, 29.5, 26.5, 2.8), (0x2E, 0x6D, 0xB4))
    paint(rrect(5.5, 10, 12.5, 15.5, 1.2), (0xE8, 0xB9, 0x3C))
    for r in (3.0, 5.5, 8.0):
        paint(arc(16, 13.5, r, 1.5), (0xFF, 0xFF, 0xFF))
    for i in range(5):
        x = 5.5 + i * 4.4
        paint(rrect(x, 20.5, x + 3.0, 24.0, 0.6), (0xFF, 0xFF, 0xFF))
    if warning:
        disc = lambda r: (lambda x, y: (x - 23.0) ** 2 + (y - 23.0) ** 2 <= r * r)
        paint(disc(9.0), (0xFF, 0xFF, 0xFF))
        paint(disc(7.8), (0xD3, 0x2F, 0x2F))
        paint(rrect(21.6, 17.0, 24.4, 25.0, 0.8), (0xFF, 0xFF, 0xFF))
        paint(rrect(21.6, 26.2, 24.4, 29.0, 0.8), (0xFF, 0xFF, 0xFF))
    return px


def dib(px):
    size = len(px)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''.join(bytes(v for p in px[y] for v in (p[2], p[1], p[0], p[3])) for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    return header + rows + mask


def main(out, warning=False):
    images = [(n, dib(draw(n, warning))) for n in SIZES]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for n, img in images:
        entries += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, 'wb') as f:
        f.write(data + entries + b''.join(img for _, img in images))


if __name__ == '__main__':
    args = [a for a in sys.argv[1:] if a != '--warning']
    warning = '--warning' in sys.argv[1:]
    main(args[0] if args else 'typer/res/KWG40warn.ico' if warning else 'typer/res/KWG40.ico', warning)
