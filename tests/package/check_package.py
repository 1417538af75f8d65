#!/usr/bin/env python3
"""Checks the plug-in file made by ./run package for FileMaker Server on Linux.

usage: check_package.py [--emulator COMMAND] DIST_FOLDER [ORVANTA_HOST]

DIST_FOLDER must hold Orvanta.fmx and its BlueZ companion module Orvanta-bluez.so:
  - Orvanta.fmx is a shared object without RPATH or RUNPATH, exporting only FMExternCallProc,
    and NEEDs only the host's libFMWrapper.so, the vendor's libphidget22.so.0 and the C and C++
    runtimes (no library of ours);
  - the module is not named *.fmx (the server would load it as a plug-in), has no run path either
    and exports only its entry point;
  - both are ELF files of one machine (x86-64 or AArch64) and need at most GLIBC_2.34 and
    GLIBCXX_3.4.30 (Ubuntu 22.04's C and C++ runtimes, the oldest the server runs on).
With ORVANTA_HOST (a console), the packaged file is loaded and initialised in it and answers a
calculation; --emulator runs a console of another machine under COMMAND (shell words). Exit status 0 when every property holds, 1 otherwise, 77 when there is no package.
"""

import os
import re
import shlex
import subprocess
import sys

RUNTIME = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}
ALLOWED_NEEDED = {"libFMWrapper.so", "libphidget22.so.0"} | RUNTIME
REQUIRED_NEEDED = {"libFMWrapper.so", "libphidget22.so.0"}
MODULE_ENTRY = "orvanta_bluez_create_central"
# The highest symbol versions of the C and C++ runtimes a file may need.
RUNTIME_CEILINGS = {"GLIBC": (2, 34), "GLIBCXX": (3, 4, 30)}
MACHINES = ("Advanced Micro Devices X86-64", "AArch64")


def dynamic(path):
    out = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True, check=True).stdout
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))
    paths = re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\]", out)
    return needed, paths


def machine(path):
    out = subprocess.run(["readelf", "-h", "-W", path], capture_output=True, text=True, check=True).stdout
    found = re.search(r"Machine:\s+(.+)", out)
    return found.group(1).strip() if found else "?"


def runtime_versions(path):
    """The highest GLIBC_ and GLIBCXX_ versions the file needs, as tuples (missing: none)."""
    out = subprocess.run(["readelf", "-V", "-W", path], capture_output=True, text=True, check=True).stdout
    highest = {}
    for name, version in re.findall(r"Name: (GLIBC|GLIBCXX)_([0-9.]+)\b", out):
        v = tuple(int(p) for p in version.split("."))
        highest[name] = max(highest.get(name, v), v)
    return highest


def runtime_faults(name, path):
    faults = []
    for runtime, v in sorted(runtime_versions(path).items()):
        if v > RUNTIME_CEILINGS[runtime]:
            ceiling = ".".join(map(str, RUNTIME_CEILINGS[runtime]))
            faults.append(f"{name} needs {runtime}_{'.'.join(map(str, v))}, above {runtime}_{ceiling}")
    return faults


def exported(path):
    """Defined dynamic symbols of default visibility (what another object can bind to)."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3}


def main(argv):
    emulator = []
    if len(argv) > 2 and argv[1] == "--emulator":
        emulator = shlex.split(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    dist = argv[1]
    plugin = os.path.join(dist, "Orvanta.fmx")
    module = os.path.join(dist, "Orvanta-bluez.so")
    if not os.path.isfile(plugin):
        print(f"no package: {plugin} is missing (./run package makes it)")
        return 77
    faults = []
    needed, paths = dynamic(plugin)
    if paths:
        faults.append(f"Orvanta.fmx has a run path: {paths}")
    if needed - ALLOWED_NEEDED:
        faults.append(f"Orvanta.fmx needs {sorted(needed - ALLOWED_NEEDED)}")
    if REQUIRED_NEEDED - needed:
        faults.append(f"Orvanta.fmx does not need {sorted(REQUIRED_NEEDED - needed)}")
    faults += runtime_faults("Orvanta.fmx", plugin)
    machines = {machine(plugin)}
    symbols = exported(plugin)
    if symbols != {"FMExternCallProc"}:
        faults.append(f"Orvanta.fmx exports {sorted(symbols)[:10]} (only FMExternCallProc expected)")
    fmx_files = sorted(f for f in os.listdir(dist) if f.endswith(".fmx"))
    if fmx_files != ["Orvanta.fmx"]:
        faults.append(f"plug-in files in {dist}: {fmx_files}")
    if not os.path.isfile(module):
        faults.append("Orvanta-bluez.so is missing beside the plug-in")
    else:
        module_needed, module_paths = dynamic(module)
        if module_paths:
            faults.append(f"Orvanta-bluez.so has a run path: {module_paths}")
        if exported(module) != {MODULE_ENTRY}:
            faults.append(f"Orvanta-bluez.so exports {sorted(exported(module))[:10]}")
        if "libFMWrapper.so" in module_needed or "libphidget22.so.0" in module_needed:
            faults.append(f"Orvanta-bluez.so needs {sorted(module_needed)}")
        faults += runtime_faults("Orvanta-bluez.so", module)
        machines.add(machine(module))
    if len(machines) != 1 or not machines <= set(MACHINES):
        faults.append(f"the files are for {sorted(machines)}, not for one of {MACHINES}")
    if len(argv) == 3:
        run = subprocess.run(emulator + [argv[2], "--plugin", os.path.abspath(plugin)], input=b"Phidget_Version()\n",
                             capture_output=True, timeout=120)
        out = run.stdout.decode(errors="replace").strip()
        if run.returncode != 0 or not re.fullmatch(r"\d+\.\d+\.\d+.*", out.splitlines()[-1] if out else ""):
            faults.append(f"the console could not use Orvanta.fmx (exit {run.returncode}): {out!r} "
                          f"{run.stderr.decode(errors='replace')!r}")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
