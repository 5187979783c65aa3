#!/usr/bin/env python3
"""Draws logo_darnholt.png, the logo of the settings window's About page.

480 x 120 pixels with alpha: a jog ring with a playhead notch and, beside it, waveform bars
rising and falling in the accent cyan, on transparent ground. Only the standard library is
used, so the picture can be made again on any machine:  python3 resources/generate_logo.py
"""

import math
import os

from png_writer import write_png

WIDTH, HEIGHT = 480, 120
ACCENT = (48, 192, 255)
RING = (233, 237, 243)


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies `distance` outside a shape."""
    return max(0.0, min(1.0, 0.5 - distance))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    cx, cy, radius = 60.0, 60.0, 46.0
    d = math.hypot(px - cx, py - cy)
    a = coverage(abs(d - radius) - 5.0)
    colour = RING
    # The playhead notch at twelve o'clock.
    if abs(px - cx) < 3.0 and 8.0 < py < 34.0:
        a, colour = 1.0, ACCENT
    # The centre dot.
    dot = coverage(d - 10.0)
    if dot > a:
        a, colour = dot, ACCENT
    # The waveform: 34 bars of 6 pixels with a gap of 4.
    if px >= 130:
        i = int((px - 130) // 10)
        inside = (px - 130) - i * 10
        if i < 34 and inside < 6:
            h = 12 + 40 * abs(math.sin(i * 0.45)) * (0.6 + 0.4 * math.cos(i * 0.17))
            bar = coverage(abs(py - 60.0) - h)
            if bar > a:
                a, colour = bar, ACCENT
    return colour + (int(round(a * 255)),)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "logo_darnholt.png"), WIDTH, HEIGHT, pixel)


if __name__ == "__main__":
    main()
