"""Layouts with an unreadable sector: an archive's tail, a far sector past a broken archive or a
download, a stored tail holding other files, damage before a gap, a program's pages, files inside a stored last
entry, a local header whose directory stands, a folder zipped stored whose tail is unreadable, a whole archive at
a sector start inside a cut stored entry, another archive's remains past a stretch, a PNG whose end sector is
unreadable; each lays one case and its rows with their right lengths."""
import struct
import zipfile
import zlib

from .common import entries, FuzzLayout, MIB, PAD_WORDS, record_end_of, SECTOR, sector_up
from .files import (
    a_file, FILE_NAMES, make_png, mp3_frames, padded_image, pdf_comment, pdf_like, pdf_text, photo_tar, program_pages,
    zero_heavy,)
from .writers import fuzz_aligned, fuzz_write, python_stream
from .layouts import first_members


# The files after a download: one of each kind alone, then two and four of them (the song never has a row of its
# own: the MP3 finder adds the 128 bytes of a tag's room to every song).
FAR_PAST = {"jpg": ("jpg",), "png": ("png",), "mp3": ("mp3",), "wav": ("wav",), "two": ("jpg", "png"),
            "four": ("jpg", "png", "mp3", "wav")}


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


def pages_gap_case(name, writer, variant, rng, text, others):
    """A streamed stored archive of a text and a program's pages (every third 4 KiB page zeros), one sector in
    the middle of the pages unreadable; then the archive whole ("whole"), its directory lost ("dir-lost"), or cut
    on a sector start past that sector where a JPEG or another archive was written ("cut-jpg", "cut-zip").
    Zero pages are the entry's data: the whole archive, or up to where the directory began (the last descriptor
    whole); cut, up to the unreadable sector's end (the first stretch the broken archive's data runs into, taken
    in), the other file whole; not whole."""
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
        # The cut and the file lie past the unreadable sector the entry's data runs into first, and nothing
        # past that stretch changes the carve: it ends the entry, taken in.
        right, why = bad + SECTOR, "cut %d bytes into the pages, a %s written there: the entry's data runs into " \
            "the unreadable sector first, and the broken archive takes that stretch in and ends with it; the %s " \
            "is whole" % (cut - e["start"], kind, kind)
    case.row(name, 0, right, len(archive), bad=bad, nxt=nxt, after="file" if nxt else "random",
             note="%s: a text and %d bytes of a program's pages (every third 4 KiB page zeros), stored; the sector "
                  "%d bytes into the pages unreadable; %s; not whole" % (
                      writer, e["end"] - e["start"], bad - e["start"], why))
    return case


def download_members(writer, rng, texts):
    """A program download of about 1.2 MB: three texts, then the program (random bytes: it deflates to stored
    blocks, so that its compressed size grows with it)."""
    return [("README.txt", texts[0][1][:3000]), ("LICENSE.txt", texts[1][1]), ("CHANGES.txt", texts[2][1][:6000]),
            ("setup-%s.exe" % writer.split("-")[0], rng.randbytes(1200 << 10 | rng.randrange(0, 64) * SECTOR))]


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


