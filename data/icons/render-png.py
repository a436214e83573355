#!/usr/bin/env python3
"""Renders the application icon's PNG sizes from the shapes of io.pictavo.Pictavo.svg.

The SVG holds only rectangles (one rounded), so they are drawn here directly, 4 x 4 samples
a pixel, without an SVG library. Run it after changing the SVG; the PNGs are committed.
    data/icons/render-png.py data/icons
"""
import struct
import sys
import zlib

# (x, y, w, h, corner radius, colour, stroke width or 0 for a fill), in the SVG's 128 units.
SHAPES = [
    (8, 8, 112, 112, 16, 0x2D4A6B, 0),
    (22, 22, 36, 36, 0, 0xF2C14E, 0),
    (70, 22, 36, 36, 0, 0x5BA55B, 0),
    (22, 70, 36, 36, 0, 0x4A90D9, 0),
    (70, 70, 36, 36, 0, 0xE1E1DC, 0),
    (18, 18, 44, 44, 0, 0xFF0000, 4),
]
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def inside_box(px, py, x, y, w, h, r):
    if not (x <= px < x + w and y <= py < y + h):
        return False
    if r <= 0:
        return True
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def covers(shape, px, py):
    x, y, w, h, r, _, stroke = shape
    if stroke == 0:
        return inside_box(px, py, x, y, w, h, r)
    half = stroke / 2
    return (inside_box(px, py, x - half, y - half, w + stroke, h + stroke, r)
            and not inside_box(px, py, x + half, y + half, w - stroke, h - stroke, r))


def render(size):
    samples = 4
    scale = 128 / size
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter: none
        for i in range(size):
            r = g = b = a = 0.0
            for sj in range(samples):
                for si in range(samples):
                    px = (i + (si + 0.5) / samples) * scale
                    py = (j + (sj + 0.5) / samples) * scale
                    colour = None
                    for shape in SHAPES:
                        if covers(shape, px, py):
                            colour = shape[5]
                    if colour is not None:
                        r += colour >> 16
                        g += (colour >> 8) & 0xFF
                        b += colour & 0xFF
                        a += 1
            if a > 0:
                row += bytes([round(r / a), round(g / a), round(b / a), round(255 * a / samples ** 2)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(size, raw):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for size in SIZES:
        with open(f"{folder}/io.pictavo.Pictavo-{size}.png", "wb") as out:
            out.write(render(size))


if __name__ == "__main__":
    main()
