"""The layout fuzz: the layouts of the faults found so far, then layouts drawn from the fuzz seed, in four
draws apart (each with a seed of its own, so that a later draw leaves the earlier ones as they were)."""
import math
import os
import random
import struct
import zipfile

from .common import BLOCK, entries, FuzzLayout, have, log, MIB, run, SECTOR, sector_up
from .files import make_gif, make_png, make_ppm, picture_media, songs, zero_heavy
from .writers import fuzz_aligned, fuzz_write, fuzz_writer_ready, python_stream, read_members, xlsx
from .layouts import (
    changed_header_case, CUT_AFTER, cut_case, cut_inside_case, desc16_case, DESC_CUT_WRITERS, doc_end_case, DOC_END_K,
    first_block_docx_case, first_block_song_case, FIRST_CONTENT, GAP_PASTS, GAP_VARIANTS, HEADER_CUT_WRITERS,
    later_fz_case, LATER_FZ_WRITERS, over_case, PAGES_VARIANTS, range_cut_case, SONG_WRITERS, STORED_STREAM_WRITERS,
    stream_end_case, STREAM_END_WRITERS, TAIL_CONTENTS, TAIL_KEEP_WRITERS, TAIL_SONG_WRITERS, zip64_case,
    zip64_stored_lost_case, ZIP64_STORED_WRITERS, ZIP64_WRITERS,)
from .unreadable import (
    entry1_case, entry_unreadable_case, gap_case, pages_gap_case, range_unreadable_case, stored_tail_case,
    tail_content, tail_fz_case, tail_shift, tail_song_case, tail_unreadable_case,)


FUZZ_SEED = 0xF0221  # the fuzz's own layouts, apart from the fixed rows'
FUZZ_LAYOUTS = 72    # drawn at random, after the layouts of the faults found so far
STREAMED = ("py-pipe-deflate", "py-pipe-stored", "go-deflate", "go-stored", "infozip-pipe", "7zz-pipe", "jar")
TO_FILE = ("py-file-deflate", "py-file-stored", "infozip-file", "7zz-file", "advzip")
# The local header's fields after its signature: (name, offset, bytes).
LH_FIELDS = (("version", 4, 2), ("flag", 6, 2), ("method", 8, 2), ("time", 10, 2), ("date", 12, 2), ("crc", 14, 4),
             ("csize", 18, 4), ("usize", 22, 4), ("name-len", 26, 2), ("extra-len", 28, 2))
RANGE_CUT_WRITERS = ("py-pipe-deflate", "jar", "infozip-pipe", "7zz-pipe", "go-deflate", "py-file-deflate")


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
        archive = fuzz_write(writer, members)
        e = dict((x["name"], x) for x in entries(archive)[0])[members[t][0]]
        add(entry_unreadable_case(name, writer, archive, e, where), name)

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


def big_members(rng, pool, blobs, count, least=100 << 10):
    """`count` members named in order, texts and now and then a blob, with a random one added so that the
    archive holds `least` bytes or more whatever its writer compresses."""
    out = fuzz_members(rng, pool, blobs, count)
    held = sum(len(d) for n, d in out if n.endswith((".bin", ".jpg")) and not n.split("-", 1)[1].startswith("rec"))
    if held < least:
        out.append(("%02d-random.bin" % len(out), rng.randbytes(least - held + rng.randrange(0, 64 << 10))))
    return out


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
