#!/usr/bin/env python3
"""Shows that the tests which read volumes through the forensic toolkit notice
a toolkit gone blind (the ctest toolkit_check_catches).

Usage: check-toolkit-faults.py BUILD [FAULT ...]

For each fault seeded in what the toolkit reports (PALIMOR_TOOLKIT_FAULT; all
five when none is named) it runs the tests that tests/support/toolkit-readers.txt
lists (of a table of cases, the rows its third column names), on the built
test programs under the emulator, and each test that the fault reached must
fail:
  missing     no program of the toolkit installed: every test;
  empty       the toolkit lists no entry and gives no file's bytes or details
              (fsstat still reports): each test that read a listing, digests
              or a file's bytes or details;
  digests     every file's digest (or bytes, through icat) the same wrong
              value: each test that was given a file's digest or bytes;
  skip-first  the first volume of each batch not reported: each test that
              reads a batch (tests/support/ToolkitBatch.h);
  skip-last   the last: the same.
What each test read comes from the test's own run (PALIMOR_TOOLKIT_LOG,
tests/support/ToolkitReaders.h): a test that reads only fsstat is not asked to
fail on a fault of the listings, nor one whose volumes hold no file on wrong
digests. (A test that passed ran to its end, so its run's log is whole.) Either
skip leaves a batch of one volume out whole, as a missing toolkit does: a test
that read only such batches under the fault before (missing, then skip-first)
is given the same at each reading and is not run again (NARROWED). A line of
the list whose tests read nothing fails the check too (one whose tests
skipped, for want of a real image, is named), and so does a program that does
not finish its run. The runs go side by side: two at a time, up to four with
eight processors or more. The check names every test that passed under a
fault, and prints what each fault's runs cost.
"""
import concurrent.futures
import fnmatch
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# In the order they are looked at: a skip waits for the fault before it (NARROWED).
FAULTS = ("missing", "skip-first", "skip-last", "empty", "digests")
CONTENT = {"fls", "icat", "istat", "ils", "tsk_recover"}  # a shell's programs that read the entries


def listed():
    """[(program, pattern, the pattern the check runs)] of the list."""
    lines = []
    with open(os.path.join(ROOT, "tests/support/toolkit-readers.txt")) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) >= 2:
                lines.append((words[0], words[1], words[2] if len(words) > 2 else words[1]))
    return lines


def readings_of(log):
    """{test: [what it read]} of a run's log."""
    readings = {}
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            for line in f:
                test, _, what = line.rstrip("\n").partition("\t")
                readings.setdefault(test, []).append(what.split())
    return readings


def must_fail(fault, readings):
    """Whether a test that read `readings` (["batch", "3", "sld", "40"], ["sh", "fls", "icat"] ...) in a run
    under `fault` had to fail: whether the fault changed what it was given."""
    for kind, *rest in readings:
        if fault == "missing":
            return True
        if kind == "batch":
            _, letters, files = rest
            if fault.startswith("skip-") or (fault == "empty" and ("l" in letters or "d" in letters)) or (
                    fault == "digests" and "d" in letters and files != "0"):
                return True
        elif kind == "sh":
            if (fault == "empty" and CONTENT & set(rest)) or (fault == "digests" and "icat" in rest):
                return True
    return False


def run_program(build, program, patterns, fault, scratch):
    """{test: "passed", "failed" or "skipped"} of the program's run of `patterns` under `fault` (or the
    end of its output when the run did not finish), {test: [what it read]} and the run's time."""
    log = os.path.join(scratch, f"{program}-{fault}.log")
    report = os.path.join(scratch, f"{program}-{fault}.json")
    env = dict(os.environ)
    for key in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER"):
        env.pop(key, None)
    # (Each fault's runs have scratch folders of their own: they run side by side.)
    env.update(PALIMOR_TOOLKIT_FAULT=fault, PALIMOR_TOOLKIT_LOG=log, PALIMOR_SCRATCH_TAG="toolkit-" + fault,
               GTEST_BRIEF="1")
    command = [os.path.join(ROOT, "scripts/wine-run.sh"), "--prefix", os.path.join(build, "wineprefix"),
               os.path.join(build, "tests", f"test_{program}.exe"), "--gtest_filter=" + ":".join(patterns),
               "--gtest_output=json:Z:" + report.replace("/", "\\")]
    started = time.monotonic()
    # A run that gave no report at all is made once more: run on its own, not
    # under the test command's lasting emulator server, a start can meet a
    # server on its way out. (A test that crashes does so again.)
    for _ in range(2):
        for name in (log, report):
            if os.path.exists(name):
                os.remove(name)
        out = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
        if os.path.exists(report):
            break
    took = time.monotonic() - started
    try:
        with open(report) as f:
            suites = json.load(f)["testsuites"]
    except (OSError, ValueError, KeyError):
        return out.decode(errors="replace")[-2000:], readings_of(log), took
    results = {}
    for suite in suites:
        for test in suite.get("testsuite", []):
            results[suite["name"] + "." + test["name"]] = (
                "failed" if test.get("failures") else "skipped" if test.get("result") == "SKIPPED" else "passed")
    return results, readings_of(log), took


