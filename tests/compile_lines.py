#!/usr/bin/env python3
"""Checks the build folder's compile commands: no macro definition (-D) names a path. A path on a
compile line makes the object different in every checkout and build folder, so no compiler
cache can share it; paths a program needs at run time go into its generated build-paths source.

usage: compile_lines.py BUILD_FOLDER
"""

import json
import os
import shlex
import sys


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(os.path.join(argv[1], "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    bad = []
    for entry in commands:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        for i, arg in enumerate(args):
            value = arg[2:] if arg.startswith("-D") else (args[i + 1] if arg == "-D" and i + 1 < len(args) else None)
            if value and "=" in value and "/" in value.split("=", 1)[1]:
                bad.append(f"{entry['file']}: {arg if arg != '-D' else '-D ' + value}")
    for b in bad:
        print(f"FAIL: a path on the compile line of {b}", file=sys.stderr)
    print(f"{len(commands)} compile commands, {len(bad)} with a path in a macro definition")
    return 1 if bad or not commands else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
