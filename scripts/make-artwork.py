#!/usr/bin/env python3
"""Draws the program's icons, cursor and bitmaps and writes them under res/.

Everything is drawn here from simple shapes and small pixel maps, with the
standard library only: the BMP, ICO and CUR files are written by hand. The
output is deterministic, so running the script again reproduces the committed
files byte for byte. Colours that the windows' painters rely on (the list
header strips, the check-box cells) are the exact values the painters expect.

Usage: scripts/make-artwork.py [output-root]   (default: the repository's res/)
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------------------
# Colours

def rgb(r, g, b, a=255):
    return (r, g, b, a)


def cref(value):
    """A Windows COLORREF written 0x00BBGGRR, as an opaque RGBA tuple."""
    return (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, 255)


def mix(c1, c2, t):
    return tuple(int(round(c1[i] + (c2[i] - c1[i]) * t)) for i in range(4))


CLEAR = (0, 0, 0, 0)
WHITE = rgb(255, 255, 255)
BLACK = rgb(0, 0, 0)

# ---------------------------------------------------------------------------
# Canvas


class Canvas:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [fill] * (w * h)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            if len(c) == 4 and c[3] < 255:
                base = self.px[y * self.w + x]
                a = c[3] / 255.0
                if base[3] == 0:
                    self.px[y * self.w + x] = c
                    return
                c = (int(round(c[0] * a + base[0] * (1 - a))),
                     int(round(c[1] * a + base[1] * (1 - a))),
                     int(round(c[2] * a + base[2] * (1 - a))),
                     max(base[3], c[3]))
            self.px[y * self.w + x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills [x0, x1) x [y0, y1)."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            self.rect(x0, y, x1, y + 1, mix(top, bottom, (y - y0) / span))

    def hgradient(self, x0, y0, x1, y1, left, right):
        span = max(1, x1 - x0 - 1)
        for x in range(x0, x1):
            self.rect(x, y0, x + 1, y1, mix(left, right, (x - x0) / span))

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                c = other.get(x, y)
                if c[3]:
                    self.set(ox + x, oy + y, c)

    def pixmap(self, rows, palette, ox=0, oy=0):
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch in palette:
                    self.set(ox + x, oy + y, palette[ch])
        return self

    def recolour(self, mapping):
        self.px = [mapping.get(p, p) for p in self.px]
        return self

    def copy(self):
        c = Canvas(self.w, self.h)
        c.px = list(self.px)
        return c


def from_pixmap(rows, palette):
    return Canvas(len(rows[0]), len(rows)).pixmap(rows, palette)


# ---------------------------------------------------------------------------
# Smooth shapes: each layer answers the colour at a point or None; the scene
# is sampled several times per pixel so edges are smooth (partial alpha).


def render(w, h, layers, ss=4, background=None):
    out = Canvas(w, h)
    n = ss * ss
    offs = [((i + 0.5) / ss, (j + 0.5) / ss) for j in range(ss) for i in range(ss)]
    for y in range(h):
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for dx, dy in offs:
                px, py = x + dx, y + dy
                c = background(px, py) if background else None
                for layer in layers:
                    v = layer(px, py)
                    if v is not None:
                        if v[3] == 255 or c is None:
                            c = v
                        else:
                            a = v[3] / 255.0
                            c = (c[0] * (1 - a) + v[0] * a, c[1] * (1 - a) + v[1] * a,
                                 c[2] * (1 - a) + v[2] * a, max(c[3], v[3]))
                if c is not None:
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            if acc[3] > 0:
                out.px[y * w + x] = (int(round(acc[0] / acc[3])), int(round(acc[1] / acc[3])),
                                     int(round(acc[2] / acc[3])), int(round(acc[3] / n)))
    return out


def disc(cx, cy, r, colour):
    return lambda x, y: colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None


def ring(cx, cy, r0, r1, colour, a0=None, a1=None):
    """Annulus r0..r1; with angles (degrees, 0 = right, counter-clockwise) a sector of it."""
    def f(x, y):
        d = math.hypot(x - cx, y - cy)
        if not r0 <= d <= r1:
            return None
        if a0 is not None:
            a = math.degrees(math.atan2(cy - y, x - cx)) % 360
            if not ((a - a0) % 360) <= ((a1 - a0) % 360):
                return None
        return colour
    return f


def box(x0, y0, x1, y1, colour, radius=0.0):
    def f(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return None
        if radius:
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius:
                return None
        return colour(x, y) if callable(colour) else colour
    return f


def polygon(points, colour):
    def f(x, y):
        inside = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                inside = not inside
        return colour if inside else None
    return f


def vramp(y0, y1, top, bottom):
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / max(1e-9, y1 - y0))))


def hramp(x0, x1, left, right):
    return lambda x, y: mix(left, right, min(1.0, max(0.0, (x - x0) / max(1e-9, x1 - x0))))


# A small block font for the Latin words on the bitmaps.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'C': ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    '2': ["01110", "10001", "00001", "00110", "01000", "10000", "11111"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '.': ["00000", "00000", "00000", "00000", "00000", "00000", "00100"],
    ' ': ["00000"] * 7,
}


def text(s, x0, y0, scale, colour, spacing=1):
    """Layer drawing s in the block font, top-left at (x0, y0), scale pixels per cell."""
    advance = (5 + spacing) * scale

    def f(x, y):
        i = int((x - x0) // advance)
        if i < 0 or i >= len(s) or y < y0:
            return None
        cx = int((x - x0 - i * advance) // scale)
        cy = int((y - y0) // scale)
        if cx >= 5 or cy >= 7:
            return None
        return colour if FONT[s[i]][cy][cx] == '1' else None
    return f


def text_width(s, scale, spacing=1):
    return len(s) * (5 + spacing) * scale - spacing * scale


# ---------------------------------------------------------------------------
# File writers


def _rows_bottom_up(c):
    return [[c.get(x, y) for x in range(c.w)] for y in range(c.h - 1, -1, -1)]


def quantized(c):
    """The canvas with channels rounded coarser and coarser until it has at most
    256 colours (smooth gradients keep their look; exact colours stay exact
    when there are few enough)."""
    step = 1
    while True:
        q = c.copy()
        if step > 1:
            q.px = [tuple(min(255, (v + step // 2) // step * step) for v in p[:3]) + (p[3],) for p in c.px]
        if len(set(p[:3] for p in q.px)) <= 256:
            return q
        step *= 2


def write_bmp(c, path, bits=24):
    """A BMP file of the canvas (alpha ignored): 24-bit, or 8-bit with a colour table."""
    if bits == 24:
        stride = (c.w * 3 + 3) & ~3
        data = bytearray()
        for row in _rows_bottom_up(c):
            line = bytearray()
            for p in row:
                line += bytes((p[2], p[1], p[0]))
            data += line + bytes(stride - len(line))
        table = b''
        colours_used = 0
    else:
        c = quantized(c)
        palette = []
        index = {}
        for p in c.px:
            key = p[:3]
            if key not in index:
                index[key] = len(palette)
                palette.append(key)
        if len(palette) > 256:
            raise ValueError(path + ': more than 256 colours')
        stride = (c.w + 3) & ~3
        data = bytearray()
        for row in _rows_bottom_up(c):
            line = bytes(index[p[:3]] for p in row)
            data += line + bytes(stride - len(line))
        table = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
        colours_used = len(palette)
    header = struct.pack('<IiiHHIIiiII', 40, c.w, c.h, 1, bits, 0, len(data), 2835, 2835,
                         colours_used, 0)
    offset = 14 + len(header) + len(table)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset))
        f.write(header + table + bytes(data))


def _icon_image(c):
    """32-bit colour with alpha plus the 1-bit AND mask, as stored in ICO/CUR files."""
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((c.w + 31) // 32) * 4
    for row in _rows_bottom_up(c):
        for p in row:
            xor += bytes((p[2], p[1], p[0], p[3]))
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, c.w, c.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def _write_icon_file(images, path, kind, hotspots=None):
    entries = b''
    blobs = b''
    offset = 6 + 16 * len(images)
    for i, c in enumerate(images):
        blob = _icon_image(c)
        if kind == 1:
            planes, bits = 1, 32
        else:
            planes, bits = hotspots[i]
        entries += struct.pack('<BBBBHHII', c.w % 256, c.h % 256, 0, 0, planes, bits, len(blob), offset)
        blobs += blob
        offset += len(blob)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, kind, len(images)) + entries + blobs)


def write_ico(images, path):
    _write_icon_file(images, path, 1)


def write_cur(c, hotspot, path):
    _write_icon_file([c], path, 2, [hotspot])


# ---------------------------------------------------------------------------
# Small icons (16 x 16 pixel maps)

FOLDER_CLOSED = [
    "................",
    "................",
    ".kkkkk..........",
    "kyyyyyk.........",
    "kyyyyyykkkkkkkk.",
    "kYYYYYYYYYYYYYYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kYYYYYYYYYYYYYYk",
    ".kkkkkkkkkkkkkk.",
    "................",
]

FOLDER_OPEN = [
    "................",
    "................",
    ".kkkkk..........",
    "kYYYYYk.........",
    "kYYYYYYkkkkkkk..",
    "kYYYYYYYYYYYYk..",
    "kYYkkkkkkkkkkkkk",
    "kYkyyyyyyyyyyyyk",
    "kYkyyyyyyyyyyyk.",
    "kkyyyyyyyyyyyyk.",
    "kkyyyyyyyyyyyk..",
    "kyyyyyyyyyyyyk..",
    "kyyyyyyyyyyyk...",
    "kkkkkkkkkkkkk...",
    "................",
    "................",
]

FOLDER_COLOURS = {'k': rgb(140, 100, 20), 'y': rgb(250, 218, 110), 'Y': rgb(226, 180, 60)}
GREY_FOLDER_COLOURS = {'k': rgb(96, 96, 96), 'y': rgb(208, 208, 208), 'Y': rgb(168, 168, 168)}

DOCUMENT = [
    "................",
    "..kkkkkkkk......",
    "..kwwwwwwkk.....",
    "..kwwwwwwkwk....",
    "..kwwwwwwkkkk...",
    "..kwwwwwwwwwk...",
    "..kwbbbbbbbwk...",
    "..kwwwwwwwwwk...",
    "..kwbbbbbbbwk...",
    "..kwwwwwwwwwk...",
    "..kwbbbbbbbwk...",
    "..kwwwwwwwwwk...",
    "..kwbbbbbwwwk...",
    "..kwwwwwwwwwk...",
    "..kkkkkkkkkkk...",
    "................",
]

DRIVE = [
    "................",
    "................",
    "................",
    "................",
    "..kkkkkkkkkkkk..",
    ".kwwwwwwwwwwwwk.",
    ".kllllllllllllk.",
    "kggggggggggggggk",
    "kGGGGGGGGGGGGGGk",
    "kggggggggggeeggk",
    "kGGGGGGGGGGGGGGk",
    ".kkkkkkkkkkkkkk.",
    "................",
    "................",
    "................",
    "................",
]

RED_CROSS = [
    "rr...rr",
    "rRr.rRr",
    ".rRrRr.",
    "..rRr..",
    ".rRrRr.",
    "rRr.rRr",
    "rr...rr",
]

QUESTION = [
    ".BBB.",
    "B...B",
    "....B",
    "..BB.",
    "..B..",
    ".....",
    "..B..",
]

CHECK_BOX = [
    "................",
    "................",
    "..kkkkkkkkkkkk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..",
    "..kkkkkkkkkkkk..",
    "................",
    "................",
]

TICK = [
    "......e",
    ".....ee",
    "e...ee.",
    "ee.ee..",
    ".eee...",
    "..e....",
]

COMMON = {
    'k': rgb(40, 40, 40), 'w': WHITE, 'b': rgb(70, 110, 190), 'B': rgb(20, 60, 150),
    'l': rgb(200, 210, 220), 'g': rgb(176, 180, 186), 'G': rgb(140, 144, 150),
    'e': rgb(40, 170, 60), 'r': rgb(220, 40, 40), 'R': rgb(150, 10, 10),
}


def with_overlay(base, overlay_rows, palette, ox, oy):
    c = base.copy()
    c.pixmap(overlay_rows, palette, ox, oy)
    return c


def folder(open_=False, grey=False):
    return from_pixmap(FOLDER_OPEN if open_ else FOLDER_CLOSED,
                       GREY_FOLDER_COLOURS if grey else FOLDER_COLOURS)


def document(grey=False):
    palette = dict(COMMON)
    if grey:
        palette.update({'b': rgb(170, 170, 170), 'k': rgb(110, 110, 110), 'w': rgb(236, 236, 236)})
    return from_pixmap(DOCUMENT, palette)


def check_box(ticked):
    palette = dict(COMMON)
    palette['k'] = cref(0x80511C)
    c = from_pixmap(CHECK_BOX, palette)
    c.vgradient(3, 3, 13, 13, rgb(226, 230, 236), WHITE)
    if ticked:
        c.pixmap(TICK, COMMON, 5, 5)
    return c


def combo_arrow(face, edge, arrow):
    c = Canvas(16, 16)
    c.rect(1, 1, 15, 15, face)
    c.frame(1, 1, 15, 15, edge)
    for i in range(4):                      # a downward triangle, 7 pixels wide
        c.rect(5 + i, 6 + i, 12 - i, 7 + i, arrow)
    return c


def caption_glyph(kind):
    """White caption-button glyphs with a dark shadow, for the blue title band."""
    shape = Canvas(16, 16)
    white = WHITE
    if kind == 'close':
        for i in range(8):
            shape.rect(4 + i, 4 + i, 6 + i, 5 + i, white)
            shape.rect(10 - i, 4 + i, 12 - i, 5 + i, white)
    elif kind == 'maximise':
        shape.frame(3, 4, 13, 12, white)
        shape.rect(3, 5, 13, 6, white)
    elif kind == 'minimise':
        shape.rect(4, 10, 12, 12, white)
    else:  # menu: a small downward triangle under a bar
        shape.rect(4, 4, 12, 5, white)
        for i in range(4):
            shape.rect(4 + i, 7 + i, 12 - i, 8 + i, white)
    out = Canvas(16, 16)
    shadow = rgb(40, 50, 70)
    for y in range(16):
        for x in range(16):
            if shape.get(x, y)[3]:
                out.set(x + 1, y + 1, shadow)
    out.blit(shape, 0, 0)
    return out


def round_badge(colour, glyph_rows):
    """A 16 x 16 round badge with a white glyph, for the menu images."""
    c = render(16, 16, [disc(8, 8, 7.5, mix(colour, BLACK, 0.25)), disc(8, 8, 6.5, colour)])
    c.pixmap(glyph_rows, {'#': WHITE}, 8 - len(glyph_rows[0]) // 2, 8 - len(glyph_rows) // 2)
    return c


def menu_icons():
    help_ = round_badge(rgb(40, 110, 210), [".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."])
    about = round_badge(rgb(40, 140, 200), ["#", ".", "#", "#", "#", "#", "#"])
    exit_ = round_badge(rgb(200, 50, 40), ["..#..", "#.#.#", "#.#.#", "#...#", "#...#", ".###."])
    # Assistant: a window whose left pane is lit.
    assistant = Canvas(16, 16)
    assistant.rect(1, 2, 15, 14, rgb(60, 90, 150))
    assistant.rect(2, 5, 14, 13, WHITE)
    assistant.rect(2, 5, 6, 13, rgb(120, 180, 240))
    assistant.rect(1, 2, 15, 4, rgb(90, 130, 200))
    # Download: a green arrow into a tray.
    download = Canvas(16, 16)
    green, dark = rgb(40, 160, 60), rgb(20, 100, 30)
    download.rect(6, 1, 10, 7, green)
    for i in range(5):
        download.rect(3 + i, 7 + i, 13 - i, 8 + i, green)
    download.rect(1, 13, 15, 15, dark)
    download.rect(1, 10, 3, 15, dark)
    download.rect(13, 10, 15, 15, dark)
    return {'assistant': assistant, 'help': help_, 'about': about, 'exit': exit_, 'download': download}


# ---------------------------------------------------------------------------
# Larger icons (smooth shapes)

def platter_layers(size, with_arrow=True):
    s = size / 32.0
    c = 16 * s
    layers = [
        disc(c, c, 15 * s, rgb(60, 70, 90)),
        lambda x, y: mix(rgb(236, 240, 246), rgb(150, 162, 182), ((x + y) / (2 * size)))
        if (x - c) ** 2 + (y - c) ** 2 <= (14 * s) ** 2 else None,
        ring(c, c, 9 * s, 9.8 * s, rgb(190, 198, 212)),
        disc(c, c, 4 * s, rgb(90, 100, 120)),
        disc(c, c, 2 * s, rgb(220, 224, 232)),
    ]
    if with_arrow:
        green = rgb(30, 160, 70)
        layers += [
            ring(c, c, 11 * s, 15.2 * s, rgb(20, 110, 45), 200, 80),
            ring(c, c, 12 * s, 14.2 * s, green, 205, 75),
            polygon([(c + 3 * s, c - 17 * s), (c + 11 * s, c - 13 * s), (c + 3 * s, c - 8 * s)], rgb(20, 110, 45)),
            polygon([(c + 4 * s, c - 15.5 * s), (c + 9.5 * s, c - 13 * s), (c + 4 * s, c - 9.8 * s)], green),
        ]
    return layers


def app_icon(size):
    return render(size, size, platter_layers(size))


def hard_disk_icon(size):
    s = size / 32.0
    body = vramp(10 * s, 26 * s, rgb(214, 218, 226), rgb(150, 156, 168))
    return render(size, size, [
        box(2 * s, 9 * s, 30 * s, 25 * s, rgb(60, 64, 74), 3 * s),
        box(3 * s, 10 * s, 29 * s, 24 * s, body, 2 * s),
        box(4 * s, 11 * s, 28 * s, 14 * s, rgb(240, 242, 246), 1 * s),
        box(5 * s, 19 * s, 20 * s, 21 * s, rgb(110, 116, 128)),
        disc(25 * s, 20 * s, 1.6 * s, rgb(40, 200, 70)),
    ])


def volume_icon(size):
    s = size / 48.0
    body = vramp(16 * s, 40 * s, rgb(220, 226, 236), rgb(140, 150, 170))
    return render(size, size, [
        box(3 * s, 14 * s, 45 * s, 38 * s, rgb(50, 60, 80), 4 * s),
        box(4.5 * s, 15.5 * s, 43.5 * s, 36.5 * s, body, 3 * s),
        box(6 * s, 17 * s, 42 * s, 21 * s, rgb(245, 247, 250), 1.5 * s),
        # A partition bar: the used share lit in blue.
        box(7 * s, 27 * s, 36 * s, 32 * s, rgb(255, 255, 255)),
        box(7 * s, 27 * s, 25 * s, 32 * s, rgb(60, 120, 210)),
        disc(40 * s, 29.5 * s, 2 * s, rgb(40, 200, 70)),
    ])


def search_icon(size):
    s = size / 32.0
    return render(size, size, platter_layers(size, with_arrow=False)[:3] + [
        ring(19 * s, 19 * s, 6 * s, 8.5 * s, rgb(40, 60, 110)),
        disc(19 * s, 19 * s, 6 * s, rgb(180, 215, 250, 170)),
        polygon([(24 * s, 26 * s), (26 * s, 24 * s), (31.5 * s, 29.5 * s), (29.5 * s, 31.5 * s)], rgb(40, 60, 110)),
    ])


HAND_CURSOR = [
    "....kk..........",
    "...kwwk.........",
    "...kwwk.........",
    "...kwwk.........",
    "...kwwk.........",
    "...kwwkkk.......",
    "...kwwkwwkkk....",
    "...kwwkwwkwwkk..",
    "kk.kwwkwwkwwkwk.",
    "kwwkwwwwwwwwkwwk",
    "kwwkwwwwwwwwwwwk",
    ".kwwwwwwwwwwwwwk",
    "..kwwwwwwwwwwwwk",
    "..kwwwwwwwwwwwk.",
    "...kwwwwwwwwwwk.",
    "...kwwwwwwwwwk..",
    "....kwwwwwwwwk..",
    "....kwwwwwwwwk..",
    "....kkkkkkkkkk..",
]

# ---------------------------------------------------------------------------
# Bitmaps

HEADER_TOP = cref(0xF0F0EE)
HEADER_BOTTOM = cref(0xCAC9C8)
HEADER_EDGE = cref(0x929190)


def header_strip(width, height):
    """The list header's grey strip: a 16-row gradient above a dark bottom row."""
    c = Canvas(width, height)
    c.vgradient(0, 0, width, 16, HEADER_TOP, HEADER_BOTTOM)
    c.rect(0, 16, width, height, HEADER_EDGE)
    return c


