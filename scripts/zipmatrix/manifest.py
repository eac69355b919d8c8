"""Laying the cases in the image and writing it: each case's place after free space of its own, the
manifest's lines (a row, a fuzz layout's probe), and the image of seeded random bytes with every piece in it."""
import os
import random
import struct
import zipfile

from .common import BLOCK, log, SECTOR, sector_up, SEED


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


def image_end(at):
    """The image's length when its last piece ends before `at`: 1 MiB of free space more, to a whole block."""
    return (at + (1 << 20) + BLOCK - 1) // BLOCK * BLOCK


def write_matrix(out_dir, placed, total, lines, writers):
    """OUT_DIR/zip-matrix.img, `total` bytes of seeded random free space with the `placed` pieces laid in it, and
    its manifest beside it: a head naming the `writers`, then `lines`."""
    img = os.path.join(out_dir, "zip-matrix.img")
    with open(img + ".new", "wb") as f:
        fill = random.Random(SEED + 1)
        placed.sort()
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
    rows = sum(1 for line in lines if not line.startswith(("#", "probe ")))
    with open(img + ".manifest", "w") as f:
        f.write("# zip-matrix: %d bytes, %d rows; writers: %s\n" % (total, rows, " ".join(writers)))
        f.write("# NAME at= right= full= [end=] after= damage= [sector=] next= [next_at= next_len=] [type=] [run=]"
                " [span=|range=]\n")
        for line in lines:
            f.write(line + "\n")
    log("%s: %d bytes, %d rows, %d probes" % (img, total, rows, sum(1 for line in lines if line.startswith("probe "))))
