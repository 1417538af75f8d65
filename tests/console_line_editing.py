#!/usr/bin/env python3
"""Line editing and history at a terminal: the Left arrow moves in the line being typed (a
character typed after it lands inside the line), the Up arrow recalls earlier lines, also those
of an earlier session (kept in the state folder), text beyond ASCII arrives whole in the C
locale, and input from a pipe is read as it is, without editing and without touching the
history.

usage: console_line_editing.py ORVANTA_HOST DEVICES_JSON

Exit status 0 when the console behaves so, 1 otherwise.
"""

import os
import subprocess
import sys
import tempfile

from console_terminal import TIMEOUT_SECONDS, Terminal, check

UP, LEFT = "\x1b[A", "\x1b[D"
LCD = 'Phidget_Get( "deviceName" ; "300" )'
RFID = 'Phidget_Get( "deviceName" ; "400" )'


def last_shown(term, keys):
    """Types keys and Enter; the console's last line before the next prompt."""
    term.type(keys)
    shown = term.until_prompt()
    check(shown, f"nothing shown after {keys!r}")
    return shown[-1]


def first_session(host, devices, env, work):
    term = Terminal([host, "--devices", devices, "--quiet"], env, work)
    try:
        term.until_prompt()  # the banner
        # Beyond ASCII, also when the environment names no locale (the C locale).
        term.ask(":gateway Küche")
        shown = last_shown(term, ":gateway Küche")
        check(shown == "error: gateway Küche is already in range", f"the name should arrive whole, not as {shown!r}")
        check(last_shown(term, LCD) == "PhidgetTextLCD 20X2", "the display's name expected")
        # The Up arrow brings the last line back.
        shown = last_shown(term, UP)
        check(shown == "PhidgetTextLCD 20X2", f"Up should run {LCD} again, not show {shown!r}")
        # "40" corrected to "400" after moving left over ` )` and `"`.
        shown = last_shown(term, RFID.replace('"400"', '"40"') + LEFT * 3 + "0")
        check(shown == "PhidgetRFID Read-Write", f"the corrected line should read the RFID's name, not {shown!r}")
        term.type(":quit")
        check(term.proc.wait(TIMEOUT_SECONDS) == 0, "exit status 0 expected after :quit")
    finally:
        term.close()


def second_session(host, devices, env, work):
    term = Terminal([host, "--devices", devices, "--quiet"], env, work)
    try:
        term.until_prompt()
        # The earlier session's lines: :quit, then the corrected line before it.
        shown = last_shown(term, UP + UP)
        check(shown == "PhidgetRFID Read-Write", f"Up Up should recall the corrected line, not show {shown!r}")
        term.type(":quit")
        check(term.proc.wait(TIMEOUT_SECONDS) == 0, "exit status 0 expected after :quit")
    finally:
        term.close()


def piped_session(host, devices, env, work, history):
    before = open(history, encoding="utf-8").read()
    # An Up arrow in piped input is no key: it stays in the line, which is then no calculation.
    run = subprocess.run([host, "--devices", devices, "--quiet"], input=(UP + "\n" + LCD + "\n").encode(),
                         env=env, cwd=work, capture_output=True, timeout=TIMEOUT_SECONDS)
    lines = run.stdout.decode(errors="replace").splitlines()
    check(len(lines) == 2 and lines[0].startswith("error: ") and lines[1] == "PhidgetTextLCD 20X2",
          f"piped lines should be read as they are, not give {lines}")
    check(open(history, encoding="utf-8").read() == before, "piped lines must not enter the history")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    host, devices = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    with tempfile.TemporaryDirectory(prefix="console-editing-") as work:
        env = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
        env.update(XDG_STATE_HOME=work, HOME=work, ORVANTA_TIME_SCALE="0.01")
        history = os.path.join(work, "orvanta", "history")
        try:
            first_session(host, devices, env, work)
            check(os.path.isfile(history), f"no history kept in {history}")
            second_session(host, devices, env, work)
            piped_session(host, devices, env, work, history)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"FAIL: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
