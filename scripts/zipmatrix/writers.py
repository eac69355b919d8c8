"""The archives, as real writers make them: the input folders (with every time pinned, so that the writers
store the same bytes on every run), Python's zipfile to a pipe and to a file, Info-ZIP, bsdtar, jar, perl's
IO::Compress::Zip, 7-Zip and advzip, Go's layout and a few packages written here byte by byte; an archive with a
chosen byte on a sector start; the archives of the writers' rows and the other files that follow a cut."""
import io
import os
import random
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

from .common import ACCESSED, entries, have, log, PAD_WORDS, run, run_ok, SECTOR, STAMP
from .files import make_ppm, make_wav, zero_heavy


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
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        restamp(src)
        path = os.path.join(d, "out.zip")
        # A folder zipped whole: the writer walks it (the members' first name part) and names it too.
        folders = sorted(set(n.split("/")[0] for n in names if "/" in n))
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
        elif writer == "infozip-0r-file":
            run_ok(["zip", "-q", "-0", "-r", path] + folders, src)
        elif writer == "7zz-mx0r-file":
            run_ok(["7zz", "a", "-tzip", "-mx=0", "-bd", "-bso0", "-bsp0", path] + folders, src)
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
            "infozip-0r-file": "zip", "7zz-file": "7zz", "7zz-pipe": "7zz", "7zz-mx0-file": "7zz",
            "7zz-mx0r-file": "7zz", "jar": "jar", "jar-M": "jar", "advzip": "advzip", "perl-deflate": "perl",
            "perl-store": "perl", "bsdtar-deflate": "bsdtar", "bsdtar-store": "bsdtar",
            "bsdtar-zip64-store": "bsdtar"}.get(writer)
    return tool is None or have(tool)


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


def writer_archives(src):
    """The archives every writer makes of the folder `src`: (name, bytes, whether it gets the damage rows, whether
    it gets the extra rows); a writer that fails is left out with a line on stderr."""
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
    return archives


def other_files(small_src, extra):
    """The other files that may lie at or after a cut, by kind: a streamed ZIP, a docx, a jar, and `extra` (the
    song and the photo)."""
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
    return others
