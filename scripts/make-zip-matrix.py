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
or not, their tail sector unreadable. Then the archive's own records
against the rest: one unreadable local header with the directory intact
(writers with and without descriptors, deflated and stored, the first,
a middle or the last entry of 100 KB to 5 MB; a docx whose picture's header
is lost); folders of photos, PNGs and songs zipped stored to a file (zip -0
-r, 7zz -mx=0, zipfile), unreadable from the last entry's last data byte to
the end, its data on a sector start or not; a whole archive of each kind
(deflated, stored, docx, streamed, jar) at a sector start 64 KiB past the
cut of a stored entry's random data, a sector 1 MiB past it unreadable;
another archive's remains 0, 64 KiB, 1 or 3 MiB past a stored entry's one
unreadable sector; the crafted `PK 07 08` after an unreadable sector, the
directory kept or lost; a stored PNG, the last entry, its end sector
unreadable. Last, after the fuzz, a few of those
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
layout and the manifest come out the same on every run of one machine while
its files do (the inputs are taken from /usr/share/doc and
/usr/share/common-licenses: a package installed moves every row); the
archives' bytes differ only where a writer stores the time of the run (jar's
manifest entry, zip's entry read from standard input), the inputs' change
times (bsdtar, 7-Zip's NTFS times) or random bytes (the encryption headers of
zip -P). Builds are compared on one image, made once. The parts are in
zipmatrix/, by what each makes (see its README).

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
unreadable sector, in random bytes where nothing may be carved either, and
one named "NAME.stretch-N" a sector N bytes into a stretch of unreadable
sectors whose first the row NAME carries. An archive whose tail lies in an unreadable sector is right from its
whole length (right=) to that sector's end (end=).
A probe line follows each fuzz layout's rows (old benches skip it: it has no full=):
    probe NAME sector=N span=FIRST+COUNT [stored=BYTE]
NAME is the layout's first row, "sector" the one more unreadable sector of the
second scan, "span" the layout's stretch, "stored" the local header of the
stored entry whose data runs into that sector, when one does.
"""
import os
import random
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled files beside the package in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zipmatrix.common import SECTOR, SEED, have
from zipmatrix.fixed import (
    disk_end_cases, far_cases, grown_cases, header_cases, kept_cases, precedence_cases, rule_cases, writer_rows)
from zipmatrix.fuzz import FUZZ_LAYOUTS, FUZZ_SEED, fuzz_cases
from zipmatrix.manifest import case_lines, fuzz_lines, image_end, lay_cases, write_matrix
from zipmatrix.writers import make_inputs, other_files, restamp, take_files, writer_archives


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
        archives = writer_archives(src)
        others = other_files(small_src, extra)
        placed, lines, at = writer_rows(archives, others, rng)

        # The cases of several rows, after the others, so that those keep their places.
        cases = grown_cases(src, small_src, others, archives, work)
        cases += header_cases(work, small_src, others)
        cases += far_cases(work, small_src, others)
        cases += kept_cases(work, small_src, others)
        cases += rule_cases(work, small_src, others)
        cases += precedence_cases(work, small_src, others)
        total = image_end(case_lines(cases, lay_cases(cases, at, rng, placed), lines))
        if fuzz:
            # Past the fixed rows' image, which stays as it was byte for byte.
            frng = random.Random(fuzz_seed)
            cases = fuzz_cases(work, small_src, src, others, fuzz, fuzz_seed)
            more, fuzz_rows, at = fuzz_lines(cases, total + frng.randrange(8, 1200) * SECTOR, frng,
                                             random.Random(fuzz_seed ^ 0x0B5E))
            placed += more
            lines.append("# the layout fuzz, seed %#x: %d layouts" % (fuzz_seed, len(cases)))
            lines += fuzz_rows
            total = image_end(at)
        # Last, the cases at the disk's end: their places follow the fuzz's.
        cases = disk_end_cases(work, small_src, others)
        if cases:
            erng = random.Random(SEED + 8)
            lines.append("# at the disk's end: %d cases" % len(cases))
            total = image_end(case_lines(cases, lay_cases(cases, total + erng.randrange(8, 1200) * SECTOR, erng,
                                                          placed), lines))
        write_matrix(out_dir, placed, total, lines,
                     [a[0] for a in archives] + [t for t in ("7zz", "advzip") if have(t)])
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
