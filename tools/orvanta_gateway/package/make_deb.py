#!/usr/bin/env python3
"""Makes the orvanta-gateway Debian package for one architecture from a built program.

usage: make_deb.py --arch ARCH --program FILE --wheel WHEEL --version V --out DIR [--strip STRIP]

The package holds the program (stripped with STRIP), the vendor's libphidget22 from WHEEL (the
pinned phidget22 wheel of the same architecture; its BSD licence allows redistribution with its
notice, which goes into the package's copyright file) in a private folder, the systemd service, the configuration file (a conffile), the udev rule, the manual page
and the documents Debian asks for. Its library dependencies come from dpkg-shlibdeps; it also
depends on what the program talks to (D-Bus, BlueZ) and on what the maintainer scripts use.
Prints the path of the package made.
"""
import argparse
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "orvanta-gateway"
MAINTAINER = "Orvanta developers <developers@orvanta.example>"
# The date of the package's changelog entry and of every file in it, so that the same build
# makes the same package.
CHANGELOG_DATE = "Tue, 05 Jan 2027 00:00:00 +0000"
EPOCH = 1799107200
LIBRARY_FOLDER = "usr/lib/orvanta-gateway"

DESCRIPTION = """\
Bluetooth LE gateway serving Phidgets devices to FileMaker
 orvanta-gateway turns a Linux machine with a Bluetooth LE adapter, such as a
 single-board computer, into a gateway for the Orvanta FileMaker plug-in: it
 advertises over BlueZ and answers the plug-in's requests with the Phidgets
 devices attached to the machine, through the vendor's libphidget22.
 .
 The package runs it as a systemd service under a system user of its own,
 configured in /etc/orvanta-gateway/gateway.conf."""

CHANGELOG = f"""\
{PACKAGE} ({{version}}) stable; urgency=medium

  * The gateway as a systemd service with a system user of its own, a
    configuration file and a udev rule for Phidgets USB devices, for amd64
    and arm64.

 -- {MAINTAINER}  {CHANGELOG_DATE}
"""

COPYRIGHT = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orvanta-gateway

Files: *
Copyright: 2027 Orvanta developers
License: proprietary
 All rights reserved.

Files: usr/lib/orvanta-gateway/libphidget22.so.0
Copyright: Phidgets Inc.
Comment: The vendor's libphidget22, from the phidget22 {version} wheel on PyPI.
 Its licence follows.
License: BSD-3-Clause
{licence}
"""


def gzip_to(text, path):
    """gzip -9n: no name or time in the header, so the file is the same every build."""
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as out:
            out.write(text.encode())


def install(source, root, target, mode):
    path = os.path.join(root, target)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copyfile(source, path)
    os.chmod(path, mode)
    return path


def shlib_depends(arch, program, library):
    """The library dependencies dpkg-shlibdeps reads from the program and the vendor's library."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "debian"))
        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write(f"Source: {PACKAGE}\n\nPackage: {PACKAGE}\nArchitecture: any\n")
        env = dict(os.environ, DEB_HOST_ARCH=arch)
        out = subprocess.run(["dpkg-shlibdeps", "-O", "--warnings=0", program, library], cwd=work, env=env,
                             capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"dpkg-shlibdeps failed: {out.stderr}")
    for line in out.stdout.splitlines():
        if line.startswith("shlibs:Depends="):
            return line.split("=", 1)[1]
    sys.exit(f"dpkg-shlibdeps gave no dependencies: {out.stdout}")


