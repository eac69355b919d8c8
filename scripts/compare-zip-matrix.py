#!/usr/bin/env python3
"""Compares the outputs of the bench case "zip-matrix" of several builds,
all run on one image, row by row, and prints Markdown: a summary table (one
line per build) and every row, right or wrong in each build.

    scripts/compare-zip-matrix.py [--differing] OUTPUT.txt ...

Each build is named by its file's name less ".txt", in the order given.
A row is right when the length carved at its offset is the right one (or
ends at the end record before a writer's padding) and the file after its
cut, when it has one, is carved exactly, as the bench judges it; a row of
right length 0 (a place inside a whole archive) when nothing is carved there.
--differing lists only the rows that are not right or wrong in every build alike.
"""
import os
import re
import sys

ROW = re.compile(r"^  (\S+)\s+(\d+)\s+(\d+)  (exact|end record|short|long|not carved)\s*(.*)$")
NEXT = re.compile(r"^\S+ at \d+: (exact|not carved|carved \d+ of its \d+)")
OWN_READ = re.compile(r"read ([0-9.]+)x of (span|range)")
WHOLE = re.compile(r"scan with all types: [0-9.]+ s, read ([0-9.]+)x; medians: all types at ([0-9.]+)")


def parse(path):
    rows, whole = {}, None
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            m = ROW.match(line)
            if m:
                name, right, carved, verdict, rest = m.groups()
                nxt = NEXT.match(rest)
                own = OWN_READ.search(rest)
                rows[name] = dict(right=int(right), carved=int(carved), verdict=verdict,
                                  next=nxt.group(1) if nxt else None,
                                  read=float(own.group(1)) if own else None)
                continue
            m = WHOLE.search(line)
            if m:
                whole = (float(m.group(1)), float(m.group(2)))
    return rows, whole


def is_right(r):
    if r["right"] == 0:
        # A place inside a whole archive where nothing may be carved: builds whose bench predates such rows
        # count them wrong, so they are judged here.
        return r["verdict"] == "not carved"
    return r["verdict"] in ("exact", "end record") and r["next"] in (None, "exact")


def cell(r):
    if r is None:
        return "—"
    text = ("✓ " if is_right(r) else "✗ ") + r["verdict"]
    if r["verdict"] in ("short", "long"):
        text += " %d" % r["carved"]
    if r["next"] not in (None, "exact"):
        text += ", next file " + r["next"]
    if r["read"] is not None:
        text += " (read %.2fx)" % r["read"]
    return text


def main(argv):
    differing = "--differing" in argv
    paths = [a for a in argv if a != "--differing"]
    if not paths or any(a.startswith("-") for a in paths):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    builds = []
    for path in paths:
        label = os.path.basename(path)
        if label.endswith(".txt"):
            label = label[:-4]
        rows, whole = parse(path)
        builds.append((label, rows, whole))

    print("| build | rows right | exact | end record | short | long | not carved | file after a cut exact "
          "| read, whole scan | read, rows scanned alone (most) | all types at (of the no-type speed) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for label, rows, whole in builds:
        count = lambda v: sum(1 for r in rows.values() if r["verdict"] == v)
        nexts = [r for r in rows.values() if r["next"] is not None]
        reads = [r["read"] for r in rows.values() if r["read"] is not None]
        print("| %s | %d of %d | %d | %d | %d | %d | %d | %d of %d | %s | %s | %s |" % (
            label, sum(1 for r in rows.values() if is_right(r)), len(rows), count("exact"), count("end record"),
            count("short"), count("long"), count("not carved"), sum(1 for r in nexts if r["next"] == "exact"),
            len(nexts), "%.2fx" % whole[0] if whole else "—", "%.2fx" % max(reads) if reads else "—",
            "%.2f" % whole[1] if whole else "—"))

    names = []
    for _, rows, _ in builds:
        names += [n for n in rows if n not in names]
    shown = 0
    print()
    print("| row | right | " + " | ".join(b[0] for b in builds) + " |")
    print("|---|---|" + "---|" * len(builds))
    for name in names:
        found = [b[1].get(name) for b in builds]
        verdicts = set(is_right(r) if r else None for r in found)
        if differing and len(verdicts) == 1:
            continue
        shown += 1
        right = next(r["right"] for r in found if r)
        print("| %s | %d | %s |" % (name, right, " | ".join(cell(r) for r in found)))
    if differing:
        print("\n%d of %d rows differ between the builds" % (shown, len(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
