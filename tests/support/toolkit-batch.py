#!/usr/bin/python3
# Reads many volumes with the forensic toolkit in one start from the emulator
# (tests/support/ToolkitBatch.cpp writes its input and parses its output).
#
# Input, on standard input, one volume a line: "START<TAB>IMAGE<TAB>WHAT",
# START the volume's first sector, IMAGE a Linux path, WHAT letters: "s" its
# fsstat, "l" its recursive listing, "d" the digest of every live file. Output,
# for each volume in turn: a line "@toolkit-batch volume N", then sections
# "@toolkit-batch fsstat|fls|digests|complaints" and "@toolkit-batch end".
#
# PALIMOR_TOOLKIT_FAULT seeds a fault in the reading, for the check that the
# tests notice one (toolkit_check_catches; tests/support/toolkit-fault.sh
# does the same to a shell's programs): "empty" lists nothing (and so no
# digests), "digests" gives every live file the same wrong digest,
# "skip-first" and "skip-last" leave that volume out, "missing" finds none of
# the toolkit's programs.
#
# Each toolkit program start costs about 10 ms of a core (most of it loading
# its libraries), several times that on a loaded machine, so a volume costs a
# few starts, not one a file: fls lists it once (with sizes), tsk_recover
# writes its live files out once and they are hashed here; icat reads by
# address only a listed file of some bytes that tsk_recover left out and each
# of a path that several entries share.
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

MARK = b"@toolkit-batch "


TOOLS = {}
FAULT = os.environ.get("PALIMOR_TOOLKIT_FAULT", "")
WRONG = hashlib.md5(b"not what the volume holds").hexdigest().encode()


def run(args):
    # Each program looked up once: a start by bare name tries every folder
    # of the search path in turn. (With no toolkit installed the start
    # fails, and so does the batch.)
    found = "/nonexistent/" + args[0] if FAULT == "missing" else shutil.which(args[0])
    tool = TOOLS.setdefault(args[0], found or args[0])
    p = subprocess.run([tool] + args[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr


def plain_listing(long_listing):
    """`fls -r -p` as it prints it, and the size of each entry, from `fls -l
    -r -p` (the same entries, each line with its times, size and owner after
    the path)."""
    lines, sizes = [], []
    for line in long_listing.split(b"\n"):
        if not line:
            continue
        fields = line.split(b"\t")
        if len(fields) >= 9:
            lines.append(fields[0] + b"\t" + b"\t".join(fields[1:-7]))
            sizes.append(fields[-3])
        else:
            lines.append(line)
            sizes.append(None)
    return b"".join(l + b"\n" for l in lines), sizes


def live_files(listing, sizes):
    """(path, address, size) of each live non-folder entry of `fls -r -p`,
    as `fls -F` lists them less deleted entries and the file system's own
    "$" files."""
    files = []
    for line, size in zip(listing.split(b"\n"), sizes):
        head, tab, path = line.partition(b"\t")
        if not tab or b"*" in line or b"$" in line:
            continue
        fields = head.split(b" ")
        kinds = fields[0]
        if b"d" in kinds or b"V" in kinds:
            continue
        files.append((path, fields[-1].rstrip(b":"), size))
    return files


def digests(image, start, listing, sizes, scratch):
    """The digest lines of the live files and what the readers said on the way."""
    files = live_files(listing, sizes)
    if FAULT == "digests":
        return b"".join(WRONG + b" " + path + b"\n" for path, _, _ in files), b""
    complaints = b""
    out = tempfile.mkdtemp(prefix="recover-", dir=scratch)
    try:
        # What tsk_recover says is not part of the reading: a file it could
        # not write out is read by icat, whose words are.
        run(["tsk_recover", "-a", "-o", start, image, out])
        shared = {}
        for path, _, _ in files:
            shared[path] = shared.get(path, 0) + 1
        lines = []
        for path, address, size in files:
            name = os.path.join(out.encode(), path)
            if shared[path] == 1 and os.path.isfile(name) and not os.path.islink(name):
                with open(name, "rb") as f:
                    digest = hashlib.md5(f.read()).hexdigest().encode()
            elif shared[path] == 1 and size == b"0":
                # tsk_recover writes no empty file; icat would give no byte.
                digest = hashlib.md5(b"").hexdigest().encode()
            else:
                data, err = run(["icat", "-o", start, image, address.decode()])
                complaints += err
                digest = hashlib.md5(data).hexdigest().encode()
            lines.append(digest + b" " + path + b"\n")
        return b"".join(lines), complaints
    finally:
        shutil.rmtree(out, ignore_errors=True)


def section(name, text):
    return MARK + name + b"\n" + text + (b"\n" if text and not text.endswith(b"\n") else b"")


def main():
    scratch = sys.argv[1]
    w = sys.stdout.buffer
    lines = [line for line in sys.stdin.buffer.read().split(b"\n") if line]
    for n, line in enumerate(lines):
        if (FAULT == "skip-first" and n == 0) or (FAULT == "skip-last" and n == len(lines) - 1):
            continue
        start, image, what = line.decode().split("\t")
        complaints = b""
        w.write(MARK + b"volume %d\n" % n)
        if "s" in what:
            text, err = run(["fsstat", "-o", start, image])
            complaints += err
            w.write(section(b"fsstat", text))
        if "l" in what or "d" in what:
            long_listing, err = (b"", b"") if FAULT == "empty" else run(["fls", "-l", "-r", "-p", "-o", start, image])
            complaints += err
            listing, sizes = plain_listing(long_listing)
            if "l" in what:
                w.write(section(b"fls", listing))
            if "d" in what:
                text, err = digests(image, start, listing, sizes, scratch)
                complaints += err
                w.write(section(b"digests", text))
        w.write(section(b"complaints", complaints.replace(image.encode(), b"IMAGE")))
        w.write(MARK + b"end\n")
        w.flush()


main()
