#!/usr/bin/env python3
"""Draws powered_by_klipy_white.png, the attribution badge of the GIF search dialog.

White lettering "POWERED BY" and a bold "KLIPY" on a transparent background, about 5.9 : 1,
drawn from stroke outlines so that the picture can be made again on any machine with the
standard library alone:  python3 resources/generate_klipy_badge.py
"""

import math
import os
import struct
import zlib

HEIGHT = 120
MARGIN = 6


def arc(cx, cy, rx, ry, a0, a1, steps=14):
    """Points of an elliptic arc, angles in degrees (0 = right, 90 = down)."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# Each letter: its advance width (the cap height is 1) and its strokes as polylines.
LETTERS = {
    "P": (0.62, [[(0, 1), (0, 0), (0.36, 0)] + arc(0.36, 0.26, 0.26, 0.26, -90, 90) + [(0, 0.52)]]),
    "O": (0.84, [arc(0.42, 0.5, 0.42, 0.5, 0, 360, 40)]),
    "W": (1.0, [[(0, 0), (0.24, 1), (0.5, 0.28), (0.76, 1), (1.0, 0)]]),
    "E": (0.56, [[(0.56, 0), (0, 0), (0, 1), (0.56, 1)], [(0, 0.5), (0.46, 0.5)]]),
    "R": (0.64, [[(0, 1), (0, 0), (0.36, 0)] + arc(0.36, 0.26, 0.26, 0.26, -90, 90) + [(0, 0.52)],
                 [(0.3, 0.52), (0.64, 1)]]),
    "D": (0.72, [[(0, 0), (0, 1), (0.22, 1)] + arc(0.22, 0.5, 0.5, 0.5, 90, -90, 24) + [(0, 0)]]),
    "B": (0.64, [[(0, 0), (0, 1)],
                 [(0, 0), (0.34, 0)] + arc(0.34, 0.24, 0.24, 0.24, -90, 90) + [(0, 0.48)],
                 [(0, 0.48), (0.38, 0.48)] + arc(0.38, 0.74, 0.26, 0.26, -90, 90) + [(0, 1)]]),
    "Y": (0.8, [[(0, 0), (0.4, 0.52), (0.8, 0)], [(0.4, 0.52), (0.4, 1)]]),
    "K": (0.7, [[(0, 0), (0, 1)], [(0.7, 0), (0, 0.62)], [(0.24, 0.42), (0.72, 1)]]),
    "L": (0.56, [[(0, 0), (0, 1), (0.56, 1)]]),
    "I": (0.0, [[(0, 0), (0, 1)]]),
    " ": (0.4, []),
}


def layout(text, x, top, cap, weight, spacing):
    """Segments (x0, y0, x1, y1, half width) of the text from x; returns them and the end x."""
    segments = []
    half = weight / 2.0
    x += half
    for ch in text:
        advance, strokes = LETTERS[ch]
        for line in strokes:
            for (ax, ay), (bx, by) in zip(line, line[1:]):
                segments.append((x + ax * cap, top + ay * cap, x + bx * cap, top + by * cap, half))
        x += advance * cap + weight + spacing * cap
    return segments, x - spacing * cap - half


def distance(px, py, s):
    x0, y0, x1, y1, _ = s
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def build():
    small_cap, small_weight = 30.0, 5.0
    big_cap, big_weight = 84.0, 15.0
    small, end = layout("POWERED BY", MARGIN, (HEIGHT - small_cap) / 2.0, small_cap, small_weight, 0.16)
    big, end = layout("KLIPY", end + 50, (HEIGHT - big_cap) / 2.0, big_cap, big_weight, 0.14)
    width = int(math.ceil(end + MARGIN))
    segments = small + big
    rows = []
    for y in range(HEIGHT):
        py = y + 0.5
        near = [s for s in segments if min(s[1], s[3]) - s[4] - 1 <= py <= max(s[1], s[3]) + s[4] + 1]
        row = bytearray([0])
        for x in range(width):
            px = x + 0.5
            coverage = 0.0
            for s in near:
                if min(s[0], s[2]) - s[4] - 1 <= px <= max(s[0], s[2]) + s[4] + 1:
                    coverage = max(coverage, min(1.0, max(0.0, s[4] + 0.5 - distance(px, py, s))))
                    if coverage >= 1.0:
                        break
            row += bytes((255, 255, 255, int(round(coverage * 255))))
        rows.append(bytes(row))
    return width, rows


def write_png(path, width, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack(">IIBBBBB", width, HEIGHT, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
                + chunk(b"IEND", b""))


if __name__ == "__main__":
    width, rows = build()
    write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "powered_by_klipy_white.png"), width, rows)
    print("powered_by_klipy_white.png: %d x %d" % (width, HEIGHT))
