#!/usr/bin/env python3
"""Draws lcd_display.png, the backlit screen behind the LCD deck display.

1407 x 1118 pixels with alpha: a dark green-grey rounded screen with a bevelled edge, a
saturated green rim line inside it (the display re-colours it to the deck colour, so it
must stay clearly saturated), a faint diagonal glass highlight and transparent
surroundings. Only the standard library is used, so the picture can be made again on any
machine:  python3 resources/generate_lcd_display.py
"""

import math
import os
import struct
import zlib

WIDTH, HEIGHT = 1407, 1118

# The screen: 4.6 .. 95.6 % of the width, 6.7 .. 92.9 % of the height.
SCREEN = (0.046 * WIDTH, 0.067 * HEIGHT, 0.956 * WIDTH, 0.929 * HEIGHT)
SCREEN_RADIUS = 64.0
# The rim line: 6.5 % of the width inside the left and right edges, 9 % inside the top.
RIM_INSET_X = 0.065 * WIDTH - SCREEN[0]
RIM_INSET_Y = 0.09 * HEIGHT - SCREEN[1]
RIM_RADIUS = 40.0
RIM_HALF_WIDTH = 2.6

SCREEN_RGB = (24, 30, 25)
BEZEL_RGB = (13, 16, 14)
EDGE_RGB = (70, 80, 72)
RIM_RGB = (64, 255, 128)


def rounded_box_distance(x, y, box, radius):
    """Signed distance from a point to a rounded rectangle (negative inside)."""
    cx, cy = (box[0] + box[2]) / 2.0, (box[1] + box[3]) / 2.0
    hx, hy = (box[2] - box[0]) / 2.0 - radius, (box[3] - box[1]) / 2.0 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    d = rounded_box_distance(px, py, SCREEN, SCREEN_RADIUS)
    coverage = clamp01(0.5 - d)
    if coverage <= 0.0:
        return (0, 0, 0, 0)

    rim_box = (SCREEN[0] + RIM_INSET_X, SCREEN[1] + RIM_INSET_Y, SCREEN[2] - RIM_INSET_X, SCREEN[3] - RIM_INSET_Y)
    dr = rounded_box_distance(px, py, rim_box, RIM_RADIUS)

    if dr < 0.0:
        # Inside the rim: the screen, a little darker towards its edges.
        u = (px - SCREEN[0]) / (SCREEN[2] - SCREEN[0]) - 0.5
        v = (py - SCREEN[1]) / (SCREEN[3] - SCREEN[1]) - 0.5
        vignette = 1.0 - 0.45 * clamp01((u * u + v * v) * 2.2)
        rgb = tuple(c * vignette for c in SCREEN_RGB)
        # Faint diagonal glass highlight across the upper left.
        s = 0.62 * (px / WIDTH) + 0.38 * (py / HEIGHT)
        glass = math.exp(-((s - 0.3) / 0.07) ** 2) * 0.07
        rgb = mix(rgb, (255, 255, 255), glass)
    else:
        # Between the rim and the edge: the darker bezel of the screen.
        rgb = BEZEL_RGB

    # Bevel: a lighter line along the screen's own edge.
    rgb = mix(rgb, EDGE_RGB, clamp01(1.0 - abs(d + 3.0) / 2.0) * 0.8)

    # The rim line with a soft glow on both sides.
    line = clamp01(RIM_HALF_WIDTH + 0.5 - abs(dr))
    glow = math.exp(-abs(dr) / 9.0) * 0.3
    rgb = mix(rgb, RIM_RGB, clamp01(line + glow))

    return (int(round(rgb[0])), int(round(rgb[1])), int(round(rgb[2])), int(round(255 * coverage)))


def write_png(path, width, height, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(1)  # Sub filter: each byte minus the one four bytes to its left
        previous = [0, 0, 0, 0]
        for i, value in enumerate(row):
            raw.append((value - previous[i % 4]) & 0xFF)
            previous[i % 4] = value
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


def main():
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            row.extend(pixel(x, y))
        rows.append(row)
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lcd_display.png")
    write_png(target, WIDTH, HEIGHT, rows)
    print(target)


if __name__ == "__main__":
    main()
