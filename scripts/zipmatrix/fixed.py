"""The fixed rows: every writer's archive whole, cut and damaged, then the cases of several rows by kind (each
kind drawn from a seed of its own, so that a case added to one kind leaves the other kinds' archives as they were);
the cases laid at the disk's end come last, after the fuzz."""
import math
import os
import random
import re
import shutil
import struct
import zipfile

from .common import (
    BLOCK, Case, entries, have, log, MIB, records, run, SECTOR, sector_inside_entry, sector_up, SEED,)
from .files import camera_photo, make_gif, make_png, make_ppm, mixed_data, picture_media, small_files, songs
from .writers import (
    adv_zip, docx, docx_media, fuzz_write, fuzz_writer_ready, perl_zip, python_file, python_stream, read_members,
    restamp, seven_zip, xlsx,)
from .layouts import (
    changed_header_case, crafted_desc_case, CUT_AFTER, cut_case, cut_inside_case, desc16_case, DESC_CUT_WRITERS,
    doc_end_case, DOC_END_K, file_at_cut_case, first_block_docx_case, first_block_song_case, FIRST_CONTENT, GAP_PASTS,
    GAP_VARIANTS, HEADER_CUT_WRITERS, later_fz_case, LATER_FZ_WRITERS, lost_directory, one_byte_without_directory,
    over_case, PAGES_VARIANTS, range_cut_case, SONG_WRITERS, STORED_STREAM_WRITERS, stream_end_case,
    STREAM_END_WRITERS, TAIL_CONTENTS, TAIL_KEEP_WRITERS, TAIL_SONG_WRITERS, zeros_remains_case, zip64_case,
    zip64_stored_lost_case, ZIP64_STORED_WRITERS, ZIP64_WRITERS,)
from .unreadable import (
    download_members, entry1_case, entry_unreadable_case, far_sector, far_tail_case, folder_tail_case, gap_case,
    inner_files_case, jpg_far_case, pages_gap_case, png_end_case, range_unreadable_case, remains_past_stretch_case,
    stored_tail_case, tail_content, tail_fz_case, tail_shift, tail_song_case, tail_unreadable_case,
    zip_at_sector_case,)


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
FAR_TAIL_WRITERS = ("py-pipe-stored", "go-stored", "py-pipe-deflate", "go-deflate")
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


def grown_cases(src, small_src, others, archives, work):
    """The cases of several rows laid first: a picture over a big stored entry with the directory lost, a byte
    changed with the directory lost, a range of the disk ending inside an entry, cut deflated streams before a run
    of zeros or 0xFF, 7-Zip and advzip writing to a file, a cut inside a deflated run of 0x55."""
    # advzip's input: the licences, a program and the photo.
    adv_src = os.path.join(work, "adv")
    shutil.copytree(os.path.join(src, "licenses"), os.path.join(adv_src, "licenses"))
    for rel in ("bin/gzip", "pictures/photo.jpg"):
        if os.path.isfile(os.path.join(src, rel)):
            os.makedirs(os.path.dirname(os.path.join(adv_src, rel)), exist_ok=True)
            shutil.copyfile(os.path.join(src, rel), os.path.join(adv_src, rel))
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


def writer_rows(archives, others, rng):
    """The rows of each writer's archive of the folder: whole, cut in random bytes, zeros or 0xFF, another
    file at or after the cut, one sector damaged; each laid at a sector of its own, drawn from `rng`: the
    pieces laid, the manifest lines and where free space begins after them."""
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
    return placed, lines, at


# One unreadable local header, the directory intact: writers with descriptors, then writers that state the sizes
# in the local headers; which entry (by its place among the members: a short text comes first).
LH_UNREADABLE_WRITERS = ("py-pipe-deflate", "py-pipe-stored", "infozip-pipe", "jar", "go-deflate",
                         "py-file-deflate", "py-file-stored", "infozip-file", "infozip-0-file", "7zz-file",
                         "7zz-mx0-file")
LH_UNREADABLE_PLACES = (("first", 1), ("middle", 2), ("last", 4))
# Folders zipped stored to a file: Info-ZIP's `zip -0 -r`, 7-Zip's `-mx=0`, zipfile.
FOLDER_WRITERS = ("infozip-0r-file", "7zz-mx0r-file", "py-file-stored")
# The whole archives at a sector start inside a cut stored entry: (the writer of the cut one, the kind).
ZIP_AT_SECTOR = tuple(("py-pipe-stored", k) for k in ("py-file-deflate", "py-file-stored", "infozip-file",
                                                       "infozip-0-file", "docx", "py-pipe-deflate", "jar")) + \
    (("go-stored", "docx"), ("go-stored", "py-pipe-deflate"))
REMAINS_DISTANCES = (0, 64 << 10, MIB, 3 * MIB)
PNG_END_WRITERS = ("py-pipe-stored", "go-stored", "perl-store", "py-file-stored")


