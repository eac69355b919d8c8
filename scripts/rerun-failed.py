#!/usr/bin/env python3
"""Reads a ctest log and runs each GoogleTest test that failed once more, alone
by name, so that a one-off failure under load does not sink the whole run
while a real fault still does.

Usage: rerun-failed.py BUILD LOG

The rule: a failed entry is looked at only when its program finished its run
("[==========] ... ran.") and named the tests that failed; those tests run
once more, by name, without the shard variables. An entry that crashed, timed
out or names no test (a script check) is never run again: it fails. A test
that fails again fails. The names of the tests that passed only when run
again are written to BUILD/passed-on-rerun.txt and printed on the last line.
Exit status: 0 when nothing is left failing, 1 otherwise.
"""
import json
import os
import re
import subprocess
import sys

ENTRY = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\*\*\*)?(\S+.*?)\s+[\d.]+ sec\s*$")
END_OF_ENTRIES = re.compile(r"^\d+% tests passed")
FAILED_TEST = re.compile(r"^\[  FAILED  \] ([A-Za-z_][\w/]*\.[\w/]+)")
RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test (suites?|cases?) ran\.")
SHARD_VARIABLES = ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX")


def failed_entries(log_text):
    """{entry: (status, output lines)} for every entry that did not pass."""
    entries, current = {}, None
    for line in log_text.splitlines():
        match = ENTRY.match(line)
        if match:
            name, status = match.group(1), match.group(3)
            current = None
            if not status.startswith("Passed"):
                current = entries.setdefault(name, (status, []))[1]
            continue
        if END_OF_ENTRIES.match(line):
            current = None
        elif current is not None:
            current.append(line)
    return entries


def test_commands(build):
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    commands = {}
    for test in json.loads(shown.stdout).get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        commands[test["name"]] = (test.get("command", []), properties.get("ENVIRONMENT", []),
                                  properties.get("WORKING_DIRECTORY", build))
    return commands


def main():
    build, log = sys.argv[1], sys.argv[2]
    with open(log, errors="replace") as f:
        entries = failed_entries(f.read())
    again_file = os.path.join(build, "passed-on-rerun.txt")
    if os.path.exists(again_file):
        os.remove(again_file)
    if not entries:
        return 0
    commands = test_commands(build)
    still_failing, passed_again = [], []
    for entry, (status, output) in sorted(entries.items()):
        names = sorted({m.group(1) for m in map(FAILED_TEST.match, output) if m})
        finished = any(RAN.match(line) for line in output)
        if status != "Failed" or not finished or not names or entry not in commands:
            why = status if status != "Failed" else ("it names no test" if not names else "its run did not finish")
            print(f"test: {entry} is not run again ({why}): it fails")
            still_failing.append(entry)
            continue
        command, environment, workdir = commands[entry]
        env = dict(os.environ)
        for pair in environment:
            key, _, value = pair.partition("=")
            if key not in SHARD_VARIABLES:
                env[key] = value
        for key in SHARD_VARIABLES:
            env.pop(key, None)
        print(f"test: running again from {entry}: {' '.join(names)}", flush=True)
        rerun = subprocess.run(command + ["--gtest_filter=" + ":".join(names)], cwd=workdir, env=env,
                               capture_output=True, text=True, errors="replace", timeout=900)
        again = set()
        for line in rerun.stdout.splitlines() + rerun.stderr.splitlines():
            m = FAILED_TEST.match(line)
            if m:
                again.add(m.group(1))
        # Every name must have run: a filter that matches nothing passes.
        ran = any(m and int(m.group(1)) == len(names) for m in map(RAN.match, rerun.stdout.splitlines()))
        if rerun.returncode != 0 or again or not ran:
            print(rerun.stdout[-6000:] + rerun.stderr[-2000:])
            failing = sorted(again) or names
            print(f"test: failed again: {' '.join(failing)}")
            still_failing.extend(failing)
            passed_again.extend(n for n in names if n not in again and ran)
        else:
            passed_again.extend(names)
    if passed_again:
        with open(again_file, "w") as f:
            f.write("\n".join(passed_again) + "\n")
    if still_failing:
        print("test: still failing: " + " ".join(still_failing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
