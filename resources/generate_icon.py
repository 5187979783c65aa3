#!/usr/bin/env python3
"""Draws kavro-pro.png, the program's icon in the desktop menu.

256 x 256 pixels with alpha: a dark rounded square holding a jog ring with a playhead notch in
the accent cyan and three waveform bars across its centre. Only the standard library is used,
so the picture can be made again on any machine:  python3 resources/generate_icon.py
"""

import math
import os

from png_writer import write_png

SIZE = 256
GROUND = (18, 20, 25)
ACCENT = (48, 192, 255)
RING = (233, 237, 243)


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies `distance` outside a shape."""
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_square(px, py):
    half, radius = 120.0, 44.0
    qx = max(abs(px - 128.0) - (half - radius), 0.0)
    qy = max(abs(py - 128.0) - (half - radius), 0.0)
    return coverage(math.hypot(qx, qy) - radius)


def over(base, colour, a):
    return tuple(int(round(b + (c - b) * a)) for b, c in zip(base, colour))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    ground = rounded_square(px, py)
    if ground <= 0.0:
        return (0, 0, 0, 0)
    colour = GROUND
    d = math.hypot(px - 128.0, py - 128.0)
    colour = over(colour, RING, coverage(abs(d - 82.0) - 9.0))
    # The playhead notch at twelve o'clock.
    if abs(px - 128.0) < 6.0 and 30.0 < py < 70.0:
        colour = ACCENT
    # Three waveform bars through the centre.
    for i, h in enumerate((22.0, 40.0, 22.0)):
        cx = 100.0 + 28.0 * i
        bar = coverage(max(abs(px - cx) - 7.0, abs(py - 128.0) - h))
        colour = over(colour, ACCENT, bar)
    return colour + (int(round(ground * 255)),)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "kavro-pro.png"), SIZE, SIZE, pixel)


if __name__ == "__main__":
    main()
