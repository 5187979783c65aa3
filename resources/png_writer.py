"""Writes an RGBA picture as a PNG file with the standard library only (the generators here use it)."""

import struct
import zlib


def write_png(target, width, height, pixel):
    """Writes target from pixel(x, y), which returns an (r, g, b, a) tuple of 0..255 values."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(target, "wb") as f:
        f.write(png)
