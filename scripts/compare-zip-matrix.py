#!/usr/bin/env python3
"""Compares the outputs of the bench case "zip-matrix" of several builds,
all run on one image, row by row, and prints Markdown: a summary table (one
line per build) and every row, right or wrong in each build.

    scripts/compare-zip-matrix.py [--differing] [--baseline LABEL] [--manifest MANIFEST] OUTPUT.txt ...

Each build is named by its file's name less ".txt", in the order given.
A row is right when the length carved at its offset is the right one (or
ends at the end record before a writer's padding) and the file after its
cut, when it has one, is carved exactly, as the bench judges it; a row of
right length 0 (a place inside a whole archive) when nothing is carved there.
A row measured by a scan of a range of the disk (range=), but one of right
length 0, is also wrong when that scan read more than the baseline build's scan of the same range (by
more than the last printed digit): LABEL, by default 3cc03dc when one of the
outputs is named so. The bound is that build's figure on the same image, not
a number in the manifest: what a range may cost past its end is what a sound
look past it reads, which depends on the records it meets, not on the layout
alone. With no baseline among the outputs, reads are not judged.
A probe (one more unreadable sector in a fuzz layout, the image scanned again) held when no file of the
layout came out shorter (but an archive that now ends with the sector, the first stretch its data runs into) and
none that ended before the sector changed; a build whose bench has no probes
shows none. Property (c): the image with 9 MiB of random bytes appended, every file carved in the image's bytes
the same (offset, length, type) and none more: held or broken, with the carves that differ listed per build (a
build whose bench predates it shows none). The doubled figure is the all-types time of the image's content twice
over against the image's.
--manifest judges every build's rows again against the right answers MANIFEST gives (one the generator corrected
after the builds ran), from the lengths they carved.
--differing lists only the rows and probes that are not right (held) or wrong (broken) in every build alike.
"""
import os
import re
import sys

ROW = re.compile(r"^  (\S+)\s+(\d+)\s+(\d+)  (exact|end record|short|long|not carved)\s*(.*)$")
NEXT = re.compile(r"^\S+ at \d+: (exact|not carved|carved \d+ of its \d+)")
OWN_READ = re.compile(r"read ([0-9.]+)x of (span|range)")
BASELINE = "3cc03dc"
# A read figure above the baseline's by more than its last printed digit (and rounding) reads more.
READ_SLACK = {2: 0.01, 3: 0.002}
WHOLE = re.compile(r"scan with all types: [0-9.]+ s, read ([0-9.]+)x; medians: all types at ([0-9.]+)")
PROBE = re.compile(r"^  probe (\S+) sector \d+.*?: (held|broken: .*)$")
DOUBLED = re.compile(r"^  the image's content twice over: .*: ([0-9.]+) times")
APPENDED = re.compile(r"^  9 MiB of random bytes appended to the image: (\d+) files .*: (held|broken)$")
APPENDED_CARVE = re.compile(r"^  appended: (.*)$")


def parse(path):
    rows, whole, probes, doubled = {}, None, {}, None
    appended = None  # (verdict, files carved in the image, the carves that differ)
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            m = PROBE.match(line)
            if m:
                probes[m.group(1)] = m.group(2)
                continue
            m = DOUBLED.match(line)
            if m:
                doubled = float(m.group(1))
                continue
            m = APPENDED.match(line)
            if m:
                appended = (m.group(2), int(m.group(1)), [])
                continue
            m = APPENDED_CARVE.match(line)
            if m and appended:
                appended[2].append(m.group(1))
                continue
            m = ROW.match(line)
            if m:
                name, right, carved, verdict, rest = m.groups()
                nxt = NEXT.match(rest)
                own = OWN_READ.search(rest)
                rows[name] = dict(right=int(right), carved=int(carved), verdict=verdict,
                                  next=nxt.group(1) if nxt else None,
                                  read=float(own.group(1)) if own else None,
                                  digits=len(own.group(1).partition(".")[2]) if own else None,
                                  range=bool(own) and own.group(2) == "range")
                continue
            m = WHOLE.search(line)
            if m:
                whole = (float(m.group(1)), float(m.group(2)))
    return rows, whole, probes, doubled, appended


def rejudge(rows, manifest):
    """The rows' verdicts judged again against the right answers a manifest gives now (a right answer the
    manifest corrected after the run): from the length each build carved, as the bench judges it."""
    answers = {}
    for line in open(manifest, errors="replace"):
        if line.startswith("#") or " full=" not in line:
            continue
        fields = line.split()
        values = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
        answers[fields[0]] = (int(values.get("right", 0)), int(values.get("end", 0)))
    for name, r in rows.items():
        if name not in answers or r["verdict"] == "not carved":
            continue
        right, end = answers[name]
        r["right"] = right
        if r["carved"] == right:
            r["verdict"] = "exact"
        elif end and r["carved"] == end:
            r["verdict"] = "end record"
        else:
            r["verdict"] = "short" if r["carved"] < right else "long"


def reads_more(r, base):
    """Whether range row `r` read more than the baseline's row `base` of the same range. Judged on the rows
    of a file only: the rows of right length 0 in the same range share its scan and its figure."""
    if not r or not base or not r["range"] or r["right"] == 0 or r["read"] is None or base["read"] is None:
        return False
    slack = max(READ_SLACK.get(r["digits"], 0.01), READ_SLACK.get(base["digits"], 0.01))
    return r["read"] > base["read"] + slack


def is_right(r, base=None):
    if r["right"] == 0:
        # A place inside a whole archive where nothing may be carved: builds whose bench predates such rows
        # count them wrong, so they are judged here.
        carved_right = r["verdict"] == "not carved"
    else:
        carved_right = r["verdict"] in ("exact", "end record") and r["next"] in (None, "exact")
    return carved_right and not reads_more(r, base)


