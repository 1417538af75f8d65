#!/usr/bin/env python3
"""Checks the plug-in file made by ./run package windows for FileMaker Pro on Windows.

usage: check_windows_package.py PLUGIN.fmx64 [OBJDUMP]

The file must be a 64-bit Windows DLL that
  - exports only FMExternCallProc;
  - imports the host's FMWrapper.dll (FM_ functions only), the vendor's phidget22.dll (Phidget
    functions only) and otherwise only Windows' own DLLs: no C++ runtime, libgcc or winpthreads
    DLL, which a user's Extensions folder would not hold, and no library of ours.
Exit status 0 when every property holds, 1 otherwise, 77 when there is no such file.
"""

import os
import re
import subprocess
import sys

REQUIRED = {"fmwrapper.dll": "FM_", "phidget22.dll": "Phidget"}
# Windows' own DLLs a MinGW-built DLL may import (msvcrt.dll is the system's C runtime).
SYSTEM = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "ws2_32.dll", "shell32.dll",
          "ole32.dll", "oleaut32.dll", "bcrypt.dll", "ntdll.dll", "shlwapi.dll", "iphlpapi.dll"}


def parse(listing):
    """(format, exported names, {imported DLL (lower case): [function names]})."""
    fmt = re.search(r"file format (\S+)", listing)
    exports = []
    in_names = False
    for line in listing.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_names = True
            continue
        if in_names:
            m = re.match(r"\s+\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            exports.append(m.group(1))
    imports = {}
    current = None
    for line in listing.splitlines():
        m = re.match(r"\s+DLL Name: (\S+)", line)
        if m:
            current = imports.setdefault(m.group(1).lower(), [])
            continue
        if current is not None:
            f = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
            if f:
                current.append(f.group(1))
            elif not line.strip():
                current = None
    return (fmt.group(1) if fmt else ""), exports, imports


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    plugin = argv[1]
    objdump = argv[2] if len(argv) == 3 else "x86_64-w64-mingw32-objdump"
    if not os.path.isfile(plugin):
        print(f"no {plugin}: ./run package windows makes it")
        return 77
    fmt, exports, imports = parse(subprocess.run([objdump, "-p", plugin], capture_output=True, text=True,
                                                 check=True).stdout)
    problems = []
    if not plugin.endswith(".fmx64"):
        problems.append(f"{plugin} is not named *.fmx64")
    if fmt != "pei-x86-64":
        problems.append(f"not a 64-bit Windows image ({fmt or 'unknown format'})")
    if exports != ["FMExternCallProc"]:
        problems.append(f"exports {exports}, not only FMExternCallProc")
    for dll, prefix in REQUIRED.items():
        if dll not in imports:
            problems.append(f"does not import {dll}")
        else:
            wrong = [f for f in imports[dll] if not f.startswith(prefix)]
            if wrong:
                problems.append(f"imports from {dll} what is not a {prefix} function: {wrong}")
    for dll in sorted(set(imports) - set(REQUIRED) - SYSTEM):
        problems.append(f"imports {dll}, which is not Windows' own")
    for p in problems:
        print(f"{os.path.basename(plugin)}: {p}")
    if not problems:
        print(f"{os.path.basename(plugin)}: exports FMExternCallProc only; imports {', '.join(sorted(imports))}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
