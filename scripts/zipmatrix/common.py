"""What every part of the ZIP matrix shares: the sizes and seeds, running a tool, a case (the bytes laid in a
stretch of the image and its rows), and reading an archive's records back."""
import io
import shutil
import struct
import subprocess
import sys
import zipfile

SECTOR = 512
BLOCK = 409600
STAMP = 1683201600  # 2023-05-04 12:00 UTC: every input's times, so that the archives come out the same
ACCESSED = 2051265600  # 2035-01-01 12:00 UTC
SEED = 0x5A1B  # the layout and the free space
MIB = 1 << 20
PAD_WORDS = "quarterly-report-draft-final-version-copy-"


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


class FuzzLayout(Case):
    """A case of the fuzz: the archive's row and the other files' rows. A
    row's "alt" is a second length taken as right (written as end=); "bad"
    the offset of a sector made unreadable."""

    def row(self, name, at, right, full, note=None, after="random", kind="zip", nxt=None, byte=None,
            disk_range=None, run_len=None, alt=None, bad=None):
        super().row(name, at, right, full, note, after, kind, nxt, byte, disk_range, run_len, alt)
        self.rows[-1].update(bad=bad)


def record_end_of(archive):
    record = archive.rfind(b"PK\x05\x06")
    return record + 22 + struct.unpack_from("<H", archive, record + 20)[0]
