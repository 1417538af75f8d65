#!/usr/bin/env python3
"""The arm64 console with the arm64 plug-in on the vendor's arm64 library, under an emulator:
Phidget_Version( "phidgetlib" ) answers the library's own version text, and the platform is
Linux.

usage: console_vendor_library.py EMULATOR ORVANTA_HOST
"""
import re
import shlex
import subprocess
import sys


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    run = subprocess.run(shlex.split(argv[1]) + [argv[2], "--device-library", "real", "--quiet"],
                         input=b'Phidget_Version( "phidgetlib" )\nPhidget_Version( "platform" )\n',
                         capture_output=True, timeout=240)
    out = run.stdout.decode(errors="replace").splitlines()
    if run.returncode != 0 or len(out) != 2:
        print(f"the console exited with {run.returncode}: {out} {run.stderr.decode(errors='replace')}",
              file=sys.stderr)
        return 1
    if not re.fullmatch(r"Phidget22 - Version \d+\.\d+ - Built .+", out[0]) or out[1] != "Linux":
        print(f"answered {out}, not the vendor library's version text and Linux", file=sys.stderr)
        return 1
    print(f"the vendor's arm64 library answered {out[0]!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
