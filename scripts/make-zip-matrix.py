#!/usr/bin/env python3
"""Makes the ZIP matrix: one volume image of ZIP archives that real writers
wrote from ordinary files of this machine, whole, cut, followed by another
file or damaged, over free space of random bytes; and its manifest.

    scripts/make-zip-matrix.py OUT_DIR [--fuzz LAYOUTS] [--fuzz-seed SEED]

writes OUT_DIR/zip-matrix.img and OUT_DIR/zip-matrix.img.manifest (the
bench case "zip-matrix" reads the manifest beside the image).
After the fixed rows' image, which the fuzz leaves as it is, comes a seeded
layout fuzz (--fuzz 0 leaves it out; 72 drawn layouts by default, after
one layout for each fault found so far): archives of Python's zipfile (to a
pipe and to a file), Go's layout, Info-ZIP, 7-Zip (to a file and to its
standard output), jar and advzip, cut at or up to 64 bytes past an entry's
data (on a sector start) before random bytes, zeros, 0xFF or another file
(an archive or a picture), another file written over an entry or over the
directory, one byte changed in a local header or a descriptor, the directory
kept or lost, a sector unreadable; then, drawn apart so that those stay as
they were, half as many again: one byte of any local-header field in a
whole archive of 100 KB or more, zip64 archives of songs, a streamed
archive's last entry changed with its directory lost, and the sector of an
archive's tail unreadable; then, drawn apart again, half as many: a
broken stored streamed archive (a JPEG written into its big entry, or its
descriptor's CRC-32 changed, the directory lost) with one unreadable sector
megabytes later past a picture, zeros or another archive, or inside another
archive's data; a broken streamed deflated archive followed 64 KiB to 8 MiB
later by a `zip -fz -` archive (the end record's directory offset
0xFFFFFFFF) of the same first name, also after a whole archive whose tail
is unreadable; streamed stored zip64 archives (24-byte descriptors) with the
directory lost; ranges of the disk that end at a cut archive's broken record
with megabytes of data after, or hold an archive with an unreadable sector
(their read figure judged against an older build's by
scripts/compare-zip-matrix.py); docx-like packages and stored songs whose
later local header, stored picture or frames fall on sector starts of the
archive's first scan block, the archive at any sector offset of that block
(a range from the block's start, zeros before the archive), with a row of
right length 0 at each such sector; then, drawn apart again, half as many: a
deleted word-processor package whose last bytes the next file (a spreadsheet
package or a picture) overwrote from a sector start, perhaps 4 KiB of its
middle overwritten too; streamed stored archives (zipfile to a pipe, also
force_zip64; IO::Compress::Zip; Go's layout) whose last data bytes,
descriptor, directory and end record lie in one unreadable sector, their last
entry a PDF-like file with a picture, a tar of photos, or data with a run of
zeros or 0xFF, the picture or the run's start or end on a sector start or
not; entry 1 of a streamed stored archive zeroed in a sector or changed in
four bytes, a sector of entry 3 unreadable; a picture over a middle stored
entry with the directory lost; cuts at or up to 46 bytes past a stored
entry's whole descriptor, inside the next stored entry's data where another
file begins, or 6-20 bytes into the next local header before zeros; a program's pages (every third 4 KiB page zeros) with an unreadable
sector in their middle; `zip -fz -0 -` archives cut inside their last entry;
stored entries with a zip64 extra field and the 16-byte descriptor. The fixed
rows hold the same kinds, one archive of each writer for each, and a block
of 40 cut streamed archives each 64 KiB before a `zip -fz -` archive.
The fixed rows hold as well: deleted downloads (zipfile or Go's layout to a
pipe, stored or deflated) whose own tail sector is unreadable, past one
file (a JPEG, PNG, MP3 or WAV), two or four, then one unreadable sector in
random bytes 64 KiB, 3, 9, 24, 100 or 400 MiB on; stored archives cut by a
JPEG 1 MiB into their big entry, or cut past a JPEG in its middle, before a
far sector 64 KiB to 16 MiB on; a docx or a jar written at a cut
40-64 bytes past an entry's data; 16 crafted bytes `PK 07 08` in stored
data, the directory kept or lost; a jar-like archive's last entry overrun by
zeros with another archive's last entry, directory and end record after
them; stored last entries holding two whole files (a disk image of photos,
a song with two pictures, a PDF with two JPEGs, two PNGs) on sector starts
or not, their tail sector unreadable. Last, after the fuzz, a few of those
kinds at the disk's end (rows end.…), their far sectors and tails less than
8 MiB before it, where the bench's scan of the image with 9 MiB appended
shows a carve that depends on where the disk ends.
Each fuzz layout also gets a probe: one more unreadable sector drawn inside
its stretch, for a second scan whose files the bench compares with the
first's (no right length needed). Each layout's right lengths are worked
out as it is laid, before any build reads them. The writers:
Python's zipfile, Info-ZIP zip, bsdtar, the JDK's jar, perl's
IO::Compress::Zip, 7-Zip (7zz) and advzip; lame and cjpeg make the song and
the photo. A writer that is missing is left out with a line on stderr. The
layout and the manifest come out the same on every run of one machine; the
archives' bytes differ only where a writer stores the time of the run (jar's
manifest entry, zip's entry read from standard input), the inputs' change
times (bsdtar) or random bytes (the encryption headers of zip -P). Builds
are compared on one image, made once.

Manifest: lines starting with "#" are comments (a row's note, why its right
length is what it is, stands on the line before it); every other line is a row:
    NAME at=BYTE right=BYTES full=BYTES [end=BYTES] after=random|zeros|ff|file
         damage=none|zeroed|changed|unreadable|byte sector=N next=TYPE next_at=BYTE next_len=BYTES
         [type=TYPE] [run=BYTES] [span=FIRST+COUNT | range=FIRST+COUNT]
"right" is the length a user wants back: the whole archive, or the bytes that
survive a cut; "full" is the archive as its writer wrote it; "end", on rows
of a writer that pads its output to whole blocks, where the end record ends
(the padding is the writer's, not the archive's; on a fuzz row, another
length taken as right, a span the archive may keep). "sector" is the
damaged sector of the image (damage rows; for damage=byte, the sector of
the one changed byte), "next" the file that lies at or after the cut
(next=- when none). "type" is what lies at "at" when it is no ZIP (a
picture written over an entry, a file after an archive); "run" the length of
the zeros or 0xFF after a cut, random bytes after them. "span" (sectors of
the image) is the stretch the row shares with the rows of its case, scanned
alone for a read figure of its own; "range" a range of the disk that is
scanned instead of the whole image, the row measured by that scan.
A row of right=0 ("NAME.inside-N", type=mp3, zip, png or jpg) is a sector
inside a whole archive where a file could begin: right when nothing of its
type is carved there; one named "NAME.far-sector" carries a layout's far
unreadable sector, in random bytes where nothing may be carved either. An archive whose tail lies in an unreadable sector is right from its
whole length (right=) to that sector's end (end=).
A probe line follows each fuzz layout's rows (old benches skip it: it has no full=):
    probe NAME sector=N span=FIRST+COUNT [stored=BYTE]
NAME is the layout's first row, "sector" the one more unreadable sector of the
second scan, "span" the layout's stretch, "stored" the local header of the
stored entry whose data runs into that sector, when one does.
"""
import io
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import wave
import zipfile
import zlib

SECTOR = 512
BLOCK = 409600
STAMP = 1683201600  # 2023-05-04 12:00 UTC: every input's times, so that the archives come out the same
ACCESSED = 2051265600  # 2035-01-01 12:00 UTC
SEED = 0x5A1B  # the layout and the free space


def log(msg):
    print("make-zip-matrix: " + msg, file=sys.stderr)


def have(tool):
    return shutil.which(tool) is not None


def run(cmd, cwd, stdin=None):
    """A writer's standard output, read through a pipe as `| cat` would."""
    p = subprocess.run(cmd, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if p.returncode != 0 or not p.stdout:
        raise RuntimeError("%s: exit %d: %s"
                           % (" ".join(cmd[:4]), p.returncode, p.stderr.decode(errors="replace")[:300]))
    return p.stdout


def run_ok(cmd, cwd):
    """A writer that writes to a file of its own."""
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if p.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (cmd[0], p.returncode, p.stderr.decode(errors="replace")[:300]))


# ---------------------------------------------------------------- the inputs

def take_files(src, dst, limit):
    """Regular files below `src`, in name order, until `limit` bytes."""
    taken = 0
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            size = os.path.getsize(path)
            if size == 0 or size > 256 << 10 or taken + size > limit:
                continue
            rel = os.path.relpath(path, src)
            out = os.path.join(dst, rel)
            os.makedirs(os.path.dirname(out), exist_ok=True)
            shutil.copyfile(path, out)
            taken += size
        if taken >= limit * 0.95:
            break