def entry_unreadable_case(name, writer, archive, e, where, what=None):
    """A whole archive (`writer`'s, its entry `e`) with the sector of that entry's local header, of the middle of
    its data or of its descriptor unreadable: the directory and end record name every entry and say where the
    archive ends, so the whole archive, counted not whole (the sector costs only itself)."""
    ents, cd = entries(archive)
    at = {"header": e["lh"], "data": (e["start"] + e["end"]) // 2, "descriptor": e["end"]}[where]
    end = record_end_of(archive)
    case = FuzzLayout(len(archive))
    case.lay(0, archive)
    case.row(name, 0, len(archive), len(archive), bad=at // SECTOR * SECTOR, alt=end if end != len(archive) else None,
             note="%s: %d entries, whole; the sector of entry %d's %s unreadable%s: the whole archive, not whole" % (
                 writer, len(ents), sorted(ents, key=lambda x: x["lh"]).index(e) + 1, where, what or ""))
    return case


def stretch_rows(case, name, first, end):
    """Sectors [first, end) of the case unreadable, one stretch: the first carried by the caller's row, each
    other by a row of right length 0 (nothing may begin there)."""
    for s in range(first + SECTOR, end, SECTOR):
        case.row("%s.stretch-%d" % (name, s - first), s, 0, SECTOR, bad=s,
                 note="a sector of the same unreadable stretch: nothing carved at it (right length 0: right when not "
                      "carved)")


def folder_tail_case(name, writer, members, aligned, what):
    """A folder (photos, PNGs or songs) zipped stored to a file, every local header stating its sizes; the
    sectors from the one holding the last entry's last data byte to the archive's end (the directory and end
    record) unreadable, the last entry's data beginning on a sector start (`aligned`: where the scan begins a
    file of that kind) or half a sector off. The last entry's stated size ends it inside the stretch, whatever
    begins inside its data: right up to the end of the sector that holds that stated end (the unreadable sector
    taken in whole), or (end=) to the stated end itself."""
    def place(archive, es, cd):
        return max(es, key=lambda x: x["lh"])["start"] + (0 if aligned else SECTOR // 2)

    placed = fuzz_aligned(writer, members, place)
    if not placed:
        raise RuntimeError("no layout puts the last entry's data where it is asked")
    archive, ents, cd = placed
    e = max(ents, key=lambda x: x["lh"])
    if e["method"] != zipfile.ZIP_STORED or e["flag"] & 8:
        raise RuntimeError("the last entry is not stored with its sizes in its local header")
    first = (e["end"] - 1) // SECTOR * SECTOR
    case = FuzzLayout(len(archive))
    case.lay(0, archive)
    end = sector_up(e["end"])
    case.row(name, 0, end, len(archive), bad=first, alt=e["end"] if e["end"] != end else None,
             note="%s: %s, %d entries (stored), sizes in the local headers; the last one (%s, %d bytes) begins %s; the "
                  "%d bytes from the sector of its last data byte to the archive's end (its directory and end "
                  "record) unreadable: its stated size ends it inside that stretch, whatever begins inside its data "
                  "on a sector start: up to the end of the sector that holds its stated end, or (end=) to that "
                  "stated end, not whole" % (
                      writer, what, len(entries(archive)[0]), e["name"], e["end"] - e["start"],
                      "on a sector start" if e["start"] % SECTOR == 0 else "off a sector start",
                      sector_up(len(archive)) - first))
    stretch_rows(case, name, first, sector_up(len(archive)))
    return case


def zip_at_sector_case(name, writer, text, kind, other, rng):
    """A streamed stored archive cut 1 MiB into its big entry's data, random bytes after, a whole archive of
    another writer (`kind`) at a sector start 64 KiB past the cut and one unreadable sector 1 MiB past that
    archive. Nothing of the broken archive ends its entry; the whole archive at the sector start is a file the
    scan carves whole on its own, so it ends the entry: right up to it, the archive whole."""
    members = [("notes.txt", text[:3000]), ("clip.mts", rng.randbytes(2 * MIB + rng.randrange(0, 2048) * SECTOR))]
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[-1]
    if e["method"] != zipfile.ZIP_STORED or not e["flag"] & 8:
        raise RuntimeError("the big entry is not stored and streamed")
    cut = sector_up(e["start"] + MIB)
    other_at = cut + (64 << 10)
    far = sector_up(other_at + len(other)) + MIB
    case = FuzzLayout(far + SECTOR)
    case.lay(0, archive[:cut])
    case.lay(other_at, other)
    case.row(name, 0, other_at, len(archive), after="file", nxt=(kind, other_at, len(other)), bad=far,
             note="%s: a 3,000-byte text and a stored entry (its data from %d) cut 1 MiB into its data, random bytes "
                  "after; a whole %s (%d bytes) at the sector start 64 KiB past the cut, one unreadable sector 1 MiB "
                  "past it: a whole file of its own ends the entry nothing else ends: up to it, the %s whole" % (
                      writer, e["start"], kind, len(other), kind))
    return case


def remains_past_stretch_case(name, writer, text, distance, remains, rng):
    """A streamed stored archive whose big entry's data runs into one unreadable sector, its bytes past it
    lost to random ones (no descriptor, directory or end record of its own); another archive's remains (its
    last entry, directory and end record) `distance` bytes past that sector and a little more (never on a sector
    start). A broken archive takes in the first stretch its data runs into, and nothing past it changes the
    carve: right up to the sector's end."""
    members = [("notes.txt", text[:27000]), ("data.bin", rng.randbytes(2 * MIB))]
    archive = fuzz_write(writer, members)
    ents, cd = entries(archive)
    e = ents[-1]
    if e["method"] != zipfile.ZIP_STORED or not e["flag"] & 8:
        raise RuntimeError("the big entry is not stored and streamed")
    bad = sector_up(e["start"]) + rng.randrange(16, 64) * SECTOR
    remains_at = bad + SECTOR + distance + rng.randrange(1, SECTOR)
    case = FuzzLayout(remains_at + len(remains))
    case.lay(0, archive[:bad + SECTOR])
    case.lay(remains_at, remains)
    case.row(name, 0, bad + SECTOR, len(archive), bad=bad,
             note="%s: a text and a stored entry (its data from %d), the sector %d bytes into its data unreadable, "
                  "random bytes past it; another archive's remains (%d bytes: its last entry, directory and end "
                  "record) %d bytes past that sector: the broken archive takes the stretch in, and nothing past it "
                  "changes the carve: up to the sector's end, not whole" % (
                      writer, e["start"], bad - e["start"], len(remains), remains_at - bad - SECTOR))
    return case


def png_sized(png, residue):
    """The PNG with a comment chunk before its end chunk that makes its length `residue` past a sector start."""
    head, end = png[:-12], png[-12:]
    text = b"Comment\0"
    pad = (residue - len(png) - 12 - len(text)) % SECTOR
    body = text + b" " * pad
    chunk = struct.pack(">I", len(body)) + b"tEXt" + body + struct.pack(">I", zlib.crc32(b"tEXt" + body))
    return head + chunk + end


def png_end_case(name, writer, text, png, aligned):
    """A text and a PNG stored as the archive's last entry, the PNG's last 8 bytes in the sector that holds the
    rest of the archive (descriptor, directory, end record), that sector unreadable; the PNG's data on a sector
    start (`aligned`) or not. The PNG's end mark lies in the unreadable stretch, so it is no whole file of its
    own: right from the whole archive to that sector's end (end=); a PNG on a sector start ends in its stretch too
    (to that sector's end, or its own length)."""
    png = png_sized(png, 8 if aligned else 8 + SECTOR // 2)
    members = [("notes.txt", text[:3000]), ("scan.png", png)]
    archive = fuzz_write(writer, members)
    e = dict((x["name"], x) for x in entries(archive)[0])["scan.png"]
    # The text made longer ends the PNG 8 bytes into a sector.
    members[0] = ("notes.txt", text[:3000] + b"\n" * ((8 - e["end"]) % SECTOR))
    archive = fuzz_write(writer, members)
    e = dict((x["name"], x) for x in entries(archive)[0])["scan.png"]
    if e["end"] % SECTOR != 8:
        raise RuntimeError("no layout ends the PNG 8 bytes into a sector")
    if e["method"] != zipfile.ZIP_STORED:
        raise RuntimeError("the PNG is not stored")
    case = tail_in_sector_case(
        name, archive, e,
        "%s: a text and a stored %d-byte PNG, its data %s a sector start, its last 8 bytes in the sector that "
        "holds the %sdirectory and end record, that sector unreadable: the PNG's end mark lies in the stretch, so "
        "nothing ends the entry before it: at least the whole archive, at most to that sector's end (end=), not "
        "whole" % (writer, len(png), "on" if e["start"] % SECTOR == 0 else "off",
                   "descriptor, " if e["flag"] & 8 else ""))
    if e["start"] % SECTOR == 0:
        # Where the scan begins the PNG on its own: it ends in its stretch, as a loose one would.
        bad = e["end"] // SECTOR * SECTOR
        case.row(name + ".png", e["start"], bad + SECTOR - e["start"], len(png), kind="png", alt=len(png),
                 note="the PNG on the sector start inside the entry, its last 8 bytes in the unreadable sector: it "
                      "ends in that stretch, up to its end, or (end=) its own length")
    return case
