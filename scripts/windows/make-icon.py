#!/usr/bin/env python3
"""Draws wPelvaro's icon (a packing box on a green tile) and writes it as a
Windows .ico with 16, 24, 32, 48 and 256 pixel images:

    scripts/windows/make-icon.py shell/wPelvaro.ico

Plain Python, no imaging library: the shapes are measured per pixel (four
samples each, for smooth edges). The small images are stored as bitmaps,
which every Windows and NSIS reads; the 256 one as PNG, as Windows expects.
"""
import struct
import sys
import zlib

GREEN = (0x1F, 0x7A, 0x4D)
BOX = (0xF2, 0xE3, 0xC6)
EDGE = (0x8A, 0x5A, 0x2B)


def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(u, v):
    """The colour (r, g, b, a) at (u, v), both 0..1 from the top left."""
    if not inside_rounded(u, v, 0.02, 0.02, 0.98, 0.98, 0.18):
        return None
    colour = GREEN
    # The box: a front face and a lid, with a tape across the lid.
    if 0.22 <= u <= 0.78 and 0.40 <= v <= 0.80:
        colour = BOX
        if abs(u - 0.50) < 0.045 and v < 0.56:
            colour = EDGE
        if u < 0.26 or u > 0.74 or v > 0.76 or abs(v - 0.40) < 0.03:
            colour = EDGE
    elif 0.18 <= u <= 0.82 and 0.26 <= v <= 0.40:
        colour = EDGE if (v < 0.30 or u < 0.22 or u > 0.78) else BOX
        if abs(u - 0.50) < 0.045:
            colour = EDGE
    return colour


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    offsets = (0.25, 0.75)
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for oy in offsets:
                for ox in offsets:
                    c = colour_at((x + ox) / size, (y + oy) / size)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // 4))
        rows.append(row)
    return rows


def bitmap(size, rows):
    """A 32-bit DIB as .ico holds it: height doubled, bottom row first, then the mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png(size, rows):
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main(out):
    sizes = (16, 24, 32, 48, 256)
    images = [png(s, render(s)) if s == 256 else bitmap(s, render(s)) for s in sizes]
    data = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, 'wb') as f:
        f.write(data + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1])