def zero_heavy(size, seed):
    """A small disk image or database file: long runs of zeros with a few
    kilobytes of records here and there."""
    rng = random.Random(seed)
    b = bytearray(size)
    words = b"sector record table free index page owner name size time entry the of and to a".split()
    at = 0
    while at < size:
        at += rng.randrange(16, 256) * SECTOR
        n = rng.randrange(200, 6000)
        text = b" ".join(rng.choice(words) for _ in range(n // 5))[:n]
        b[at:at + len(text)] = text[: max(0, size - at)]
        at += len(text)
    return bytes(b[:size])


def make_wav(path, seconds, seed):
    rng = random.Random(seed)
    rate = 44100
    frames = bytearray()
    tones = [220.0, 277.2, 329.6, 440.0, 554.4]
    for i in range(rate * seconds):
        t = i / rate
        f = tones[(i // (rate // 2)) % len(tones)]
        v = (0.4 * math.sin(2 * math.pi * f * t) + 0.2 * math.sin(2 * math.pi * 2.01 * f * t)
             + 0.05 * (rng.random() - 0.5))
        s = int(v * 32000)
        frames += struct.pack("<hh", s, s)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def make_ppm(path, width, height, seed):
    rng = random.Random(seed)
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            n = rng.randrange(24)
            rows += bytes(((x * 255 // width + n) & 255, (y * 255 // height + n) & 255, ((x ^ y) & 255) // 2 + n))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(rows)


def make_inputs(work):
    """The folder the archives are made of, and the other files (song, photo)."""
    src = os.path.join(work, "src")
    os.makedirs(src)
    take_files("/usr/share/common-licenses", os.path.join(src, "licenses"), 300 << 10)
    take_files("/usr/share/doc", os.path.join(src, "docs"), 700 << 10)
    os.makedirs(os.path.join(src, "bin"))
    for prog in ("bash", "gzip"):
        if os.path.isfile("/usr/bin/" + prog):
            shutil.copyfile("/usr/bin/" + prog, os.path.join(src, "bin", prog))
    os.makedirs(os.path.join(src, "pictures"))
    if os.path.isdir("/usr/share/pixmaps"):
        for name in sorted(os.listdir("/usr/share/pixmaps")):
            p = os.path.join("/usr/share/pixmaps", name)
            if os.path.isfile(p) and not os.path.islink(p):
                shutil.copyfile(p, os.path.join(src, "pictures", name))
    os.makedirs(os.path.join(src, "data"))
    with open(os.path.join(src, "data", "disk.img"), "wb") as f:
        f.write(zero_heavy(2 << 20, 7))
    with open(os.path.join(src, "data", "notes.db"), "wb") as f:
        f.write(zero_heavy(768 << 10, 8))
    extra = {}
    if have("lame"):
        wav = os.path.join(work, "tone.wav")
        make_wav(wav, 12, 3)
        mp3 = os.path.join(work, "song.mp3")
        subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
        os.makedirs(os.path.join(src, "music"))
        shutil.copyfile(mp3, os.path.join(src, "music", "song.mp3"))
        with open(mp3, "rb") as f:
            extra["mp3"] = f.read()
    else:
        log("no lame: no song")
    if have("cjpeg"):
        ppm = os.path.join(work, "photo.ppm")
        make_ppm(ppm, 480, 360, 4)
        jpg = run(["cjpeg", "-quality", "88", ppm], work)
        with open(os.path.join(src, "pictures", "photo.jpg"), "wb") as f:
            f.write(jpg)
        extra["jpg"] = jpg
    else:
        log("no cjpeg: no photo")
    return src, extra


def tree(src):
    """Folders (with "/") and files below `src`, in name order, folders before what they hold."""
    out = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(root, src)
        if rel != ".":
            out.append(rel + "/")
        for name in sorted(files):
            out.append(os.path.normpath(os.path.join(rel, name)))
    return out


def files_of(src):
    return [p for p in tree(src) if not p.endswith("/")]


def restamp(src):
    """The same times on every input before each writer reads them: the
    writers store them. The access time lies ahead of the clock, where
    reading a file or listing a folder leaves it."""
    for root, dirs, files in os.walk(src):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (ACCESSED, STAMP))
    os.utime(src, (ACCESSED, STAMP))


# ---------------------------------------------------------------- the writers

class Pipe:
    """A stream that cannot seek or tell: zipfile then puts each entry's
    sizes in a descriptor after its data, as when it writes to a pipe."""

    def __init__(self):
        self.data = bytearray()

    def write(self, b):
        self.data += b
        return len(b)

    def flush(self):
        pass


def python_stream(members, method, level=None, zip64=False):
    """zipfile writing (name, bytes) members to a pipe."""
    pipe = Pipe()
    with zipfile.ZipFile(pipe, "w", compression=method, compresslevel=level) as z:
        for rel, data in members:
            info = zipfile.ZipInfo(rel, date_time=(2023, 5, 4, 12, 0, 0))
            info.compress_type = method
            info.external_attr = 0o644 << 16
            # A ZipInfo of one's own takes no level from the archive.
            for slot in ("compress_level", "_compresslevel"):
                if slot in zipfile.ZipInfo.__slots__:
                    setattr(info, slot, level)
            with z.open(info, "w", force_zip64=zip64) as w:
                w.write(data)
    return bytes(pipe.data)


def read_members(src, names=None):
    out = []
    for rel in names or files_of(src):
        with open(os.path.join(src, rel), "rb") as f:
            out.append((rel, f.read()))
    return out


def python_zip(src, method, level=None, zip64=False):
    return python_stream(read_members(src), method, level, zip64)


def docx(seed, paragraphs):
    """A word-processor package as a program saves it to a file: the content
    types first, deflated, sizes in the local headers."""
    rng = random.Random(seed)
    words = "the report of the year with every figure and the plans for the next one as agreed".split()
    body = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>"
                   % " ".join(rng.choice(words) for _ in range(rng.randrange(8, 60))) for _ in range(paragraphs))
    head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    members = [
        ("[Content_Types].xml",
         head + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'),
        ("_rels/.rels",
         head + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" '
         'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
         'Target="word/document.xml"/></Relationships>'),
        ("word/document.xml",
         head + '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
         '<w:body>%s</w:body></w:document>' % body),
        ("docProps/core.xml",
         head + '<cp:coreProperties '
         'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"/>'),
    ]
    return package(members)


def package(members):
    """(name, text) members as an office program saves its package to a file: deflated, sizes in the local
    headers, no descriptors."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "package.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in members:
                info = zipfile.ZipInfo(name, date_time=(2023, 5, 4, 12, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, text)
        with open(path, "rb") as f:
            return f.read()


def xlsx(seed, rows):
    """A spreadsheet package as an office program saves it to a file (see `package`)."""
    rng = random.Random(seed)
    head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    rels = "http://schemas.openxmlformats.org/package/2006/relationships"
    office = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    cells = "".join('<row r="%d">%s</row>' % (r, "".join('<c r="%s%d"><v>%d</v></c>' % (
        c, r, rng.randrange(1, 10 ** rng.randrange(1, 7))) for c in "ABCDEFGH")) for r in range(1, rows + 1))
    return package([
        ("[Content_Types].xml",
         head + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
         '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/></Types>' % (office, office)),
        ("_rels/.rels", head + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                               'Target="xl/workbook.xml"/></Relationships>' % (rels, rel)),
        ("xl/workbook.xml", head + '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" '
                                   'r:id="rId1"/></sheets></workbook>' % (main, rel)),
        ("xl/_rels/workbook.xml.rels", head + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
                                              'Target="worksheets/sheet1.xml"/></Relationships>' % (rels, rel)),
        ("xl/worksheets/sheet1.xml", head + '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
         % (main, cells)),
        ("docProps/core.xml", head + '<cp:coreProperties '
         'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"/>'),
    ])


def docx_from_tree(src):
    """A larger package: the content types first, then every input in it."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "package.docx")
        small = docx(11, 1)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            with zipfile.ZipFile(io.BytesIO(small)) as s:
                for info in s.infolist():
                    z.writestr(info, s.read(info.filename))
            for rel in files_of(src):
                info = zipfile.ZipInfo("word/media/" + rel, date_time=(2023, 5, 4, 12, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(src, rel), "rb") as f:
                    z.writestr(info, f.read())
        with open(path, "rb") as f:
            return f.read()


def info_zip(src, *flags):
    return run(["zip", "-q", *flags, "-"] + tree(src), src)


def info_zip_stdin(src):
    tar = run(["tar", "--sort=name", "--mtime=@%d" % STAMP, "--owner=0", "--group=0", "--numeric-owner",
               "-cf", "-", "."], src)
    return run(["zip", "-q", "-", "-"], src, stdin=tar)


def bsdtar_zip(src, store):
    cmd = ["bsdtar", "--format", "zip"]
    if store:
        cmd += ["--options", "zip:compression=store"]
    return run(cmd + ["-n", "-cf", "-"] + tree(src), src)


def jar(src, files=None):
    return run(["jar", "c"] + (files or files_of(src)), src)


PERL_ZIP = r'''
use strict;
use IO::Compress::Zip qw($ZipError :zip_method);
my ($method, $stamp, @files) = @ARGV;
binmode STDOUT;
my $z;
for my $f (@files) {
    open(my $fh, "<:raw", $f) or die "$f: $!";
    my $data = do { local $/; <$fh> };
    close $fh;
    my %o = (Name => $f, Time => $stamp, Stream => 1, Minimal => 0,
             Method => $method eq "store" ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    if ($z) { $z->newStream(%o) or die $ZipError; }
    else { $z = IO::Compress::Zip->new("-", %o) or die $ZipError; }
    $z->print($data);
}
$z->close;
'''


def perl_zip(src, method):
    return run(["perl", "-e", PERL_ZIP, method, str(STAMP)] + files_of(src), src)


def seven_zip(src):
    """7-Zip writing to a file: sizes in the local headers, each entry's times in an NTFS field."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "out.zip")
        run_ok(["7zz", "a", "-tzip", "-bd", "-bso0", "-bsp0", path] + sorted(os.listdir(src)), src)
        with open(path, "rb") as f:
            return f.read()


def adv_zip(src):
    """advzip's own deflater at its strongest level, writing to a file."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "out.zip")
        run_ok(["advzip", "-a", "-4", path] + files_of(src), src)
        with open(path, "rb") as f:
            return f.read()


def make_png(width, height, seed):
    """A photo-like picture as an encoder writes it: 8 KiB IDAT chunks."""
    rng = random.Random(seed)
    raw = bytearray()
    for y in range(height):
        raw.append(1)  # each row as differences from the pixel to its left
        prev = (0, 0, 0)
        for x in range(width):
            n = rng.randrange(20)
            px = ((x * 255 // width + n) & 255, (y * 255 // height + n) & 255, ((x ^ y) & 255) // 2 + n)
            raw += bytes((px[i] - prev[i]) & 255 for i in range(3))
            prev = px

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    idat = zlib.compress(bytes(raw), 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    out += chunk(b"tEXt", b"Software\0matrix")
    for i in range(0, len(idat), 8192):
        out += chunk(b"IDAT", idat[i:i + 8192])
    return out + chunk(b"IEND", b"")


def make_gif(width, height, seed):
    """A picture as a GIF encoder writes it: a table of 256 colours, then LZW codes of 9 bits (a clear code
    every 250 pixels, before the decoder's table would need a tenth bit) in sub-blocks of up to 255 bytes."""
    rng = random.Random(seed)
    palette = rng.randbytes(768)
    codes = []
    for i in range(width * height):
        if i % 250 == 0:
            codes.append(256)
        x, y = i % width, i // width
        codes.append(((x * 16 // width) * 16 + y * 16 // height + rng.randrange(3)) & 255)
    codes.append(257)
    packed, bits, held = bytearray(), 0, 0
    for code in codes:
        bits |= code << held
        held += 9
        while held >= 8:
            packed.append(bits & 255)
            bits >>= 8
            held -= 8
    if held:
        packed.append(bits)
    blocks = bytearray([8])
    for i in range(0, len(packed), 255):
        blocks += bytes([len(packed[i:i + 255])]) + packed[i:i + 255]
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette + b"," + \
        struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes(blocks) + b"\0;"


# ---------------------------------------------------------------- damage places

def records(archive, method=False):
    """(local header, data start, compressed size[, method]) of each entry, by the central directory."""
    out = []
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for info in z.infolist():
            h = info.header_offset
            n, e = struct.unpack_from("<HH", archive, h + 26)
            out.append((h, h + 30 + n + e, info.compress_size) + ((info.compress_type,) if method else ()))
    return out


def entry_data(archive):
    """(start, length) of each entry's data in the archive."""
    return [(start, size) for _, start, size in records(archive)]


def sector_inside_entry(archive, at, rng):
    """A sector of the image wholly inside the data of the archive's largest entry."""
    start, length = max(entry_data(archive), key=lambda e: e[1])
    first = (at + start + SECTOR - 1) // SECTOR
    last = (at + start + length) // SECTOR - 1
    if last < first:
        return None
    return rng.randrange(first + (last - first) // 4, last - (last - first) // 4 + 1)


# ---------------------------------------------------------------- cases of several rows

MIB = 1 << 20


def directory_start(archive):
    record = archive.rfind(b"PK\x05\x06")
    size, start = struct.unpack_from("<II", archive, record + 12)
    if start == 0xFFFFFFFF:
        locator = record - 20
        if locator >= 0 and archive[locator:locator + 4] == b"PK\x06\x07":
            return struct.unpack_from("<Q", archive, struct.unpack_from("<Q", archive, locator + 8)[0] + 48)[0]
        # Info-ZIP's zip64 to a pipe: no zip64 end record, the directory right before the end record.
        return record - size
    return start


def sector_up(n):
    return (n + SECTOR - 1) // SECTOR * SECTOR


class Case:
    """Rows that share a stretch of the image: the bytes laid there and the
    rows, at offsets from the stretch's start. `lead` is free space kept
    before it. Each row of a case gets a read figure of its own: the bench
    scans the stretch alone (or, for a row with a range, that range of the
    disk, and then takes the row's carved length from that scan too)."""

    def __init__(self, extent, lead=0):
        self.extent = extent
        self.lead = lead
        self.pieces = []
        self.rows = []

    def lay(self, rel, data):
        self.pieces.append((rel, bytes(data)))

    def row(self, name, at, right, full, note=None, after="random", kind="zip", nxt=None, byte=None,
            disk_range=None, run_len=None, alt=None):
        """`nxt`: (kind, offset, length) of the file after a cut; `byte`: the
        offset of a changed byte; `disk_range`: (offset of the first byte,
        sectors) of a scan of the disk that ends inside the archive; `alt`:
        another length taken as right."""
        self.rows.append(dict(name=name, at=at, right=right, full=full, note=note, after=after, kind=kind,
                              nxt=nxt, byte=byte, disk_range=disk_range, run_len=run_len, alt=alt))


def lost_directory(body, archive, rng):
    """The central directory and end record overwritten by another file's (random) bytes."""
    cd = directory_start(archive)
    body[cd:len(archive)] = rng.randbytes(len(archive) - cd)
    return cd


def one_byte_without_directory(name, archive, byte, xor, note, rng):
    """A case of `archive` with `xor` applied to one byte and its directory overwritten: right up to where the
    directory began."""
    body = bytearray(archive)
    body[byte] ^= xor
    cd = lost_directory(body, archive, rng)
    case = Case(len(archive))
    case.lay(0, body)
    case.row(name, 0, cd, len(archive), byte=byte, note=note)
    return case


def grown_cases(src, small_src, adv_src, others, archives, work):
    rng = random.Random(SEED + 2)
    cases = []
    small = read_members(small_src)
    texts = [m for m in small if len(m[1]) >= 8 << 10]

    # A picture written over a big stored entry of a streamed archive whose
    # directory another file took: the entry's descriptor still stands after
    # its data and its sizes fit the bytes since the data began; its CRC no
    # longer matches, but nothing better ends the entry, so the descriptor
    # does (the picture, on a sector start inside, is carved too).
    pictures = [("png", make_png(512, 384, 21))]
    if have("cjpeg"):
        ppm = os.path.join(work, "over.ppm")
        make_ppm(ppm, 640, 480, 22)
        pictures.append(("jpg", run(["cjpeg", "-quality", "90", ppm], work)))
    # No song: the MP3 finder adds the 128 bytes a tag would take, whatever follows.
    later_kinds = [k for k in ("zip", "jpg", "docx", "jar") if k in others]
    k = 0
    for mib in (6, 12):
        for kind, picture in pictures:
            name = "py-stored-%dm-%s" % (mib, kind)
            archive = python_stream(texts[:3] + [("video/clip-%dm.mts" % mib, rng.randbytes(mib * MIB))],
                                    zipfile.ZIP_STORED)
            data_start = records(archive)[-1][1]
            # A file begins at a sector: the first one past 1 MiB into the entry.
            pic_at = sector_up(data_start + MIB)
            body = bytearray(archive)
            body[pic_at:pic_at + len(picture)] = picture
            lost_directory(body, archive, rng)
            later_kind = later_kinds[k % len(later_kinds)]
            later = others[later_kind]
            k += 1
            later_at = sector_up(len(archive)) + rng.randrange(1, 9) * SECTOR
            case = Case(later_at + len(later))
            case.lay(0, body)
            case.lay(later_at, later)
            case.row(name + ".dir-lost", 0, entries(archive)[1], len(archive), nxt=(kind, pic_at, len(picture)),
                     note="%d MiB stored entry (its data from %d), a %s written over it from the first sector past "
                          "1 MiB into its data, its descriptor intact but its CRC no longer the data's, the directory "
                          "overwritten: the descriptor still stands after the data, its sizes those of the bytes "
                          "since the data began, and nothing better ends the entry, so it ends there: up to where the "
                          "directory began; the %s carved too" % (mib, data_start, kind, kind))
            case.row(name + ".picture", pic_at, len(picture), len(picture), kind=kind,
                     note="the %s inside the entry's old data, whole" % kind)
            case.row(name + ".later-" + later_kind, later_at, len(later), len(later), kind=later_kind,
                     note="a whole file after the archive's old end")
            cases.append(case)

    # The directory lost and one byte changed.
    streamed = python_stream(texts[:3], zipfile.ZIP_DEFLATED, 6)
    _, start, size = records(streamed)[0]
    byte = start + size + 8  # the low byte of the compressed size in entry 1's descriptor
    cases.append(one_byte_without_directory(
        "py-stream3-desc-size.dir-lost", streamed, byte, 0x10, rng=rng,
        note="3 deflated entries streamed; entry 1's descriptor states a compressed size 16 off; the "
             "directory overwritten: every entry's stream still ends where its descriptor is, so all three "
             "entries with their descriptors, to the end of the last one (where the directory began)"))

    word = docx(31, 60)
    byte = records(word)[1][0] + 6  # entry 2's flag, low byte
    cases.append(one_byte_without_directory(
        "docx-flag2.dir-lost", word, byte, 0x08, rng=rng,
        note="word-processor package, sizes in the local headers; entry 2's flag says a descriptor follows "
             "(none does); the directory overwritten: every entry is whole, so up to where the directory began"))

    word = docx(32, 400)
    byte = records(word)[2][0] + 19  # entry 3's compressed size, second byte
    cases.append(one_byte_without_directory(
        "docx-lh-csize.dir-lost", word, byte, 0x01, rng=rng,
        note="word-processor package; entry 3's local header states a compressed size 256 off; the directory "
             "overwritten: its stream ends where the next header begins, so up to where the directory began"))

    streamed = python_stream(small, zipfile.ZIP_DEFLATED, 6)
    body = bytearray(streamed)
    byte = records(streamed)[-1][0] + 18  # the last entry's compressed size, 0 in a streamed header
    body[byte] = 112
    case = Case(len(streamed))
    case.lay(0, body)
    case.row("py-stream-lh-csize112.whole", 0, len(streamed), len(streamed), byte=byte,
             note="streamed deflated archive, directory intact; the last local header's compressed size reads 112 "
                  "instead of 0: the directory names every entry, so the whole archive")
    cases.append(case)

    # A scan of a range of the disk that ends inside an entry still pending.
    archive = python_stream([("video/recording.mts", rng.randbytes(20 * MIB))], zipfile.ZIP_STORED)
    case = Case(len(archive), lead=8 * MIB)
    case.lay(0, archive)
    case.row("py-stored-20m.whole", 0, len(archive), len(archive), note="one 20 MiB stored entry, whole")
    # The disk's range: the archive 8 MiB into it, the scan ending 4 MiB into the archive.
    case.row("py-stored-20m.range-to-4m", 0, 4 * MIB, len(archive), disk_range=(-8 * MIB, 12 * MIB // SECTOR),
             note="the archive 8 MiB into the disk, the scan of the disk's first 12 MiB: what the range holds")
    case.row("py-stored-20m.range-2048-24m", 0, 17 * MIB, len(archive),
             disk_range=(-8 * MIB + 2048 * SECTOR, 24 * MIB // SECTOR),
             note="the same disk, the scan from sector 2048 for 24 MiB: what the range holds")
    cases.append(case)

    # Cut deflated streams, then a run of zeros or 0xFF, then random bytes.
    deflated = dict((a[0], a[1]) for a in archives).get("py-stream-deflate6")
    if deflated:
        big = [(start, size) for _, start, size in records(deflated) if size >= 128 << 10]
        for fill, after in ((b"\0", "zeros"), (b"\xff", "ff")):
            for kib in (1, 4, 12, 30, 60):
                start, size = rng.choice(big)
                cut = rng.randrange(sector_up(start + (8 << 10)), start + size - (8 << 10)) // SECTOR * SECTOR
                case = Case(len(deflated))
                case.lay(0, deflated[:cut])
                case.lay(cut, fill * (kib << 10))
                case.row("py-deflate6.cut-%s-%dk" % (after, kib), 0, cut, len(deflated), after=after,
                         run_len=kib << 10, note="cut inside a deflated entry, then %d KiB of %s, then random bytes"
                         % (kib, after))
                cases.append(case)

    # 7-Zip and advzip writing to a file: whole, and cut inside a deflated
    # entry with random bytes or zeros after.
    for name, make, tool in (("7zz", lambda: seven_zip(src), "7zz"), ("advzip", lambda: adv_zip(adv_src), "advzip")):
        if not have(tool):
            log("no %s: its rows left out" % tool)
            continue
        restamp(src)
        restamp(adv_src)
        try:
            archive = make()
        except (RuntimeError, OSError) as e:
            log("%s left out: %s" % (name, e))
            continue
        big = [(start, size) for _, start, size, method in records(archive, True)
               if method == zipfile.ZIP_DEFLATED and size >= 32 << 10]
        case = Case(len(archive))
        case.lay(0, archive)
        case.row(name + ".whole", 0, len(archive), len(archive))
        cases.append(case)
        cuts = []
        for after in ("random", "zeros"):
            while True:
                start, size = rng.choice(big)
                cut = rng.randrange(sector_up(start + (4 << 10)), start + size - (4 << 10)) // SECTOR * SECTOR
                if cut not in cuts:
                    break
            cuts.append(cut)
            case = Case(len(archive))
            case.lay(0, archive[:cut])
            if after == "zeros":
                case.lay(cut, bytes(len(archive) - cut + rng.randrange(16, 128) * SECTOR))
            case.row("%s.cut-%s" % (name, after), 0, cut, len(archive), after=after,
                     note="cut inside a deflated entry, %s after" % ("random bytes" if after == "random"
                                                                     else "zeros past the archive's old end"))
            cases.append(case)

    # 48 MiB of zeros deflated: the stream is mostly runs of 0x55. Cut inside
    # one, with a streamed ZIP written right at the cut.
    if "zip" in others:
        zdir = os.path.join(work, "zeros")
        os.makedirs(zdir)
        with open(os.path.join(zdir, "zeros.bin"), "wb") as f:
            f.write(bytes(48 * MIB))
        restamp(zdir)
        try:
            archive = perl_zip(zdir, "deflate")
        except (RuntimeError, OSError) as e:
            log("perl zeros left out: %s" % e)
            archive = None
        if archive:
            runs = [(m.start(), m.end()) for m in re.finditer(b"\x55{2048,}", archive)]
            first, end = runs[len(runs) // 2]
            cut = (first + end) // 2 // SECTOR * SECTOR
            nxt = others["zip"]
            case = Case(max(len(archive), cut + len(nxt)))
            case.lay(0, archive[:cut])
            case.lay(cut, nxt)
            case.row("perl-zeros48m.cut-55-next-zip", 0, cut, len(archive), after="file", nxt=("zip", cut, len(nxt)),
                     note="48 MiB of zeros deflated, cut inside a %d-byte run of 0x55 with a streamed ZIP written at "
                          "the cut: the cut" % (end - first))
            cases.append(case)
    return cases


# ---------------------------------------------------------------- the layout fuzz

FUZZ_SEED = 0xF0221  # the fuzz's own layouts, apart from the fixed rows'
FUZZ_LAYOUTS = 72    # drawn at random, after the layouts of the faults found so far
STREAMED = ("py-pipe-deflate", "py-pipe-stored", "go-deflate", "go-stored", "infozip-pipe", "7zz-pipe", "jar")
TO_FILE = ("py-file-deflate", "py-file-stored", "infozip-file", "7zz-file", "advzip")
PAD_WORDS = "quarterly-report-draft-final-version-copy-"


def go_like(members, method):
    """Go's archive/zip: every entry streamed (flag 8, a descriptor with its
    signature after the data), an extended-timestamp field in both headers."""
    out, central = bytearray(), bytearray()
    dos_time, dos_date = (12 << 11), ((2023 - 1980) << 9) | (5 << 5) | 4
    extra = struct.pack("<HHBI", 0x5455, 5, 1, STAMP)
    for name, data in members:
        raw = name.encode()
        if method == zipfile.ZIP_DEFLATED:
            c = zlib.compressobj(5, zlib.DEFLATED, -15)
            body = c.compress(data) + c.flush()
        else:
            body = data
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, method, dos_time, dos_date, 0, 0, 0, len(raw),
                           len(extra)) + raw + extra
        out += body
        out += struct.pack("<IIII", 0x08074B50, crc, len(body), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, 8, method, dos_time, dos_date,
                               crc, len(body), len(data), len(raw), len(extra), 0, 0, 0, 0o100644 << 16,
                               offset) + raw + extra
    cd = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), cd, 0)
    return bytes(out)


def zip64_desc16(members):
    """Stored entries streamed with a zip64 extra field in each local header (0xFFFFFFFF in the header's sizes,
    zeros in the field's) and then the 16-byte descriptor of 32-bit sizes, which the format allows a writer whose
    sizes came out small; a directory without zip64 fields."""
    out, central = bytearray(), bytearray()
    dos_time, dos_date = (12 << 11), ((2023 - 1980) << 9) | (5 << 5) | 4
    extra = struct.pack("<HHQQ", 1, 16, 0, 0)
    for name, data in members:
        raw = name.encode()
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 8, 0, dos_time, dos_date, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(raw), len(extra)) + raw + extra
        out += data
        out += struct.pack("<IIII", 0x08074B50, crc, len(data), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 45, 45, 8, 0, dos_time, dos_date, crc,
                               len(data), len(data), len(raw), 0, 0, 0, 0, 0o100644 << 16, offset) + raw
    cd = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), cd, 0)
    return bytes(out)


def python_file(members, method, zip64=False):
    """zipfile writing to a file: sizes in the local headers, no descriptors;
    with `zip64` (force_zip64), 0xFFFFFFFF in the local headers' size fields
    and the sizes in each zip64 extra field."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "out.zip")
        with zipfile.ZipFile(path, "w", compression=method) as z:
            for name, data in members:
                info = zipfile.ZipInfo(name, date_time=(2023, 5, 4, 12, 0, 0))
                info.compress_type = method
                info.external_attr = 0o644 << 16
                if zip64:
                    with z.open(info, "w", force_zip64=True) as w:
                        w.write(data)
                else:
                    z.writestr(info, data)
        with open(path, "rb") as f:
            return f.read()


def fuzz_write(writer, members):
    """The archive `writer` makes of (name, bytes) members, in their order."""
    if writer == "py-file-zip64":
        return python_file(members, zipfile.ZIP_STORED, zip64=True)
    if writer == "zip64-desc16":
        return zip64_desc16(members)
    if writer == "py-pipe-zip64":
        return python_stream(members, zipfile.ZIP_STORED, zip64=True)
    if writer.startswith("py-") or writer.startswith("go-"):
        method = zipfile.ZIP_STORED if writer.endswith("stored") else zipfile.ZIP_DEFLATED
        if writer.startswith("py-pipe"):
            return python_stream(members, method, 6 if method == zipfile.ZIP_DEFLATED else None)
        return (python_file if writer.startswith("py-file") else go_like)(members, method)
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in")
        os.makedirs(src)
        names = [n for n, _ in members]
        for name, data in members:
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        restamp(src)
        path = os.path.join(d, "out.zip")
        if writer == "infozip-pipe":
            return run(["zip", "-q", "-"] + names, src)
        if writer == "infozip-fz-pipe":
            # To a pipe: the end record's directory offset 0xFFFFFFFF and no zip64 end record.
            return run(["zip", "-q", "-fz", "-"] + names, src)
        if writer == "infozip-fz0-pipe":
            # Stored, to a pipe: each entry's descriptor the 24-byte form (8-byte sizes).
            return run(["zip", "-q", "-fz", "-0", "-"] + names, src)
        if writer == "infozip-0-pipe":
            return run(["zip", "-q", "-0", "-"] + names, src)
        if writer == "bsdtar-store":
            return run(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-n", "-cf", "-"] + names,
                       src)
        if writer == "bsdtar-zip64-store":
            return run(["bsdtar", "--format", "zip", "--options", "zip:zip64,zip:compression=store", "-n", "-cf",
                        "-"] + names, src)
        if writer == "jar-M":
            # No manifest: the first entry is the first name given.
            return run(["jar", "cM"] + names, src)
        if writer in ("perl-deflate", "perl-store"):
            return run(["perl", "-e", PERL_ZIP, writer[5:], str(STAMP)] + names, src)
        if writer == "bsdtar-deflate":
            return run(["bsdtar", "--format", "zip", "-n", "-cf", "-"] + names, src)
        if writer == "infozip-file":
            run_ok(["zip", "-q", path] + names, src)
        elif writer == "infozip-fz-file":
            run_ok(["zip", "-q", "-fz", path] + names, src)
        elif writer == "infozip-0-file":
            run_ok(["zip", "-q", "-0", path] + names, src)
        elif writer == "infozip-fz0-file":
            run_ok(["zip", "-q", "-fz", "-0", path] + names, src)
        elif writer == "7zz-mx0-file":
            run_ok(["7zz", "a", "-tzip", "-mx0", "-bd", "-bso0", "-bsp0", path] + names, src)
        elif writer == "7zz-file":
            run_ok(["7zz", "a", "-tzip", "-bd", "-bso0", "-bsp0", path] + names, src)
        elif writer == "7zz-pipe":
            return run(["7zz", "a", "-tzip", "-so", "-bd", "-bsp0", "out.zip"] + names, src)
        elif writer == "jar":
            return run(["jar", "c"] + names, src)
        elif writer == "advzip":
            run_ok(["advzip", "-a", "-4", path] + names, src)
        else:
            raise RuntimeError("no writer " + writer)
        with open(path, "rb") as f:
            return f.read()


def fuzz_writer_ready(writer):
    tool = {"infozip-pipe": "zip", "infozip-file": "zip", "infozip-fz-pipe": "zip", "infozip-fz-file": "zip",
            "infozip-fz0-pipe": "zip", "infozip-0-pipe": "zip", "infozip-0-file": "zip", "infozip-fz0-file": "zip",
            "7zz-file": "7zz", "7zz-pipe": "7zz", "7zz-mx0-file": "7zz", "jar": "jar", "jar-M": "jar",
            "advzip": "advzip", "perl-deflate": "perl", "perl-store": "perl", "bsdtar-deflate": "bsdtar", "bsdtar-store": "bsdtar",
            "bsdtar-zip64-store": "bsdtar"}.get(writer)
    return tool is None or have(tool)


def entries(archive):
    """Each entry in the order of the local headers: dict of its name, local
    header, data start and end, method, flag, the end of what follows its data
    (its descriptor, up to the next header or the directory) and the directory's start."""
    cd = directory_start(archive)
    record = archive.rfind(b"PK\x05\x06")
    # zipfile takes a directory offset of 0xFFFFFFFF with no zip64 end record for bytes before the archive.
    shift = 0
    if struct.unpack_from("<I", archive, record + 16)[0] == 0xFFFFFFFF and archive[record - 20:record - 16] != \
            b"PK\x06\x07":
        shift = cd - 0xFFFFFFFF
    out = []
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for info in z.infolist():
            h = info.header_offset - shift
            n, e = struct.unpack_from("<HH", archive, h + 26)
            start = h + 30 + n + e
            out.append(dict(name=info.filename, lh=h, start=start, end=start + info.compress_size,
                            method=info.compress_type, flag=info.flag_bits))
    out.sort(key=lambda e: e["lh"])
    for i, e in enumerate(out):
        e["tail"] = out[i + 1]["lh"] if i + 1 < len(out) else cd
        e["desc_sig"] = archive[e["end"]:e["end"] + 4] == b"PK\x07\x08"
    return out, cd


def padded(members, shift):
    """The members with `shift` more characters in the names of the first
    three (a name part stays under 255 bytes): every later entry moves by
    `shift`, its data unchanged."""
    out = []
    for i, (name, data) in enumerate(members):
        n = min(shift, 200) if i < 3 else 0
        shift -= n
        if n:
            stem, dot, ext = name.rpartition(".")
            if not dot:
                stem, ext = name, ""
            pad = (PAD_WORDS * 8)[:n]
            name = stem + "-" + pad[1:] + dot + ext if n > 1 else stem + "_" + dot + ext
        out.append((name, data))
    return out


def fuzz_aligned(writer, members, place):
    """The archive with the byte offset place(archive, entries, directory
    start) on a sector start, by names made longer; None when no try lands."""
    shift = 0
    for _ in range(4):
        names = padded(members, shift)
        archive = fuzz_write(writer, names)
        ents, cd = entries(archive)
        by_name = dict((e["name"], e) for e in ents)
        ordered = [by_name.get(n) for n, _ in names]
        if any(e is None for e in ordered):
            return None
        at = place(archive, ordered, cd)
        if at is None:
            return None
        if at % SECTOR == 0:
            return archive, ordered, cd
        shift = (shift + (-at) % SECTOR) % SECTOR
    return None


def fuzz_members(rng, pool, blobs, count):
    """`count` members named in order ("NN-name"), texts and now and then a blob."""
    out = []
    for i in range(count):
        if i >= 3 and rng.random() < 0.25:
            kind, data = rng.choice(blobs)
            name = "%s.%s" % (kind, "bin" if kind != "photo" else "jpg")
        else:
            name, data = rng.choice(pool)
            name = os.path.basename(name)
        out.append(("%02d-%s" % (i, name.replace(" ", "_")), data))
    return out


class FuzzLayout(Case):
    """A case of the fuzz: the archive's row and the other files' rows. A
    row's "alt" is a second length taken as right (written as end=); "bad"
    the offset of a sector made unreadable."""

    def row(self, name, at, right, full, note=None, after="random", kind="zip", nxt=None, byte=None,
            disk_range=None, run_len=None, alt=None, bad=None):
        super().row(name, at, right, full, note, after, kind, nxt, byte, disk_range, run_len, alt)
        self.rows[-1].update(bad=bad)


def cut_case(name, writer, members, t, k, after, rng, nxt_kind=None, other=None, gap=0, from_next=False,
             grow=False):
    """The archive up to `k` bytes past entry t's data (past where the next record begins, with `from_next`) on a
    sector start, or `gap` bytes before the next file's, then random bytes, zeros, 0xFF (a run drawn from `rng`)
    or another file: right up to the cut. With `grow`, entry t (stored) is made longer to put the cut there,
    rather than names before it. None when no layout puts the cut on a sector start."""
    if grow:
        archive = fuzz_write(writer, members)
        e = dict((x["name"], x) for x in entries(archive)[0])[members[t][0]]
        more = -((e["tail"] if from_next else e["end"]) + k + gap) % SECTOR
        members = list(members)
        members[t] = (members[t][0], members[t][1] + members[t][1][:more])

    def place(archive, es, cd):
        # Never into the next entry's data: what survives a cut there is no more the bytes before it. A cut
        # counted from the last entry's next record may lie inside the directory.
        later = [e["start"] for e in es if e["lh"] > es[t]["lh"]]
        cut = (es[t]["tail"] if from_next else es[t]["end"]) + k
        return cut + gap if cut <= min(later + [len(archive) if from_next else cd]) else None

    placed = fuzz_aligned(writer, members, place)
    if not placed:
        log("fuzz: %s: no layout" % name)
        return None
    archive, ents, cd = placed
    cut = (ents[t]["tail"] if from_next else ents[t]["end"]) + k
    run_len = rng.randrange(1, 64) << 10 if after in ("zeros", "ff") else None
    extent = len(archive)
    case = FuzzLayout(extent)
    case.lay(0, archive[:cut])
    nxt = None
    if run_len:
        case.lay(cut, (b"\0" if after == "zeros" else b"\xff") * run_len)
    if other is not None:
        case.lay(cut + gap, other)
        nxt = (nxt_kind, cut + gap, len(other))
        case.extent = max(extent, cut + gap + len(other))
    e = ents[t]
    what = "deflated" if e["method"] == zipfile.ZIP_DEFLATED else "method %d" % e["method"]
    if e["flag"] & 8:
        what += ", a descriptor after it"
    if other is not None:
        then = "%s%s written at %d" % ("%d random bytes, then " % gap if gap else "", nxt_kind, cut + gap)
    else:
        then = after + (" (%d bytes), then random bytes" % run_len if run_len else "")
    past = "%d bytes into the record after the data of entry %d (%s, %d bytes past its data)" % (
        k, t + 1, what, cut - e["end"]) if from_next else "%d bytes past the data of entry %d (%s)" % (k, t + 1, what)
    case.row(name, 0, cut, len(archive), after="file" if other is not None else after, nxt=nxt, run_len=run_len,
             note="%s: %d entries, cut %s, then %s: the bytes before the cut" % (writer, len(ents), past, then))
    return case


def over_case(name, writer, members, t, where, directory, pic_kind, other, rng):
    """Another file written over entry t, from its local header or from
    a sector inside its data; the archive's bytes after it kept. None when the
    entry cannot hold it."""
    if where == "header":
        placed = fuzz_aligned(writer, members, lambda a, es, cd: es[t]["lh"]
                              if es[t]["lh"] + len(other) <= cd else None)
    else:
        archive = fuzz_write(writer, members)
        ents, cd = entries(archive)
        by_name = dict((e["name"], e) for e in ents)
        ents = [by_name[n] for n, _ in members]
        e = ents[t]
        first, last = sector_up(e["start"] + 1), (e["end"] - len(other)) // SECTOR * SECTOR
        placed = (archive, ents, cd) if last >= first else None
    if not placed:
        log("fuzz: %s: no layout" % name)
        return None
    archive, ents, cd = placed
    e = ents[t]
    at = e["lh"] if where == "header" else rng.randrange(sector_up(e["start"] + 1) // SECTOR,
                                                           (e["end"] - len(other)) // SECTOR + 1) * SECTOR
    body = bytearray(archive)
    body[at:at + len(other)] = other
    last = t == max(range(len(ents)), key=lambda i: ents[i]["lh"])
    if directory:
        body = body  # the directory names every entry: the whole archive
        right, why = len(archive), "the directory kept: the whole archive"
    else:
        body = body[:cd]
        if where == "header":
            right, why = at, "the directory lost: up to the other file"
        elif last and not (e["method"] == zipfile.ZIP_STORED and e["flag"] & 8):
            right, why = e["start"], ("the directory lost: that last entry's CRC no longer its data's, proven "
                                      "up to where its data begins")
        elif last:
            right, why = cd, ("the directory lost: that last entry's CRC no longer its data's, but its descriptor "
                              "still stands after the data, its sizes those of the bytes since the data began, and "
                              "nothing better ends the entry: up to the descriptor's end (where the directory "
                              "began)")
        else:
            right, why = cd, ("the directory lost: the next record stands one descriptor past the stored size, "
                              "so every entry, up to where the directory began")
    case = FuzzLayout(len(archive))
    case.lay(0, body)
    case.row(name, 0, right, len(archive), nxt=(pic_kind, at, len(other)),
             note="%s: %d entries; a %s written over entry %d (%s) from %s; %s; the %s whole" % (
                 writer, len(ents), pic_kind, t + 1, "deflated" if e["method"] == 8 else "stored",
                 "its local header" if where == "header" else "a sector inside its data", why, pic_kind))
    return case


def fuzz_cases(work, small_src, src, others, count, seed):
    rng = random.Random(seed)
    pool = [m for m in read_members(small_src) if len(m[1]) >= 2048]
    pool += [m for m in read_members(os.path.join(src, "docs"))[:400] if 2048 <= len(m[1]) <= 96 << 10][:60]
    blobs = [("random", rng.randbytes(rng.randrange(8, 200) << 10)) for _ in range(3)]
    blobs.append(("records", zero_heavy(160 << 10, seed & 0xFFFF)))
    if "jpg" in others:
        blobs.append(("photo", others["jpg"]))
    pictures = {"png": make_png(320, 240, seed & 0xFFFF)}
    if have("cjpeg"):
        ppm = os.path.join(work, "fuzz.ppm")
        make_ppm(ppm, 400, 300, seed & 0xFFFF)
        pictures["jpg"] = run(["cjpeg", "-quality", "85", ppm], work)
    nexts = dict((k, others[k]) for k in ("zip", "docx", "jar") if k in others)
    nexts.update(pictures)
    archives_next = [k for k in ("zip", "docx", "jar") if k in nexts]
    cases = []
    names = set()

    def add(case, name):
        assert name not in names, name
        names.add(name)
        cases.append(case)

    def cut_layout(name, writer, members, t, k, after, nxt_kind=None, gap=0):
        case = cut_case(name, writer, members, t, k, after, rng, nxt_kind, nexts.get(nxt_kind), gap)
        if case:
            add(case, name)

    def directory_layout(name, writer, members, gap, change, nxt_kind, gap_fill):
        """A writer with sizes in its local headers; another archive written
        `gap` bytes past its entries' end, over its directory; perhaps one
        byte changed in its last local header: right up to its entries' end."""
        placed = fuzz_aligned(writer, members, lambda a, es, cd: cd + gap)
        if not placed:
            log("fuzz: %s: no layout" % name)
            return
        archive, ents, cd = placed
        body = bytearray(archive[:cd])
        last = max(ents, key=lambda e: e["lh"])
        byte = None
        if change == "csize+256":
            byte = last["lh"] + 19
            struct.pack_into("<I", body, last["lh"] + 18, struct.unpack_from("<I", body, last["lh"] + 18)[0] + 256)
        elif change == "flag":
            byte = last["lh"] + 6
            body[byte] ^= 0x08
        other = nexts[nxt_kind]
        case = FuzzLayout(max(len(archive), cd + gap + len(other)))
        case.lay(0, body)
        if gap:
            case.lay(cd, bytes(gap) if gap_fill == "zeros" else rng.randbytes(gap))
        case.lay(cd + gap, other)
        case.row(name, 0, cd, len(archive), after="file", nxt=(nxt_kind, cd + gap, len(other)), byte=byte,
                 note="%s: %d entries, sizes in the local headers; %s%s written %d bytes past its entries' end, "
                      "over its directory%s: up to its entries' end" % (
                          writer, len(ents), "" if not gap else "%d %s bytes, then " % (gap, gap_fill), nxt_kind,
                          gap, {"none": "", "csize+256": "; its last local header states a compressed size 256 more",
                                "flag": "; its last local header's flag says a descriptor follows"}[change]))
        add(case, name)

    def over_layout(name, writer, members, t, where, directory, pic_kind):
        case = over_case(name, writer, members, t, where, directory, pic_kind, nexts[pic_kind], rng)
        if case:
            add(case, name)

    def byte_layout(name, writer, members, t, field, directory):
        """One byte changed in entry t's local header or descriptor."""
        archive = fuzz_write(writer, members)
        ents, cd = entries(archive)
        by_name = dict((e["name"], e) for e in ents)
        ents = [by_name[n] for n, _ in members]
        e = ents[t]
        byte, xor = {"lh-csize": (e["lh"] + 19, None), "lh-flag": (e["lh"] + 6, 0x08), "lh-crc": (e["lh"] + 15, 0x5A),
                     "desc-csize": (e["end"] + (8 if e["desc_sig"] else 4), 0x10),
                     "desc-crc": (e["end"] + (4 if e["desc_sig"] else 0) + 1, 0x5A)}[field]
        body = bytearray(archive)
        if xor is None:
            struct.pack_into("<I", body, byte - 1, struct.unpack_from("<I", body, byte - 1)[0] + 256)
        else:
            body[byte] ^= xor
        if directory:
            right, why = len(archive), "the directory names every entry: the whole archive"
        else:
            body = body[:cd]
            right, why = cd, "the directory lost: every entry still ends where the next record begins"
        case = FuzzLayout(len(archive))
        case.lay(0, body)
        case.row(name, 0, right, len(archive), byte=byte,
                 note="%s: %d entries; entry %d (%s): %s; %s" % (
                     writer, len(ents), t + 1, "deflated" if e["method"] == 8 else "stored",
                     {"lh-csize": "its local header's compressed size 256 more", "lh-flag": "its flag's bit 3 turned",
                      "lh-crc": "a byte of its local header's CRC-32 changed",
                      "desc-csize": "its descriptor's compressed size 16 off",
                      "desc-crc": "a byte of its descriptor's CRC-32 changed"}[field], why))
        add(case, name)

    def unreadable_layout(name, writer, members, t, where):
        """The whole archive, one sector of entry t unreadable: whole, counted not whole."""
        archive = fuzz_write(writer, members)
        ents, cd = entries(archive)
        by_name = dict((e["name"], e) for e in ents)
        e = by_name[members[t][0]]
        at = {"header": e["lh"], "data": (e["start"] + e["end"]) // 2, "descriptor": e["end"]}[where]
        case = FuzzLayout(len(archive))
        case.lay(0, archive)
        case.row(name, 0, len(archive), len(archive), bad=at // SECTOR * SECTOR,
                 note="%s: %d entries, whole; the sector of entry %d's %s unreadable: the whole archive, not whole"
                      % (writer, len(ents), t + 1, where))
        add(case, name)

    # The faults found so far, each a layout of its own.
    pick = lambda n: fuzz_members(rng, pool, blobs, n)
    texts = lambda n: [("%02d-%s" % (i, os.path.basename(m[0])), m[1]) for i, m in enumerate(rng.sample(pool, n))]
    for nxt_kind in ("docx", "zip"):
        cut_layout("fz.py-pipe-deflate.end0-" + nxt_kind, "py-pipe-deflate", texts(9), 6, 0, "file", nxt_kind)
    for writer in ("go-deflate", "7zz-pipe", "jar"):
        if fuzz_writer_ready(writer):
            cut_layout("fz.%s.end0-zip" % writer, writer, texts(8), 5, 0, "file", "zip")
    for writer in ("7zz-file", "py-file-deflate"):
        if not fuzz_writer_ready(writer):
            continue
        for gap in (0, 16):
            for change in ("none", "csize+256", "flag"):
                directory_layout("fz.%s.dir-over-%d-%s" % (writer, gap, change), writer, texts(7), gap, change,
                                 archives_next[(gap // 16 + len(cases)) % len(archives_next)], "random")
    for k in (12, 16, 20, 24):
        cut_layout("fz.py-pipe-deflate.end%d-zip" % k, "py-pipe-deflate", texts(8), 5, k, "file", "zip")
    if "jpg" in pictures:
        clip = lambda: python_stream(texts(3) + [("video/clip-12m.mts", rng.randbytes(12 * MIB))],
                                     zipfile.ZIP_STORED)
        for variant in ("dir-kept", "dir-lost-bad"):
            archive = clip()
            ents, cd = entries(archive)
            e = ents[-1]
            jpg = pictures["jpg"]
            pic_at = sector_up(e["start"] + MIB)
            body = bytearray(archive)
            body[pic_at:pic_at + len(jpg)] = jpg
            case = FuzzLayout(len(archive))
            name = "fz.py-stored-12m.jpg-1m." + variant
            if variant == "dir-kept":
                case.lay(0, body)
                case.row(name, 0, len(archive), len(archive), nxt=("jpg", pic_at, len(jpg)),
                         note="12 MiB stored entry, a JPEG written over it from the first sector past 1 MiB into its "
                              "data, the directory kept: the whole archive (it may keep its span), the JPEG whole")
            else:
                bad = sector_up(e["start"] + 10 * MIB)
                case.lay(0, body[:cd])
                case.row(name, 0, cd, len(archive), nxt=("jpg", pic_at, len(jpg)),
                         note="the same, the directory lost and a sector 10 MiB into the entry unreadable: the "
                              "descriptor after the data still stands, its sizes those of the bytes since the data "
                              "began (its CRC cannot hold over the JPEG nor the sector), and nothing better ends the "
                              "entry: up to its end (where the directory began), not whole; the JPEG whole")
                case.row(name + ".jpg", pic_at, len(jpg), len(jpg), kind="jpg", bad=bad,
                         note="the JPEG inside the entry, whole; the sector 10 MiB into the entry unreadable")
            add(case, name)
        # The whole archive with its descriptor's sector unreadable: with texts before the entry or alone, the
        # descriptor inside a sector, or across two with the first or the second unreadable.
        clip_members = lambda alone: ([] if alone else texts(3)) + [("video/clip-12m.mts", rng.randbytes(12 * MIB))]
        for variant, alone, into in (("", False, None), (".alone", True, None), (".across-first", False, 8),
                                     (".across-second", False, 8)):
            members = clip_members(alone)
            if into is None:
                archive = python_stream(members, zipfile.ZIP_STORED)
                ents, cd = entries(archive)
            else:
                archive, ents, cd = fuzz_aligned("py-pipe-stored", members, lambda a, es, cd: es[-1]["end"] + into)
            end = ents[-1]["end"]
            bad = (end if variant != ".across-second" else end + into) // SECTOR * SECTOR
            case = FuzzLayout(len(archive))
            case.lay(0, archive)
            name = "fz.py-stored-12m.desc-unreadable" + variant
            case.row(name, 0, len(archive), len(archive), bad=bad,
                     note="12 MiB stored entry streamed%s, the directory intact, its descriptor %s, the sector of "
                          "its %s unreadable: the whole archive, counted not whole" % (
                              " alone" if alone else " after 3 texts",
                              "inside a sector" if into is None else "across two sectors",
                              "descriptor" if into is None else "descriptor's %s bytes" % (
                                  "first %d" % into if variant == ".across-first" else "last %d" % (16 - into))))
            add(case, name)

    # Drawn at random.
    writers = [w for w in STREAMED + TO_FILE if fuzz_writer_ready(w)]
    kinds = sorted(nexts)
    made = 0
    tries = 0
    while made < count and tries < count * 3:
        tries += 1
        writer = rng.choice(writers)
        members = pick(rng.randrange(5, 12))
        t = rng.randrange(3, len(members))
        mutation = rng.choice(("cut", "cut", "cut", "over", "byte", "unreadable") +
                              (("directory",) if writer in TO_FILE else ()))
        base = "fz.%03d.%s." % (made, writer)
        before = len(cases)
        try:
            if mutation == "cut":
                k = rng.choice((0, 0, 12, 16, 20, 24, rng.randrange(0, 65), rng.randrange(0, 65)))
                after = rng.choice(("random", "zeros", "ff", "file", "file", "file"))
                nxt_kind = rng.choice(kinds) if after == "file" else None
                gap = rng.choice((0, 0, 0, 16, rng.randrange(1, 9) * SECTOR)) if nxt_kind else 0
                if gap == 16 and (k or writer in ("py-pipe-stored", "go-stored")):
                    gap = 0  # a stored stream's end shows only by its descriptor
                cut_layout(base + "e%d+%d%s-%s" % (t + 1, k, "+%d" % gap if gap else "", nxt_kind or after),
                           writer, members, t, k, after, nxt_kind, gap)
            elif mutation == "directory":
                gap = rng.choice((0, 16, 0))
                change = rng.choice(("none", "csize+256", "flag")) if writer != "py-file-stored" else "none"
                fill = rng.choice(("random", "zeros"))
                directory_layout(base + "dir-over-%d%s-%s" % (gap, fill[0] if gap else "", change), writer,
                                 [m for m in members if not m[0].endswith(".bin") and not m[0].endswith(".jpg")]
                                 or members, gap, change, rng.choice(archives_next), fill)
            elif mutation == "over":
                stored = writer in ("py-pipe-stored", "go-stored")
                where = rng.choice(("header", "data") if stored else ("header",))
                directory = rng.random() < 0.5 or (where == "data" and not stored)
                kind = rng.choice(kinds)
                if where == "data":
                    # an entry big enough to hold the other file
                    size = len(nexts[kind]) + 2 * SECTOR
                    members[t] = (members[t][0].rsplit(".", 1)[0] + ".bin", rng.randbytes(size + rng.randrange(0, 64 << 10)))
                over_layout(base + "over-e%d-%s-%s-%s" % (t + 1, where, kind, "dir" if directory else "nodir"),
                            writer, members, t, where, directory, kind)
            elif mutation == "byte":
                streamed = writer in STREAMED
                deflated = [i for i in range(3, len(members)) if not members[i][0].endswith((".bin", ".jpg"))]
                directory = rng.random() < 0.5
                fields = (("desc-csize",) if streamed else ("lh-csize", "lh-flag"))
                if directory:
                    fields += ("desc-crc",) if streamed else ("lh-crc",)
                field = rng.choice(fields)
                t = rng.choice(deflated) if deflated else t
                if not directory and writer in ("py-pipe-stored", "go-stored"):
                    directory = True
                archive = fuzz_write(writer, members)
                ents, _ = entries(archive)
                e = dict((x["name"], x) for x in ents)[members[t][0]]
                if streamed and not e["flag"] & 8:
                    continue
                last = max(x["lh"] for x in ents) == e["lh"]
                if not directory and (e["method"] != 8 or (last and field.startswith("desc"))):
                    # A last descriptor that no longer matches: no record after it tells where the archive ends.
                    directory = True
                byte_layout(base + "e%d-%s-%s" % (t + 1, field, "dir" if directory else "nodir"), writer, members,
                            t, field, directory)
            else:
                where = rng.choice(("header", "data", "descriptor") if writer in STREAMED else ("header", "data"))
                unreadable_layout(base + "e%d-%s-unreadable" % (t + 1, where), writer, members, t, where)
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError) as e:
            log("fuzz: %s%s left out: %s" % (base, mutation, e))
        made += len(cases) > before
    # One byte of a whole archive's local header, zip64 archives of songs, a stream's end, an unreadable tail:
    # drawn apart, after the others, which stay as they were.
    cases += header_fuzz(work, pool, blobs, nexts, count // 2, random.Random(seed ^ 0x4C48), names)
    # A gap far away, a later end record, zip64 descriptors, ranges, the first block: drawn apart, after those.
    cases += far_fuzz(work, pool, blobs, nexts, pictures, count // 2, random.Random(seed ^ 0x6A9F), names)
    # A file over a document's end, stored tails, damage before a gap: drawn apart, after all those.
    cases += kept_fuzz(work, pool, blobs, nexts, pictures, count // 2, random.Random(seed ^ 0x3E71), names)
    return cases


# ---------------------------------------------------------------- a changed local header, zip64, a stream's end, the tail

# One byte of a local header changed: (name, the byte's offset in the header, the new value from the old).
LH_CHANGES = (
    ("version40", 4, lambda b: 0x40),
    ("version-high", 4, lambda b: b ^ 0x80),
    ("method-bit", 8, lambda b: b ^ 0x02),
    ("name+4096", 27, lambda b: (b + 0x10) & 0xFF),
    ("name+1", 26, lambda b: b + 1),
    ("name-1", 26, lambda b: b - 1),
    ("extra+1", 28, lambda b: b + 1),
    ("flag-bit3", 6, lambda b: b ^ 0x08),
)
# The local header's fields after its signature: (name, offset, bytes).
LH_FIELDS = (("version", 4, 2), ("flag", 6, 2), ("method", 8, 2), ("time", 10, 2), ("date", 12, 2), ("crc", 14, 4),
             ("csize", 18, 4), ("usize", 22, 4), ("name-len", 26, 2), ("extra-len", 28, 2))
ZIP64_WRITERS = ("py-file-zip64", "py-pipe-zip64", "infozip-fz-file", "infozip-fz-pipe")
STREAM_END_WRITERS = ("py-pipe-deflate", "go-deflate", "infozip-pipe", "7zz-pipe", "jar")
_songs = []


def songs(work):
    """The song at three bit rates: MP3s of 190-480 KB."""
    if not _songs and have("lame") and os.path.isfile(os.path.join(work, "tone.wav")):
        for rate in (128, 192, 320):
            mp3 = os.path.join(work, "song-%d.mp3" % rate)
            subprocess.run(["lame", "--quiet", "-b", str(rate), os.path.join(work, "tone.wav"), mp3], check=True)
            with open(mp3, "rb") as f:
                _songs.append(("song-%d.mp3" % rate, f.read()))
    return _songs


def mpeg_header_at(b, at):
    """Whether an MPEG audio frame header (any version and layer, a bit rate of the table) stands at `at`: a
    finder of songs may begin a file there, whatever follows."""
    if at + 4 > len(b):
        return False
    h = struct.unpack_from(">I", b, at)[0]
    return h >> 21 == 0x7FF and (h >> 19) & 3 != 1 and (h >> 17) & 3 != 0 and (h >> 12) & 15 not in (0, 15) and \
        (h >> 10) & 3 != 3


def song_starts(archive, lo, hi):
    """Sector starts (offsets of an archive laid on a sector) in [lo, hi) where an MP3 could begin: a tag or a
    frame header."""
    return [s for s in range(sector_up(lo), hi, SECTOR)
            if archive[s:s + 3] == b"ID3" or mpeg_header_at(archive, s)]


def record_end_of(archive):
    record = archive.rfind(b"PK\x05\x06")
    return record + 22 + struct.unpack_from("<H", archive, record + 20)[0]


def whole_row(case, name, archive, note, nxt=None, byte=None):
    """The archive's row, right its whole length (or, where its writer padded it, up to its end record)."""
    end = record_end_of(archive)
    case.row(name, 0, len(archive), len(archive), nxt=nxt, byte=byte, note=note,
             alt=end if end != len(archive) else None)


def changed_header_case(name, writer, members, t, offset, change, nxt_kind, other, gap_sectors, what):
    """The whole archive, one byte of entry t's local header changed, another file `gap_sectors` sectors past its
    end: the directory names the header, so the whole archive; and the other file whole."""
    archive = fuzz_write(writer, members)
    ents, _ = entries(archive)
    if t >= len(ents):
        raise RuntimeError("%d entries" % len(ents))
    byte = ents[t]["lh"] + offset
    body = bytearray(archive)
    value = change(body[byte])
    if not 0 <= value <= 255 or value == body[byte]:
        raise RuntimeError("byte %d: %d cannot change so" % (byte, body[byte]))
    body[byte] = value
    other_at = sector_up(len(archive)) + gap_sectors * SECTOR
    case = FuzzLayout(other_at + len(other))
    case.lay(0, body)
    case.lay(other_at, other)
    whole_row(case, name, archive, byte=byte,
              note="%s: %d entries, %d bytes, directory and end record intact; entry %d's local header: %s; the "
                   "directory names that header: the whole archive" % (writer, len(ents), len(archive), t + 1, what))
    # A row of its own: a row with a changed byte shows the byte, not the file after it, in every build's output.
    case.row(name + ".next-" + nxt_kind, other_at, len(other), len(other), kind=nxt_kind,
             note="the %s %d bytes past the archive's end, whole" % (nxt_kind, other_at - len(archive)))
    return case


def zip64_case(name, writer, members, aligned, nxt_kind=None, other=None):
    """A whole zip64 archive holding MP3s: the whole archive; nothing carved inside it, which a row of right
    length 0 says for each sector inside it where an MP3 could begin."""
    song_names = [n for n, _ in members if n.endswith(".mp3")]
    placed = None
    if aligned:
        # A song's data on a sector start, where a finder of songs looks: one third or later, so that the names
        # made longer before it can move it to any byte of a sector.
        order = [n for n, _ in members]
        target = next((i for i, n in enumerate(order) if i >= 2 and n.endswith(".mp3")), order.index(song_names[0]))
        placed = fuzz_aligned(writer, members, lambda a, es, cd: es[target]["start"])
    if placed:
        archive, ents, cd = placed
    else:
        archive = fuzz_write(writer, members)
        ents, cd = entries(archive)
    local = struct.unpack_from("<II", archive, 18)
    if local != (0xFFFFFFFF, 0xFFFFFFFF):
        raise RuntimeError("the first local header's sizes are %#x, %#x, no zip64" % local)
    other_at = sector_up(len(archive)) + 3 * SECTOR
    case = FuzzLayout(other_at + len(other) if other else len(archive))
    case.lay(0, archive)
    nxt = None
    if other:
        case.lay(other_at, other)
        nxt = (nxt_kind, other_at, len(other))
    record = archive.rfind(b"PK\x05\x06")
    how = "directory offset %#x in the end record, %s zip64 end record" % (
        struct.unpack_from("<I", archive, record + 16)[0], "a" if b"PK\x06\x06" in archive[cd:] else "no")
    whole_row(case, name, archive, nxt=nxt,
              note="%s: %d entries (%s), 0xFFFFFFFF in the local headers' sizes, the sizes in the zip64 extra "
                   "fields; %s: the whole archive%s" % (writer, len(ents), ", ".join(song_names), how,
                                                       ", the %s after it whole" % nxt_kind if other else ""))
    for s in song_starts(archive, ents[0]["start"], cd):
        case.row("%s.inside-%d" % (name, s), s, 0, len(archive), kind="mp3",
                 note="%s at %d of the whole zip64 archive, a sector start inside it where an MP3 could begin: "
                      "nothing carved here (right length 0: right when not carved)"
                 % ("a tag" if archive[s:s + 3] == b"ID3" else "a frame header", s))
    return case


def stream_end_case(name, writer, members, where, rng):
    """A streamed archive, its directory overwritten, its last entry (deflated, a descriptor after it) changed in
    one byte of its data or of its descriptor's CRC: the stream still ends where it did and the descriptor's sizes
    agree with it, so every entry with its descriptor, up to where the directory began."""
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[-1]
    if e["method"] != zipfile.ZIP_DEFLATED or not e["flag"] & 8:
        raise RuntimeError("its last entry is no deflated stream with a descriptor")
    if e["tail"] - e["end"] not in (12, 16, 20, 24):
        raise RuntimeError("%d bytes between its last entry's data and the directory" % (e["tail"] - e["end"]))
    usize = zipfile.ZipFile(io.BytesIO(archive)).getinfo(e["name"]).file_size
    body = bytearray(archive)
    if where == "data":
        data = archive[e["start"]:e["end"]]
        for _ in range(400):
            i = rng.randrange(len(data) // 4, len(data) * 3 // 4)
            bit = 1 << rng.randrange(8)
            test = bytearray(data)
            test[i] ^= bit
            d = zlib.decompressobj(-15)
            try:
                out = d.decompress(bytes(test))
            except zlib.error:
                continue
            if d.eof and not d.unused_data and len(out) == usize:
                byte = e["start"] + i
                body[byte] ^= bit
                what = "a bit of its data changed (the stream still ends where it did, %d bytes out)" % usize
                break
        else:
            raise RuntimeError("no byte of the last entry's data changes it alone")
    else:
        byte = e["end"] + (4 if e["desc_sig"] else 0) + 1
        body[byte] ^= 0x5A
        what = "a byte of its descriptor's CRC-32 changed"
    body[cd:] = rng.randbytes(len(archive) - cd)
    case = FuzzLayout(len(archive))
    case.lay(0, body)
    case.row(name, 0, cd, len(archive), byte=byte,
             note="%s: %d entries streamed, the directory overwritten; the last entry (deflated): %s; its stream "
                  "ends and the descriptor's sizes agree: up to the end of its descriptor (where the directory "
                  "began)" % (writer, len(ents), what))
    return case


def tail_unreadable_case(name, writer, members, rng):
    """A whole archive whose last entry's data end, descriptor, directory and end record lie in one sector, that
    sector unreadable: at least the whole archive, at most to that sector's end (end=), counted not whole.
    The last member's bytes are made longer until its data ends 8 bytes into a sector."""
    members = list(members)
    for _ in range(8):
        archive = fuzz_write(writer, members)
        ents, cd = entries(archive)
        end = ents[-1]["end"]
        if end % SECTOR == 8:
            break
        last_name, last_data = members[-1]
        members[-1] = (last_name, last_data + rng.randbytes((8 - end) % SECTOR))
    else:
        raise RuntimeError("its last entry's data never ends 8 bytes into a sector")
    bad = end // SECTOR * SECTOR
    if len(archive) > bad + SECTOR or record_end_of(archive) != len(archive):
        raise RuntimeError("its tail is %d bytes, more than a sector" % (len(archive) - end))
    case = FuzzLayout(len(archive))
    case.lay(0, archive)
    case.row(name, 0, len(archive), len(archive), bad=bad, alt=bad + SECTOR,
             note="%s: %d entries, whole (the last one %d bytes, %s); the sector holding its last %d data bytes, "
                  "%s directory and end record unreadable: at least the whole archive, at most to that sector's "
                  "end (end=), not whole" % (
                      writer, len(ents), len(members[-1][1]), "stored" if ents[-1]["method"] == 0 else "deflated",
                      8, "its descriptor," if ents[-1]["flag"] & 8 else "the", ))
    return case


def big_members(rng, pool, blobs, count, least=100 << 10):
    """`count` members named in order, texts and now and then a blob, with a random one added so that the
    archive holds `least` bytes or more whatever its writer compresses."""
    out = fuzz_members(rng, pool, blobs, count)
    held = sum(len(d) for n, d in out if n.endswith((".bin", ".jpg")) and not n.split("-", 1)[1].startswith("rec"))
    if held < least:
        out.append(("%02d-random.bin" % len(out), rng.randbytes(least - held + rng.randrange(0, 64 << 10))))
    return out


def header_cases(work, small_src, others):
    """The fixed cases of one byte in a whole archive's local header, zip64 archives holding songs, a stream's
    end after a changed byte, and an unreadable sector holding an archive's tail."""
    rng = random.Random(SEED + 3)
    cases = []
    texts = [("%s.txt" % os.path.basename(n).replace(" ", "_"), d) for n, d in read_members(small_src)
             if 2048 <= len(d)]
    jpg = others.get("jpg")
    # A whole archive of about 110 KB or more: three texts, a photo, 64 KiB of random bytes, two texts; the
    # second entry is a text, more than 64 KiB of archive after it.
    members = texts[:3] + ([("photo.jpg", jpg)] if jpg else []) + [("random.bin", rng.randbytes(64 << 10))] + \
        texts[3:5]
    followers = [k for k in ("zip", "jpg", "docx", "jar") if k in others]
    k = 0
    for writer in ("py-pipe-deflate", "py-file-deflate", "infozip-pipe", "infozip-file", "7zz-file", "jar",
                   "perl-deflate", "bsdtar-deflate"):
        if not fuzz_writer_ready(writer):
            log("no %s: its changed-header rows left out" % writer)
            continue
        for change, offset, how in LH_CHANGES:
            kind = followers[k % len(followers)]
            k += 1
            name = "%s.lh2-%s" % (writer, change)
            try:
                cases.append(changed_header_case(name, writer, members, 1, offset, how, kind, others[kind],
                                                 rng.randrange(0, 9), {
                                                     "version40": "version needed set to 0x40",
                                                     "version-high": "version needed, its high bit flipped",
                                                     "method-bit": "a bit of its method flipped",
                                                     "name+4096": "its name length 4096 more",
                                                     "name+1": "its name length 1 more",
                                                     "name-1": "its name length 1 less",
                                                     "extra+1": "its extra length 1 more",
                                                     "flag-bit3": "its flag's bit 3 (a descriptor follows) toggled",
                                                 }[change]))
            except (RuntimeError, OSError, zipfile.BadZipFile) as e:
                log("%s left out: %s" % (name, e))

    # zip64 writers holding songs, to a file and to a pipe.
    music = songs(work)
    if music:
        members = [("readme.txt", texts[0][1][:3000])] + music
        for writer in ZIP64_WRITERS:
            try:
                cases.append(zip64_case(writer + ".songs", writer, members, writer.startswith("py-"), "zip",
                                        others.get("zip")))
            except (RuntimeError, OSError, zipfile.BadZipFile) as e:
                log("%s.songs left out: %s" % (writer, e))
    else:
        log("no lame: no zip64 rows of songs")

    # A streamed deflated archive, its directory overwritten, a byte of its last entry changed: the last entry a
    # text, random bytes (stored blocks) and a text again.
    last = texts[5][1] + rng.randbytes(24 << 10) + texts[6][1]
    members = texts[7:9] + [("notes.txt", last)]
    for writer in STREAM_END_WRITERS:
        if not fuzz_writer_ready(writer):
            continue
        for where in ("data", "desc-crc"):
            name = "%s.last-%s.dir-lost" % (writer, where)
            try:
                cases.append(stream_end_case(name, writer, members, where, rng))
            except (RuntimeError, OSError, zipfile.BadZipFile) as e:
                log("%s left out: %s" % (name, e))

    # Python to a pipe, stored, a 3 KB text and a 12 MiB entry; its last descriptor, directory and end record in
    # one unreadable sector.
    members = [("notes.txt", texts[0][1][:3072]), ("recording.mts", rng.randbytes(12 * MIB))]
    try:
        cases.append(tail_unreadable_case("py-pipe-stored-12m.tail-unreadable", "py-pipe-stored", members, rng))
    except (RuntimeError, OSError, zipfile.BadZipFile) as e:
        log("py-pipe-stored-12m.tail-unreadable left out: %s" % e)
    return cases


def keep_fuzz_case(cases, names, name, case):
    """A drawn layout joins the fuzz under a name of its own."""
    assert name not in names, name
    names.add(name)
    cases.append(case)


def header_fuzz(work, pool, blobs, nexts, count, rng, names):
    """The fuzz's layouts of the same kinds, drawn from `rng` after the others."""
    cases = []
    writers = [w for w in STREAMED + TO_FILE + ("perl-deflate", "bsdtar-deflate") if fuzz_writer_ready(w)]
    music = songs(work)
    kinds = sorted(nexts)
    made = tries = 0
    while made < count and tries < count * 3:
        tries += 1
        layout = rng.choice(("header", "header", "header", "header", "zip64", "stream-end", "tail", "tail"))
        name = "fz.h%03d." % made
        try:
            if layout == "header":
                writer = rng.choice(writers)
                members = big_members(rng, pool, blobs, rng.randrange(4, 10))
                t = rng.randrange(1, len(members))
                field, offset, size = rng.choice(LH_FIELDS)
                at = offset + rng.randrange(size)
                xor = rng.randrange(1, 256)
                kind = rng.choice(kinds)
                name += "%s.lh%d-%s-b%d^%02x" % (writer, t + 1, field, at - offset, xor)
                case = changed_header_case(name, writer, members, t, at, lambda b: b ^ xor, kind, nexts[kind],
                                           rng.randrange(0, 9), "byte %d of its %s xor %#x (directory kept)"
                                           % (at - offset, field, xor))
            elif layout == "zip64":
                if not music:
                    continue
                writer = rng.choice([w for w in ZIP64_WRITERS if fuzz_writer_ready(w)])
                members = fuzz_members(rng, pool, blobs, rng.randrange(1, 5))
                for song in rng.sample(music, rng.randrange(1, len(music) + 1)):
                    members.insert(rng.randrange(0, len(members) + 1), ("%02d-%s" % (len(members), song[0]), song[1]))
                kind = rng.choice(kinds + [None])
                name += "%s.songs%d" % (writer, sum(1 for n, _ in members if n.endswith(".mp3")))
                case = zip64_case(name, writer, members, rng.random() < 0.5, kind, nexts.get(kind))
            elif layout == "stream-end":
                writer = rng.choice([w for w in STREAM_END_WRITERS if fuzz_writer_ready(w)])
                members = fuzz_members(rng, pool, blobs, rng.randrange(2, 7))
                text = rng.choice(pool)[1]
                members.append(("%02d-notes.txt" % len(members), text + rng.randbytes(rng.randrange(8, 64) << 10)
                                + rng.choice(pool)[1]))
                where = rng.choice(("data", "desc-crc"))
                name += "%s.last-%s.dir-lost" % (writer, where)
                case = stream_end_case(name, writer, members, where, rng)
            else:
                writer = rng.choice(writers)
                members = fuzz_members(rng, pool, blobs, rng.randrange(1, 3))
                members.append(("%02d-recording.mts" % len(members),
                                rng.randbytes(rng.choice((rng.randrange(64, 1024) << 10, rng.randrange(1, 13) * MIB)))))
                name += "%s.tail-unreadable" % writer
                case = tail_unreadable_case(name, writer, members, rng)
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError) as e:
            log("fuzz: %s (%s) left out: %s" % (name, layout, e))
            continue
        keep_fuzz_case(cases, names, name, case)
        made += 1
    return cases


# ---------------------------------------------------------------- a gap far away, a later end record, a zip64 descriptor, a range's end, the first block

MP3_RATES = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)
GAP_VARIANTS = ("jpg-cut", "jpg-over", "desc-crc")
GAP_PASTS = ("png", "jpg", "zeros", "whole", "dir-lost", "inside")
FIRST_CONTENT = {"mimetype": b"application/epub+zip", "a.txt": None}
LATER_FZ_WRITERS = ("py-pipe-deflate", "infozip-pipe", "jar-M", "bsdtar-deflate")
ZIP64_STORED_WRITERS = ("infozip-fz0-pipe", "bsdtar-zip64-store", "py-pipe-zip64")
RANGE_CUT_WRITERS = ("py-pipe-deflate", "jar", "infozip-pipe", "7zz-pipe", "go-deflate", "py-file-deflate")
SONG_WRITERS = ("infozip-0-file", "py-file-stored", "py-file-zip64", "infozip-fz0-file", "7zz-mx0-file",
                "bsdtar-store")
TAIL_SONG_WRITERS = ("py-pipe-stored", "py-pipe-zip64", "infozip-0-pipe")


def mp3_frames(song):
    """The offsets of an MPEG-1 Layer III song's frames (as lame writes it), from its first frame header on."""
    at = 0
    if song[:3] == b"ID3":
        size = song[6:10]
        at = 10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3])
    out = []
    while at + 4 <= len(song):
        h = struct.unpack_from(">I", song, at)[0]
        if h >> 21 != 0x7FF or (h >> 19) & 3 != 3 or (h >> 17) & 3 != 1:
            break
        rate = MP3_RATES[(h >> 12) & 15] * 1000 if (h >> 12) & 15 < len(MP3_RATES) else 0
        hz = (44100, 48000, 32000, 0)[(h >> 10) & 3]
        if not rate or not hz:
            break
        out.append(at)
        at += 144 * rate // hz + ((h >> 9) & 1)
    return out


def starts_inside(archive, lo, hi):
    """Sector starts (offsets of an archive laid on a sector) in [lo, hi) where the scan could begin a file of
    its own: (offset, kind) of a local header, a PNG, a JPEG, an MP3's tag or frame header."""
    out = []
    for s in range(sector_up(lo), hi, SECTOR):
        head = archive[s:s + 8]
        if head[:4] == b"PK\x03\x04":
            out.append((s, "zip"))
        elif head == b"\x89PNG\r\n\x1a\n":
            out.append((s, "png"))
        elif head[:3] == b"\xff\xd8\xff":
            out.append((s, "jpg"))
        elif head[:3] == b"ID3" or mpeg_header_at(archive, s):
            out.append((s, "mp3"))
    return out


def inside_rows(case, name, archive, at, lo, hi, disk_range, why):
    """Rows of right length 0 at each sector start inside a whole archive (laid at `at` of the case) where the
    scan could begin a file: right when nothing of that kind is carved there."""
    for s, kind in starts_inside(archive, lo, hi):
        case.row("%s.inside-%d" % (name, s), at + s, 0, len(archive), kind=kind, disk_range=disk_range,
                 note="%s at %d of the whole archive (%s): nothing carved here (right length 0: right when not "
                      "carved)" % ({"zip": "a local header", "png": "a PNG", "jpg": "a JPEG",
                                    "mp3": "an MP3 tag or frame header"}[kind], s, why))


def gap_case(name, zip64, variant, past, rng, text, jpg, png, texts, others, writer=None):
    """Python's zipfile to a pipe, stored (force_zip64 with `zip64`), or another streamed stored `writer`: a
    3,000-byte text, then an entry of 2 MiB or more; a JPEG written over it from the first sector past 1 MiB into
    its data with nothing of the archive after it ("jpg-cut"), or with the rest of it intact ("jpg-over"), or the
    entry intact and a byte of its descriptor's CRC-32 changed ("desc-crc"); the directory lost. Then another
    file, a run of zeros or another archive, and one unreadable sector past it. With the JPEG over the data and
    the rest intact, the descriptor that stands after the data ends the entry (its sizes fit, nothing better ends
    it): right up to where the directory began, the JPEG carved too. Else right up to where the big entry's data
    begins, as the entry's data never runs into that sector; or (end=) the archive's bytes that survive: up to the
    JPEG where nothing of the archive follows it, or up to where the directory began (a descriptor that stands
    whole after the data ends the entry there). A broken archive may keep them, never what lies past."""
    members = [("notes.txt", text[:3000]), ("clip.mts", rng.randbytes(2 * MIB + rng.randrange(0, 2048) * SECTOR))]
    if writer:
        archive = fuzz_write(writer, members)
    else:
        archive = python_stream(members, zipfile.ZIP_STORED, zip64=zip64)
        writer = "py-pipe-zip64 (force_zip64)" if zip64 else "py-pipe-stored"
    ents, cd = entries(archive)
    e = ents[-1]
    body = bytearray(archive[:cd])
    nxt, byte = None, None
    if variant in ("jpg-cut", "jpg-over"):
        pic_at = sector_up(e["start"] + MIB)
        body[pic_at:pic_at + len(jpg)] = jpg
        nxt = ("jpg", pic_at, len(jpg))
        if variant == "jpg-cut":
            del body[pic_at + len(jpg):]
    else:
        byte = e["end"] + (4 if e["desc_sig"] else 0) + 1
        body[byte] ^= 0x5A
    case = FuzzLayout(len(body))
    case.lay(0, body)
    past_at = sector_up(len(body)) + rng.randrange(1, 64) * SECTOR
    rows = []
    if past == "inside":
        later = python_stream([("readme.txt", text[:2000]), ("rec.mts", rng.randbytes(MIB + rng.randrange(0, 4096)
                                                                                      * SECTOR))],
                              zipfile.ZIP_STORED)
        le = entries(later)[0][-1]
        later_at = past_at + rng.randrange(0, 2 * MIB // SECTOR) * SECTOR
        bad = rng.randrange(sector_up(later_at + le["start"]) // SECTOR + 1,
                            (later_at + le["end"]) // SECTOR - 1) * SECTOR
        case.lay(later_at, later)
        case.extent = later_at + len(later)
        what = "a stored archive %d bytes past, whole, the sector %d bytes into its big entry's data unreadable" % (
            later_at - len(body), bad - later_at - le["start"])
        rows.append((name + ".later-stored", later_at, len(later), len(later), "zip", bad,
                     "the later stored archive, whole, a sector of its entry's data unreadable: whole, not whole"))
    else:
        if past == "zeros":
            data, kind = bytes(rng.randrange(64, 1024) << 10), None
            what = "%d bytes of zeros" % len(data)
        elif past == "dir-lost":
            other = python_stream(texts, zipfile.ZIP_DEFLATED, 6)
            _, ocd = entries(other)
            data, kind = other[:ocd], "zip"
            what = "a streamed deflated archive whose directory is lost"
            rows.append((name + ".past-dir-lost", past_at, ocd, len(other), "zip", None,
                         "the streamed deflated archive between, its directory lost: up to where it began"))
        else:
            kind = past if past in ("png", "jpg") else rng.choice([k for k in ("zip", "docx", "jar") if k in others])
            data = {"png": png, "jpg": jpg}.get(past) or others[kind]
            what = "a whole %s" % kind
            rows.append((name + ".past-" + kind, past_at, len(data), len(data), kind, None,
                         "the %s between, whole" % kind))
        case.lay(past_at, data)
        bad = sector_up(past_at + len(data)) + rng.randrange(512 << 10, 6 * MIB) // SECTOR * SECTOR
        what += " %d bytes past, then random bytes and %d bytes past its end one unreadable sector" % (
            past_at - len(body), bad - past_at - len(data))
        case.extent = bad + SECTOR
    kept = nxt[1] if variant == "jpg-cut" else cd
    if variant == "jpg-over":
        # The descriptor after the data stands, its sizes those of the bytes since the data began: nothing better
        # ends the entry, so it does, past the JPEG on a sector start inside (which is carved too).
        right, alt, why = cd, None, "the descriptor after the big entry's data still stands, its sizes those of " \
            "the bytes since the data began (its CRC no longer holds), and nothing better ends the entry: up to " \
            "where the directory began, the JPEG carved too; the far sector changes nothing"
    else:
        right, alt, why = e["start"], kept, "the big entry's data never runs into that sector, so up to where its " \
            "data begins, or (end=) the archive's bytes up to %s" % (
                "the JPEG" if variant == "jpg-cut" else "where the directory began")
    case.row(name, 0, right, len(archive), nxt=nxt, byte=byte, bad=bad, alt=alt,
             note="%s: a 3,000-byte text and a %d-byte entry streamed; %s; the directory lost; then %s: %s" % (
                 writer, e["end"] - e["start"], {
                     "jpg-cut": "a JPEG written from the first sector past 1 MiB into its data, nothing of the "
                                "archive after it",
                     "jpg-over": "a JPEG written over its data from the first sector past 1 MiB, the rest intact",
                     "desc-crc": "the entry intact, a byte of its descriptor's CRC-32 changed"}[variant], what, why))
    for row_name, at, right, full, kind, row_bad, note in rows:
        case.row(row_name, at, right, full, kind=kind, bad=row_bad, note=note)
    return case


def tail_song_case(name, writer, text, song):
    """A text and a stored song, the song's last frame ending in the sector that holds its descriptor, the
    directory and the end record, that sector unreadable; a frame of the song on a sector start (at 128 kbit/s
    then every 20,480 bytes), frames running into the gap: at least the whole archive, at most to that sector's
    end (end=), not whole."""
    frames = mp3_frames(song)
    if len(frames) < 8:
        raise RuntimeError("no frames in the song")
    ends = frames[1:] + [len(song)]
    for k in range(len(frames) - 1, len(frames) // 2, -1):
        piece = song[:ends[k]]
        archive = fuzz_write(writer, [("notes.txt", text[:3000]), ("song.mp3", piece)])
        ents, cd = entries(archive)
        e = [x for x in ents if x["name"] == "song.mp3"][0]
        tail = len(archive) - e["end"]
        for f in frames[k // 2:k + 1]:
            # The text made longer by `pad` bytes puts frame f on a sector start; the data's end must then lie
            # in the sector of the tail.
            pad = (-(e["start"] + f)) % SECTOR
            if 1 <= (e["end"] + pad) % SECTOR <= SECTOR - tail:
                break
        else:
            continue
        archive = fuzz_write(writer, [("notes.txt", text[:3000] + b"\n" * pad), ("song.mp3", piece)])
        ents, cd = entries(archive)
        e = [x for x in ents if x["name"] == "song.mp3"][0]
        aligned = [g for g in frames[:k + 1] if (e["start"] + g) % SECTOR == 0]
        if e["method"] != zipfile.ZIP_STORED or not aligned:
            raise RuntimeError("the song is not stored, or no frame on a sector start")
        if e["end"] % SECTOR == 0:
            raise RuntimeError("the song's data ends on a sector start")
        bad = e["end"] // SECTOR * SECTOR
        return tail_in_sector_case(
            name, archive, e,
            "%s: a text and a stored %d-byte song (%d frames), whole, %d frames on sector starts (the first %d bytes "
            "into its data), the last frame's last %d bytes in the sector that holds the %sdirectory and end record, "
            "that sector unreadable: the frames are the entry's data, at least the whole archive, at most to that "
            "sector's end (end=), not whole" % (writer, len(piece), k + 1, len(aligned), aligned[0], e["end"] - bad,
                                                "descriptor, " if e["flag"] & 8 else ""))
    raise RuntimeError("no length of the song puts a frame on a sector start with its end in the tail's sector")


def tail_in_sector_case(name, archive, e, note):
    """A whole archive whose last entry `e` ends in the sector that holds the rest of the archive (its descriptor,
    directory and end record), that sector unreadable: right from the whole archive to that sector's end (end=)."""
    bad = e["end"] // SECTOR * SECTOR
    if len(archive) > bad + SECTOR or record_end_of(archive) != len(archive):
        raise RuntimeError("its tail is %d bytes, more than the sector" % (len(archive) - e["end"]))
    case = FuzzLayout(len(archive))
    case.lay(0, archive)
    case.row(name, 0, len(archive), len(archive), bad=bad, alt=bad + SECTOR, note=note)
    return case


def first_members(first, rng, pool, count):
    """`first` (its own bytes: an EPUB's or ODF's mimetype, or a text), then `count` texts of the pool."""
    content = FIRST_CONTENT.get(first) or rng.choice(pool)[1][:rng.randrange(600, 4000)]
    return [(first, content)] + [("%02d-%s" % (i + 1, os.path.basename(n).replace(" ", "_")), d)
                                 for i, (n, d) in enumerate(rng.sample(pool, count))]


def stream_break(data, start):
    """Where a raw deflate stream beginning at `start` of `data` ends: past its last block, or past the byte on
    which it breaks (a decoder cannot tell the bytes after a cut from the stream's own until they break it);
    None when it runs on to the end of `data`."""
    d = zlib.decompressobj(-15)
    for at in range(start, len(data)):
        try:
            d.decompress(data[at:at + 1])
        except zlib.error:
            return at + 1
        if d.eof:
            return at + 1
    return None


def later_fz_case(name, writer, first, damage, gap, between, rng, pool, others):
    """A streamed deflated archive whose first entry is `first`, broken (one descriptor's compressed size 16 off
    with the directory lost, or cut inside an entry's data), then `gap` bytes later (random bytes, perhaps a
    whole archive between) Info-ZIP's zip64 to a pipe (`zip -fz -`: the end record's directory offset
    0xFFFFFFFF, no zip64 end record), its first entry `first` too: the later end record places its own
    archive, not the broken one, so the broken one as without it; both later files whole."""
    members = first_members(first, rng, pool, rng.randrange(3, 6))
    big = max(range(1, len(members)), key=lambda i: len(members[i][1]))
    if len(members[big][1]) < 24 << 10:
        members[big] = (members[big][0], members[big][1] + rng.choice(pool)[1] + rng.randbytes(16 << 10))
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    byte = alt = None
    if damage == "desc-size":
        middle = [e for e in ents[1:-1] if e["method"] == zipfile.ZIP_DEFLATED and e["flag"] & 8]
        if not middle:
            raise RuntimeError("no middle entry deflated with a descriptor")
        e = rng.choice(middle)
        byte = e["end"] + (8 if e["desc_sig"] else 4)
        body = bytearray(archive[:cd])
        body[byte] ^= 0x10
        right = cd
        what = "entry %d's descriptor states a compressed size 16 off; the directory lost: every entry still ends " \
               "where the next record begins, so up to where the directory began" % (ents.index(e) + 1)
    else:
        e = max(ents[1:], key=lambda x: x["end"] - x["start"])
        if e["end"] - e["start"] < 3 * SECTOR:
            raise RuntimeError("no entry of three sectors")
        right = rng.randrange(sector_up(e["start"]) // SECTOR + 1, e["end"] // SECTOR) * SECTOR
        # The random bytes after the cut laid here, so that where the stream breaks on them is known.
        body = archive[:right] + rng.randrange(1, 1 << 30).to_bytes(4, "little") + rng.randbytes(
            min(64 << 10, gap) - 4)
        alt = stream_break(body, e["start"])
        what = "cut inside entry %d's data (deflated), random bytes after: the bytes before the cut, or (end=) " \
               "up to where its stream breaks on the random bytes (%s)" % (
                   ents.index(e) + 1, "%d bytes past the cut" % (alt - right) if alt else "not within them")
    later = fuzz_write("infozip-fz-pipe", first_members(first, rng, pool, rng.randrange(1, 4)))
    record = later.rfind(b"PK\x05\x06")
    if struct.unpack_from("<I", later, record + 16)[0] != 0xFFFFFFFF or b"PK\x06\x06" in later:
        raise RuntimeError("zip -fz - wrote a zip64 end record")
    later_at = sector_up(len(body) + gap)
    case = FuzzLayout(later_at + len(later))
    case.lay(0, body)
    rows = []
    if between:
        other = others[between]
        other_at = sector_up(len(body) + rng.randrange(0, max(1, gap - len(other) - SECTOR)))
        if other_at + len(other) < later_at:
            case.lay(other_at, other)
            rows.append((name + ".between-" + between, other_at, len(other), between))
    case.lay(later_at, later)
    rows.append((name + ".fz", later_at, len(later), "zip"))
    case.row(name, 0, right, len(archive), byte=byte, alt=alt,
             note="%s: %d entries streamed, the first %r; %s; %d bytes later%s a `zip -fz -` archive (end record's "
                  "directory offset 0xFFFFFFFF, no zip64 end record) whose first entry is %r too: it places only "
                  "itself" % (writer, len(ents), first, what, later_at - right,
                              " (a whole %s between)" % between if len(rows) > 1 else "", first))
    for row_name, at, length, kind in rows:
        case.row(row_name, at, length, length, kind=kind,
                 note="the %s after the broken archive, whole" % ("zip -fz - archive" if kind == "zip" and
                                                                  row_name.endswith(".fz") else kind))
    return case


def tail_fz_case(name, writer, first, rng, pool):
    """A whole streamed archive whose first entry is `first`, its tail in one unreadable sector, then 9 MiB
    later a `zip -fz -` archive whose first entry is `first` too: the first from its whole length to that
    sector's end, the later one whole."""
    members = first_members(first, rng, pool, rng.randrange(2, 4))
    members.append(("%02d-recording.mts" % len(members), rng.randbytes(rng.randrange(64, 512) << 10)))
    case = tail_unreadable_case(name, writer, members, rng)
    later = fuzz_write("infozip-fz-pipe", first_members(first, rng, pool, rng.randrange(1, 4)))
    later_at = sector_up(case.extent) + 9 * MIB + rng.randrange(0, 64) * SECTOR
    case.lay(later_at, later)
    case.extent = later_at + len(later)
    case.row(name + ".fz", later_at, len(later), len(later),
             note="a `zip -fz -` archive whose first entry is %r too, %d bytes past the first, whole" % (
                 first, later_at - len(case.pieces[0][1])))
    return case


def zip64_stored_lost_case(name, writer, members):
    """A streamed stored zip64 archive (each descriptor 8-byte sizes, 24 bytes), its directory lost: right up
    to the end of its last descriptor (where the directory began)."""
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    last = ents[-1]
    if any(e["method"] != zipfile.ZIP_STORED or not e["flag"] & 8 for e in ents):
        raise RuntimeError("not every entry stored and streamed")
    if last["tail"] - last["end"] != 24 or not last["desc_sig"]:
        raise RuntimeError("its last descriptor is %d bytes" % (last["tail"] - last["end"]))
    case = FuzzLayout(len(archive))
    case.lay(0, archive[:cd])
    case.row(name, 0, cd, len(archive),
             note="%s: %d entries stored and streamed, 0xFFFFFFFF in the local headers' sizes, each descriptor the "
                  "24-byte form (8-byte sizes); the directory lost: up to the end of the last descriptor (where "
                  "the directory began)" % (writer, len(ents)))
    return case


def cut_past_data(writer, members, t, k):
    """The archive whose names put the byte `k` past entry t's data on a sector start, before the next entry's
    data and the directory: (archive, entries, directory start, that byte's offset)."""
    def place(archive, es, cd):
        later = [e["start"] for e in es if e["lh"] > es[t]["lh"]]
        return es[t]["end"] + k if es[t]["end"] + k <= min(later + [cd]) else None

    placed = fuzz_aligned(writer, members, place)
    if not placed:
        raise RuntimeError("no layout puts the cut on a sector start")
    archive, ents, cd = placed
    return archive, ents, cd, ents[t]["end"] + k


def range_cut_case(name, writer, members, t, k, tail, lead_sectors):
    """A range of the disk ending where an archive was cut `k` bytes (5-52) past entry t's data: what stands at
    the range's end is a broken record (a descriptor or a local header cut short); `tail` bytes of random data
    follow. Right: the bytes before the cut, the look past the range reading no more than an older build's."""
    archive, ents, cd, cut = cut_past_data(writer, members, t, k)
    at = lead_sectors * SECTOR
    case = FuzzLayout(at + cut + tail)
    case.lay(at, archive[:cut])
    e = ents[t]
    # The record cut short at the range's end proves nothing: the archive up to the last whole one is taken too.
    whole = e["end"]
    if e["flag"] & 8:
        size = e["tail"] - e["end"] if e["tail"] - e["end"] in (12, 16, 20, 24) else (16 if e["desc_sig"] else 12)
        whole += size if k >= size else 0
    case.row(name, at, cut, len(archive), disk_range=(0, (at + cut) // SECTOR), alt=whole if whole != cut else None,
             note="%s: %d entries, cut %d bytes past entry %d's data (%s%s), %d bytes of random data after; a "
                  "range of the disk from %d sectors before the archive to the cut: the bytes before the cut, or "
                  "(end=) up to the last whole record before it, %d bytes; read no more than 3cc03dc's scan of "
                  "the range" % (writer, len(ents), k, t + 1, "deflated" if e["method"] == 8 else "stored",
                                 ", a descriptor after it" if e["flag"] & 8 else "", tail, lead_sectors, whole))
    return case


def range_unreadable_case(name, writer, members, rng, lead_sectors):
    """A whole archive with one unreadable sector inside its largest entry's data, scanned as a range that holds
    it: whole, not whole, and read once."""
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = max(ents, key=lambda x: x["end"] - x["start"])
    if e["end"] - e["start"] < 8 * SECTOR:
        raise RuntimeError("no entry of eight sectors")
    at = lead_sectors * SECTOR
    bad = rng.randrange(sector_up(at + e["start"]) // SECTOR + 2, (at + e["end"]) // SECTOR - 2) * SECTOR
    case = FuzzLayout(at + len(archive))
    case.lay(at, archive)
    end = record_end_of(archive)
    case.row(name, at, len(archive), len(archive), bad=bad, alt=end if end != len(archive) else None,
             disk_range=(0, sector_up(at + len(archive)) // SECTOR + 8),
             note="%s: %d entries, whole; the sector %d bytes into entry %d's data (%s, %d bytes) unreadable; a "
                  "range of the disk that holds the archive: the whole archive, not whole, read no more than "
                  "3cc03dc's scan of the range" % (writer, len(ents), bad - at - e["start"], ents.index(e) + 1,
                                                  "deflated" if e["method"] == 8 else "stored",
                                                  e["end"] - e["start"]))
    return case


def docx_media(paragraphs, media, pad, seed):
    """A word-processor package as a program saves it to a file (sizes in the local headers), with media:
    (name, bytes, stored) each; `pad` more characters in the name of its second entry move every later one."""
    parts = zipfile.ZipFile(io.BytesIO(docx(seed, paragraphs)))
    members = [(i.filename, parts.read(i.filename), zipfile.ZIP_DEFLATED) for i in parts.infolist()]
    extra = "customXml/item1%s.xml" % ((PAD_WORDS * 16)[:pad])
    members.insert(1, (extra, b'<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<b:Sources '
                              b'xmlns:b="http://schemas.openxmlformats.org/officeDocument/2006/bibliography"/>',
                       zipfile.ZIP_DEFLATED))
    for name, data, stored in media:
        members.insert(len(members) - 1, (name, data, zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED))
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "report.docx")
        with zipfile.ZipFile(path, "w") as z:
            for name, data, method in members:
                info = zipfile.ZipInfo(name, date_time=(2023, 5, 4, 12, 0, 0))
                info.compress_type = method
                z.writestr(info, data)
        with open(path, "rb") as f:
            return f.read()


def in_first_block(archive, offset):
    """The archive laid `offset` sectors into a scan block, zeros before it: where it starts, the layout, and the
    range of the disk from that block's start to a little past the archive."""
    at = offset * SECTOR
    case = FuzzLayout(at + len(archive))
    if at:
        case.lay(0, bytes(at))
    case.lay(at, archive)
    return at, case, (0, sector_up(at + len(archive)) // SECTOR + 8)


def first_block_docx_case(name, offset, paragraphs, media, rng, seed):
    """A docx-like package whose start lies `offset` sectors into a scan block (a range of the disk that begins
    with the block, zeros before the package), a later local header or a stored picture's first byte on a
    sector start within that first block: the whole package, and nothing carved inside it."""
    archive = docx_media(paragraphs, media, 0, seed)
    ents, cd = entries(archive)
    room = BLOCK - offset * SECTOR - SECTOR  # what of the first block lies past the package's start, a sector kept
    targets = [("local header", e["lh"]) for e in ents[2:]] + \
        [("stored %s" % e["name"].rsplit(".", 1)[1], e["start"]) for e in ents if e["method"] == zipfile.ZIP_STORED
         and e["name"].startswith("word/media/")]
    fitting = [x for x in targets if x[1] + SECTOR <= room] or targets[:1]
    what, place = rng.choice(fitting)
    shift = (-place) % SECTOR
    archive = docx_media(paragraphs, media, shift, seed)
    ents, cd = entries(archive)
    place += shift
    if place % SECTOR:
        raise RuntimeError("the %s at %d is no sector start" % (what, place))
    at, case, disk_range = in_first_block(archive, offset)
    first_block = at + place < BLOCK
    kinds = ", ".join("%s %s" % (n.rsplit(".", 1)[1], "stored" if s else "deflated") for n, _, s in media)
    case.row(name, at, len(archive), len(archive), disk_range=disk_range,
             note="a docx-like package (Python's zipfile to a file, deflated XML%s), %d bytes, starting %d sectors "
                  "into a scan block (a range of the disk from that block's start, zeros before it); its %s at %d "
                  "on a sector start, %s: the whole package" % (
                      ", media: " + kinds if media else ", no media", len(archive), offset, what, place,
                      "inside the package's first block" if first_block else "past the package's first block"))
    inside_rows(case, name, archive, at, ents[0]["start"], cd, disk_range,
                "a docx-like package %d sectors into its first block" % offset)
    return case


def first_block_song_case(name, writer, members, song_at, offset, frame):
    """A whole archive of texts and a stored song (members[song_at]; at 128 kbit/s a frame on a sector start
    every 20,480 bytes), its start `offset` sectors into a scan block (a range of the disk from that block's
    start, zeros before it), frame `frame` of the song on a sector start: the whole archive, and nothing carved
    inside it."""
    song_name, song = members[song_at]
    frames = mp3_frames(song)
    # A name is made at most 200 characters longer: the next frames are tried where this one needs more.
    for f in frames[min(frame, len(frames) - 1):]:
        placed = fuzz_aligned(writer, members, lambda a, es, cd: es[song_at]["start"] + f)
        if placed:
            break
    else:
        raise RuntimeError("no layout puts a frame on a sector start")
    archive, ents, cd = placed
    e = ents[song_at]
    ents = sorted(ents, key=lambda x: x["lh"])
    if e["method"] != zipfile.ZIP_STORED:
        raise RuntimeError("the song is not stored")
    at, case, disk_range = in_first_block(archive, offset)
    on = [s for s in range(e["start"], e["end"], SECTOR) if s - e["start"] in frames]
    within = sum(1 for s in on if at + s < BLOCK)
    end = record_end_of(archive)
    case.row(name, at, len(archive), len(archive), disk_range=disk_range, alt=end if end != len(archive) else None,
             note="%s: %d entries, the song %s stored (%d bytes), the archive starting %d sectors into a scan block "
                  "(a range of the disk from that block's start, zeros before it); %d of its frames on sector "
                  "starts, %d of them in the archive's first block: the whole archive" % (
                      writer, len(ents), song_name, len(song), offset, len(on), within))
    inside_rows(case, name, archive, at, ents[0]["start"], cd, disk_range,
                "%s, the archive %d sectors into its first block" % (writer, offset))
    return case


def picture_media(rng, jpg, count):
    """`count` pictures for a package's media: PNGs made here and the photo, each stored or deflated."""
    out = []
    for i in range(count):
        if jpg and rng.random() < 0.5:
            out.append(("word/media/image%d.jpeg" % (i + 1), jpg, rng.random() < 0.5))
        else:
            out.append(("word/media/image%d.png" % (i + 1),
                        make_png(rng.randrange(64, 240), rng.randrange(48, 180), rng.randrange(1 << 16)),
                        rng.random() < 0.5))
    return out


def far_cases(work, small_src, others):
    """The fixed cases of an unreadable sector far past a broken stored archive, a later `zip -fz -` archive
    with the broken one's first name, streamed stored zip64 archives with the directory lost, ranges that end at
    a cut archive's broken record or hold an unreadable sector, and docx-like packages and stored songs at
    sector offsets of their first scan block."""
    rng = random.Random(SEED + 4)
    cases = []
    pool = [m for m in read_members(small_src) if len(m[1]) >= 2048]
    texts = [("%02d-%s.txt" % (i, os.path.basename(n).replace(" ", "_")), d) for i, (n, d) in enumerate(pool)]
    text = max(pool, key=lambda m: len(m[1]))[1]
    jpg, png = others.get("jpg"), make_png(360, 270, 41)

    def add(make, name):
        try:
            cases.append(make())
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError, ValueError) as e:
            log("%s left out: %s" % (name, e))

    if jpg:
        for i, variant in enumerate(GAP_VARIANTS):
            for j, past in enumerate(GAP_PASTS):
                zip64 = (i + j) % 2 == 1
                name = "py-pipe-%s-2m.%s.past-%s" % ("zip64" if zip64 else "stored", variant, past)
                add(lambda: gap_case(name, zip64, variant, past, rng, text, jpg, png, texts[:3], others), name)
    else:
        log("no cjpeg: no rows of a far unreadable sector")
    music = songs(work)
    if music:
        for writer in TAIL_SONG_WRITERS:
            if fuzz_writer_ready(writer):
                name = "%s.song-tail-unreadable" % writer
                add(lambda: tail_song_case(name, writer, text, music[0][1]), name)
    for writer in LATER_FZ_WRITERS:
        if not fuzz_writer_ready(writer) or not have("zip"):
            continue
        for first in FIRST_CONTENT:
            for damage in ("desc-size", "cut"):
                gap = int(math.exp(rng.uniform(math.log(64 << 10), math.log(8 * MIB))))
                between = rng.choice((None, "zip", "jar", "docx"))
                between = between if between in others else None
                name = "%s.%s-%s.later-fz" % (writer, first.replace(".", "-"), damage)
                add(lambda: later_fz_case(name, writer, first, damage, gap, between, rng, pool, others), name)
    for writer, first in (("py-pipe-deflate", "mimetype"), ("jar-M", "a.txt")):
        if fuzz_writer_ready(writer) and have("zip"):
            name = "%s.%s.tail-unreadable.later-fz" % (writer, first.replace(".", "-"))
            add(lambda: tail_fz_case(name, writer, first, rng, pool), name)
    for writer in ZIP64_STORED_WRITERS:
        if not fuzz_writer_ready(writer):
            continue
        for n, blob in (("texts", None), ("blob", rng.randbytes(rng.randrange(64, 1024) << 10))):
            members = texts[:3] + ([("%02d-data.bin" % 3, blob)] if blob else [])
            name = "%s.%s.dir-lost" % (writer, n)
            add(lambda: zip64_stored_lost_case(name, writer, members), name)
    for i, (writer, k, tail) in enumerate((("py-pipe-deflate", 16, 32), ("jar", 5, 32), ("infozip-pipe", 52, 8),
                                           ("7zz-pipe", 24, 8), ("go-deflate", 40, 4), ("py-file-deflate", 12, 4))):
        if fuzz_writer_ready(writer):
            members = [(n, d) for n, d in texts[:6]]
            name = "%s.range-cut-e4+%d.random-%dm" % (writer, k, tail)
            add(lambda: range_cut_case(name, writer, members, 3, k, tail * MIB, rng.randrange(1, 200)), name)
    for writer in ("py-pipe-stored", "infozip-pipe", "7zz-file", "jar"):
        if fuzz_writer_ready(writer):
            members = texts[:2] + [("02-recording.mts", rng.randbytes(rng.randrange(1, 4) * MIB))] + texts[3:4]
            name = "%s.range-unreadable" % writer
            add(lambda: range_unreadable_case(name, writer, members, rng, rng.randrange(1, 200)), name)
    for i, offset in enumerate((0, 1, 2, 100, 255, 399, 400, 512, 700, 790, 798, 799)):
        media = picture_media(rng, jpg, i % 4)
        name = "docx-m%d.first-block-%d" % (len(media), offset)
        add(lambda: first_block_docx_case(name, offset, rng.randrange(20, 400), media, rng, 60 + i), name)
    if music:
        for i, writer in enumerate(SONG_WRITERS):
            if not fuzz_writer_ready(writer):
                continue
            for offset in ((0, 640) if i % 2 else (300, 780)):
                members = [("00-notes.txt", text[:3000]), ("01-song.mp3", music[0][1])]
                if offset >= 700:
                    members = members[::-1]
                name = "%s.song.first-block-%d" % (writer, offset)
                add(lambda: first_block_song_case(name, writer, members, 0 if offset >= 700 else 1, offset,
                                                  rng.randrange(0, 6)), name)
    # The unreadable sector inside a deflate stream of a megabyte of text (a scan of the range reads the bytes
    # around it once, as without it).
    words = b" ".join(d for _, d in pool).split()
    prose = bytearray()
    while len(prose) < MIB:
        prose += b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
    for writer in ("py-pipe-deflate", "jar", "perl-deflate", "7zz-file"):
        if fuzz_writer_ready(writer):
            members = texts[:1] + [("01-prose.txt", bytes(prose[:MIB]))] + texts[2:3]
            name = "%s.deflated-1m.range-unreadable" % writer
            add(lambda: range_unreadable_case(name, writer, members, rng, rng.randrange(1, 800)), name)
    return cases


def far_fuzz(work, pool, blobs, nexts, pictures, count, rng, names):
    """The fuzz's layouts of those kinds, drawn from `rng` after every other, which stay as they were."""
    cases = []
    music = songs(work)
    texts = lambda n: [("%02d-%s" % (i, os.path.basename(m[0]).replace(" ", "_")), m[1])
                       for i, m in enumerate(rng.sample(pool, n))]
    made = tries = 0
    while made < count and tries < count * 3:
        tries += 1
        layout = rng.choice(("gap", "gap", "later-fz", "later-fz", "tail-fz", "zip64-stored", "range-cut",
                             "range-cut", "range-unreadable", "docx", "docx", "docx", "song", "song", "song",
                             "tail-song"))
        name = "fz.f%03d." % made
        try:
            if layout == "gap":
                if "jpg" not in pictures:
                    continue
                variant, past = rng.choice(GAP_VARIANTS), rng.choice(GAP_PASTS)
                zip64 = rng.random() < 0.5
                name += "py-pipe-%s.%s.past-%s" % ("zip64" if zip64 else "stored", variant, past)
                text = max(rng.sample(pool, 4), key=lambda m: len(m[1]))[1]
                case = gap_case(name, zip64, variant, past, rng, text * (1 + 3000 // len(text)), pictures["jpg"],
                                pictures["png"], texts(3), nexts)
            elif layout == "later-fz":
                writer = rng.choice([w for w in LATER_FZ_WRITERS if fuzz_writer_ready(w)])
                first = rng.choice(sorted(FIRST_CONTENT))
                damage = rng.choice(("desc-size", "cut"))
                gap = int(math.exp(rng.uniform(math.log(64 << 10), math.log(8 * MIB))))
                between = rng.choice((None, None, "zip", "jar", "docx"))
                between = between if between in nexts else None
                name += "%s.%s-%s.later-fz" % (writer, first.replace(".", "-"), damage)
                case = later_fz_case(name, writer, first, damage, gap, between, rng, pool, nexts)
            elif layout == "tail-fz":
                writer = rng.choice([w for w in ("py-pipe-deflate", "infozip-pipe", "jar-M") if fuzz_writer_ready(w)])
                first = rng.choice(sorted(FIRST_CONTENT))
                name += "%s.%s.tail-unreadable.later-fz" % (writer, first.replace(".", "-"))
                case = tail_fz_case(name, writer, first, rng, pool)
            elif layout == "zip64-stored":
                writer = rng.choice([w for w in ZIP64_STORED_WRITERS if fuzz_writer_ready(w)])
                members = fuzz_members(rng, pool, blobs, rng.randrange(2, 7))
                name += "%s.dir-lost" % writer
                case = zip64_stored_lost_case(name, writer, members)
            elif layout == "range-cut":
                writer = rng.choice([w for w in RANGE_CUT_WRITERS if fuzz_writer_ready(w)])
                members = texts(rng.randrange(4, 9))
                t = rng.randrange(1, len(members) - 1)
                k = rng.randrange(5, 53)
                tail = rng.randrange(1, 9) * MIB
                name += "%s.range-cut-e%d+%d" % (writer, t + 1, k)
                case = range_cut_case(name, writer, members, t, k, tail, rng.randrange(1, 800))
            elif layout == "range-unreadable":
                writer = rng.choice([w for w in STREAMED + TO_FILE if fuzz_writer_ready(w)])
                members = fuzz_members(rng, pool, blobs, rng.randrange(2, 6))
                members.append(("%02d-recording.mts" % len(members), rng.randbytes(rng.randrange(256, 3072) << 10)))
                name += "%s.range-unreadable" % writer
                case = range_unreadable_case(name, writer, members, rng, rng.randrange(1, 800))
            elif layout == "docx":
                offset = rng.randrange(0, BLOCK // SECTOR)
                media = picture_media(rng, pictures.get("jpg"), rng.randrange(0, 4))
                name += "docx-m%d.first-block-%d" % (len(media), offset)
                case = first_block_docx_case(name, offset, rng.randrange(10, 600), media, rng, rng.randrange(1 << 16))
            elif layout == "song":
                if not music:
                    continue
                writer = rng.choice([w for w in SONG_WRITERS if fuzz_writer_ready(w)])
                offset = rng.randrange(0, BLOCK // SECTOR)
                song_name, song = rng.choice(music)
                members = texts(rng.randrange(0, 3))
                song_at = rng.randrange(0, len(members) + 1)
                members.insert(song_at, ("%02d-%s" % (len(members), song_name), song))
                name += "%s.song.first-block-%d" % (writer, offset)
                case = first_block_song_case(name, writer, members, song_at, offset, rng.randrange(0, 8))
            else:
                if not music:
                    continue
                writer = rng.choice([w for w in TAIL_SONG_WRITERS if fuzz_writer_ready(w)])
                name += "%s.song-tail-unreadable" % writer
                text = max(rng.sample(pool, 4), key=lambda m: len(m[1]))[1]
                case = tail_song_case(name, writer, text * (1 + 3000 // len(text)), rng.choice(music)[1])
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError, ValueError) as e:
            log("fuzz: %s (%s) left out: %s" % (name, layout, e))
            continue
        keep_fuzz_case(cases, names, name, case)
        made += 1
    return cases


# ---------------------------------------------------------------- a file over a document's end, stored tails, damage before a gap

DOC_END_K = (1, 7, 15, 22, 100, 600, 2000)
TAIL_KEEP_WRITERS = ("py-pipe-stored", "py-pipe-zip64", "perl-store")
TAIL_CONTENTS = ("pdf-jpg", "pdf-png", "pdf-gif", "tar", "zeros-begin", "zeros-end", "ff-begin", "ff-end")
STORED_STREAM_WRITERS = ("py-pipe-stored", "go-stored", "perl-store")
DESC_CUT_WRITERS = ("py-pipe-stored", "go-stored", "perl-store", "py-pipe-zip64", "infozip-0-pipe")
HEADER_CUT_WRITERS = ("py-pipe-deflate", "py-pipe-stored", "go-deflate", "infozip-pipe", "jar", "perl-deflate")
PAGES_VARIANTS = ("whole", "dir-lost", "cut-jpg", "cut-zip")
CUT_AFTER = ("random", "zeros", "ff", "jpg")


def doc_end_case(name, k, kind, other, middle, rng, seed):
    """A deleted word-processor package (Python's zipfile to a file, deflated, sizes in the local headers) whose
    last `k` bytes the next file (`other`) overwrote, that file beginning on the sector start where those bytes
    began; with `middle`, 4 KiB in the middle of the package's largest entry overwritten by random bytes as well.
    Right: the package's bytes that survive, up to the next file's start, or (end=) its whole written length; the
    next file whole, whatever of the package's end record is left under it."""
    paragraphs = rng.randrange(500, 1500)
    for _ in range(40):
        archive = docx_media(paragraphs, [], 0, seed)
        # The name of the package's second entry stands in its local header and in the directory: each character
        # more moves the end by two bytes.
        if (k - len(archive)) % 2 == 0:
            break
        paragraphs += 1
    else:
        raise RuntimeError("no package length of the right parity")
    archive = docx_media(paragraphs, [], (k - len(archive)) % SECTOR // 2, seed)
    next_at = len(archive) - k
    if next_at % SECTOR:
        raise RuntimeError("the last %d bytes begin %d bytes into a sector" % (k, next_at % SECTOR))
    ents, cd = entries(archive)
    body = bytearray(archive[:next_at])
    what = ""
    if middle:
        e = max(ents, key=lambda x: x["end"] - x["start"])
        if e["end"] - e["start"] < 6 << 10:
            raise RuntimeError("its largest entry holds %d bytes" % (e["end"] - e["start"]))
        at = (e["start"] + e["end"]) // 2 - 2048
        body[at:at + 4096] = rng.randbytes(4096)
        what = "; 4 KiB of %s's data from %d overwritten by random bytes" % (e["name"], at)
    case = FuzzLayout(max(len(archive), next_at + len(other)))
    case.lay(0, body)
    case.lay(next_at, other)
    # Every build's bench files a package of any name under the ZIP finder's kinds.
    manifest_kind = "zip" if kind == "xlsx" else kind
    case.row(name, 0, next_at, len(archive), alt=len(archive), after="file", nxt=(manifest_kind, next_at, len(other)),
             note="a deleted docx (Python's zipfile to a file, deflated, %d entries, %d bytes, its directory at %d)"
                  "%s; its last %d bytes overwritten by %s %s (%d bytes) written from the sector start at %d: the "
                  "package's bytes up to there, or (end=) its whole length; the %s whole" % (
                      len(ents), len(archive), cd, what, k, "an" if kind == "xlsx" else "a", kind, len(other),
                      next_at, kind))
    return case


def pdf_like(rng, pictures):
    """A document as a PDF writer lays it out: text objects, then each picture's bytes as an image stream, more
    text, a cross-reference table and a trailer. (make(fill): the bytes with `fill` bytes of comment before the
    trailer, the offset of the first picture)."""
    words = PAD_WORDS.replace("-", " ").split() + ["total", "page", "figure", "table", "net", "of", "in", "the"]
    text_objects = lambda count, number: pdf_text(rng, words, count, number, 2000)
    head = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n" + text_objects(rng.randrange(2, 40), 1)
    images, number = bytearray(), 100
    first = None
    for kind, picture in pictures:
        images += b"%d 0 obj\n<< /Type /XObject /Subtype /Image /Filter /%s /Length %d >>\nstream\n" % (
            number, b"DCTDecode" if kind == "jpg" else b"FlateDecode", len(picture))
        first = len(head) + len(images) if first is None else first
        images += picture + b"\nendstream\nendobj\n" + text_objects(rng.randrange(1, 12), number + 1)
        number += 20
    trailer = b"xref\n0 %d\n0000000000 65535 f \ntrailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        number, number, len(head) + len(images))

    def make(fill):
        return head + bytes(images) + pdf_comment(fill) + trailer
    return make, first


def pdf_text(rng, words, count, number, longest):
    """`count` text objects of a PDF, numbered from `number`, each of 200 to `longest` words drawn from `rng`."""
    out = bytearray()
    for i in range(count):
        text = " ".join(rng.choice(words) for _ in range(rng.randrange(200, longest))).encode()
        body = b"BT /F1 11 Tf 72 720 Td (" + text + b") Tj ET"
        out += b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (number + i, len(body), body)
    return bytes(out)


def pdf_comment(n):
    """`n` bytes of a PDF's comment line: none, a line end, or "%" and blanks."""
    return b"" if n == 0 else b"\n" if n == 1 else b"%" + b" " * (n - 2) + b"\n"


def photo_tar(pictures):
    """A tar of pictures as tar writes it: each member's data on a 512-byte block, the archive padded to 10 KiB."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for i, (kind, picture) in enumerate(pictures):
            info = tarfile.TarInfo("photos/img_%04d.%s" % (i + 1, kind))
            info.size, info.mtime, info.mode = len(picture), STAMP, 0o644
            t.addfile(info, io.BytesIO(picture))
    return out.getvalue()


def padded_image(rng, fill_byte, mark_end):
    """A program's image or a disk image: random bytes with a run of 512 bytes or more of `fill_byte` inside, its
    length no whole number of sectors. (make(fill): the bytes with `fill` random bytes more at the end, the offset
    of the run's start, or of its end with `mark_end`, and the run's length)."""
    before = rng.randbytes(rng.randrange(16, 600) << 10)
    run_len = rng.randrange(1, 32) * SECTOR + rng.randrange(1, SECTOR)
    after = rng.randbytes(rng.randrange(8, 200) << 10)
    extra = rng.randbytes(SECTOR)

    def make(fill):
        return before + bytes([fill_byte]) * run_len + after + extra[:fill]
    return make, len(before) + (run_len if mark_end else 0), run_len


def stored_tail_case(name, writer, text, make, mark, shift, what):
    """A streamed stored archive of a text and one more entry whose data `make(fill)` gives, the thing at `mark`
    of that data `shift` bytes past a sector start (0: on it); the data's last bytes, the descriptor, the
    directory and the end record in one sector (the data made `fill` bytes longer where `make` can grow it, so
    that it ends 8 bytes into a sector; a tar cannot grow, and on a sector start its data ends on one: then the
    sector holds the rest), that sector unreadable: the whole archive, or (end=) up to that sector's end, not
    whole. What lies inside the entry's data is the entry's, however it looks."""
    def write(pad, fill):
        return fuzz_write(writer, [("00-notes.txt", text + b"\n" * pad), ("01-" + what[0], make(fill) if callable(
            make) else make)])

    archive = write(0, 0)
    ents, cd = entries(archive)
    pad = (shift - ents[-1]["start"] - mark) % SECTOR
    fill = 0
    if callable(make):
        fill = (8 - (ents[-1]["start"] + pad + len(make(0)))) % SECTOR
    archive = write(pad, fill)
    ents, cd = entries(archive)
    e = ents[-1]
    if (e["start"] + mark) % SECTOR != shift or e["method"] != zipfile.ZIP_STORED or not e["flag"] & 8:
        raise RuntimeError("the mark lies %d bytes into a sector, or the entry is no stored stream"
                           % ((e["start"] + mark) % SECTOR))
    bad = e["end"] // SECTOR * SECTOR
    return tail_in_sector_case(
        name, archive, e,
        "%s: a text and %s (%d bytes, stored), whole; %s at %d of its data, %s; %s, the directory and the end record "
        "in the sector at %d, that sector unreadable: at least the whole archive, at most to that sector's end "
        "(end=), not whole" % (writer, what[0], e["end"] - e["start"], what[1], mark,
                               "on a sector start" if shift == 0 else "%d bytes past a sector start" % shift,
                               "its last %d data bytes, the descriptor" % (e["end"] - bad) if e["end"] > bad
                               else "its data ending on that sector's start, the descriptor", bad))


def tail_content(kind, rng, pictures):
    """The last entry of a stored tail case: (make, or the bytes when they cannot grow; the offset of the thing
    a finder may take for another file's start or for an end; (name, what stands at the offset))."""
    if kind.startswith("pdf-"):
        own = kind[4:]
        others = [(k, p) for k, p in sorted(pictures.items()) if k != own]
        make, first = pdf_like(rng, [(own, pictures[own])] + [rng.choice(others)])
        return make, first, ("report.pdf", "a %s picture's first byte (an image stream of the PDF)" % own.upper())
    if kind == "tar":
        data = photo_tar([(k, pictures[k]) for k in ("jpg", "png", "gif") if k in pictures])
        return data, SECTOR, ("photos.tar", "the first photo's first byte (a tar's members lie on 512-byte blocks)")
    fill_byte = 0 if kind.startswith("zeros") else 0xFF
    make, mark, run_len = padded_image(rng, fill_byte, kind.endswith("end"))
    return make, mark, ("program.bin" if fill_byte == 0 else "flash.img",
                        "the %s of a run of %d bytes of %s" % ("end" if kind.endswith("end") else "start", run_len,
                                                               "zeros" if fill_byte == 0 else "0xFF"))


def tail_shift(kind, rng, aligned):
    """Where past a sector start the thing a tail case aligns lies: 0 on a sector start; else anywhere but there
    (a tar: 8 bytes, so that its data, whole blocks, ends 8 bytes into the sector of the tail)."""
    if aligned:
        return 0
    return 8 if kind == "tar" else rng.randrange(1, SECTOR)


def entry1_case(name, writer, damage, directory, rng, texts):
    """A streamed stored archive of four entries (records, a text, a blob, a text): entry 1's data damaged (one
    sector zeroed, or four bytes changed), its descriptor whole; one sector of entry 3's data unreadable; the
    directory kept or lost. Each descriptor stands whole after its data and each later local header's data
    matches its CRC: the whole archive, or with the directory lost, up to where it began; not whole."""
    records = (texts[0][1] * (1 + (96 << 10) // len(texts[0][1])))[:rng.randrange(24, 96) << 10]
    members = [("00-records.db", records), texts[1], ("02-photos.bin", rng.randbytes(rng.randrange(24, 256) << 10)),
               texts[3]]
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e1, e3 = ents[0], ents[2]
    body = bytearray(archive)
    if damage == "zeroed":
        at = rng.randrange(sector_up(e1["start"]) // SECTOR, e1["end"] // SECTOR) * SECTOR
        body[at:at + SECTOR] = bytes(SECTOR)
        what = "the sector at %d zeroed" % at
    else:
        places = sorted(rng.sample(range(e1["start"], e1["end"]), 4))
        for at in places:
            body[at] ^= rng.randrange(1, 256)
        what = "the bytes at %s changed" % ", ".join(str(p) for p in places)
    bad = rng.randrange(sector_up(e3["start"]) // SECTOR, e3["end"] // SECTOR) * SECTOR
    if not directory:
        body = body[:cd]
    case = FuzzLayout(len(archive))
    case.lay(0, body)
    case.row(name, 0, len(archive) if directory else cd, len(archive), bad=bad,
             note="%s: 4 entries streamed, stored; entry 1 (%d bytes): %s, its descriptor whole; the sector %d bytes "
                  "into entry 3's data unreadable; the directory %s: every descriptor stands whole after its data, "
                  "so %s, not whole" % (
                      writer, e1["end"] - e1["start"], what, bad - e3["start"], "kept" if directory else "lost",
                      "the whole archive" if directory else "up to where the directory began"))
    return case


def program_pages(rng, pages):
    """A program's image as a loader maps it: 4 KiB pages, every third one zeros (space it reserves)."""
    return b"".join(bytes(4096) if i % 3 == 2 else rng.randbytes(4096) for i in range(pages))


def pages_gap_case(name, writer, variant, rng, text, others):
    """A streamed stored archive of a text and a program's pages (every third 4 KiB page zeros), one sector in
    the middle of the pages unreadable; then the archive whole ("whole"), its directory lost ("dir-lost"), or cut
    on a sector start past that sector where a JPEG or another archive was written ("cut-jpg", "cut-zip").
    Zero pages are the entry's data: the whole archive, up to where the directory began (the last descriptor
    whole), or up to the other file, which is whole; not whole."""
    members = [("00-notes.txt", text), ("01-program.bin", program_pages(rng, rng.randrange(48, 256)))]
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[-1]
    lo, hi = sector_up(e["start"]) // SECTOR, e["end"] // SECTOR
    bad = rng.randrange(lo + (hi - lo) // 3, lo + 2 * (hi - lo) // 3) * SECTOR
    case = FuzzLayout(len(archive))
    nxt = None
    if variant == "whole":
        case.lay(0, archive)
        right, why = len(archive), "the whole archive"
    elif variant == "dir-lost":
        case.lay(0, archive[:cd])
        right, why = cd, "its last descriptor whole, up to where the directory began"
    else:
        kind = variant[4:]
        other = others[kind]
        cut = rng.randrange(bad // SECTOR + 8, hi - 8) * SECTOR
        case.lay(0, archive[:cut])
        case.lay(cut, other)
        case.extent = max(len(archive), cut + len(other))
        nxt = (kind, cut, len(other))
        right, why = cut, "cut %d bytes into the pages, a %s written there: up to the %s, which is whole" % (
            cut - e["start"], kind, kind)
    case.row(name, 0, right, len(archive), bad=bad, nxt=nxt, after="file" if nxt else "random",
             note="%s: a text and %d bytes of a program's pages (every third 4 KiB page zeros), stored; the sector "
                  "%d bytes into the pages unreadable; %s; not whole" % (
                      writer, e["end"] - e["start"], bad - e["start"], why))
    return case


def cut_inside_case(name, writer, members, t, after, rng, other=None):
    """The archive cut on a sector start inside entry t's data, then random bytes, zeros, 0xFF (runs drawn
    from `rng`) or another file (`other`, of kind `after`): the bytes that survive, up to the cut, whatever size
    its headers state; every entry before it ends where its descriptor or the next header proves."""
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[t]
    lo, hi = sector_up(e["start"]) // SECTOR + 1, e["end"] // SECTOR - 1
    if hi <= lo:
        raise RuntimeError("entry %d holds no sector" % (t + 1))
    cut = rng.randrange(lo, hi) * SECTOR
    case = FuzzLayout(len(archive))
    case.lay(0, archive[:cut])
    nxt, run_len = None, None
    if after in ("zeros", "ff"):
        run_len = rng.randrange(1, 64) << 10
        case.lay(cut, (b"\0" if after == "zeros" else b"\xff") * run_len)
    elif other is not None:
        case.lay(cut, other)
        case.extent = max(len(archive), cut + len(other))
        nxt = (after, cut, len(other))
    case.row(name, 0, cut, len(archive), after="file" if nxt else after, nxt=nxt, run_len=run_len,
             note="%s: %d entries, cut %d bytes into entry %d's data (%s, %d bytes, its local header's sizes %s), "
                  "then %s: the bytes before the cut" % (
                      writer, len(ents), cut - e["start"], t + 1, "stored" if e["method"] == 0 else "deflated",
                      e["end"] - e["start"], "0xFFFFFFFF (zip64)" if struct.unpack_from("<I", archive, e["lh"] + 18)[0]
                      == 0xFFFFFFFF else "as written", "a %s, whole" % after if nxt else after + (
                          " (%d bytes), then random bytes" % run_len if run_len else "")))
    return case


def desc16_case(name, members, directory):
    """Stored entries streamed with a zip64 extra field in each local header and the 16-byte descriptor after
    the data (`zip64_desc16`): the next record stands 16 bytes past each entry's data, so the whole archive, or
    with the directory lost, up to where it began."""
    archive = zip64_desc16(members)
    ents, cd = entries(archive)
    case = FuzzLayout(len(archive))
    case.lay(0, archive if directory else archive[:cd])
    case.row(name, 0, len(archive) if directory else cd, len(archive),
             note="%d stored entries streamed, a zip64 extra field in each local header, each descriptor the 16-byte "
                  "form (32-bit sizes); the directory %s: %s" % (
                      len(ents), "kept" if directory else "lost",
                      "the whole archive" if directory else "up to where the directory began"))
    return case


def kept_cases(work, small_src, others):
    """The fixed cases of a file written over a deleted document's last bytes, stored archives whose tail lies in
    an unreadable sector past pictures, tars, zero or 0xFF runs in their last entry, damage inside entry 1 before
    an unreadable sector, a picture over a middle stored entry with the directory lost, cuts at and just past a
    whole descriptor or inside the next stored entry's data where another file begins, a program's pages before an unreadable sector, cut `zip -fz -0 -` archives, the 16-byte
    descriptor after a zip64 extra field, cut streamed archives each 64 KiB before a `zip -fz -` archive, and an
    unreadable sector far past a stored archive whose descriptor's CRC-32 changed."""
    rng = random.Random(SEED + 5)
    cases = []
    pool = [m for m in read_members(small_src) if len(m[1]) >= 2048]
    text = max(pool, key=lambda m: len(m[1]))[1]
    pictures = {"png": make_png(300, 200, 51), "gif": make_gif(240, 160, 52)}

    def texts(first, count):
        """`count` texts of the pool from the `first`-th on, round it, named in their order."""
        return [("%02d-%s.txt" % (j, os.path.basename(pool[(first + j) % len(pool)][0]).replace(" ", "_")),
                 pool[(first + j) % len(pool)][1]) for j in range(count)]
    if "jpg" in others:
        pictures["jpg"] = others["jpg"]

    def add(make, name):
        try:
            case = make()
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError, ValueError) as e:
            log("%s left out: %s" % (name, e))
            return
        if case:
            cases.append(case)

    for i, k in enumerate(DOC_END_K):
        for kind in ("xlsx", "jpg"):
            if kind == "jpg" and "jpg" not in pictures:
                continue
            for middle in (False, True):
                other = xlsx(80 + i, rng.randrange(100, 900)) if kind == "xlsx" else pictures["jpg"]
                name = "docx.end-%d.next-%s%s" % (k, kind, ".middle-4k" if middle else "")
                add(lambda: doc_end_case(name, k, kind, other, middle, rng, 70 + i), name)
    for writer in TAIL_KEEP_WRITERS:
        for kind in TAIL_CONTENTS:
            if kind.startswith("pdf-") and kind[4:] not in pictures:
                continue
            for aligned in (True, False):
                name = "%s.last-%s-%s.tail-unreadable" % (writer, kind, "sector" if aligned else "off")
                make, mark, what = tail_content(kind, rng, pictures)
                shift = tail_shift(kind, rng, aligned)
                add(lambda: stored_tail_case(name, writer, text[:3000], make, mark, shift, what), name)
    for writer in STORED_STREAM_WRITERS:
        for damage in ("zeroed", "bytes"):
            for directory in (True, False):
                name = "%s.e1-%s.e3-unreadable.%s" % (writer, damage, "dir" if directory else "dir-lost")
                add(lambda: entry1_case(name, writer, damage, directory, rng, texts(len(cases), 4)), name)
    for writer in STORED_STREAM_WRITERS:
        for kind in ("jpg", "png"):
            if kind not in pictures:
                continue
            members = texts(len(cases), 10)
            members[2] = ("02-scan.bin", rng.randbytes(len(pictures[kind]) + 2 * SECTOR +
                                                       rng.randrange(16 << 10, 200 << 10)))
            name = "%s.over-e3-of-10-%s.dir-lost" % (writer, kind)
            add(lambda: over_case(name, writer, members, 2, "data", False, kind, pictures[kind], rng), name)
    for writer in DESC_CUT_WRITERS:
        # Past entry 2's descriptor (at or in the next local header), or past the last one's (at the directory).
        for t, k, after in ((1, 0, "random"), (1, 2, "ff"), (3, 0, "zeros")):
            members = texts(len(cases), 4)
            members[t] = ("%02d-scan.bin" % t, rng.randbytes(rng.randrange(8, 64) << 10))
            name = "%s.e%d-desc+%d-%s" % (writer, t + 1, k, after)
            add(lambda: cut_case(name, writer, members, t, k, after, rng, from_next=True, grow=True), name)
        # Entry 2 whole with its descriptor, entry 3 (stored) cut inside its data where another file begins.
        for kind in ("jpg", "zip"):
            if kind not in pictures and kind not in others:
                continue
            members = texts(len(cases), 4)
            members[1] = ("01-scan.bin", rng.randbytes(rng.randrange(8, 24) << 10))
            members[2] = ("02-scan.bin", rng.randbytes(rng.randrange(24, 64) << 10))
            name = "%s.e2-desc.e3-cut-%s" % (writer, kind)
            add(lambda: cut_inside_case(name, writer, members, 2, kind, rng, pictures.get(kind, others.get(kind))),
                name)
    for writer in HEADER_CUT_WRITERS:
        for k in (6, 20):
            members = texts(len(cases), 5)
            name = "%s.e3-next-header+%d-zeros" % (writer, k)
            add(lambda: cut_case(name, writer, members, 2, k, "zeros", rng, from_next=True), name)
    for writer in STORED_STREAM_WRITERS:
        for variant in PAGES_VARIANTS:
            if variant[4:] in ("jpg", "zip") and variant[4:] not in others:
                continue
            name = "%s.pages-unreadable.%s" % (writer, variant)
            add(lambda: pages_gap_case(name, writer, variant, rng, text[:3000], others), name)
    if fuzz_writer_ready("infozip-fz0-pipe"):
        for i in range(2):
            for after in CUT_AFTER:
                members = texts(len(cases), 2) + [("02-scan.bin", rng.randbytes(rng.randrange(64, 512) << 10))]
                name = "infozip-fz0-pipe.cut-last-%d.%s" % (i + 1, after)
                add(lambda: cut_inside_case(name, "infozip-fz0-pipe", members, 2, after, rng, pictures.get(after)),
                    name)
    for i in range(2):
        for directory in (True, False):
            members = texts(len(cases), 2) + [("02-scan.bin", rng.randbytes(rng.randrange(64, 256) << 10))]
            name = "zip64-desc16.%d.%s" % (i + 1, "whole" if directory else "dir-lost")
            add(lambda: desc16_case(name, members, directory), name)
    if have("zip"):
        for i in range(40):
            writer = [w for w in LATER_FZ_WRITERS if fuzz_writer_ready(w)][i % 4]
            first = sorted(FIRST_CONTENT)[i // 4 % 2]
            name = "%s.%s-cut.later-fz-64k.%02d" % (writer, first.replace(".", "-"), i + 1)
            add(lambda: later_fz_case(name, writer, first, "cut", 64 << 10, None, rng, pool, others), name)
    if "jpg" in pictures:
        for writer in ("perl-store", "go-stored", "infozip-0-pipe"):
            for past in ("png", "zeros", "inside"):
                name = "%s-2m.desc-crc.past-%s" % (writer, past)
                add(lambda: gap_case(name, False, "desc-crc", past, rng, text, pictures["jpg"], pictures["png"],
                                     texts(0, 3), others, writer), name)
    return cases


def kept_fuzz(work, pool, blobs, nexts, pictures, count, rng, names):
    """The fuzz's layouts of those kinds, drawn from `rng` after every other, which stay as they were."""
    cases = []
    pictures = dict(pictures, gif=make_gif(rng.randrange(40, 320), rng.randrange(30, 240), rng.randrange(1 << 16)))
    texts = lambda n: [("%02d-%s" % (i, os.path.basename(m[0]).replace(" ", "_")), m[1])
                       for i, m in enumerate(rng.sample(pool, n))]
    made = tries = 0
    while made < count and tries < count * 3:
        tries += 1
        layout = rng.choice(("doc-end", "doc-end", "tail", "tail", "tail", "entry1", "over", "desc-cut", "next-cut",
                             "pages", "header-cut", "fz0-cut", "desc16"))
        name = "fz.k%03d." % made
        try:
            if layout == "doc-end":
                k = rng.choice(DOC_END_K + (rng.randrange(1, 23), rng.randrange(23, 4096)))
                kind = rng.choice([x for x in ("xlsx", "jpg", "png") if x == "xlsx" or x in pictures])
                other = xlsx(rng.randrange(1 << 16), rng.randrange(50, 1500)) if kind == "xlsx" else pictures[kind]
                middle = rng.random() < 0.5
                name += "docx.end-%d.next-%s%s" % (k, kind, ".middle-4k" if middle else "")
                case = doc_end_case(name, k, kind, other, middle, rng, rng.randrange(1 << 16))
            elif layout == "tail":
                writer = rng.choice([w for w in TAIL_KEEP_WRITERS + ("go-stored",) if fuzz_writer_ready(w)])
                kind = rng.choice([c for c in TAIL_CONTENTS if not c.startswith("pdf-") or c[4:] in pictures])
                aligned = rng.random() < 0.5
                make, mark, what = tail_content(kind, rng, pictures)
                shift = tail_shift(kind, rng, aligned)
                text = rng.choice(pool)[1][:rng.randrange(600, 4000)]
                name += "%s.last-%s-%s.tail-unreadable" % (writer, kind, "sector" if aligned else "off")
                case = stored_tail_case(name, writer, text, make, mark, shift, what)
            elif layout == "entry1":
                writer = rng.choice([w for w in STORED_STREAM_WRITERS if fuzz_writer_ready(w)])
                damage, directory = rng.choice(("zeroed", "bytes")), rng.random() < 0.5
                name += "%s.e1-%s.e3-unreadable.%s" % (writer, damage, "dir" if directory else "dir-lost")
                case = entry1_case(name, writer, damage, directory, rng, texts(4))
            elif layout == "over":
                writer = rng.choice([w for w in STORED_STREAM_WRITERS if fuzz_writer_ready(w)])
                kind = rng.choice(sorted(pictures))
                members = texts(rng.randrange(5, 11))
                t = rng.randrange(1, len(members) - 1)
                members[t] = ("%02d-scan.bin" % t, rng.randbytes(len(pictures[kind]) + 2 * SECTOR +
                                                                 rng.randrange(0, 256 << 10)))
                name += "%s.over-e%d-of-%d-%s.dir-lost" % (writer, t + 1, len(members), kind)
                case = over_case(name, writer, members, t, "data", False, kind, pictures[kind], rng)
            elif layout == "next-cut":
                writer = rng.choice([w for w in DESC_CUT_WRITERS if fuzz_writer_ready(w)])
                members = texts(rng.randrange(3, 7))
                t = rng.randrange(1, len(members))
                members[t - 1] = ("%02d-scan.bin" % (t - 1), rng.randbytes(rng.randrange(1, 64) << 10))
                members[t] = ("%02d-scan.bin" % t, rng.randbytes(rng.randrange(4, 256) << 10))
                kind = rng.choice([k for k in ("jpg", "png", "zip", "docx") if k in nexts])
                name += "%s.e%d-desc.e%d-cut-%s" % (writer, t, t + 1, kind)
                case = cut_inside_case(name, writer, members, t, kind, rng, nexts[kind])
            elif layout in ("desc-cut", "header-cut"):
                writers = DESC_CUT_WRITERS if layout == "desc-cut" else HEADER_CUT_WRITERS
                writer = rng.choice([w for w in writers if fuzz_writer_ready(w)])
                members = texts(rng.randrange(3, 7))
                t = rng.randrange(0, len(members) - (layout != "desc-cut"))
                if layout == "desc-cut":
                    members[t] = ("%02d-scan.bin" % t, rng.randbytes(rng.randrange(1, 128) << 10))
                k = rng.randrange(0, 6 if t < len(members) - 1 else 47) if layout == "desc-cut" else \
                    rng.randrange(6, 21)
                after = rng.choice(("random", "zeros", "ff")) if layout == "desc-cut" else "zeros"
                name += "%s.e%d-%s+%d-%s" % (writer, t + 1, "desc" if layout == "desc-cut" else "next-header", k,
                                             after)
                case = cut_case(name, writer, members, t, k, after, rng, from_next=True, grow=layout == "desc-cut")
            elif layout == "pages":
                writer = rng.choice([w for w in STORED_STREAM_WRITERS if fuzz_writer_ready(w)])
                variant = rng.choice([v for v in PAGES_VARIANTS if v[4:] not in ("jpg", "zip") or v[4:] in nexts])
                name += "%s.pages-unreadable.%s" % (writer, variant)
                case = pages_gap_case(name, writer, variant, rng, rng.choice(pool)[1][:3000], nexts)
            elif layout == "fz0-cut":
                if not fuzz_writer_ready("infozip-fz0-pipe"):
                    continue
                members = texts(rng.randrange(1, 4))
                members.append(("%02d-scan.bin" % len(members), rng.randbytes(rng.randrange(16, 1024) << 10)))
                after = rng.choice([a for a in CUT_AFTER if a != "jpg" or a in pictures])
                name += "infozip-fz0-pipe.cut-last.%s" % after
                case = cut_inside_case(name, "infozip-fz0-pipe", members, len(members) - 1, after, rng,
                                       pictures.get(after))
            else:
                members = texts(rng.randrange(1, 5))
                members.insert(rng.randrange(0, len(members) + 1), ("scan.bin", rng.randbytes(rng.randrange(1, 512)
                                                                                             << 10)))
                directory = rng.random() < 0.5
                name += "zip64-desc16.%s" % ("whole" if directory else "dir-lost")
                case = desc16_case(name, members, directory)
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError, ValueError) as e:
            log("fuzz: %s (%s) left out: %s" % (name, layout, e))
            continue
        if case is None:
            continue
        keep_fuzz_case(cases, names, name, case)
        made += 1
    return cases


# ---------------------------------------------------------------- far sectors, files at a cut, records not the entry's

FAR_TAIL_WRITERS = ("py-pipe-stored", "go-stored", "py-pipe-deflate", "go-deflate")
# The files after a download: one of each kind alone, then two and four of them (the song never has a row of its
# own: the MP3 finder adds the 128 bytes of a tag's room to every song).
FAR_PAST = {"jpg": ("jpg",), "png": ("png",), "mp3": ("mp3",), "wav": ("wav",), "two": ("jpg", "png"),
            "four": ("jpg", "png", "mp3", "wav")}
# (distance from the download's end to the far sector, or None for none; the later files it lies past)
FAR_TAIL_GRID = tuple((d, k) for d in (64 << 10, 3 * MIB) for k in ("jpg", "png", "mp3", "wav")) + \
    ((None, "four"), (64 << 10, "two"), (3 * MIB, "four"), (9 * MIB, "four"), (24 * MIB, "two"))
# Far sectors further on, one layout each: (writer, the file after the download, distance); the first at the
# distance the far sector was first seen at.
FAR_TAIL_LONG = (("py-pipe-stored", "jpg", 400 * MIB), ("go-stored", "wav", 100 * MIB),
                 ("py-pipe-deflate", "mp3", 100 * MIB))
JPG_FAR_WRITERS = ("py-pipe-stored", "go-stored", "perl-store")
JPG_FAR_DISTANCES = (64 << 10, MIB, 4 * MIB, 16 * MIB)
CRAFTED_WRITERS = (("py-pipe-stored", "last"), ("py-pipe-stored", "middle"), ("go-stored", "last"),
                   ("perl-store", "middle"))
REMAINS_WRITERS = ("jar", "jar-M", "py-pipe-deflate")
INNER_KINDS = ("disk", "mp3", "pdf", "png2")
INNER_WRITERS = ("py-pipe-stored", "perl-store")


def small_files(work, rng):
    """The later files of a far-sector layout, as a user's folder holds them: a small JPEG and PNG, a song
    (when lame is here) and a short WAV recording."""
    out = {"png": make_png(rng.randrange(96, 160), rng.randrange(64, 120), rng.randrange(1 << 16))}
    if have("cjpeg"):
        ppm = os.path.join(work, "small.ppm")
        make_ppm(ppm, 200, 150, 61)
        out["jpg"] = run(["cjpeg", "-quality", "80", ppm], work)
    music = songs(work)
    if music:
        out["mp3"] = music[0][1]
    wav = os.path.join(work, "memo.wav")
    make_wav(wav, 1, 62)
    with open(wav, "rb") as f:
        out["wav"] = f.read()
    return out


def download_members(writer, rng, texts):
    """A program download of about 1.2 MB: three texts, then the program (random bytes: it deflates to stored
    blocks, so that its compressed size grows with it)."""
    return [("README.txt", texts[0][1][:3000]), ("LICENSE.txt", texts[1][1]), ("CHANGES.txt", texts[2][1][:6000]),
            ("setup-%s.exe" % writer.split("-")[0], rng.randbytes(1200 << 10 | rng.randrange(0, 64) * SECTOR))]


FILE_NAMES = {"jpg": "JPEG", "png": "PNG", "mp3": "MP3", "wav": "WAV"}


def a_file(kind):
    return ("an " if kind == "mp3" else "a ") + FILE_NAMES[kind]


def far_tail_case(name, writer, members, past, files, rng, near=False):
    """A deleted download (`writer`, stored or deflated to a pipe) whose own tail sector (its last data bytes,
    descriptor, directory and end record) is unreadable; then the files of FAR_PAST[past] (each whole, on a sector
    start, 1-8 sectors apart with `near`, else 1-63), then random bytes. `far_sector` then puts one unreadable
    sector in those random bytes (a file of no carved type). Right: the download from its whole length to its
    tail sector's end (end=): its data runs into that stretch, the first, which it takes in, not whole; past it no
    record of its own vouches for a byte, so neither the later files nor the far sector change it. The later
    files whole (no row for the song)."""
    case = tail_unreadable_case(name, writer, members, rng)
    archive_len = case.extent
    at = sector_up(archive_len) + rng.randrange(1, 9 if near else 64) * SECTOR
    laid = []
    for kind in FAR_PAST[past]:
        data = files[kind]
        case.lay(at, data)
        laid.append((kind, at))
        if kind != "mp3":
            case.row("%s.past-%s" % (name, kind), at, len(data), len(data), kind=kind,
                     note="the %s after the download, whole" % FILE_NAMES[kind])
        at = sector_up(at + len(data)) + rng.randrange(1, 9 if near else 64) * SECTOR
    case.extent = at
    case.download = (writer, len(members), archive_len, laid)
    far_note(case, None)
    return case


def far_note(case, far):
    """The note of a far-tail layout's download row, its far sector at `far` (None: none)."""
    row = case.rows[0]
    writer, count, archive_len, laid = case.download
    laid = ", ".join("%s at %d" % (a_file(kind), at) for kind, at in laid) + \
        (", each whole" if len(laid) > 1 else ", whole")
    row["note"] = (
        "%s: a deleted download (%d entries, %s, %d bytes), whole but its own tail sector at %d (its last 8 data "
        "bytes, descriptor, directory and end record) unreadable; then %s; %s: its data runs into its "
        "own tail sector, the first stretch, which it takes in (not whole): at least its whole length, at most "
        "that sector's end (end=); past it no record of its own vouches for a byte%s" % (
            writer, count, "stored" if writer.endswith("stored") else "deflated", archive_len, row["bad"], laid,
            "then random bytes (a file of no carved type) with one unreadable sector %d bytes past the download's "
            "end (at %d)" % (far - archive_len, far) if far is not None else
            "then random bytes, nothing unreadable after",
            ", so neither the files after it nor the far sector change it" if far is not None else ""))


def far_sector(case, name, distance):
    """One unreadable sector `distance` bytes past the end of the layout's download (or more, past its files), in
    random bytes: a row of right length 0 there carries it (nothing may be carved at it)."""
    far = max(sector_up(case.rows[0]["full"] + distance), sector_up(case.extent))
    far_note(case, far)
    case.row(name + ".far-sector", far, 0, SECTOR, bad=far,
             note="the far sector, inside random bytes (a file of no carved type), unreadable: nothing carved at it "
                  "(right length 0: right when not carved)")
    case.extent = far + SECTOR
    return case


def jpg_far_case(name, writer, variant, distance, rng, text, jpg):
    """A streamed stored archive of a 3,000-byte text and an entry of 1.4-1.6 MiB, a JPEG written from the first
    sector past 1 MiB into the entry's data; "cut": nothing of the archive after the JPEG; "mid-cut": the entry's
    data goes on after the JPEG, the archive cut on a sector start 4-128 KiB past it. Then random bytes with one
    unreadable sector `distance` bytes past the archive's last byte. Right: the archive's bytes up to the JPEG
    (its big entry has no proven end: a file that begins on a sector start and is whole on its own ends it), or
    (end=) up to the entry's data start (nothing of the entry proven); the JPEG whole; the far sector changes
    nothing."""
    members = [("notes.txt", text[:3000]), ("clip.mts", rng.randbytes((1400 << 10) + rng.randrange(0, 400) * SECTOR))]
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[-1]
    pic_at = sector_up(e["start"] + MIB)
    if pic_at + len(jpg) + (128 << 10) + SECTOR > e["end"]:
        raise RuntimeError("the entry cannot hold the JPEG")
    body = bytearray(archive[:e["end"]])
    body[pic_at:pic_at + len(jpg)] = jpg
    if variant == "cut":
        end = pic_at + len(jpg)
        what = "nothing of the archive after it"
    else:
        end = sector_up(pic_at + len(jpg)) + rng.randrange(8, 257) * SECTOR
        what = "the entry's data going on after it, the archive cut %d bytes past the JPEG's end" % (
            end - pic_at - len(jpg))
    del body[end:]
    bad = sector_up(end + distance)
    case = FuzzLayout(bad + SECTOR)
    case.lay(0, body)
    case.row(name, 0, pic_at, len(archive), alt=e["start"], after="file" if variant == "cut" else "random",
             nxt=("jpg", pic_at, len(jpg)), bad=bad,
             note="%s: a 3,000-byte text and a %d-byte stored entry streamed (its data from %d); a JPEG written from "
                  "the first sector past 1 MiB into the entry's data (at %d), %s; the directory lost; one unreadable "
                  "sector %d bytes past the archive's last byte: the big entry has no proven end, and the JPEG, on "
                  "a sector start and whole on its own, ends it: up to the JPEG, or (end=) up to the entry's data start, "
                  "nothing of the entry proven; the JPEG carved too; the far sector changes nothing" % (writer, e["end"] - e["start"], e["start"], pic_at, what, bad - end))
    return case


def file_at_cut_case(name, writer, members, t, k, kind, other):
    """The streamed archive cut `k` bytes (40-64) past entry t's data, through its descriptor and into the next
    local header, on a sector start where `other` (a docx or a jar) was written. Right: the archive up to the
    cut, or (end=) up to its descriptor's end (the cut local header proves nothing); `other` whole."""
    archive, ents, cd, cut = cut_past_data(writer, members, t, k)
    e = ents[t]
    desc = e["tail"] - e["end"]
    if not e["flag"] & 8 or desc not in (12, 16) or e["tail"] >= cut:
        raise RuntimeError("entry %d has no descriptor before the cut" % (t + 1))
    case = FuzzLayout(max(len(archive), cut + len(other)))
    case.lay(0, archive[:cut])
    case.lay(cut, other)
    case.row(name, 0, cut, len(archive), alt=e["tail"], after="file", nxt=(kind, cut, len(other)),
             note="%s: %d entries streamed (%s), cut %d bytes past entry %d's data (its %d-byte descriptor and the "
                  "first %d bytes of the next local header), a %d-byte %s written at the cut, on a sector start: "
                  "the archive up to the %s at most, or (end=) up to its descriptor's end; the %s whole" % (
                      writer, len(ents), "stored" if e["method"] == 0 else "deflated", k, t + 1, desc, k - desc,
                      len(other), kind, kind, kind))
    return case


def crafted_desc_case(name, writer, members, t, directory, rng):
    """Entry t (stored, streamed) holds in its data 16 bytes that read as a descriptor: `PK 07 08`, a wrong
    CRC-32 and sizes that fit the bytes since its data began. Right: the whole archive with the directory kept
    (it names every entry's length), or with it lost, up to where it began: the real descriptor, whose CRC
    holds, ends the entry, not the crafted one, whose CRC fails."""
    members = list(members)
    data = bytearray(members[t][1])
    at = rng.randrange(len(data) // 4, len(data) * 3 // 4)
    crc = zlib.crc32(bytes(data[:at])) ^ rng.randrange(1, 1 << 32)
    data[at:at + 16] = struct.pack("<IIII", 0x08074B50, crc, at, at)
    members[t] = (members[t][0], bytes(data))
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = dict((x["name"], x) for x in ents)[members[t][0]]
    if e["method"] != zipfile.ZIP_STORED or not e["flag"] & 8:
        raise RuntimeError("the entry is not stored and streamed")
    case = FuzzLayout(len(archive))
    case.lay(0, archive if directory else archive[:cd])
    case.row(name, 0, len(archive) if directory else cd, len(archive),
             note="%s: %d entries streamed, stored; entry %d (%s, %d bytes, its data from %d) holds at %d of its "
                  "data 16 bytes `PK 07 08` with a wrong CRC-32 and sizes %d (those of the bytes since its data "
                  "began); the directory %s: %s" % (
                      writer, len(ents), ents.index(e) + 1, "the last" if e is ents[-1] else "a middle one",
                      e["end"] - e["start"], e["start"], at, at, "kept" if directory else "lost",
                      "it names every entry's length, over a descriptor whose CRC fails: the whole archive"
                      if directory else "the real descriptor, whose CRC holds, ends the entry over the crafted one, "
                      "whose CRC fails: up to where the directory began"))
    return case


def zeros_remains_case(name, writer, members, other_writer, other_members, aligned, rng):
    """A deflated streamed archive (a jar or jar-like) whose last entry's data is overwritten from a point (a
    sector start, or not) by a run of zeros; after the zeros, not on a sector start, another archive's remains:
    its last entry (local header, data, descriptor), its directory and end record. Right: the first archive's own
    bytes, up to the zeros, or (end=) up to where its stream breaks on them; the other archive's records are
    never its own."""
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[-1]
    if e["method"] != zipfile.ZIP_DEFLATED or e["end"] - e["start"] < 4 * SECTOR:
        raise RuntimeError("the last entry is not deflated over four sectors")
    if aligned:
        zeros_at = rng.randrange(sector_up(e["start"]) // SECTOR + 1, e["end"] // SECTOR - 1) * SECTOR
    else:
        zeros_at = rng.randrange(e["start"] + SECTOR, e["end"] - SECTOR)
        zeros_at += 1 if zeros_at % SECTOR == 0 else 0
    zeros = bytes(rng.randrange(4, 64) << 10 | rng.randrange(1, SECTOR))
    other = fuzz_write(other_writer, other_members)
    o_ents, o_cd = entries(other)
    remains = other[o_ents[-1]["lh"]:]
    body = archive[:zeros_at] + zeros
    broke = stream_break(body, e["start"])
    remains_at = len(body)
    if remains_at % SECTOR == 0:
        body += b"\0"
        remains_at += 1
    body += remains
    case = FuzzLayout(len(body))
    case.lay(0, body)
    case.row(name, 0, zeros_at, len(archive), after="zeros", run_len=remains_at - zeros_at,
             alt=broke if broke and broke != zeros_at else None,
             note="%s: %d entries streamed, deflated, %d bytes; its last entry's data (from %d) overwritten from %d "
                  "(%s) by %d bytes of zeros; then, at %d (not on a sector start), the remains of another archive "
                  "(%s): its last entry, descriptor, directory and end record (%d bytes): the first archive's own "
                  "bytes, up to the zeros, or (end=) up to where its stream breaks on them (%s); the other "
                  "archive's records are never its own" % (
                      writer, len(ents), len(archive), e["start"], zeros_at,
                      "a sector start" if zeros_at % SECTOR == 0 else "not a sector start", remains_at - zeros_at,
                      remains_at, other_writer, len(remains),
                      "%d bytes past the zeros' start" % (broke - zeros_at) if broke else "not within them"))
    return case


def inner_builder(kind, rng, files, photo):
    """The data of a stored last entry that holds two whole files: build(pad1, pad2, fill) gives the data, with
    `pad1` bytes more before the first file, `pad2` before the second and `fill` at the end, and the two files'
    offsets in it; and the two files, (kind, bytes) each."""
    jpg, png = files["jpg"], files["png"]
    if kind == "disk":
        # A raw disk image of photos: records, zeros, the photos on its sectors.
        head = zero_heavy(rng.randrange(64, 256) * SECTOR, rng.randrange(1 << 16))
        gap = zero_heavy(rng.randrange(16, 128) * SECTOR, rng.randrange(1 << 16))
        tail = zero_heavy(rng.randrange(8, 64) * SECTOR, rng.randrange(1 << 16))

        def build(pad1, pad2, fill):
            first = head + bytes(pad1)
            second = first + jpg + bytes(-len(jpg) % SECTOR) + gap + bytes(pad2)
            return second + photo + tail + bytes(fill), len(first), len(second)
        return build, (("jpg", jpg), ("jpg", photo))
    if kind == "mp3":
        # A song with two pictures in its tag (front cover and back), then its frames.
        song = files["mp3"]
        if song[:3] == b"ID3":
            song = song[10 + sum(b << (7 * (3 - i)) for i, b in enumerate(song[6:10])):]

        def frame(fid, body):
            return fid + struct.pack(">IH", len(body), 0) + body

        def syncsafe(n):
            return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])

        def build(pad1, pad2, fill):
            title = frame(b"TIT2", b"\0" + b"Tone study no. 3")
            pic1 = b"\0image/jpeg\0\x03" + b" " * pad1 + b"\0"
            pic2 = b"\0image/png\0\x04" + b" " * pad2 + b"\0"
            frames = title + frame(b"APIC", pic1 + jpg)
            first = 10 + len(frames) - len(jpg)
            frames += frame(b"APIC", pic2 + png)
            second = 10 + len(frames) - len(png)
            tag = b"ID3\x03\x00\x00" + syncsafe(len(frames) + fill) + frames + bytes(fill)
            return tag + song, first, second
        return build, (("jpg", jpg), ("png", png))
    if kind == "pdf":
        words = PAD_WORDS.replace("-", " ").split() + ["total", "page", "figure", "net", "of", "in", "the"]
        head = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n" + pdf_text(rng, words, rng.randrange(2, 20), 1, 1500)
        middle = pdf_text(rng, words, rng.randrange(1, 8), 40, 1500)
        after = pdf_text(rng, words, rng.randrange(1, 8), 60, 1500)

        def image(number, picture):
            return b"%d 0 obj\n<< /Type /XObject /Subtype /Image /Filter /DCTDecode /Length %d >>\nstream\n" % (
                number, len(picture))

        def build(pad1, pad2, fill):
            first = head + pdf_comment(pad1) + image(30, jpg)
            second = first + jpg + b"\nendstream\nendobj\n" + middle + pdf_comment(pad2) + image(50, photo)
            rest = second + photo + b"\nendstream\nendobj\n" + after + pdf_comment(fill)
            trailer = b"xref\n0 70\n0000000000 65535 f \ntrailer\n<< /Size 70 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            return rest + trailer % len(second), len(first), len(second)
        return build, (("jpg", jpg), ("jpg", photo))
    # A game's data pack: random records with two PNGs in it.
    other_png = make_png(rng.randrange(64, 200), rng.randrange(48, 150), rng.randrange(1 << 16))
    head, gap, tail = (rng.randbytes(rng.randrange(8, 200) << 10) for _ in range(3))

    def build(pad1, pad2, fill):
        first = head + bytes(pad1)
        second = first + png + gap + bytes(pad2)
        return second + other_png + tail + bytes(fill), len(first), len(second)
    return build, (("png", png), ("png", other_png))


def inner_files_case(name, writer, text, kind, aligned, rng, files, photo):
    """A streamed stored archive of a text and a last entry whose data holds two whole files (`inner_builder`),
    on sector starts of the image (`aligned`) or not; its last 8 data bytes, descriptor, directory and end record
    in one sector, that sector unreadable. Right, with the files on sector starts: every byte up to the first of
    them (the entry has no proven end, and the first file that begins on a sector start and is whole on its own
    ends it), each file whole; else the whole archive, or (end=) up to that sector's end, not whole."""
    build, inner_files = inner_builder(kind, rng, files, photo)

    def write(pad, data):
        return fuzz_write(writer, [("00-notes.txt", text + b"\n" * pad), ("01-" + {
            "disk": "camera-card.img", "mp3": "song.mp3", "pdf": "report.pdf", "png2": "assets.pak"}[kind], data)])

    start = entries(write(0, build(0, 0, 0)[0]))[0][-1]["start"]
    # The disk image lies on a sector start, its photos on its sectors; the other files' own start never does.
    pad = (-start) % SECTOR if kind == "disk" and aligned else (1 if start % SECTOR == 0 else 0)
    if kind == "disk" and not aligned and (start + pad) % SECTOR == 0:
        pad = 1
    start += pad
    shift = lambda: 0 if aligned else rng.randrange(1, SECTOR)
    _, first, _ = build(0, 0, 0)
    pad1 = (shift() - start - first) % SECTOR if kind != "disk" else 0
    _, _, second = build(pad1, 0, 0)
    pad2 = (shift() - start - second) % SECTOR if kind != "disk" else 0
    data, first, second = build(pad1, pad2, 0)
    fill = (8 - start - len(data)) % SECTOR
    data, first, second = build(pad1, pad2, fill)
    archive = write(pad, data)
    ents, cd = entries(archive)
    e = ents[-1]
    if e["start"] != start or e["method"] != zipfile.ZIP_STORED or not e["flag"] & 8:
        raise RuntimeError("the entry's data starts at %d, not %d, or is no stored stream" % (e["start"], start))
    inner = [(k, start + at, body) for (k, body), at in zip(inner_files, (first, second))]
    if any(archive[at:at + len(body)] != body for _, at, body in inner):
        raise RuntimeError("the files are not where they were laid")
    on = [(at % SECTOR == 0) for _, at, _ in inner]
    if on != [aligned, aligned]:
        raise RuntimeError("the files lie %s into their sectors" % [at % SECTOR for _, at, _ in inner])
    what = {"disk": "a raw disk image of photos (records, zeros, two JPEGs on its sectors)",
            "mp3": "a song whose tag holds two pictures (a JPEG and a PNG), then its frames",
            "pdf": "a PDF-like document with two JPEGs as image streams",
            "png2": "a game's data pack (random records) with two PNGs in it"}[kind]
    bad = e["end"] // SECTOR * SECTOR
    case = tail_in_sector_case(name, archive, e, "")
    row = case.rows[0]
    where = ", ".join("%s at %d" % (a_file(k), at) for k, at, _ in inner)
    if aligned:
        row.update(right=inner[0][1], alt=None, note=(
            "%s: a text and %s (%d bytes, stored, its data from %d): %s, each on a sector start; its last %d data "
            "bytes, descriptor, directory and end record in the sector at %d, that sector unreadable: the entry "
            "has no proven end, and the first file that begins on a sector start and is whole on its own ends it: "
            "every byte up to it; both files carved whole" % (
                writer, what, e["end"] - e["start"], e["start"], where, e["end"] - bad, bad)))
        for i, (k, at, body) in enumerate(inner):
            case.row("%s.inner-%d-%s" % (name, i + 1, k), at, len(body), len(body), kind=k,
                     note="the %s inside the entry's data, on a sector start: whole on its own" % FILE_NAMES[k])
    else:
        row["note"] = (
            "%s: a text and %s (%d bytes, stored, its data from %d): %s, neither on a sector start; its last %d "
            "data bytes, descriptor, directory and end record in the sector at %d, that sector unreadable: no file "
            "begins on a sector start inside, so the entry runs into that sector and takes it in: at least the "
            "whole archive, at most to that sector's end (end=), not whole" % (
                writer, what, e["end"] - e["start"], e["start"], where, e["end"] - bad, bad))
    return case


def distance_name(d):
    return "%dk" % (d >> 10) if d < MIB else "%dm" % (d >> 20)


def rule_materials(work, small_src, rng):
    """What the cases of far sectors, files at a cut, crafted records and inner files are made of: the texts of
    the pool, named in order, the longest of them, the small files; and a list of cases with its adder, which
    leaves out a case that cannot be laid, with a line on stderr."""
    pool = [m for m in read_members(small_src) if len(m[1]) >= 2048]
    texts = [("%02d-%s.txt" % (i, os.path.basename(n).replace(" ", "_")), d) for i, (n, d) in enumerate(pool)]
    text = max(pool, key=lambda m: len(m[1]))[1]
    cases = []

    def add(make, name):
        try:
            cases.append(make())
        except (RuntimeError, OSError, zipfile.BadZipFile, KeyError, ValueError) as e:
            log("%s left out: %s" % (name, e))
    return pool, texts, text, small_files(work, rng), cases, add


def rule_cases(work, small_src, others):
    """The fixed cases of an unreadable sector far past a deleted download whose own tail is unreadable (past
    one, two or four whole files, 64 KiB to 400 MiB on), of a stored archive cut by a JPEG before a far sector, of
    a docx or a jar written at a cut 40-64 bytes past an entry's data, of 16 crafted bytes `PK 07 08` in stored
    data, of another archive's remains after a run of zeros, and of two whole files inside a stored last entry
    whose tail sector is unreadable."""
    rng = random.Random(SEED + 6)
    pool, texts, text, files, cases, add = rule_materials(work, small_src, rng)
    photo = others.get("jpg")
    if "jpg" in files and "mp3" in files:
        for writer in FAR_TAIL_WRITERS:
            for distance, past in FAR_TAIL_GRID:
                if not writer.endswith("stored") and (distance or 0) > 3 * MIB and past != "two":
                    continue
                members = download_members(writer, rng, texts)
                name = "%s.download-tail.past-%s.%s" % (
                    writer, past, "no-far" if distance is None else "far-" + distance_name(distance))

                def make():
                    case = far_tail_case(name, writer, members, past, files, rng, near=distance == 64 << 10)
                    return case if distance is None else far_sector(case, name, distance)
                add(make, name)
        for writer, past, distance in FAR_TAIL_LONG:
            name = "%s.download-tail.past-%s.far-%s" % (writer, past, distance_name(distance))
            add(lambda: far_sector(far_tail_case(name, writer, download_members(writer, rng, texts), past, files,
                                                 rng), name, distance), name)
        for variant in ("cut", "mid-cut"):
            for writer in JPG_FAR_WRITERS:
                for distance in JPG_FAR_DISTANCES:
                    if distance > 4 * MIB and writer != JPG_FAR_WRITERS[0]:
                        continue
                    name = "%s.jpg-%s.far-%s" % (writer, variant, distance_name(distance))
                    add(lambda: jpg_far_case(name, writer, variant, distance, rng, text, photo or files["jpg"]), name)
    else:
        log("no cjpeg or no lame: no rows of a far sector past a download's tail")

    # A docx or a jar written at a cut 40-64 bytes past an entry's data.
    long_names = [("%02d-%s" % (i, "-".join(["notes"] * 6)) + ".txt", d) for i, (_, d) in enumerate(pool[:7])]
    for writer, t, ks, kind in (("py-pipe-stored", 4, (40, 48, 59, 64), "docx"), ("go-stored", 2, (44, 59), "docx"),
                                ("perl-store", 3, (52,), "docx"), ("py-pipe-deflate", 3, (45, 61), "jar"),
                                ("jar", 3, (61,), "docx"), ("go-deflate", 4, (61,), "jar")):
        if not fuzz_writer_ready(writer) or kind not in others:
            continue
        for k in ks:
            name = "%s.e%d+%d.at-cut-%s" % (writer, t + 1, k, kind)
            add(lambda: file_at_cut_case(name, writer, long_names[:t + 3], t, k, kind, others[kind]), name)

    # 16 bytes `PK 07 08` in a stored entry's data, the directory kept or lost.
    for writer, where in CRAFTED_WRITERS:
        if not fuzz_writer_ready(writer):
            continue
        for directory in (True, False):
            members = texts[:3] + [("03-scan.bin", rng.randbytes(rng.randrange(96, 256) << 10))]
            t = 3
            if where == "middle":
                members.append(texts[4])
            name = "%s.crafted-desc-%s.%s" % (writer, where, "dir" if directory else "dir-lost")
            add(lambda: crafted_desc_case(name, writer, members, t, directory, rng), name)

    # A run of zeros in a jar-like archive's last entry, another archive's remains after it.
    for i, writer in enumerate(REMAINS_WRITERS):
        if not fuzz_writer_ready(writer):
            continue
        for aligned in (True, False):
            members = texts[i:i + 3] + [("%02d-classes.txt" % (i + 3), b"".join(d for _, d in texts[3:7]))]
            other_members = texts[5:7] + [("02-data.bin", rng.randbytes(rng.randrange(32, 128) << 10)), texts[7]]
            name = "%s.last-zeros%s.remains-of-another" % (writer, "-sector" if aligned else "-off")
            add(lambda: zeros_remains_case(name, writer, members, "jar" if writer != "jar" else "py-pipe-deflate",
                                           other_members, aligned, rng), name)

    # Two whole files inside a stored last entry whose tail sector is unreadable.
    if photo and "jpg" in files and "mp3" in files:
        for writer in INNER_WRITERS:
            if not fuzz_writer_ready(writer):
                continue
            for kind in INNER_KINDS:
                for aligned in (True, False):
                    name = "%s.last-%s.inner-%s.tail-unreadable" % (writer, kind, "sector" if aligned else "off")
                    add(lambda: inner_files_case(name, writer, text[:3000], kind, aligned, rng, files, photo), name)
    return cases


def disk_end_cases(work, small_src, others):
    """The fixed cases laid last, at the image's end, after the fuzz: a JPEG in a stored entry cut before a far
    sector, a download whose tail is unreadable past a JPEG and a far sector, two files inside stored last entries
    whose tail is unreadable; the last of them ends about 1-2 MiB before the disk does, the first some 7 MiB.
    Their right lengths are those of the same kinds further up: the bench's scan of the image with 9 MiB of
    random bytes appended shows a carve that depends on where the disk ends."""
    rng = random.Random(SEED + 7)
    pool, texts, text, files, cases, add = rule_materials(work, small_src, rng)
    photo = others.get("jpg")
    if "jpg" not in files or not photo:
        log("no cjpeg: no cases at the disk's end")
        return cases
    writer = "go-stored"
    name = "end.%s.jpg-mid-cut.far-1m" % writer
    add(lambda: jpg_far_case(name, writer, "mid-cut", MIB, rng, text, photo), name)
    writer = "py-pipe-stored"
    name = "end.%s.download-tail.past-jpg.far-64k" % writer
    add(lambda: far_sector(far_tail_case(name, writer, download_members(writer, rng, texts), "jpg", files, rng,
                                         near=True), name, 64 << 10), name)
    if "mp3" in files:
        for writer, kind in (("perl-store", "pdf"), ("py-pipe-stored", "png2"), ("perl-store", "disk"),
                             ("perl-store", "mp3")):
            if fuzz_writer_ready(writer):
                name = "end.%s.last-%s.inner-sector.tail-unreadable" % (writer, kind)
                add(lambda: inner_files_case(name, writer, text[:3000], kind, True, rng, files, photo), name)
    return cases


# ---------------------------------------------------------------- the matrix

def lay_cases(cases, at, rng, placed):
    """Places the cases from `at` on, their pieces into `placed`, each after free space of its own: where each
    begins, then where free space begins after them."""
    starts = []
    for case in cases:
        at += case.lead
        starts.append(at)
        for rel, data in case.pieces:
            placed.append((at + rel, data))
        at = sector_up(at + case.extent) + rng.randrange(8, 1200) * SECTOR
    starts.append(at)
    return starts


def fuzz_lines(cases, at, rng, probe_rng):
    """Lays the fuzz's cases from `at` on: their pieces, manifest lines (each layout's rows, then its probe) and
    where free space begins after them."""
    placed, lines = [], []
    starts = lay_cases(cases, at, rng, placed)
    at = starts[-1]
    for i, case in enumerate(cases):
        base = starts[i]
        span = "span=%d+%d" % (base // SECTOR, (starts[i + 1] - base) // SECTOR)
        for r in case.rows:
            if r["note"]:
                lines.append("# %s: %s" % (r["name"], r["note"]))
            lines.append(manifest_line(r, base, span))
        lines += probe_lines(case, base, starts[i + 1], probe_rng)
    return placed, lines, at


def stored_header_before(case, rel):
    """The offset in `case` of the last local header before byte `rel` of it, when that header begins a stored
    entry whose data runs into `rel`: its data begun before, and no descriptor, directory or end record (nor the
    size its header states) ending it there first; else None."""
    buf = bytearray(rel)
    for off, data in case.pieces:
        if off < rel:
            buf[off:min(rel, off + len(data))] = data[:rel - off]
    h = buf.rfind(b"PK\x03\x04")
    if h < 0 or h + 30 > rel:
        return None
    flag, method = struct.unpack_from("<HH", buf, h + 6)
    size = struct.unpack_from("<I", buf, h + 18)[0]
    start = h + 30 + sum(struct.unpack_from("<HH", buf, h + 26))
    if method != zipfile.ZIP_STORED or start > rel:
        return None
    if not flag & 8 and size not in (0, 0xFFFFFFFF) and start + size <= rel:
        return None
    if any(buf.find(sig, start, rel) >= 0 for sig in (b"PK\x07\x08", b"PK\x01\x02", b"PK\x05\x06", b"PK\x06\x06")):
        return None
    return h


def probe_lines(case, base, end, rng):
    """The probe of a fuzz layout laid at `base`, its stretch running to `end`: one more unreadable sector for a
    second scan of the image, drawn from `rng` inside the stretch (the layout's bytes and up to 64 KiB of the free
    space after them), off the sectors its rows already make unreadable; with the local header of the stored entry
    whose data runs into that sector, when one does (a carve of that entry may then take the sector in). The bench
    compares the files carved in the stretch by the two scans; no right length is needed."""
    lo = base // SECTOR
    hi = max(lo + 1, min(end, base + sector_up(case.extent) + (64 << 10)) // SECTOR)
    taken = set((base + r["bad"]) // SECTOR for r in case.rows if r.get("bad") is not None)
    sector = rng.randrange(lo, hi)
    while sector in taken:
        sector = rng.randrange(lo, hi)
    header = stored_header_before(case, sector * SECTOR - base)
    line = "probe %s sector=%d span=%d+%d" % (case.rows[0]["name"], sector, lo, (end - base) // SECTOR)
    if header is not None:
        line += " stored=%d" % (base + header)
    return ["# probe of %s: the sector %d bytes into the layout unreadable as well%s" % (
        case.rows[0]["name"], sector * SECTOR - base, "" if header is None else
        ", inside the data of the stored entry whose local header stands at %d" % (base + header)), line]


def case_lines(cases, starts, lines):
    """The manifest lines of fixed cases laid at `starts` (each row's note, then the row) onto `lines`; where
    free space begins after them."""
    for i, case in enumerate(cases):
        base = starts[i]
        # Up to the next case's free space of its own.
        end = starts[i + 1] - (cases[i + 1].lead if i + 1 < len(cases) else 0)
        span = "span=%d+%d" % (base // SECTOR, (end - base) // SECTOR)
        for r in case.rows:
            if r["note"]:
                lines.append("# %s: %s" % (r["name"], r["note"]))
            lines.append(manifest_line(r, base, span))
    return starts[-1]


def manifest_line(r, base, span):
    """The manifest's line of row `r` of a case laid at `base`, scanned alone over `span` (or its disk range)."""
    line = "%s at=%d right=%d full=%d" % (r["name"], base + r["at"], r["right"], r["full"])
    if r.get("alt"):
        line += " end=%d" % r["alt"]
    line += " after=" + r["after"]
    if r.get("bad") is not None:
        line += " damage=unreadable sector=%d" % ((base + r["bad"]) // SECTOR)
    elif r["byte"] is not None:
        line += " damage=byte sector=%d" % ((base + r["byte"]) // SECTOR)
    else:
        line += " damage=none"
    if r["nxt"]:
        kind, rel, length = r["nxt"]
        line += " next=%s next_at=%d next_len=%d" % (kind, base + rel, length)
    else:
        line += " next=-"
    if r["kind"] != "zip":
        line += " type=" + r["kind"]
    if r["run_len"]:
        line += " run=%d" % r["run_len"]
    if r.get("disk_range"):
        first, count = r["disk_range"]
        return line + " range=%d+%d" % ((base + first) // SECTOR, count)
    return line + " " + span


def main():
    args = sys.argv[1:]
    fuzz, fuzz_seed = FUZZ_LAYOUTS, FUZZ_SEED
    try:
        while len(args) > 1 and args[-2] in ("--fuzz", "--fuzz-seed"):
            value = int(args[-1], 0)
            if args[-2] == "--fuzz":
                fuzz = value
            else:
                fuzz_seed = value
            args = args[:-2]
    except ValueError:
        args = []
    if len(args) != 1 or args[0].startswith("-") or fuzz < 0:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    out_dir = args[0]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(SEED)
    work = tempfile.mkdtemp(prefix="zip-matrix-")
    try:
        src, extra = make_inputs(work)
        restamp(src)
        small_src = os.path.join(work, "small")
        os.makedirs(small_src)
        take_files("/usr/share/common-licenses", small_src, 120 << 10)
        restamp(small_src)

        # (name, make, damage rows, extra rows)
        writers = [
            ("py-stream-stored", lambda: python_zip(src, zipfile.ZIP_STORED), True, True),
            ("py-stream-deflate0", lambda: python_zip(src, zipfile.ZIP_DEFLATED, 0), False, True),
            ("py-stream-deflate1", lambda: python_zip(src, zipfile.ZIP_DEFLATED, 1), False, False),
            ("py-stream-deflate6", lambda: python_zip(src, zipfile.ZIP_DEFLATED, 6), True, True),
            ("py-stream-deflate9", lambda: python_zip(src, zipfile.ZIP_DEFLATED, 9), False, False),
            ("py-stream-zip64", lambda: python_zip(src, zipfile.ZIP_DEFLATED, 6, zip64=True), False, True),
            ("py-file-docx", lambda: docx_from_tree(src), False, False),
            ("infozip-r", lambda: info_zip(src), True, True),
            ("infozip-0", lambda: info_zip(src, "-0"), True, False),
            ("infozip-P", lambda: info_zip(src, "-P", "secret"), False, True),
            ("infozip-P0", lambda: info_zip(src, "-P", "secret", "-0"), False, False),
            ("infozip-stdin", lambda: info_zip_stdin(src), False, True),
            ("infozip-bzip2", lambda: info_zip(src, "-Z", "bzip2"), False, False),
            ("bsdtar-deflate", lambda: bsdtar_zip(src, False), True, False),
            ("bsdtar-store", lambda: bsdtar_zip(src, True), False, True),
            ("jar", lambda: jar(src), True, True),
            ("perl-store", lambda: perl_zip(src, "store"), False, True),
            ("perl-deflate", lambda: perl_zip(src, "deflate"), False, False),
        ]
        archives = []
        for name, make, damaged, more in writers:
            restamp(src)
            try:
                archives.append((name, make(), damaged, more))
            except (RuntimeError, OSError) as e:
                log("%s left out: %s" % (name, e))

        # The other files that may lie at or after a cut.
        restamp(small_src)
        others = {}
        try:
            others["zip"] = python_zip(small_src, zipfile.ZIP_DEFLATED, 6)
        except RuntimeError as e:
            log("no streamed zip to follow a cut: %s" % e)
        others["docx"] = docx(5, 400)
        try:
            others["jar"] = jar(small_src)
        except (RuntimeError, OSError) as e:
            log("no jar to follow a cut: %s" % e)
        others.update(extra)
        other_types = sorted(others)

        # Rows: (name, archive bytes, right, after, next type, gap sectors before the next, damage)
        rows = []
        k = 0
        for name, data, damaged, more in archives:
            size = len(data)
            record = data.rfind(b"PK\x05\x06")

            def cut(late):
                # Always before the end record: a cut that left it would leave the archive whole.
                lo, hi = (BLOCK // SECTOR + 1, record // SECTOR) if late else (2, min(BLOCK, record) // SECTOR)
                if hi < lo:
                    lo, hi = 2, record // SECTOR
                return rng.randrange(lo, hi + 1) * SECTOR

            rows.append((name + ".whole", data, size, "random", None, 0, None))
            rows.append((name + ".cut-random", data, cut(True), "random", None, 0, None))
            rows.append((name + ".cut-random-early", data, cut(False), "random", None, 0, None))
            rows.append((name + ".cut-zeros", data, cut(True), "zeros", None, 0, None))
            t = other_types[k % len(other_types)]
            k += 1
            rows.append((name + ".next-" + t, data, cut(True), "file", t, 0, None))
            if more:
                rows.append((name + ".cut-ff", data, cut(True), "ff", None, 0, None))
                t = other_types[k % len(other_types)]
                k += 1
                rows.append((name + ".next-" + t + "-after", data, cut(True), "file", t, rng.randrange(1, 9), None))
                t = other_types[k % len(other_types)]
                k += 1
                rows.append((name + ".next-" + t + "-early", data, cut(False), "file", t, 0, None))
            if damaged:
                for d in ("zeroed", "changed", "unreadable"):
                    rows.append((name + "." + d, data, size, "random", None, 0, d))

        # Laid one after the other with free space between, each at a sector
        # but anywhere within a 409,600-byte block.
        placed = []  # (offset, bytes)
        lines = []
        at = (1 << 20) + rng.randrange(0, 800) * SECTOR
        for name, data, right, after, nxt, gap, damage in rows:
            full = len(data)
            line = "%s at=%d right=%d full=%d after=%s" % (name, at, right, full, after)
            record = data.rfind(b"PK\x05\x06")
            record_end = record + 22 + struct.unpack_from("<H", data, record + 20)[0]
            if right == full and record_end != full:
                # The writer padded its output to whole blocks after the end record.
                line += " end=%d" % record_end
            if damage:
                sector = sector_inside_entry(data, at, rng)
                if sector is None:
                    continue
                body = bytearray(data)
                off = sector * SECTOR - at
                if damage == "zeroed":
                    body[off:off + SECTOR] = bytes(SECTOR)
                elif damage == "changed":
                    noise = rng.randbytes(SECTOR)
                    body[off:off + SECTOR] = bytes(a ^ (b | 1) for a, b in zip(body[off:off + SECTOR], noise))
                placed.append((at, bytes(body)))
                line += " damage=%s sector=%d next=-" % (damage, sector)
                end = at + full
            else:
                placed.append((at, data[:right]))
                end = at + right
                if after in ("zeros", "ff"):
                    # What the rest of the archive's space became, and a little more.
                    run_len = full - right + rng.randrange(16, 128) * SECTOR
                    placed.append((end, (b"\0" if after == "zeros" else b"\xff") * run_len))
                    end += run_len
                if nxt:
                    other = others[nxt]
                    next_at = end + gap * SECTOR
                    placed.append((next_at, other))
                    line += " damage=none next=%s next_at=%d next_len=%d" % (nxt, next_at, len(other))
                    end = next_at + len(other)
                else:
                    line += " damage=none next=-"
            lines.append(line)
            # The next row starts past the archive's whole length, whatever
            # was cut: a finder that reads on to where the archive once ended
            # meets free space, and each row stays a case of its own.
            end = max(end, at + full)
            at = (end + SECTOR - 1) // SECTOR * SECTOR + rng.randrange(8, 1200) * SECTOR

        # The cases of several rows, after the others, so that those keep their places.
        adv_src = os.path.join(work, "adv")
        shutil.copytree(os.path.join(src, "licenses"), os.path.join(adv_src, "licenses"))
        for rel in ("bin/gzip", "pictures/photo.jpg"):
            if os.path.isfile(os.path.join(src, rel)):
                os.makedirs(os.path.dirname(os.path.join(adv_src, rel)), exist_ok=True)
                shutil.copyfile(os.path.join(src, rel), os.path.join(adv_src, rel))
        cases = grown_cases(src, small_src, adv_src, others, archives, work)
        cases += header_cases(work, small_src, others)
        cases += far_cases(work, small_src, others)
        cases += kept_cases(work, small_src, others)
        cases += rule_cases(work, small_src, others)
        at = case_lines(cases, lay_cases(cases, at, rng, placed), lines)
        total = (at + (1 << 20) + BLOCK - 1) // BLOCK * BLOCK
        if fuzz:
            # Past the fixed rows' image, which stays as it was byte for byte.
            frng = random.Random(fuzz_seed)
            cases = fuzz_cases(work, small_src, src, others, fuzz, fuzz_seed)
            more, fuzz_rows, at = fuzz_lines(cases, total + frng.randrange(8, 1200) * SECTOR, frng,
                                             random.Random(fuzz_seed ^ 0x0B5E))
            placed += more
            lines.append("# the layout fuzz, seed %#x: %d layouts" % (fuzz_seed, len(cases)))
            lines += fuzz_rows
            total = (at + (1 << 20) + BLOCK - 1) // BLOCK * BLOCK
        # Last, the cases at the disk's end: their places follow the fuzz's.
        cases = disk_end_cases(work, small_src, others)
        if cases:
            erng = random.Random(SEED + 8)
            lines.append("# at the disk's end: %d cases" % len(cases))
            at = case_lines(cases, lay_cases(cases, total + erng.randrange(8, 1200) * SECTOR, erng, placed), lines)
            total = (at + (1 << 20) + BLOCK - 1) // BLOCK * BLOCK

        img = os.path.join(out_dir, "zip-matrix.img")
        with open(img + ".new", "wb") as f:
            fill = random.Random(SEED + 1)
            placed.sort()
            i = 0
            chunk = 8 << 20
            for base in range(0, total, chunk):
                n = min(chunk, total - base)
                buf = bytearray(fill.randbytes(n))
                for off, data in placed:
                    if off >= base + n:
                        break
                    if off + len(data) <= base:
                        continue
                    a, b = max(off, base), min(off + len(data), base + n)
                    buf[a - base:b - base] = data[a - off:b - off]
                f.write(buf)
        os.replace(img + ".new", img)
        with open(img + ".manifest", "w") as f:
            rows = sum(1 for line in lines if not line.startswith(("#", "probe ")))
            f.write("# zip-matrix: %d bytes, %d rows; writers: %s\n"
                    % (total, rows, " ".join([a[0] for a in archives] + [t for t in ("7zz", "advzip") if have(t)])))
            f.write("# NAME at= right= full= [end=] after= damage= [sector=] next= [next_at= next_len=] [type=] [run=]"
                    " [span=|range=]\n")
            for line in lines:
                f.write(line + "\n")
        log("%s: %d bytes, %d rows, %d probes" % (img, total, sum(1 for line in lines if not line.startswith(
            ("#", "probe "))), sum(1 for line in lines if line.startswith("probe "))))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
