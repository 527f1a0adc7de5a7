#!/usr/bin/env python3
"""Generates the module's pictures: ostrel.ico and ostrel.bmp.

    python3 resources/make_images.py [output-folder]

The output (default: the folder of this script) is deterministic: the same
script always writes the same bytes. Both files are committed because they
are inputs of the resource script; run this again only after changing the
design below.

ostrel.ico  the program icon (icon group 100): a parcel with an arrow pointing
            into it. Four images: 16, 32 and 48 px with 32-bit colour and
            alpha, and 256 px as PNG.
ostrel.bmp  the picture at the left of the start and license dialogs
            (bitmap 101): 93 x 302 px, a vertical blue gradient with the same
            parcel-and-arrow motif drawn in light outline. 8 bits per pixel
            with an optimised palette, which keeps the module small.

Only the Python standard library is used.
"""

import os
import struct
import sys
import zlib

# =============================================================================
# Rasteriser: polygons with anti-aliased coverage
# =============================================================================
#
# A shape is a closed polygon (a list of (x, y) points, y down, in pixels).
# Coverage of a pixel is measured on SUBROWS horizontal sample lines per
# pixel; along each line the covered length is exact, so vertical and
# horizontal edges stay sharp and slanted edges are smoothed.

SUBROWS = 8


def polygon_coverage(points, width, height):
    """Returns a height x width list of coverage values in [0, 1]."""
    cover = [[0.0] * width for _ in range(height)]
    edges = list(zip(points, points[1:] + points[:1]))
    ys = [p[1] for p in points]
    y_lo = max(0, int(min(ys)))
    y_hi = min(height, int(max(ys)) + 1)
    for py in range(y_lo, y_hi):
        row = cover[py]
        for s in range(SUBROWS):
            y = py + (s + 0.5) / SUBROWS
            xs = []
            for (x0, y0), (x1, y1) in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                a = max(a, 0.0)
                b = min(b, float(width))
                if b <= a:
                    continue
                for px in range(int(a), min(width, int(b) + 1)):
                    overlap = min(b, px + 1) - max(a, px)
                    if overlap > 0:
                        row[px] += overlap / SUBROWS
    return cover


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def scaled(points, factor, dx=0.0, dy=0.0):
    return [(x * factor + dx, y * factor + dy) for x, y in points]


def composite(canvas, shapes, width, height):
    """Paints (points, (r, g, b), opacity) shapes over canvas in order.

    canvas is a height x width list of [r, g, b, a] with straight (not
    premultiplied) colour, channels as floats in [0, 255], alpha in [0, 1].
    """
    for points, colour, opacity in shapes:
        cover = polygon_coverage(points, width, height)
        for py in range(height):
            crow = cover[py]
            prow = canvas[py]
            for px in range(width):
                a = min(1.0, crow[px]) * opacity
                if a <= 0.0:
                    continue
                dst = prow[px]
                out_a = a + dst[3] * (1.0 - a)
                for c in range(3):
                    dst[c] = (colour[c] * a + dst[c] * dst[3] * (1.0 - a)) / out_a
                dst[3] = out_a


def to_bytes(canvas):
    """Rounds a canvas to rows of (r, g, b, a) byte tuples."""
    return [[(int(p[0] + 0.5), int(p[1] + 0.5), int(p[2] + 0.5),
              int(p[3] * 255.0 + 0.5)) for p in row] for row in canvas]


# =============================================================================
# Icon design
# =============================================================================
#
# Drawn on a 16 x 16 grid with edges on whole units, so that every image
# size (16, 32, 48, 256: all multiples of 16) gets crisp straight edges.

BOX_EDGE = (0x8a, 0x55, 0x1c)
BOX_FACE = (0xe2, 0xa6, 0x4c)
BOX_SHADE = (0xc8, 0x8b, 0x36)
LID_FACE = (0xf3, 0xc7, 0x74)
ARROW_EDGE = (0x14, 0x3c, 0x8c)
ARROW_FACE = (0x35, 0x7d, 0xe0)


