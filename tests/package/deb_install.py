#!/usr/bin/env python3
"""Installs each orvanta-gateway package with apt into a clean Debian root, checks it there, and
purges it.

usage: deb_install.py ROOT_TARBALL DEB...

ROOT_TARBALL is a minimal Debian root (amd64, with arm64 as a foreign architecture, systemd and
apt) as mmdebstrap makes it. Each package gets a root of its own, unpacked from the tarball; apt
resolves its dependencies from the root's own sources. In the root:
  - the installed service file passes `systemd-analyze verify`;
  - the system user orvanta-gateway exists, in its own group and in bluetooth;
  - the configuration file is a conffile of the package;
  - the installed program answers --help (an arm64 one through qemu, with the root's own arm64
    libraries);
  - after a removal the package's program and service are gone and its configuration stays;
  - after the purge no file of the package is left, nor its configuration or systemd's record of
    its service (the user stays, as Debian keeps it).
Exit status 0 when everything holds, 1 otherwise, 77 when not run as root (chroot needs it).
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

USER = "orvanta-gateway"
CONFIG = "/etc/orvanta-gateway/gateway.conf"
SERVICE = "/lib/systemd/system/orvanta-gateway.service"


class Root:
    """A Debian root unpacked from the tarball, with /proc mounted while it is used."""

    def __init__(self, tarball, work):
        self.path = work
        subprocess.run(["tar", "-C", work, "-xf", tarball], check=True)
        shutil.copyfile("/etc/resolv.conf", os.path.join(work, "etc/resolv.conf"))
        # Services are not started in a root without an init system.
        policy = os.path.join(work, "usr/sbin/policy-rc.d")
        with open(policy, "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(policy, 0o755)
        subprocess.run(["mount", "-t", "proc", "proc", os.path.join(work, "proc")], check=True)

    def run(self, *args, check=True):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive", "LC_ALL": "C"}
        out = subprocess.run(["chroot", self.path, *args], env=env, capture_output=True, text=True, timeout=900)
        if check and out.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} exited with {out.returncode}: {out.stdout[-2000:]} {out.stderr[-2000:]}")
        return out

    def exists(self, path):
        return os.path.lexists(os.path.join(self.path, path.lstrip("/")))

    def files_named(self, word):
        """Paths in the root whose name holds `word`, outside the logs, the tests' own copies and
        man-db's cache of formatted pages (systemd-analyze verify reads the service's manual page)."""
        found = []
        for folder, dirs, files in os.walk(self.path):
            rel = "/" + os.path.relpath(folder, self.path)
            if rel in ("/proc", "/var/log", "/tmp", "/var/cache/man"):
                dirs[:] = []
                continue
            found += [os.path.join(rel, n) for n in dirs + files if word in n]
        return sorted(found)

    def close(self):
        subprocess.run(["umount", os.path.join(self.path, "proc")], check=False)


def package_files(deb):
    """The files and links the package installs (not its folders)."""
    out = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    listing = subprocess.run(["tar", "-tv"], input=out, capture_output=True, check=True).stdout.decode()
    paths = []
    for line in listing.splitlines():
        if not line.startswith("d"):
            paths.append("/" + line.split(None, 5)[5].split(" -> ")[0].lstrip("./"))
    return paths


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.strip()


def check(tarball, deb):
    faults = []
    arch = field(deb, "Architecture")
    files = package_files(deb)
    with tempfile.TemporaryDirectory(prefix=f"orvanta-deb-{arch}-") as work:
        root = Root(tarball, work)
        try:
            shutil.copy(deb, os.path.join(work, "tmp"))
            inside = "/tmp/" + os.path.basename(deb)
            root.run("apt-get", "update", "-qq")
            root.run("apt-get", "install", "-y", "-qq", "--no-install-recommends", inside)

            verify = root.run("systemd-analyze", "verify", SERVICE, check=False)
            if verify.returncode != 0 or verify.stderr.strip():
                faults.append(f"systemd-analyze verify: {verify.returncode} {verify.stderr.strip()}")
            groups = root.run("id", "-nG", USER, check=False)
            if groups.returncode != 0 or not {USER, "bluetooth"} <= set(groups.stdout.split()):
                faults.append(f"user {USER}: {groups.stdout.strip()} {groups.stderr.strip()}")
            shell = root.run("getent", "passwd", USER, check=False).stdout.strip().split(":")[-1]
            if shell not in ("/usr/sbin/nologin", "/bin/false"):
                faults.append(f"user {USER} has the shell {shell!r}")
            conffiles = root.run("dpkg-query", "-W", "-f=${Conffiles}", "orvanta-gateway").stdout
            if CONFIG not in conffiles:
                faults.append(f"{CONFIG} is not a conffile: {conffiles!r}")
            if arch == "arm64":
                # Through qemu, with the arm64 loader and libraries apt put into the root.
                program = os.path.join(work, "usr/bin/orvanta-gateway")
                helped = subprocess.run(["qemu-aarch64-static", "-L", work, program, "--help"],
                                        capture_output=True, text=True, timeout=120)
            else:
                helped = root.run("/usr/bin/orvanta-gateway", "--help", check=False)
            if helped.returncode != 0 or "--device-library" not in helped.stdout:
                faults.append(f"--help ({arch}): {helped.returncode} {helped.stdout[:200]} {helped.stderr[:500]}")
            missing = [f for f in files if not root.exists(f)]
            if missing:
                faults.append(f"installed without {missing}")

            root.run("apt-get", "remove", "-y", "-qq", "orvanta-gateway")
            if root.exists("/usr/bin/orvanta-gateway") or root.exists(SERVICE):
                faults.append("a removal left the program or the service")
            if not root.exists(CONFIG):
                faults.append("a removal took the configuration, which only a purge may")

            root.run("apt-get", "purge", "-y", "-qq", "orvanta-gateway")
            left = [f for f in files if root.exists(f)]
            left += [f for f in root.files_named("orvanta") if f not in left]
            if left:
                faults.append(f"after the purge: {left}")
            if root.run("getent", "passwd", USER, check=False).returncode != 0:
                faults.append(f"the purge removed the user {USER}, which Debian keeps")
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            faults.append(str(e))
        finally:
            root.close()
    return [f"{os.path.basename(deb)}: {f}" for f in faults]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("not root: chroot and mount need it", file=sys.stderr)
        return 77
    tarball, debs = argv[1], argv[2:]
    missing = [p for p in [tarball] + debs if not os.path.isfile(p)]
    if missing:
        print(f"FAIL: missing {missing} (./run package gateway makes the packages, ./run test the root)")
        return 1
    with concurrent.futures.ThreadPoolExecutor(len(debs)) as pool:
        faults = [f for fs in pool.map(lambda d: check(tarball, d), debs) for f in fs]
    for f in faults:
        print(f"FAIL: {f}")
    if not faults:
        print(f"installed, checked and purged: {', '.join(os.path.basename(d) for d in debs)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