def several_volumes(what):
    return any(w[0] == "batch" and w[1] != "1" for w in what)


# A fault run only on the tests whose readings under an earlier fault could
# tell the two apart: a batch of one volume is left out whole by either skip,
# and reported as by a missing toolkit. A test that read nothing else under
# the earlier fault is given the same at every reading under this one, so
# goes the same way (to the same failure, where it stopped at one).
NARROWED = {
    "skip-first": ("missing", lambda what: several_volumes(what) or any(w[0] == "sh" for w in what)),
    "skip-last": ("skip-first", several_volumes),
}


def main():
    build = sys.argv[1]
    faults = sys.argv[2:] or list(FAULTS)
    unknown = [f for f in faults if f not in FAULTS]
    if unknown:
        print("unknown faults: " + " ".join(unknown))
        return 2
    faults.sort(key=FAULTS.index)
    lines = listed()
    programs = sorted({p for p, _, _ in lines})
    problems = []
    seen = {}  # fault -> {(program, test): [what it read]}
    skipped = set()  # lines whose tests skipped (their real image is not unpacked)
    started = time.monotonic()
    # The runs of every fault that waits for no other go side by side, two at a
    # time on two processors (as the ctest entry asks), more on a bigger machine.
    workers = min(4, max(2, len(os.sched_getaffinity(0)) // 2))
    with tempfile.TemporaryDirectory(prefix="toolkit-check-", dir=build) as scratch, \
            concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        runs, jobs = {}, {}

        def submit(fault):
            runs[fault] = {p: [run for q, _, run in lines if q == p] for p in programs}
            source, tells = NARROWED.get(fault, (None, None))
            if source in seen:
                kept = {key for key, what in seen[source].items() if tells(what)}
                narrowed = {p: sorted(t for q, t in kept if q == p) for p in programs}
                runs[fault] = {p: tests for p, tests in narrowed.items() if tests}
            # The longest program first.
            jobs[fault] = {p: pool.submit(run_program, build, p, patterns, fault, scratch)
                           for p, patterns in sorted(runs[fault].items(), key=lambda r: -len(r[1]))}

        for fault in faults:
            if NARROWED.get(fault, (None,))[0] not in faults:
                submit(fault)
        for fault in faults:
            if fault not in jobs:
                submit(fault)  # its earlier fault has been looked at
            source, _ = NARROWED.get(fault, (None, None))
            narrowed = source in seen
            same = 0  # tests left out, which read as under the earlier fault
            if narrowed:
                ran = {(p, t) for p, tests in runs[fault].items() for t in tests}
                same = sum(1 for key, what in seen[source].items() if key not in ran and must_fail(fault, what))
            readers = caught = 0
            unreached = []  # tests that read, but nothing the fault changes
            took = {}
            seen[fault] = {}
            for program, job in sorted(jobs[fault].items()):
                results, readings, took[program] = job.result()
                if isinstance(results, str):
                    problems.append(f"{fault}: test_{program} did not finish its run:\n{results}")
                    continue
                seen[fault].update({(program, test): what for test, what in readings.items()})
                if not narrowed:
                    for run in runs[fault][program]:
                        if any(fnmatch.fnmatchcase(test, run) for test in readings):
                            continue
                        ran = [r for test, r in results.items() if fnmatch.fnmatchcase(test, run)]
                        if ran and all(r == "skipped" for r in ran):
                            skipped.add(f"{program} {run}")
                        else:
                            problems.append(f"{fault}: no test of '{program} {run}' read through the toolkit")
                for test, what in sorted(readings.items()):
                    if not must_fail(fault, what):
                        unreached.append(test)
                        continue
                    readers += 1
                    if test not in results:
                        problems.append(f"{fault}: {test} read through the toolkit but has no result")
                    elif results[test] != "failed":
                        shown = "; ".join(sorted({" ".join(w) for w in what}))
                        problems.append(f"{fault}: {test} passed (it read: {shown})")
                    else:
                        caught += 1
            print(f"toolkit check: {fault}: {caught} of {readers} tests the fault reached failed" +
                  (f" ({same} more read as under {source})" if narrowed else "") + " (" +
                  ", ".join(f"test_{p} {t:.1f} s" for p, t in sorted(took.items())) + ")")
            if unreached and not narrowed:
                print(f"toolkit check: {fault}: not reached (they read nothing it changes): " + ", ".join(unreached))
    print(f"toolkit check: {time.monotonic() - started:.1f} s in all, {workers} runs at a time")
    for line in sorted(skipped):
        print(f"toolkit check: '{line}' skipped: not checked")
    for problem in problems:
        print("toolkit check: " + problem)
    if problems:
        return 1
    print("toolkit check: every test that reads through the toolkit failed under each fault that reached it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
