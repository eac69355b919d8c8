#!/usr/bin/python3
"""Makes the face that stands in for "宋体" in the test and run prefixes.

Usage: make-song-font.py LATIN.ttf CJK.ttc FAMILY OUT.ttf [--bold]

One font file that holds both scripts: the Latin font's own glyphs (readable
letters and digits at 12-14 px) and, for every character it lacks, the CJK
font's glyph. Linking the CJK font behind the Latin one draws plain GDI text
but not the rich edit control's, which asks the selected font for its glyphs
and shows an empty box for each one it lacks. With --bold the borrowed glyphs
are drawn a stroke's width wider, as a system does for a face that has no bold
of its own.
"""
import sys

import struct

from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

GB2312_CODE_PAGE_BIT = 18


def cjk_face(path):
    """The simplified Chinese face of a collection (the first one otherwise)."""
    if not path.endswith(".ttc"):
        return TTFont(path)
    faces = TTCollection(path).fonts
    for face in faces:
        if face["name"].getDebugName(1).endswith(" CN"):
            return face
    return faces[0]


def header(glyph):
    """Contour count and bounds of a glyph as stored (no decoding)."""
    data = getattr(glyph, "data", None)
    if data is not None:
        return struct.unpack(">hhhhh", data[:10]) if len(data) >= 10 else (0, 0, 0, 0, 0)
    if glyph.numberOfContours == 0:
        return (0, 0, 0, 0, 0)
    return (glyph.numberOfContours, glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)


class Borrower:
    """Copies glyphs of the CJK face into the Latin font as they are stored
    (a glyph's bytes are not decoded: that would take minutes in Python),
    each behind a composite glyph that scales it to the Latin font's units."""

    def __init__(self, font, cjk, bold):
        self.font, self.cjk = font, cjk
        self.glyf, self.source = font["glyf"], cjk["glyf"]
        self.order = list(font.getGlyphOrder())
        self.metrics = font["hmtx"].metrics
        ratio = font["head"].unitsPerEm / cjk["head"].unitsPerEm
        self.scale = min(ratio, 0x7FFF / 0x4000)  # the largest 2.14 number
        # Each glyph is drawn twice, the copy a little to the right: UMing's
        # strokes are a hair thinner than a pixel at 12-14 px and would show
        # grey; the bold copy lies a stroke's width away and widens the glyph.
        em = font["head"].unitsPerEm
        self.shifts = (0, round(em / 14)) if bold else (0, round(em / 20))
        self.widen = self.shifts[-1] if bold else 0
        self.copied = {}
        self.bounds = [0x7FFF, 0x7FFF, -0x8000, -0x8000]

    def copy(self, name):
        """The CJK glyph `name` in the CJK face's own units."""
        if name in self.copied:
            return self.copied[name]
        made = "cjk.%s" % name
        self.copied[name] = made
        original = self.source.glyphs[name]
        if header(original)[0] < 0:
            glyph = Glyph(original.data)
            glyph.expand(self.source)
            for part in glyph.components:
                part.glyphName = self.copy(part.glyphName)
        else:
            glyph = Glyph(getattr(original, "data", b""))
        self.glyf.glyphs[made] = glyph
        self.metrics[made] = self.cjk["hmtx"].metrics[name]
        self.order.append(made)
        return made

    def borrow(self, name):
        """The glyph that draws the CJK glyph `name` in the Latin font."""
        contours, x0, y0, x1, y1 = header(self.source.glyphs[name])
        glyph = Glyph()
        glyph.numberOfContours = 0
        shift = self.shifts[-1]
        if contours != 0:
            inner = self.copy(name)
            glyph.numberOfContours = -1
            glyph.components = []
            for dx in self.shifts:
                part = GlyphComponent()
                part.glyphName, part.x, part.y, part.flags = inner, dx, 0, 0
                part.transform = [[self.scale, 0], [0, self.scale]]
                glyph.components.append(part)
            glyph.xMin, glyph.yMin = round(x0 * self.scale), round(y0 * self.scale)
            glyph.xMax, glyph.yMax = round(x1 * self.scale) + shift, round(y1 * self.scale)
            box = (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)
            self.bounds = [min(self.bounds[i], box[i]) for i in (0, 1)] + [max(self.bounds[i], box[i]) for i in (2, 3)]
        made = "cjk%05d" % len(self.order)
        self.glyf.glyphs[made] = glyph
        advance = round(self.cjk["hmtx"].metrics[name][0] * self.scale) + self.widen
        self.metrics[made] = (advance, getattr(glyph, "xMin", 0))
        self.order.append(made)
        return made


def main(argv):
    latin_path, cjk_path, family, out = argv[1:5]
    bold = "--bold" in argv[5:]
    # Glyphs, bounds and limits are written as set here, not recomputed from
    # decoded outlines.
    font = TTFont(latin_path, recalcBBoxes=False)
    cjk = cjk_face(cjk_path)
    have = font.getBestCmap()
    wanted = {code: name for code, name in cjk.getBestCmap().items() if code not in have and code <= 0xFFFF}
    borrower = Borrower(font, cjk, bold)
    made = {}
    for code, source in sorted(wanted.items()):
        if source not in made:
            made[source] = borrower.borrow(source)
    font.setGlyphOrder(borrower.order)
    font["glyf"].glyphOrder = borrower.order
    for table in font["cmap"].tables:
        if table.isUnicode() and table.format in (4, 12):
            table.cmap.update({code: made[source] for code, source in wanted.items()})
    head = font["head"]
    head.xMin, head.yMin = min(head.xMin, borrower.bounds[0]), min(head.yMin, borrower.bounds[1])
    head.xMax, head.yMax = max(head.xMax, borrower.bounds[2]), max(head.yMax, borrower.bounds[3])
    font["hhea"].advanceWidthMax = max(width for width, _ in font["hmtx"].metrics.values())
    maxp, theirs = font["maxp"], cjk["maxp"]
    copies = len(borrower.shifts)
    maxp.maxPoints = max(maxp.maxPoints, theirs.maxPoints)
    maxp.maxContours = max(maxp.maxContours, theirs.maxContours)
    maxp.maxCompositePoints = max(maxp.maxCompositePoints, copies * max(theirs.maxPoints, theirs.maxCompositePoints))
    maxp.maxCompositeContours = max(maxp.maxCompositeContours,
                                    copies * max(theirs.maxContours, theirs.maxCompositeContours))
    maxp.maxComponentElements = max(maxp.maxComponentElements, theirs.maxComponentElements, copies)
    maxp.maxComponentDepth = max(maxp.maxComponentDepth, theirs.maxComponentDepth + 1)
    # Glyph names would only add size.
    font["post"].formatType = 3.0
    os2 = font["OS/2"]
    os2.ulCodePageRange1 |= 1 << GB2312_CODE_PAGE_BIT
    for i in range(1, 5):
        field = "ulUnicodeRange%d" % i
        setattr(os2, field, getattr(os2, field) | getattr(cjk["OS/2"], field))
    style = "Bold" if bold else "Regular"
    names = font["name"]
    names.names = [n for n in names.names if n.nameID in (0, 13, 14)]
    for name_id, text in ((1, family), (2, style), (3, "%s %s" % (family, style)), (4, "%s %s" % (family, style)),
                          (6, ("%s-%s" % (family, style)).replace(" ", ""))):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    font.save(out)


if __name__ == "__main__":
    main(sys.argv)
