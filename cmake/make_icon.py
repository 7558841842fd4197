#!/usr/bin/env python3
"""Writes the runtime's application icon ("MAINICON"): a multi-size .ico of
16, 32 and 48 pixel images, each a 32-bit BGRA DIB with its AND mask.

The picture is drawn here from code, so the build needs no image data and
writes the same bytes every time: a rounded square shaded from teal to deep
blue, carrying a white "V" (two strokes meeting at the bottom). Edges are
anti-aliased by sampling every pixel on a 4 x 4 grid.

usage: make_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4

TOP = (0x1F, 0xB5, 0xB0)      # teal, RGB
BOTTOM = (0x1A, 0x3F, 0x8F)   # deep blue
MARK = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius):
    """x, y in the unit square; a square inset by 1/32 with round corners."""
    lo, hi = 1 / 32, 1 - 1 / 32
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_mark(x, y, half_width):
    """The "V": two strokes from the upper corners to the bottom centre."""
    bottom = (0.5, 0.78)
    return (segment_distance(x, y, 0.25, 0.24, *bottom) <= half_width or
            segment_distance(x, y, 0.75, 0.24, *bottom) <= half_width)


def render(size):
    """Rows top to bottom of (b, g, r, a) tuples."""
    radius = 0.22
    # Small images get a relatively thicker stroke so the mark stays legible.
    half_width = 0.085 if size >= 32 else 0.11
    rows = []
    for row in range(size):
        pixels = []
        for col in range(size):
            cover = 0
            mark = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (col + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    if inside_rounded_square(x, y, radius):
                        cover += 1
                        if on_mark(x, y, half_width):
                            mark += 1
            total = SAMPLES * SAMPLES
            if cover == 0:
                pixels.append((0, 0, 0, 0))
                continue
            t = (row + 0.5) / size
            base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
            share = mark / cover
            rgb = [round(base[i] + (MARK[i] - base[i]) * share) for i in range(3)]
            alpha = round(255 * cover / total)
            pixels.append((rgb[2], rgb[1], rgb[0], alpha))
        rows.append(pixels)
    return rows


def dib(size):
    """BITMAPINFOHEADER (height doubled for the mask), the BGRA pixels bottom
    row first, then the 1-bit AND mask (rows padded to 32 bits)."""
    rows = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    color = bytearray()
    for pixels in reversed(rows):
        for b, g, r, a in pixels:
            color += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for pixels in reversed(rows):
        line = bytearray(mask_stride)
        for col, (_, _, _, a) in enumerate(pixels):
            if a == 0:
                line[col // 8] |= 0x80 >> (col % 8)
        mask += line
    return header + bytes(color) + bytes(mask)


def icon():
    images = [dib(size) for size in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    data = icon()
    with open(sys.argv[1], 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
