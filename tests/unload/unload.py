#!/usr/bin/env python3
"""Unloading the plug-in as FileMaker does at quit, on a host that neither preloads nor pins the
device library: orvanta-unload-host enables the plug-in, calculates, shuts it down, unloads it
and exits.

usage: unload.py [--wine WINE] [--library-dir DIR] [--beside FILE ...] [--vendor] [--runs N] UNLOAD_HOST PLUGIN

--library-dir: the folder of the device library the plug-in is to load (on Linux through
LD_LIBRARY_PATH; on Windows the plug-in and the folder's phidget22.dll are copied side by side,
with the other DLLs it needs, given with --beside).
--vendor: the plug-in must answer the vendor library's version text (it did not fall back on
another library). Each run must exit 0, without a signal, having printed "unloaded", and end
within END_SECONDS of its last line. Exit status 0 when every run did, 1 otherwise, 77 when the
plug-in or the library is not there.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

END_SECONDS = 10
RUN_SECONDS = 60


def run_once(command, env):
    """(exit status, output lines, seconds from the last line to the end, stderr); status None
    when it had not ended RUN_SECONDS after it started (it is killed)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    lines, last = [], [time.monotonic()]
    err = []

    def read_out():
        for raw in process.stdout:
            lines.append(raw.decode(errors="replace").rstrip("\r\n"))
            last[0] = time.monotonic()

    threads = [threading.Thread(target=read_out, daemon=True),
               threading.Thread(target=lambda: err.append(process.stderr.read()), daemon=True)]
    for t in threads:
        t.start()
    try:
        status = process.wait(timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    ended = time.monotonic()
    for t in threads:
        t.join(timeout=5)
    stderr = err[0].decode(errors="replace") if err else ""
    return status, lines, ended - last[0], stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine")
    parser.add_argument("--library-dir")
    parser.add_argument("--beside", action="append", default=[])
    parser.add_argument("--vendor", action="store_true")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("host")
    parser.add_argument("plugin")
    args = parser.parse_args()
    plugin = os.path.abspath(args.plugin)
    if not os.path.isfile(plugin):
        print(f"no {plugin}")
        return 77
    env = dict(os.environ)
    with tempfile.TemporaryDirectory(prefix="orvanta-unload-") as folder:
        if args.wine:
            library = os.path.join(args.library_dir or "", "phidget22.dll")
            if not os.path.isfile(library):
                print(f"no {library}")
                return 77
            # The plug-in finds the device library beside itself, as a user's copy finds the
            # one the vendor's installer put on the system's path.
            shutil.copy(plugin, folder)
            shutil.copy(library, folder)
            for extra in args.beside:
                shutil.copy(extra, folder)
            # A whole Windows path: the loader looks beside the plug-in only for such a path.
            windows_path = "Z:" + os.path.join(folder, os.path.basename(plugin)).replace("/", "\\")
            command = [args.wine, args.host, windows_path]
        else:
            if args.library_dir:
                if not os.path.isdir(args.library_dir):
                    print(f"no {args.library_dir}")
                    return 77
                env["LD_LIBRARY_PATH"] = os.path.abspath(args.library_dir) + (
                    ":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
            command = [args.host, plugin]
        failures = 0
        for run in range(1, args.runs + 1):
            status, lines, tail, stderr = run_once(command, env)
            problems = []
            if status is None:
                problems.append(f"did not end within {RUN_SECONDS} s")
            elif status < 0:
                problems.append(f"died of signal {-status}")
            elif status != 0:
                problems.append(f"exited with {status}")
            if "unloaded" not in lines:
                problems.append("never said it had unloaded the plug-in")
            elif tail > END_SECONDS:
                problems.append(f"ended {tail:.1f} s after its last line")
            if args.vendor and not any(re.match(r"Phidget22 - Version 1\.\d+ - Built ", l) for l in lines):
                problems.append("did not run on the vendor's library")
            if problems:
                failures += 1
                print(f"run {run}: " + "; ".join(problems))
                print("  its output: " + " | ".join(lines))
                if stderr.strip():
                    print("  its standard error:\n" + stderr[-3000:])
        print(f"{args.runs - failures} of {args.runs} runs unloaded the plug-in and ended cleanly")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
