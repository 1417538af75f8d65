#!/usr/bin/env python3
"""On a fresh clone of the checkout: `./run demo`, then `./run host` with one calculation, which
must build nothing more (no line of set-up or build on its standard error, the demo's build
folder untouched, no build/ folder made) and print only the result; so must the README's console
commands after it. Prints how long the demo and the first `./run host` took.

usage: fresh_clone_host.py CHECKOUT

It builds the demo from scratch (minutes), so it runs only with ORVANTA_FRESH_CLONE=1 and is
skipped (exit status 77) otherwise. Exit status 0 when `./run host` built nothing, 1 otherwise.
"""

import os
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
CALCULATION = 'Phidget_Get( "deviceName" ; "300" )\n'
# The console commands of README.md that need neither a terminal nor the vendor's library:
# arguments, standard input, the lines they print.
README_COMMANDS = [
    ([], 'Phidget_Version( "autoupdate" )\n', ["03010501"]),
    (["--scripts", "Door", "tests/transcripts/script_event_door.fmcalc"], "",
     ["0", "script: Demo.fmp12/Door: 12345:0\u00b62\u00b61", "1", "?", "40"]),
]


def timed(args, cwd, **kwargs):
    start = time.monotonic()
    run = subprocess.run(args, cwd=cwd, capture_output=True, **kwargs)
    return run, time.monotonic() - start


# Ninja's record of the commands it ran: the glob check of every build run (it builds
# nothing) is added to it too.
NINJA_RECORD = ".ninja_log"


def snapshot(folder):
    """Every file of the folder with its modification time and size (Ninja's record aside)."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.relpath(path, folder) == NINJA_RECORD:
                continue
            st = os.lstat(path)
            files[os.path.relpath(path, folder)] = (st.st_mtime_ns, st.st_size)
    return files


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.environ.get("ORVANTA_FRESH_CLONE") != "1":
        print("skipped: set ORVANTA_FRESH_CLONE=1 to build a fresh clone", file=sys.stderr)
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="fresh-clone-") as work:
        clone = os.path.join(work, "orvanta")
        subprocess.run(["git", "clone", "--quiet", os.path.abspath(argv[1]), clone], check=True)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        demo, demo_seconds = timed(["./run", "demo"], clone, env=env, stdin=subprocess.DEVNULL)
        if demo.returncode != 0:
            print(demo.stderr.decode(errors="replace"), file=sys.stderr)
            print(f"FAIL: ./run demo answered {demo.returncode}", file=sys.stderr)
            return 1
        before = snapshot(os.path.join(clone, "build-demo"))
        host, host_seconds = timed(["./run", "host", "--devices", "examples/devices.json"], clone, env=env,
                                   input=CALCULATION.encode())
        after = snapshot(os.path.join(clone, "build-demo"))
        print(f"./run demo: {demo_seconds:.1f} s; then ./run host with one calculation: {host_seconds:.1f} s")
        out, err = host.stdout.decode(errors="replace"), host.stderr.decode(errors="replace")
        problems = []
        if out != "PhidgetTextLCD 20X2\n":
            problems.append(f"./run host printed {out!r}, not the result alone")
        # Only the console's own note of where its diagnostics go.
        extra = [l for l in err.splitlines() if not l.startswith("orvanta-host: diagnostics in ")]
        if extra:
            problems.append(f"./run host wrote more than the log's name on standard error: {extra}")
        changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
        if changed:
            problems.append(f"./run host changed the demo's build folder: {changed[:10]}")
        # The README's console commands, in its order, after the demo: results, no errors.
        for args, given, expected in README_COMMANDS:
            run = subprocess.run(["./run", "host"] + args, cwd=clone, env=env, input=given.encode(),
                                 capture_output=True)
            shown = run.stdout.decode(errors="replace").splitlines()
            if run.returncode != 0 or shown != expected:
                problems.append(f"./run host {' '.join(args)} printed {shown} (status {run.returncode}), "
                                f"not {expected}")
        if snapshot(os.path.join(clone, "build-demo")) != after:
            problems.append("the README's console commands changed the demo's build folder")
        if os.path.exists(os.path.join(clone, "build")):
            problems.append("./run host made build/")
        for p in problems:
            print(f"FAIL: {p}", file=sys.stderr)
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
