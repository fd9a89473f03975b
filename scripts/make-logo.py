#!/usr/bin/env python3
"""Draws the Kelvado brand picture: five component nodes around a cyan core on a dark tile.

Writes a straight-alpha RGBA PNG of the requested size (default 512) using only the
standard library, so it runs on any machine the project builds on.
usage: make-logo.py OUT.png [SIZE]
"""
import math, struct, sys, zlib

def png(path, size, pixels):
    raw = b''.join(b'\x00' + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    def chunk(tag, data):
        c = struct.pack('>I', len(data)) + tag + data
        return c + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)

# Geometry on a unit square.
NODE_COLOURS = [(245, 158, 11), (59, 130, 246), (239, 68, 68), (16, 185, 129), (148, 163, 184)]
NODES = [(0.5 + 0.29 * math.sin(2 * math.pi * i / 5), 0.52 - 0.29 * math.cos(2 * math.pi * i / 5)) for i in range(5)]
CORE = (0.5, 0.52)
CYAN = (34, 211, 238)

def shade(x, y):
    """Colour (r, g, b, a) at a point of the unit square."""
    # Rounded tile.
    r = 0.2
    qx, qy = max(abs(x - 0.5) - (0.5 - r) + 0.02, 0), max(abs(y - 0.5) - (0.5 - r) + 0.02, 0)
    if math.hypot(qx, qy) > r:
        return (0, 0, 0, 0)
    g = 1 - y
    col = (int(15 + 15 * g), int(23 + 18 * g), int(42 + 17 * g))
    for i, (nx, ny) in enumerate(NODES):
        mx, my = NODES[(i + 1) % 5]
        if seg_dist(x, y, nx, ny, mx, my) < 0.012:
            col = (71, 85, 105)
        if seg_dist(x, y, nx, ny, *CORE) < 0.016:
            col = CYAN
    for (nx, ny), c in zip(NODES, NODE_COLOURS):
        d = math.hypot(x - nx, y - ny)
        if d < 0.075:
            col = c if d < 0.06 else (241, 245, 249)
    d = math.hypot(x - CORE[0], y - CORE[1])
    if d < 0.11:
        col = CYAN if d < 0.095 else (241, 245, 249)
    return col + (255,)

def render(size, ss=2):
    out = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = shade((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size)
                    for k in range(3):
                        acc[k] += c[k] * c[3]
                    acc[3] += c[3]
            i = (y * size + x) * 4
            a = acc[3]
            if a:
                out[i:i + 3] = bytes(int(acc[k] / a + 0.5) for k in range(3))
            out[i + 3] = int(a / (ss * ss) + 0.5)
    return out

if __name__ == '__main__':
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    png(sys.argv[1], size, render(size))