def licence_paragraph(text):
    """A licence text as a copyright file's paragraph lines (blank lines become ' .')."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in text.strip().splitlines())


def from_wheel(wheel, work):
    """The vendor's library (written into `work`), its licence text and the release's version."""
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        licence = [n for n in names if n.endswith(".dist-info/LICENSE")]
        if "Phidget22/.libs/libphidget22.so" not in names or len(licence) != 1:
            sys.exit(f"{wheel} holds no libphidget22.so or no licence")
        library = os.path.join(work, "libphidget22.so.0")
        with open(library, "wb") as f:
            f.write(z.read("Phidget22/.libs/libphidget22.so"))
        version = licence[0].split("/")[0][len("phidget22-"):-len(".dist-info")]
        return library, z.read(licence[0]).decode(), version


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--arch", required=True, choices=["amd64", "arm64"])
    ap.add_argument("--program", required=True)
    ap.add_argument("--wheel", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--strip", default="strip")
    a = ap.parse_args()

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        program = install(a.program, root, "usr/bin/orvanta-gateway", 0o755)
        # As dh_strip does: no symbol tables, no compiler notes.
        subprocess.run([a.strip, "--remove-section=.comment", "--remove-section=.note", "--strip-unneeded", program],
                       check=True)
        vendor, licence, vendor_version = from_wheel(a.wheel, work)
        library = install(vendor, root, f"{LIBRARY_FOLDER}/libphidget22.so.0", 0o644)
        install(os.path.join(HERE, "orvanta-gateway.service"), root, "lib/systemd/system/orvanta-gateway.service", 0o644)
        install(os.path.join(HERE, "gateway.conf"), root, "etc/orvanta-gateway/gateway.conf", 0o644)
        install(os.path.join(HERE, "60-orvanta-gateway.rules"), root, "lib/udev/rules.d/60-orvanta-gateway.rules", 0o644)
        doc = os.path.join(root, "usr/share/doc", PACKAGE)
        os.makedirs(doc)
        with open(os.path.join(doc, "copyright"), "w") as f:
            f.write(COPYRIGHT.format(version=vendor_version, licence=licence_paragraph(licence)))
        gzip_to(CHANGELOG.format(version=a.version), os.path.join(doc, "changelog.gz"))
        man = os.path.join(root, "usr/share/man/man8")
        os.makedirs(man)
        with open(os.path.join(HERE, "orvanta-gateway.8")) as f:
            gzip_to(f.read(), os.path.join(man, "orvanta-gateway.8.gz"))

        size = 0
        sums = []
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            size += 1  # a folder counts as a block
            for name in sorted(files):
                path = os.path.join(folder, name)
                size += (os.path.getsize(path) + 1023) // 1024
                rel = os.path.relpath(path, root)
                if not rel.startswith("etc/"):
                    with open(path, "rb") as f:
                        sums.append(f"{hashlib.md5(f.read()).hexdigest()}  {rel}\n")

        depends = ", ".join([shlib_depends(a.arch, program, library), "adduser", "bluez", "dbus"])
        control = os.path.join(root, "DEBIAN")
        os.makedirs(control)
        with open(os.path.join(control, "control"), "w") as f:
            f.write(f"Package: {PACKAGE}\nVersion: {a.version}\nArchitecture: {a.arch}\n"
                    f"Maintainer: {MAINTAINER}\nInstalled-Size: {size}\nDepends: {depends}\n"
                    f"Section: misc\nPriority: optional\nDescription: {DESCRIPTION}\n")
        with open(os.path.join(control, "conffiles"), "w") as f:
            f.write("/etc/orvanta-gateway/gateway.conf\n")
        with open(os.path.join(control, "md5sums"), "w") as f:
            f.writelines(sums)
        for script in ("postinst", "prerm", "postrm"):
            install(os.path.join(HERE, script), root, f"DEBIAN/{script}", 0o755)
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                os.utime(os.path.join(folder, name), (EPOCH, EPOCH), follow_symlinks=False)
            os.chmod(folder, 0o755)

        os.makedirs(a.out, exist_ok=True)
        deb = os.path.join(a.out, f"{PACKAGE}_{a.version}_{a.arch}.deb")
        if os.path.exists(deb):
            os.remove(deb)
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, deb], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH)))
    print(deb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
