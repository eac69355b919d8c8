#!/usr/bin/env python3
"""Makes the ZIP matrix: one volume image of ZIP archives that real writers
wrote from ordinary files of this machine, whole, cut, followed by another
file or damaged, over free space of random bytes; and its manifest.

    scripts/make-zip-matrix.py OUT_DIR

writes OUT_DIR/zip-matrix.img and OUT_DIR/zip-matrix.img.manifest (the
bench case "zip-matrix" reads the manifest beside the image). The writers:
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
(the padding is the writer's, not the archive's). "sector" is the
damaged sector of the image (damage rows; for damage=byte, the sector of
the one changed byte), "next" the file that lies at or after the cut
(next=- when none). "type" is what lies at "at" when it is no ZIP (a
picture written over an entry, a file after an archive); "run" the length of
the zeros or 0xFF after a cut, random bytes after them. "span" (sectors of
the image) is the stretch the row shares with the rows of its case, scanned
alone for a read figure of its own; "range" a range of the disk that is
scanned instead of the whole image, the row measured by that scan.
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
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "report.docx")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in members:
                info = zipfile.ZipInfo(name, date_time=(2023, 5, 4, 12, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, text)
        with open(path, "rb") as f:
            return f.read()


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
    return struct.unpack_from("<I", archive, record + 16)[0]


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
            disk_range=None, run_len=None):
        """`nxt`: (kind, offset, length) of the file after a cut; `byte`: the
        offset of a changed byte; `disk_range`: (offset of the first byte,
        sectors) of a scan of the disk that ends inside the archive."""
        self.rows.append(dict(name=name, at=at, right=right, full=full, note=note, after=after, kind=kind,
                              nxt=nxt, byte=byte, disk_range=disk_range, run_len=run_len))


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
    # directory another file took: the entry's descriptor still names the
    # length, but its CRC no longer matches, so nothing past where that
    # entry's data begins is proven to be the archive's.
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
            case.row(name + ".dir-lost", 0, data_start, len(archive), nxt=(kind, pic_at, len(picture)),
                     note="%d MiB stored entry, a %s written over it from the first sector past 1 MiB into its "
                          "data, its descriptor intact but its CRC no longer the data's, the directory overwritten: "
                          "proven up to where that entry's data begins" % (mib, kind))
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


# ---------------------------------------------------------------- the matrix

def main():
    if len(sys.argv) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    out_dir = sys.argv[1]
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
        starts = []
        for case in cases:
            at += case.lead
            starts.append(at)
            for rel, data in case.pieces:
                placed.append((at + rel, data))
            at = sector_up(at + case.extent) + rng.randrange(8, 1200) * SECTOR
        starts.append(at)
        for i, case in enumerate(cases):
            base = starts[i]
            # Up to the next case's free space of its own.
            end = starts[i + 1] - (cases[i + 1].lead if i + 1 < len(cases) else 0)
            span = "span=%d+%d" % (base // SECTOR, (end - base) // SECTOR)
            for r in case.rows:
                if r["note"]:
                    lines.append("# %s: %s" % (r["name"], r["note"]))
                line = "%s at=%d right=%d full=%d after=%s" % (r["name"], base + r["at"], r["right"], r["full"],
                                                              r["after"])
                if r["byte"] is not None:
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
                if r["disk_range"]:
                    first, count = r["disk_range"]
                    line += " range=%d+%d" % ((base + first) // SECTOR, count)
                else:
                    line += " " + span
                lines.append(line)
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
            rows = sum(1 for line in lines if not line.startswith("#"))
            f.write("# zip-matrix: %d bytes, %d rows; writers: %s\n"
                    % (total, rows, " ".join([a[0] for a in archives] + [t for t in ("7zz", "advzip") if have(t)])))
            f.write("# NAME at= right= full= [end=] after= damage= [sector=] next= [next_at= next_len=] [type=] [run=]"
                    " [span=|range=]\n")
            for line in lines:
                f.write(line + "\n")
        log("%s: %d bytes, %d rows" % (img, total, sum(1 for line in lines if not line.startswith("#"))))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