def precedence_cases(work, small_src, others):
    """The fixed cases of the archive's own records against everything else: one unreadable local header with the
    directory intact (real writers with and without descriptors, deflated and stored, entries of 100 KB to 5 MB,
    and a docx whose picture's header is lost); folders of photos, PNGs and songs zipped stored to a file, their
    tail unreadable from the last entry's last data byte; a whole archive of each kind at a sector start inside a
    cut stored entry; another archive's remains past a stored entry's one unreadable stretch; the crafted
    `PK 07 08` after an unreadable sector; a stored PNG whose end sector is unreadable."""
    rng = random.Random(SEED + 9)
    pool, texts, text, files, cases, add = rule_materials(work, small_src, rng)

    for writer in LH_UNREADABLE_WRITERS:
        if not fuzz_writer_ready(writer):
            continue
        for place, t in LH_UNREADABLE_PLACES:
            size = int(100e3 * 50 ** rng.random())
            members = [("README.txt", text[:rng.randrange(1000, 3000)])] + [
                ("data/part-%d.bin" % i, mixed_data(rng, size if i == t else rng.randrange(100, 400) << 10, text))
                for i in range(1, 5)]
            name = "%s.lh-unreadable.%s-%dk" % (writer, place, size >> 10)

            def make():
                archive = fuzz_write(writer, members)
                e = dict((x["name"], x) for x in entries(archive)[0])[members[t][0]]
                return entry_unreadable_case(name, writer, archive, e, "header", " (%s, %d bytes, %s)" % (
                    "deflated" if e["method"] == zipfile.ZIP_DEFLATED else "stored", e["end"] - e["start"],
                    "a descriptor after it" if e["flag"] & 8 else "its sizes in its local header"))
            add(make, name)
    if have("cjpeg"):
        big = camera_photo(work, 1280, 960, 91)
        for i, (paragraphs, seed) in enumerate(((300, 41), (900, 42))):
            name = "py-file-docx.lh-unreadable.image1-%d" % (i + 1)

            def make():
                media = [("word/media/image1.jpeg", big, False), ("word/media/image2.png",
                                                                   make_png(320, 240, seed), False)]
                archive = docx_media(paragraphs, media, rng.randrange(0, 64), seed)
                e = dict((x["name"], x) for x in entries(archive)[0])["word/media/image1.jpeg"]
                return entry_unreadable_case(name, "zipfile to a file (a docx, deflated)", archive, e, "header",
                                             " (a %d-byte JPEG deflated)" % (e["end"] - e["start"]))
            add(make, name)

        # Folders zipped stored to a file, the tail unreadable from the last data byte.
        folders = [("photos", "a folder of photos", [
            ("DCIM/IMG_%04d.jpg" % (4100 + i), camera_photo(work, w, h, 92 + i)) for i, (w, h) in
            enumerate(((640, 480), (800, 600), (480, 640), (1024, 768)))])]
        folders.append(("pngs", "a folder of PNGs", [
            ("Scans/scan-%02d.png" % (i + 1), make_png(w, h, 96 + i)) for i, (w, h) in
            enumerate(((480, 360), (360, 480), (640, 400)))]))
        music = songs(work)
        if music:
            folders.append(("album", "an album of songs", [
                ("Album/%02d - Track %d.mp3" % (i + 1, i + 1), data) for i, (_, data) in enumerate(music)]))
        for kind, what, members in folders:
            for writer in FOLDER_WRITERS:
                if not fuzz_writer_ready(writer):
                    continue
                for aligned in (True, False):
                    name = "%s.%s.tail-unreadable-%s" % (writer, kind, "sector" if aligned else "off")
                    add(lambda: folder_tail_case(name, writer, members, aligned, what), name)

    # A whole archive at a sector start 64 KiB past the cut of a stored entry's random data.
    small = texts[:3]
    makers = {"py-file-deflate": lambda: ("zip", python_file(small, zipfile.ZIP_DEFLATED)),
              "py-file-stored": lambda: ("zip", python_file(small, zipfile.ZIP_STORED)),
              "infozip-file": lambda: ("zip", fuzz_write("infozip-file", small)),
              "infozip-0-file": lambda: ("zip", fuzz_write("infozip-0-file", small)),
              "py-pipe-deflate": lambda: ("zip", fuzz_write("py-pipe-deflate", texts[3:6])),
              "docx": lambda: ("docx", others["docx"]), "jar": lambda: ("jar", others["jar"])}
    for writer, kind in ZIP_AT_SECTOR:
        if not fuzz_writer_ready(writer) or not fuzz_writer_ready(kind) or kind in ("docx", "jar") and \
                kind not in others:
            continue
        name = "%s.cut-1m.%s-at-sector.far-1m" % (writer, kind)
        add(lambda: zip_at_sector_case(name, writer, text, *makers[kind](), rng), name)

    # Another archive's remains past a stored entry's one unreadable stretch.
    for writer in ("py-pipe-stored", "go-stored"):
        for distance in REMAINS_DISTANCES:
            other = fuzz_write("py-pipe-deflate", texts[4:7] + [("03-data.bin", rng.randbytes(48 << 10))])
            o_ents, _ = entries(other)
            name = "%s.stretch.remains-%s" % (writer, distance_name(distance) if distance else "0")
            add(lambda: remains_past_stretch_case(name, writer, text, distance, other[o_ents[-1]["lh"]:], rng),
                name)

    # The crafted `PK 07 08` after an unreadable sector in stored data.
    for writer, where in CRAFTED_WRITERS:
        if not fuzz_writer_ready(writer):
            continue
        for directory in (True, False):
            members = texts[:3] + [("03-scan.bin", rng.randbytes(rng.randrange(96, 256) << 10))]
            if where == "middle":
                members.append(texts[4])
            name = "%s.crafted-desc-%s.after-unreadable.%s" % (writer, where, "dir" if directory else "dir-lost")
            add(lambda: crafted_desc_case(name, writer, members, 3, directory, rng, unreadable=True), name)

    # A stored PNG, the archive's last entry, whose end sector is unreadable.
    pngs = [make_png(rng.randrange(400, 640), rng.randrange(300, 480), 98 + i) for i in range(2)]
    for i, writer in enumerate(PNG_END_WRITERS):
        if not fuzz_writer_ready(writer):
            continue
        for aligned in (True, False):
            name = "%s.last-png.end-unreadable-%s" % (writer, "sector" if aligned else "off")
            add(lambda: png_end_case(name, writer, text, pngs[i % 2], aligned), name)
    return cases
