"""The files other than archives that the layouts lay or put inside entries: pictures (PNG, GIF, the photo's
PPM), songs and recordings, PDF-like files, a tar of photos, padded pictures, a program's pages, a disk image of
records, and the small files of a user's folder."""
import io
import math
import os
import random
import struct
import subprocess
import tarfile
import wave
import zlib

from .common import have, PAD_WORDS, run, SECTOR, sector_up, STAMP


_songs = []
MP3_RATES = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)
FILE_NAMES = {"jpg": "JPEG", "png": "PNG", "mp3": "MP3", "wav": "WAV"}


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


def program_pages(rng, pages):
    """A program's image as a loader maps it: 4 KiB pages, every third one zeros (space it reserves)."""
    return b"".join(bytes(4096) if i % 3 == 2 else rng.randbytes(4096) for i in range(pages))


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


def a_file(kind):
    return ("an " if kind == "mp3" else "a ") + FILE_NAMES[kind]


def mixed_data(rng, size, text):
    """`size` bytes of random runs and runs of `text`, as a program or a bundle of documents holds them: a
    deflater stores some blocks and packs the others."""
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(rng.randrange(4, 64) << 10) if rng.random() < 0.6 else text[:rng.randrange(2048, 16384)]
    return bytes(out[:size])


def camera_photo(work, width, height, seed, quality=90):
    """A camera-like JPEG of `width` x `height` pixels (cjpeg)."""
    ppm = os.path.join(work, "photo-%d.ppm" % seed)
    make_ppm(ppm, width, height, seed)
    return run(["cjpeg", "-quality", str(quality), ppm], work)
