#!/usr/bin/env python3
"""The packaged Windows plug-in on the vendor's own Windows library, under Wine.

usage: vendor_library.py WINE ORVANTA_HOST_EXE PLUGIN.fmx64

The Windows console preloads the vendor's phidget22.dll (the path it was built with), loads the
packaged plug-in, which binds to that library by name, and asks Phidget_Version( "phidgetlib" ):
the answer must be the vendor library's own version text. With the plug-in's own Bluetooth choice
(no backend in the Windows package), a gateway connect must be refused at once, saying why. Exit
status 0 when all is so, 1 otherwise, 77 when there is no packaged plug-in or the console was built without the vendor's library.

The console must then end by itself, unloading the plug-in while the vendor's library runs: a
plug-in that waits for the library's threads at unload, inside the loader's lock, never lets it.
"""

import os
import re
import subprocess
import sys
import time

# A refused gateway connect is answered at once; the not-found time-out is 30 s.
REFUSAL_SECONDS = 10


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    wine, host, plugin = argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3])
    if not os.path.isfile(plugin):
        print(f"no {plugin}: ./run package windows makes it")
        return 77
    console = subprocess.Popen([wine, host, "--quiet", "--device-library", "real", "--ble", "default",
                                "--plugin", "Z:" + plugin],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    console.stdin.write(b'Phidget_Version( "phidgetlib" )\nPhidget_Version( "platform" )\n')
    console.stdin.flush()
    out = [console.stdout.readline().decode(errors="replace").rstrip("\n") for _ in range(2)]
    started = time.monotonic()
    console.stdin.write(b'Phidget_Connect( "Porch" )\nPhidget_Get( "lastErrorMessage" )\n')
    console.stdin.close()
    out += [console.stdout.readline().decode(errors="replace").rstrip("\n") for _ in range(2)]
    connect_seconds = time.monotonic() - started
    ended = True
    try:
        console.wait(timeout=30)
    except subprocess.TimeoutExpired:
        ended = False
        console.kill()
        console.wait()
    err = console.stderr.read().decode(errors="replace")
    if "no vendor library was configured" in out[0] + err:
        print("the console was built without the vendor's Windows library")
        return 77
    print("\n".join(out))
    if not out[1]:
        print(f"orvanta-host answered too little; its standard error:\n{err}", file=sys.stderr)
        return 1
    ok = True
    if not re.match(r"Phidget22 - Version 1\.\d+ - Built ", out[0]):
        print(f"phidgetlib answered {out[0]!r}, not the vendor library's version text", file=sys.stderr)
        ok = False
    if out[1] != "Windows":
        print(f"platform answered {out[1]!r}, not Windows", file=sys.stderr)
        ok = False
    if out[2] != "?" or "not available on this platform" not in out[3]:
        print(f"a gateway connect answered {out[2]!r} with {out[3]!r}, not a refusal saying Bluetooth "
              "gateways are not available", file=sys.stderr)
        ok = False
    if not ended:
        print("the console did not end within 30 s of its input: the plug-in's unload did not finish",
              file=sys.stderr)
        ok = False
    elif console.returncode != 0:
        print(f"the console ended with status {console.returncode}", file=sys.stderr)
        ok = False
    if connect_seconds > REFUSAL_SECONDS:
        print(f"the gateway connect took {connect_seconds:.1f} s, not an immediate refusal", file=sys.stderr)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