def cell(r, base=None):
    if r is None:
        return "—"
    text = ("✓ " if is_right(r, base) else "✗ ") + r["verdict"]
    if r["verdict"] in ("short", "long"):
        text += " %d" % r["carved"]
    if r["next"] not in (None, "exact"):
        text += ", next file " + r["next"]
    if r["read"] is not None:
        text += " (read %sx%s)" % ("%.*f" % (r["digits"] or 2, r["read"]),
                                   ", more than %.*fx" % (base["digits"] or 2, base["read"])
                                   if reads_more(r, base) else "")
    return text


def appended_cell(appended):
    """Property (c) in the summary: held, or broken with how many carves differ; "—" for a bench without it."""
    if not appended:
        return "—"
    verdict, files, carves = appended
    return "✓ held (%d files)" % files if verdict == "held" else "✗ broken: %d of %d differ" % (len(carves), files)


def main(argv):
    differing = "--differing" in argv
    argv = [a for a in argv if a != "--differing"]
    manifest = None
    if "--manifest" in argv:
        i = argv.index("--manifest")
        manifest = argv[i + 1] if i + 1 < len(argv) else "-"
        argv = argv[:i] + argv[i + 2:]
    baseline = None
    if "--baseline" in argv:
        i = argv.index("--baseline")
        baseline = argv[i + 1] if i + 1 < len(argv) else "-"
        argv = argv[:i] + argv[i + 2:]
    paths = argv
    if not paths or any(a.startswith("-") for a in paths) or baseline == "-" or manifest == "-":
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    builds = []
    for path in paths:
        label = os.path.basename(path)
        if label.endswith(".txt"):
            label = label[:-4]
        builds.append((label,) + parse(path))
        if manifest:
            rejudge(builds[-1][1], manifest)
    labels = [b[0] for b in builds]
    if baseline is None and BASELINE in labels:
        baseline = BASELINE
    if baseline is not None and baseline not in labels:
        print("compare-zip-matrix: no output of the baseline %s" % baseline, file=sys.stderr)
        return 2
    base_rows = builds[labels.index(baseline)][1] if baseline else {}

    if baseline:
        print("Range rows judged by their read figure too: wrong when above %s's scan of the same range.\n"
              % baseline)
    print("| build | rows right | exact | end record | short | long | not carved | file after a cut exact "
          "| range rows reading more than %s | read, whole scan | read, rows scanned alone (most) "
          "| all types at (of the no-type speed) | probes held | probes broken | 9 MiB appended: carves the same "
          "| all types, content twice over (times the image's) |" % (baseline or "a baseline"))
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for label, rows, whole, probes, doubled, appended in builds:
        count = lambda v: sum(1 for r in rows.values() if r["verdict"] == v)
        nexts = [r for r in rows.values() if r["next"] is not None]
        reads = [r["read"] for r in rows.values() if r["read"] is not None]
        more = sum(1 for n, r in rows.items() if reads_more(r, base_rows.get(n)))
        held = sum(1 for v in probes.values() if v == "held")
        print("| %s | %d of %d | %d | %d | %d | %d | %d | %d of %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            label, sum(1 for n, r in rows.items() if is_right(r, base_rows.get(n))), len(rows), count("exact"),
            count("end record"), count("short"), count("long"), count("not carved"),
            sum(1 for r in nexts if r["next"] == "exact"), len(nexts), more if baseline else "—",
            "%.2fx" % whole[0] if whole else "—", "%.2fx" % max(reads) if reads else "—",
            "%.2f" % whole[1] if whole else "—", "%d of %d" % (held, len(probes)) if probes else "—",
            len(probes) - held if probes else "—", appended_cell(appended), "%.2f" % doubled if doubled else "—"))

    names = []
    for _, rows, _, _, _, _ in builds:
        names += [n for n in rows if n not in names]
    shown = 0
    print()
    print("| row | right | " + " | ".join(b[0] for b in builds) + " |")
    print("|---|---|" + "---|" * len(builds))
    for name in names:
        found = [b[1].get(name) for b in builds]
        base = base_rows.get(name)
        verdicts = set(is_right(r, base) if r else None for r in found)
        if differing and len(verdicts) == 1:
            continue
        shown += 1
        right = next(r["right"] for r in found if r)
        print("| %s | %d | %s |" % (name, right, " | ".join(cell(r, base) for r in found)))
    if differing:
        print("\n%d of %d rows differ between the builds" % (shown, len(names)))

    layouts = []
    for b in builds:
        layouts += [n for n in b[3] if n not in layouts]
    if layouts:
        shown = 0
        print()
        print("| probe (one more unreadable sector in the layout) | " + " | ".join(b[0] for b in builds) + " |")
        print("|---|" + "---|" * len(builds))
        for name in layouts:
            found = [b[3].get(name) for b in builds]
            if differing and len(set(v == "held" if v else None for v in found)) == 1:
                continue
            shown += 1
            print("| %s | %s |" % (name, " | ".join("—" if v is None else "✓ held" if v == "held" else
                                                   "✗ " + v.replace("|", "/") for v in found)))
        if differing:
            print("\n%d of %d probes differ between the builds" % (shown, len(layouts)))

    broken = [(b[0], b[5]) for b in builds if b[5] and b[5][0] == "broken"]
    if broken:
        print()
        print("The carves that differ with 9 MiB of random bytes appended to the image (the image's scan, then the "
              "appended one's):")
        for label, (_, _, carves) in broken:
            print()
            print("%s:" % label)
            for carve in carves:
                print("- " + carve)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