def icon_shapes(unit):
    s = lambda pts: scaled(pts, unit)
    return [
        # Parcel body with a darker border and a shaded lower band.
        (s(rect(2, 7, 14, 15)), BOX_EDGE, 1.0),
        (s(rect(3, 8, 13, 14)), BOX_FACE, 1.0),
        (s(rect(3, 12, 13, 14)), BOX_SHADE, 1.0),
        # Lid, wider than the body.
        (s(rect(1, 5, 15, 8)), BOX_EDGE, 1.0),
        (s(rect(2, 6, 14, 7)), LID_FACE, 1.0),
        # Arrow pointing down into the parcel: dark outline, then the face.
        # Its head has 45-degree sides, which stay clean at 16 px.
        (s([(6, 0), (10, 0), (10, 5), (13, 5), (8, 10), (3, 5), (6, 5)]),
         ARROW_EDGE, 1.0),
        (s([(7, 1), (9, 1), (9, 6), (11, 6), (8, 9), (5, 6), (7, 6)]),
         ARROW_FACE, 1.0),
    ]


def render_icon(size):
    canvas = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
    composite(canvas, icon_shapes(size / 16.0), size, size)
    return to_bytes(canvas)


def dib_icon_image(pixels):
    """An icon image as BITMAPINFOHEADER + 32-bit colour + AND mask."""
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0,
                         0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(pixels):  # bottom-up
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack(
        '>I', zlib.crc32(body) & 0xFFFFFFFF)


def png_image(pixels):
    """An RGBA PNG; each row uses the filter with the smallest output."""
    height = len(pixels)
    width = len(pixels[0])
    raw = bytearray()
    prev = bytes(width * 4)
    for row in pixels:
        cur = bytes(c for p in row for c in p)
        candidates = []
        for ftype in (0, 1, 2, 4):
            out = bytearray((ftype,))
            for i, v in enumerate(cur):
                left = cur[i - 4] if i >= 4 else 0
                up = prev[i]
                if ftype == 0:
                    pred = 0
                elif ftype == 1:
                    pred = left
                elif ftype == 2:
                    pred = up
                else:
                    upleft = prev[i - 4] if i >= 4 else 0
                    est = left + up - upleft
                    pa, pb, pc = abs(est - left), abs(est - up), abs(est - upleft)
                    pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                out.append((v - pred) & 0xFF)
            score = sum(b if b < 128 else 256 - b for b in out[1:])
            candidates.append((score, ftype, out))
        raw += min(candidates)[2]
        prev = cur
    ihdr = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', ihdr) +
            png_chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            png_chunk(b'IEND', b''))


def make_icon():
    images = []
    for size in (16, 32, 48):
        images.append((size, dib_icon_image(render_icon(size))))
    images.append((256, png_image(render_icon(256))))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


# =============================================================================
# Dialog picture design
# =============================================================================

BMP_WIDTH = 93
BMP_HEIGHT = 302
GRADIENT_TOP = (0x16, 0x32, 0x66)
GRADIENT_BOTTOM = (0x2c, 0x82, 0xac)
MOTIF = (0xff, 0xff, 0xff)


def gradient(y):
    t = y / (BMP_HEIGHT - 1)
    return [GRADIENT_TOP[c] + (GRADIENT_BOTTOM[c] - GRADIENT_TOP[c]) * t
            for c in range(3)]


def outline(points, width):
    """The band of the given width inside a convex polygon's border, as two
    polygons joined by a seam (even-odd filling makes the inside hollow)."""
    n = len(points)
    cx = sum(p[0] for p in points) / n
    cy = sum(p[1] for p in points) / n
    inner = []
    for i in range(n):
        # Move each vertex towards the inside along the bisector of the two
        # edge normals, so that both edges move inwards by `width`.
        px, py = points[i]
        ax, ay = points[i - 1]
        bx, by = points[(i + 1) % n]
        normals = []
        for (x0, y0), (x1, y1) in (((ax, ay), (px, py)), ((px, py), (bx, by))):
            ex, ey = x1 - x0, y1 - y0
            length = (ex * ex + ey * ey) ** 0.5
            nx, ny = -ey / length, ex / length
            if nx * (cx - x0) + ny * (cy - y0) < 0:
                nx, ny = -nx, -ny
            normals.append((nx, ny))
        (n1x, n1y), (n2x, n2y) = normals
        dot = n1x * n2x + n1y * n2y
        k = width / (1.0 + dot)
        inner.append((px + (n1x + n2x) * k, py + (n1y + n2y) * k))
    return points + [points[0]] + list(reversed(inner + [inner[0]]))