def header_divider():
    c = Canvas(2, 19)
    c.vgradient(0, 0, 1, 16, HEADER_TOP, HEADER_BOTTOM)
    c.rect(0, 16, 1, 19, HEADER_EDGE)
    c.rect(1, 0, 2, 19, HEADER_EDGE)
    c.set(1, 0, cref(0x868686))
    return c


def scroll_piece(w, h, fill, kind):
    """Pieces of the skinned scroll bars: arrows, caps, track and thumb."""
    base = cref(fill)
    light = mix(base, WHITE, 0.45)
    dark = mix(base, BLACK, 0.35)
    c = Canvas(w, h, base)
    if kind == 'track':
        return c
    if kind in ('cap-top', 'cap-bottom', 'cap-left', 'cap-right'):
        c.frame(0, 0, w, h, dark)
        return c
    face = mix(base, WHITE, 0.25)
    c.rect(1, 1, w - 1, h - 1, face)
    c.frame(0, 0, w, h, dark)
    if kind == 'thumb':
        vertical = h > w
        for i in range(3):
            if vertical:
                c.rect(3, h // 2 - 3 + 3 * i, w - 3, h // 2 - 2 + 3 * i, light)
            else:
                c.rect(w // 2 - 3 + 3 * i, 3, w // 2 - 2 + 3 * i, h - 3, light)
        return c
    # Arrows: a light triangle pointing the way the bar scrolls.
    cx, cy = w // 2, h // 2
    for i in range(4):
        if kind == 'up':
            c.rect(cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i, light)
        elif kind == 'down':
            c.rect(cx - i, cy + 1 - i, cx + i + 1, cy + 2 - i, light)
        elif kind == 'left':
            c.rect(cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1, light)
        else:
            c.rect(cx + 1 - i, cy - i, cx + 2 - i, cy + i + 1, light)
    return c


CHECK_CELL_BORDER = cref(0x80511C)


def check_state_strip():
    """Four 13 x 13 cells on white (white is the mask): blank, unchecked,
    partly checked (tick on grey), checked (tick on white)."""
    c = Canvas(52, 13, WHITE)
    tick = [
        "......k",
        ".....kk",
        "k...kk.",
        "kk.kk..",
        ".kkk...",
        "..k....",
    ]
    for cell in (1, 2, 3):
        x0 = cell * 13
        c.frame(x0, 0, x0 + 13, 13, CHECK_CELL_BORDER)
        # The inside is a shade off pure white so that it stays opaque.
        inside = rgb(192, 192, 192) if cell == 2 else rgb(254, 254, 254)
        c.rect(x0 + 1, 1, x0 + 12, 12, inside)
        if cell >= 2:
            colour = rgb(96, 96, 96) if cell == 2 else rgb(16, 96, 32)
            c.pixmap(tick, {'k': colour}, x0 + 3, 3)
    return c


def file_tree_state_strip():
    """Sixteen 16 x 15 cells on white: cell n shows the pick state n of the
    file tree (files part: 2 some, 3 all; subfolders part: 4 some, 12 all;
    5 a picked file; 8 a folder with nothing in it)."""
    c = Canvas(256, 15, WHITE)
    border = cref(0x80511C)
    for n in range(1, 16):
        x0 = n * 16
        if n == 9:
            continue
        c.frame(x0 + 1, 1, x0 + 14, 14, border)
        c.rect(x0 + 2, 2, x0 + 13, 13, rgb(224, 224, 224) if n == 8 else rgb(254, 254, 254))
        files = n & 3
        subs = n & 12
        if n == 5:
            c.pixmap(TICK, {'e': rgb(16, 96, 32)}, x0 + 4, 4)
            continue
        if files == 2:
            c.rect(x0 + 4, 7, x0 + 8, 11, rgb(110, 110, 110))
        elif files == 3:
            c.pixmap(TICK, {'e': rgb(16, 96, 32)}, x0 + 3, 5)
        if subs == 4:
            c.rect(x0 + 9, 3, x0 + 12, 6, rgb(60, 110, 200))
        elif subs == 12:
            c.rect(x0 + 8, 3, x0 + 12, 12, rgb(60, 110, 200))
    return c


def tip_bulb():
    c = render(32, 32, [
        disc(16, 12, 9, rgb(60, 50, 10)),
        disc(16, 12, 8, rgb(255, 232, 90)),
        disc(13, 9, 3, rgb(255, 250, 210)),
        box(11, 19, 21, 21, rgb(255, 232, 90)),
        box(11, 21, 21, 27, rgb(150, 150, 160), 1),
        box(11, 22, 21, 23, rgb(90, 90, 100)),
        box(11, 24, 21, 25, rgb(90, 90, 100)),
        box(13, 27, 19, 29, rgb(70, 70, 80), 1),
    ], background=lambda x, y: WHITE)
    return c


def banner_background(w, h, top, bottom):
    return lambda x, y: mix(top, bottom, min(1.0, y / h))


def splash():
    w, h = 400, 300
    title = "PALIMOR"
    sub = "DATA RECOVERY"
    tw = text_width(title, 5)
    sw = text_width(sub, 2)
    layers = [
        # A broad arc band across the lower half.
        ring(200, 520, 300, 360, rgb(200, 220, 236)),
        ring(200, 520, 360, 372, rgb(150, 186, 216)),
        # The platter of the program icon, large.
        *platter_layers_at(36, 84, 100),
        text(title, 160, 100, 5, rgb(30, 60, 110)),
        text(sub, 160 + (tw - sw) // 2, 150, 2, rgb(80, 110, 150)),
        box(0, 270, w, 300, vramp(270, 300, rgb(60, 110, 180), rgb(30, 70, 140))),
        text("3.2", w - 60, 279, 2, rgb(230, 238, 250)),
    ]
    return render(w, h, layers, ss=2, background=banner_background(w, h, rgb(246, 248, 240), cref(0xE3E4CD)))


def platter_layers_at(x0, y0, size):
    return [lambda x, y, f=f: f(x - x0, y - y0) for f in platter_layers(size)]


def about_logo():
    w, h = 128, 36
    return render(w, h, [
        *platter_layers_at(2, 2, 32),
        text("PALIMOR", 40, 11, 2, rgb(30, 60, 110)),
    ], ss=3, background=lambda x, y: mix(WHITE, rgb(220, 232, 246), x / w))


def progress_picture():
    w, h = 178, 306
    layers = [
        *platter_layers_at(29, 70, 120),
        # Stacked sheets rising from the disk.
        box(40, 200, 100, 260, rgb(255, 255, 255), 3),
        box(60, 210, 120, 270, rgb(245, 248, 252), 3),
        box(80, 220, 140, 280, rgb(235, 242, 250), 3),
        box(88, 232, 132, 236, rgb(120, 150, 200)),
        box(88, 242, 132, 246, rgb(120, 150, 200)),
        box(88, 252, 120, 256, rgb(120, 150, 200)),
    ]
    return render(w, h, layers, ss=2, background=lambda x, y: mix(rgb(226, 236, 248), rgb(90, 130, 190), y / h))


def faded_before(layer, edge, width):
    """The layer with its alpha falling to nothing over `width` pixels before x = `edge`."""
    def f(x, y):
        v = layer(x, y)
        if v is None:
            return None
        k = min(1.0, max(0.0, (edge - x) / width))
        return None if k <= 0 else (v[0], v[1], v[2], v[3] * k)
    return f


def decorative_band(w, h, seamless_right=False):
    """Blue header picture without text: a soft gradient with light arcs at the right.

    A seamless right edge leaves the last columns plain gradient, so a window
    wider than the picture can stretch its last column across the rest."""
    top, bottom = cref(0xCE9E7A), cref(0xB17235)
    layers = [
        ring(w - 40, h + 140, 150, 156, rgb(255, 255, 255, 60)),
        ring(w - 40, h + 140, 175, 178, rgb(255, 255, 255, 45)),
        ring(w - 90, h + 160, 190, 194, rgb(255, 255, 255, 35)),
        disc(w - 30, 14, 40, rgb(255, 255, 255, 25)),
    ]
    if seamless_right:
        layers = [faded_before(layer, w - 2, 40) for layer in layers]
    return render(w, h, layers, ss=2, background=lambda x, y: mix(top, bottom, y / h))


# ---------------------------------------------------------------------------


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'res')
    icons = os.path.join(root, 'icons')
    bitmaps = os.path.join(root, 'bitmaps')
    cursors = os.path.join(root, 'cursors')
    for d in (icons, bitmaps, cursors):
        os.makedirs(d, exist_ok=True)

    def ico(name, *images):
        write_ico(list(images), os.path.join(icons, name))

    def bmp(name, canvas, bits=24):
        write_bmp(canvas, os.path.join(bitmaps, name), bits)

    # Icons.
    ico('palimor.ico', app_icon(32), app_icon(16), app_icon(48))
    ico('hard-disk.ico', hard_disk_icon(32))
    ico('folder.ico', folder())
    ico('folder-deleted.ico', with_overlay(folder(grey=True), RED_CROSS, COMMON, 9, 8))
    ico('folder-lost.ico', with_overlay(folder(), QUESTION, COMMON, 10, 7))
    ico('folder-open.ico', folder(open_=True))
    ico('folder-open-deleted.ico', with_overlay(folder(open_=True, grey=True), RED_CROSS, COMMON, 9, 8))
    ico('drive.ico', from_pixmap(DRIVE, COMMON))
    ico('volume.ico', volume_icon(48))
    ico('check-off.ico', check_box(False))
    ico('check-on.ico', check_box(True))
    ico('combo-open.ico', combo_arrow(rgb(196, 214, 236), cref(0xA4B9E3), rgb(20, 40, 90)))
    ico('combo-arrow.ico', combo_arrow(rgb(246, 246, 246), cref(0xE3B9A4), rgb(80, 80, 80)))
    ico('combo-hover.ico', combo_arrow(rgb(228, 238, 250), cref(0xD0A070), rgb(30, 70, 160)))
    ico('caption-close.ico', caption_glyph('close'))
    ico('caption-maximise.ico', caption_glyph('maximise'))
    ico('caption-minimise.ico', caption_glyph('minimise'))
    ico('caption-menu.ico', caption_glyph('menu'))
    ico('banner.ico', search_icon(32))
    ico('file-deleted.ico', with_overlay(document(grey=True), RED_CROSS, COMMON, 9, 9))
    ico('file.ico', document())
    menu = menu_icons()
    for name in ('assistant', 'help', 'about', 'exit', 'download'):
        ico('menu-' + name + '.ico', menu[name])

    # The hand cursor of the buttons; the hot spot is the tip of the finger.
    hand = Canvas(32, 32).pixmap(HAND_CURSOR, {'k': BLACK, 'w': WHITE})
    write_cur(hand, (5, 0), os.path.join(cursors, 'hand.cur'))

    # Bitmaps of the skinned list: header strips and scroll-bar pieces.
    bmp('header-divider.bmp', header_divider())
    bmp('header-back.bmp', header_strip(1, 17))
    bmp('header-left.bmp', header_strip(2, 17))
    hfill, vfill = 0x76554C, 0x6B524A
    bmp('hscroll-left.bmp', scroll_piece(26, 12, hfill, 'left'))
    bmp('hscroll-track.bmp', scroll_piece(1, 12, hfill, 'track'))
    bmp('hscroll-right.bmp', scroll_piece(26, 12, hfill, 'right'))
    bmp('hscroll-thumb.bmp', scroll_piece(26, 12, hfill, 'thumb'))
    bmp('vscroll-top.bmp', scroll_piece(12, 11, vfill, 'cap-top'))
    bmp('vscroll-up.bmp', scroll_piece(12, 26, vfill, 'up'))
    bmp('vscroll-track.bmp', scroll_piece(12, 1, vfill, 'track'))
    bmp('vscroll-down.bmp', scroll_piece(12, 26, vfill, 'down'))
    bmp('vscroll-bottom.bmp', scroll_piece(11, 11, vfill, 'cap-bottom'))
    bmp('vscroll-thumb.bmp', scroll_piece(12, 26, vfill, 'thumb'))

    # Check-box state images.
    bmp('check-states.bmp', check_state_strip())
    bmp('file-tree-states.bmp', file_tree_state_strip(), bits=8)

    # Pictures.
    bmp('tip-bulb.bmp', tip_bulb())
    bmp('splash.bmp', splash())
    bmp('about.bmp', about_logo(), bits=8)
    bmp('progress.bmp', progress_picture())
    bmp('assistant-header.bmp', decorative_band(190, 72), bits=8)
    bmp('main-header.bmp', decorative_band(584, 69, seamless_right=True), bits=8)


if __name__ == '__main__':
    main()
