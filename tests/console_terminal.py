#!/usr/bin/env python3
"""The console at a terminal, as a user meets it: one banner line naming the log (in the log
folder of the state folder, which keeps only the newest logs), a prompt before each line, results
without the plug-in's diagnostics (which land in the log), :help, and :quit ending the session;
and a session that logs nothing leaves no log; without a state folder the log goes to the
temporary folder.

usage: console_terminal.py ORVANTA_HOST DEVICES_JSON

Standard input, output and error are one pseudo-terminal, as in a terminal window. Exit status 0
when the session looks as it should, 1 otherwise.
"""

import fcntl
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import struct
import termios
import time

PROMPT = "> "
TIMEOUT_SECONDS = 30
KEPT_LOGS = 10  # as docs/console.md says


class Terminal:
    def __init__(self, args, env, cwd):
        self.master, slave = pty.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[3] &= ~termios.ECHO  # only what the console writes comes back
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        env = dict(env, TERM="xterm")
        self.proc = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                                     close_fds=True)
        os.close(slave)
        self.seen = ""

    def until_prompt(self):
        """Everything written up to the next prompt (which ends it), as lines."""
        end = time.monotonic() + TIMEOUT_SECONDS
        while not self.seen.endswith(PROMPT):
            if not self.read(end):
                raise AssertionError(f"no prompt; the terminal shows {self.seen!r}")
        text, self.seen = self.seen[:-len(PROMPT)], ""
        return [line for line in text.replace("\r", "").split("\n") if line]

    def read(self, end):
        left = end - time.monotonic()
        if left <= 0 or not select.select([self.master], [], [], left)[0]:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError:  # the console has gone
            return False
        self.seen += chunk.decode(errors="replace")
        return bool(chunk)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)

    def type(self, line):
        os.write(self.master, (line + "\n").encode())

    def ask(self, line):
        """What the console shows for one typed line, up to the next prompt: the line as the
        terminal echoes it left out (line editing writes it back as it is read, and the terminal
        itself may echo it once more when it was typed before the console asked for it)."""
        self.type(line)
        shown = self.until_prompt()
        while shown and shown[0] == line:
            shown = shown[1:]
        return shown


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def session(host, devices, work):
    folder = os.path.join(work, "orvanta", "logs")
    # Older logs of earlier sessions: the session keeps the newest of them beside its own.
    os.makedirs(folder)
    old = [os.path.join(folder, f"orvanta-host-old{i:02}.log") for i in range(KEPT_LOGS + 2)]
    for i, path in enumerate(old):
        with open(path, "w") as f:
            f.write("earlier\n")
        os.utime(path, (1_000_000 + i, 1_000_000 + i))
    env = dict(os.environ, XDG_STATE_HOME=work, HOME=work, ORVANTA_TIME_SCALE="0.01")
    term = Terminal([host, "--devices", devices], env, work)
    try:
        start = term.until_prompt()
        check(len(start) == 1, f"one banner line expected at start, not {start}")
        logs = re.findall(r"diagnostics in (\S+)", start[0])
        check(logs and os.path.dirname(logs[0]) == folder, f"the banner names no log in {folder}: {start[0]!r}")
        kept = sorted(os.listdir(folder))
        expected = sorted([os.path.basename(p) for p in old[-(KEPT_LOGS - 1):]] + [os.path.basename(logs[0])])
        check(kept == expected, f"the log folder should keep the newest logs {expected}, not {kept}")

        # A result with a diagnostic line behind it: only the result is on the terminal.
        shown = term.ask('Phidget_Get( "deviceType" ; "12345" )')
        check(shown == ["PhidgetInterfaceKit"], f"the result alone expected, not {shown!r}")
        with open(logs[0], encoding="utf-8", errors="replace") as f:
            log = f.read()
        check("[DEBUG] device type = PhidgetInterfaceKit" in log, f"the diagnostic line is not in the log: {log!r}")

        shown = term.ask(":help")
        usages = [line.split("  ")[0] for line in shown]
        for usage in (":help", ":quit", ":idle [LEVEL]", ":attach SERIAL HUBPORT CHANNEL CLASS [FIELD=VALUE ...]"):
            check(usage in usages, f":help does not list {usage}: {shown}")

        term.type(":quit")
        term.type('Phidget_Version( "long" )')  # never read
        status = term.proc.wait(TIMEOUT_SECONDS)
        rest = term.seen
        while term.read(time.monotonic() + 1):
            rest = term.seen
        check(status == 0, f"exit status {status} after :quit")
        check("Orvanta" not in rest and PROMPT not in rest, f"the session went on after :quit: {rest!r}")
    finally:
        term.close()


def nothing_logged(host, work):
    """A session whose plug-in writes no diagnostic leaves no log behind."""
    env = dict(os.environ, XDG_STATE_HOME=work, HOME=work, ORVANTA_TIME_SCALE="0.01")
    run = subprocess.run([host], input=b'Phidget_Get( "attachedDevices" )\n', env=env, capture_output=True,
                         timeout=TIMEOUT_SECONDS)
    check(run.stdout == b"0\n", f"the result alone expected, not {run.stdout!r}")
    logs = re.findall(r"diagnostics in (\S+)", run.stderr.decode(errors="replace"))
    check(len(logs) == 1, f"the log should be named once, not in {run.stderr!r}")
    check(not os.path.exists(logs[0]), f"an empty log was left behind: {logs[0]}")


def no_state_folder(host, devices, work):
    """Without HOME or XDG_STATE_HOME the log goes to the temporary folder."""
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_STATE_HOME")}
    env.update(TMPDIR=work, ORVANTA_TIME_SCALE="0.01")
    run = subprocess.run([host, "--devices", devices], input=b'Phidget_Get( "deviceType" ; "12345" )\n', env=env,
                         capture_output=True, timeout=TIMEOUT_SECONDS)
    check(run.stdout == b"PhidgetInterfaceKit\n", f"the result alone expected, not {run.stdout!r}")
    logs = re.findall(r"diagnostics in (\S+)", run.stderr.decode(errors="replace"))
    check(len(logs) == 1 and os.path.dirname(logs[0]) == work and os.path.isfile(logs[0]),
          f"a log in the temporary folder {work} expected, not in {run.stderr!r}")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    host, devices = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    with tempfile.TemporaryDirectory(prefix="console-terminal-") as work:
        try:
            session(host, devices, work)
            with tempfile.TemporaryDirectory(prefix="console-nothing-logged-") as empty:
                nothing_logged(host, empty)
            with tempfile.TemporaryDirectory(prefix="console-no-state-") as temporary:
                no_state_folder(host, devices, temporary)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"FAIL: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