def bitmap_shapes():
    # The motif: a parcel (lid and body) with an arrow coming down into it,
    # in light outline, in the upper part of the picture.
    cx = BMP_WIDTH / 2.0
    top = 38.0
    arrow = [(cx - 6, top), (cx + 6, top), (cx + 6, top + 22),
             (cx + 16, top + 22), (cx, top + 42), (cx - 16, top + 22),
             (cx - 6, top + 22)]
    lid = rect(cx - 34, top + 34, cx + 34, top + 46)
    body = rect(cx - 29, top + 46, cx + 29, top + 92)
    return [
        (outline(lid, 3.0), MOTIF, 0.85),
        (outline(body, 3.0), MOTIF, 0.85),
        (rect(cx - 29, top + 60, cx + 29, top + 63), MOTIF, 0.35),
        (arrow, MOTIF, 0.95),
        # A thin light line along the right edge, towards the dialog.
        (rect(BMP_WIDTH - 1, 0, BMP_WIDTH, BMP_HEIGHT), MOTIF, 0.25),
    ]


def median_cut(colours, count):
    """Reduces a {colour: pixel count} histogram to at most `count` colours."""
    boxes = [sorted(colours.items())]
    while len(boxes) < count:
        # Split the box with the widest channel range (ties: the first).
        best = None
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for c in range(3):
                spread = max(k[c] for k, _ in box) - min(k[c] for k, _ in box)
                if best is None or spread > best[0]:
                    best = (spread, i, c)
        if best is None or best[0] == 0:
            break
        _, i, c = best
        box = sorted(boxes.pop(i), key=lambda kv: (kv[0][c], kv[0]))
        total = sum(n for _, n in box)
        run = 0
        cut = 1
        for j, (_, n) in enumerate(box[:-1]):
            run += n
            cut = j + 1
            if run * 2 >= total:
                break
        boxes[i:i] = [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(int(sum(k[c] * n for k, n in box) / total + 0.5)
                             for c in range(3)))
    return palette


def make_bitmap():
    canvas = [[gradient(y) + [1.0] for _ in range(BMP_WIDTH)]
              for y in range(BMP_HEIGHT)]
    # The outlines rely on even-odd filling, which polygon_coverage does.
    composite(canvas, bitmap_shapes(), BMP_WIDTH, BMP_HEIGHT)
    pixels = [[p[:3] for p in row] for row in to_bytes(canvas)]

    # Palette: every plain gradient colour exactly, the rest by median cut.
    plain = []
    for y in range(BMP_HEIGHT):
        colour = tuple(int(v + 0.5) for v in gradient(y))
        if colour not in plain:
            plain.append(colour)
    histogram = {}
    for row in pixels:
        for p in row:
            if p not in plain:
                histogram[p] = histogram.get(p, 0) + 1
    palette = plain + median_cut(histogram, 256 - len(plain))
    palette += [(0, 0, 0)] * (256 - len(palette))

    nearest = {}
    def index_of(p):
        if p not in nearest:
            nearest[p] = min(range(256), key=lambda i: (
                sum((p[c] - palette[i][c]) ** 2 for c in range(3)), i))
        return nearest[p]

    stride = (BMP_WIDTH + 3) & ~3
    bits = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray(index_of(p) for p in row)
        bits += line + bytes(stride - len(line))
    colours = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack('<IiiHHIIiiII', 40, BMP_WIDTH, BMP_HEIGHT, 1, 8, 0,
                       len(bits), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack('<2sIHHI', b'BM', offset + len(bits), 0, 0, offset)
    return header + info + colours + bytes(bits)


# =============================================================================
# Main
# =============================================================================

def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    for name, data in (('ostrel.ico', make_icon()), ('ostrel.bmp', make_bitmap())):
        path = os.path.join(folder, name)
        with open(path, 'wb') as f:
            f.write(data)
        print('%s: %d bytes' % (path, len(data)))


if __name__ == '__main__':
    main()
