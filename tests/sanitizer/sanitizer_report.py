#!/usr/bin/env python3
"""Runs seeded_fault with one fault and checks the sanitizer's report: it must fail, say what the
fault is, and name the source line of the fault in its stack.

usage: sanitizer_report.py SEEDED_FAULT SOURCE KIND
KIND: use-after-free (AddressSanitizer), overflow (UndefinedBehaviorSanitizer), race
(ThreadSanitizer).
"""

import os
import subprocess
import sys

REPORTS = {
    "use-after-free": "ERROR: AddressSanitizer: heap-use-after-free",
    "overflow": "runtime error: signed integer overflow",
    "race": "WARNING: ThreadSanitizer: data race",
}


def main(argv):
    if len(argv) != 4 or argv[3] not in REPORTS:
        print(__doc__, file=sys.stderr)
        return 2
    program, source, kind = argv[1:]
    with open(source, encoding="utf-8") as f:
        line = next(n for n, text in enumerate(f, 1) if f"// fault: {kind}" in text)
    env = dict(os.environ)
    # The reports of a sanitizer that halts on the first fault; ThreadSanitizer's exit status is
    # 66 by default, so it fails either way.
    env.setdefault("TSAN_OPTIONS", "halt_on_error=1")
    run = subprocess.run([program, kind], capture_output=True, text=True, env=env, timeout=60)
    report = run.stdout + run.stderr
    where = f"{os.path.basename(source)}:{line}"
    problems = []
    if run.returncode == 0:
        problems.append("the program ended normally")
    if REPORTS[kind] not in report:
        problems.append(f"no report {REPORTS[kind]!r}")
    if where not in report:
        problems.append(f"the report does not name {where}")
    for p in problems:
        print(f"FAIL: {p}", file=sys.stderr)
    if problems:
        print(report, file=sys.stderr)
        return 1
    print(f"{kind}: reported at {where}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
