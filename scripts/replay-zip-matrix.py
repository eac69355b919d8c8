#!/usr/bin/env python3
"""Runs a ZIP matrix generator with every outside tool's output recorded, or replayed from a recording, so that
two versions of the generator can be compared byte for byte: jar, bsdtar, 7-Zip and `zip -P` store the run's time
or random bytes, and two plain runs of one generator differ there.

    scripts/replay-zip-matrix.py record CALLS GENERATOR OUT_DIR [ARGS ...]
    scripts/replay-zip-matrix.py replay CALLS GENERATOR OUT_DIR [ARGS ...]

"record" runs GENERATOR (e.g. the old scripts/make-zip-matrix.py, from `git show`) and keeps each tool's exit
status, output and the archive or song it wrote in the file CALLS; "replay" runs another GENERATOR with the same
ARGS and answers its tool runs from CALLS in order, stopping at the first run that differs (the command, with the
temporary folders' names left out). Then `cmp` the two images and manifests."""
import os
import pickle
import re
import runpy
import subprocess
import sys


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in ("record", "replay"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    mode, calls_path, generator = sys.argv[1:4]
    real = subprocess.run
    calls = []
    if mode == "replay":
        with open(calls_path, "rb") as f:
            calls = pickle.load(f)
    count = [0]

    def shape(cmd, cwd):
        return [re.sub(r"/tmp/[^/]+", "/TMP", str(c)) for c in list(cmd) + [cwd]]

    def run(cmd, *args, **kwargs):
        i = count[0]
        count[0] += 1
        key = shape(cmd, kwargs.get("cwd"))
        # What a tool writes to a file of its own: an archive or a song named on its command line.
        outputs = [j for j, c in enumerate(cmd) if isinstance(c, str) and os.path.isabs(c)
                   and c.endswith((".zip", ".mp3"))]
        if mode == "record":
            p = real(cmd, *args, **kwargs)
            files = {}
            for j in outputs:
                if os.path.isfile(cmd[j]):
                    with open(cmd[j], "rb") as f:
                        files[j] = f.read()
            calls.append((key, p.returncode, p.stdout, p.stderr, files))
            return p
        if i >= len(calls) or calls[i][0] != key:
            raise SystemExit("replay: run %d differs from the recording:\n  %s\n  %s" % (
                i, calls[i][0] if i < len(calls) else "(none)", key))
        _, returncode, stdout, stderr, files = calls[i]
        for j, data in files.items():
            with open(cmd[j], "wb") as f:
                f.write(data)
        if kwargs.get("check") and returncode:
            raise subprocess.CalledProcessError(returncode, cmd)
        return subprocess.CompletedProcess(cmd, returncode, stdout, stderr)

    subprocess.run = run
    sys.argv = [generator] + sys.argv[4:]
    sys.dont_write_bytecode = True
    code = 0
    try:
        runpy.run_path(generator, run_name="__main__")
    except SystemExit as e:
        code = e.code
    if mode == "record":
        with open(calls_path, "wb") as f:
            pickle.dump(calls, f)
    print("replay-zip-matrix: %s, %d tool runs" % (mode, count[0]), file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main())
