#!/usr/bin/env python3
"""Draws the QUIB logo: a heavy red ring with a slanted tail (a "Q") crossed by
three speed bars, on a transparent 1024 x 1024 canvas, written as an 8-bit
RGBA PNG (colour type 6). Edges are anti-aliased from signed distances.

Usage: make-logo.py [OUTPUT]   (default: resources/QUIB_LOGO_RED.png)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 1024
BLOOD = (0xB0, 0x10, 0x20)  # the palette's "blood" red


def ring(x, y, cx, cy, r_out, r_in):
    d = math.hypot(x - cx, y - cy)
    return max(d - r_out, r_in - d)


def box(x, y, cx, cy, hw, hh, angle):
    # Signed distance to a rectangle of half sizes hw, hh rotated by angle.
    c, s = math.cos(angle), math.sin(angle)
    px, py = x - cx, y - cy
    qx, qy = abs(c * px + s * py) - hw, abs(-s * px + c * py) - hh
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0)


def distance(x, y):
    d = ring(x, y, 500, 470, 372, 262)
    tail = box(x, y, 760, 790, 150, 52, math.radians(38))
    d = min(d, max(tail, 262 - math.hypot(x - 500, y - 470)))  # tail stays outside the bowl
    # Speed bars inside the ring, cut short of the inner edge.
    for cy, half in ((400, 150), (470, 182), (540, 150)):
        bar = box(x, y, 500, cy, half, 13, 0.0)
        d = min(d, max(bar, ring(x, y, 500, 470, 232, 0)))
    return d


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "resources", "QUIB_LOGO_RED.png")
    rows = bytearray()
    r, g, b = BLOOD
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            a = min(1.0, max(0.0, 0.5 - distance(x + 0.5, y + 0.5)))
            alpha = int(round(a * 255))
            rows += bytes((r, g, b, alpha)) if alpha else b"\0\0\0\0"

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
