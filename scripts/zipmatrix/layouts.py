"""Layouts: one function per kind of damage (a cut, another file over an entry, a changed byte or header,
zip64 archives, ranges of the disk, an archive in its first scan block, a document's end overwritten, crafted
records, another archive's remains), each laying one case and its rows with their right lengths; the fixed rows and
the fuzz both draw on them. The kinds with an unreadable sector are in `unreadable.py`."""
import io
import os
import struct
import zipfile
import zlib

from .common import BLOCK, Case, directory_start, entries, FuzzLayout, log, record_end_of, SECTOR, sector_up
from .files import mp3_frames, song_starts, starts_inside, stream_break
from .writers import docx_media, fuzz_aligned, fuzz_write, zip64_desc16


ZIP64_WRITERS = ("py-file-zip64", "py-pipe-zip64", "infozip-fz-file", "infozip-fz-pipe")
STREAM_END_WRITERS = ("py-pipe-deflate", "go-deflate", "infozip-pipe", "7zz-pipe", "jar")
GAP_VARIANTS = ("jpg-cut", "jpg-over", "desc-crc")
GAP_PASTS = ("png", "jpg", "zeros", "whole", "dir-lost", "inside")
FIRST_CONTENT = {"mimetype": b"application/epub+zip", "a.txt": None}
LATER_FZ_WRITERS = ("py-pipe-deflate", "infozip-pipe", "jar-M", "bsdtar-deflate")
ZIP64_STORED_WRITERS = ("infozip-fz0-pipe", "bsdtar-zip64-store", "py-pipe-zip64")
SONG_WRITERS = ("infozip-0-file", "py-file-stored", "py-file-zip64", "infozip-fz0-file", "7zz-mx0-file",
                "bsdtar-store")
TAIL_SONG_WRITERS = ("py-pipe-stored", "py-pipe-zip64", "infozip-0-pipe")
DOC_END_K = (1, 7, 15, 22, 100, 600, 2000)
TAIL_KEEP_WRITERS = ("py-pipe-stored", "py-pipe-zip64", "perl-store")
TAIL_CONTENTS = ("pdf-jpg", "pdf-png", "pdf-gif", "tar", "zeros-begin", "zeros-end", "ff-begin", "ff-end")
STORED_STREAM_WRITERS = ("py-pipe-stored", "go-stored", "perl-store")
DESC_CUT_WRITERS = ("py-pipe-stored", "go-stored", "perl-store", "py-pipe-zip64", "infozip-0-pipe")
HEADER_CUT_WRITERS = ("py-pipe-deflate", "py-pipe-stored", "go-deflate", "infozip-pipe", "jar", "perl-deflate")
PAGES_VARIANTS = ("whole", "dir-lost", "cut-jpg", "cut-zip")
CUT_AFTER = ("random", "zeros", "ff", "jpg")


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


def inside_rows(case, name, archive, at, lo, hi, disk_range, why):
    """Rows of right length 0 at each sector start inside a whole archive (laid at `at` of the case) where the
    scan could begin a file: right when nothing of that kind is carved there."""
    for s, kind in starts_inside(archive, lo, hi):
        case.row("%s.inside-%d" % (name, s), at + s, 0, len(archive), kind=kind, disk_range=disk_range,
                 note="%s at %d of the whole archive (%s): nothing carved here (right length 0: right when not "
                      "carved)" % ({"zip": "a local header", "png": "a PNG", "jpg": "a JPEG",
                                    "mp3": "an MP3 tag or frame header"}[kind], s, why))


def first_members(first, rng, pool, count):
    """`first` (its own bytes: an EPUB's or ODF's mimetype, or a text), then `count` texts of the pool."""
    content = FIRST_CONTENT.get(first) or rng.choice(pool)[1][:rng.randrange(600, 4000)]
    return [(first, content)] + [("%02d-%s" % (i + 1, os.path.basename(n).replace(" ", "_")), d)
                                 for i, (n, d) in enumerate(rng.sample(pool, count))]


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


def crafted_desc_case(name, writer, members, t, directory, rng, unreadable=False):
    """Entry t (stored, streamed) holds in its data 16 bytes that read as a descriptor: `PK 07 08`, a wrong
    CRC-32 and sizes that fit the bytes since its data began. Right: the whole archive with the directory kept
    (it names every entry's length), or with it lost, up to where it began: the real descriptor, whose CRC
    holds, ends the entry, not the crafted one, whose CRC fails. With `unreadable`, a sector of the data before
    the crafted bytes is unreadable, and no CRC can be checked: the directory kept, still the whole archive; lost,
    the real descriptor in a middle entry (the next local header right after it), else the broken archive takes
    in that sector and ends with it (or, end=, the real descriptor's end)."""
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
    right, alt, bad = len(archive) if directory else cd, None, None
    why = "it names every entry's length, over a descriptor whose CRC fails: the whole archive" if directory else \
        "the real descriptor, whose CRC holds, ends the entry over the crafted one, whose CRC fails: up to where " \
        "the directory began"
    if unreadable:
        first, last = sector_up(e["start"]) // SECTOR, (e["start"] + at) // SECTOR - 1
        if last < first:
            raise RuntimeError("no whole sector of the data before the crafted bytes")
        bad = rng.randrange(first, last + 1) * SECTOR
        if not directory and e is ents[-1]:
            right, alt = bad + SECTOR, cd
            why = "no CRC past the unreadable sector can be checked and no record follows either descriptor: the " \
                "broken archive takes the sector in and ends with it, or (end=) up to the real descriptor's end " \
                "(where the directory began)"
        elif not directory:
            why = "no CRC past the unreadable sector can be checked, but the next local header stands right after " \
                "the real descriptor: up to where the directory began"
        why = "the sector %d bytes into the entry's data, before the crafted bytes, unreadable; %s" % (
            bad - e["start"], why)
    case.row(name, 0, right, len(archive), bad=bad, alt=alt,
             note="%s: %d entries streamed, stored; entry %d (%s, %d bytes, its data from %d) holds at %d of its "
                  "data 16 bytes `PK 07 08` with a wrong CRC-32 and sizes %d (those of the bytes since its data "
                  "began); the directory %s: %s" % (
                      writer, len(ents), ents.index(e) + 1, "the last" if e is ents[-1] else "a middle one",
                      e["end"] - e["start"], e["start"], at, at, "kept" if directory else "lost", why))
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
