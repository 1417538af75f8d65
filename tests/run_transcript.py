#!/usr/bin/env python3
"""Runs a console transcript through orvanta-host and compares the output.

usage: run_transcript.py [--wine WINE | --emulator COMMAND] [--plugin PLUGIN] ORVANTA_HOST TRANSCRIPT.fmcalc

--plugin runs the session with that plug-in instead of the console's own (a plug-in built against
the other set of host headers, for the binary-compatibility runs).

--emulator runs a console of another architecture under COMMAND (shell words, e.g.
"qemu-aarch64-static"); paths are the same there.

--wine runs a Windows console (orvanta-host.exe) with that Wine program; paths handed to it are
given through Wine's drive for the root folder. A transcript that cannot mean the same there
(WINDOWS_SKIPS) is skipped with its reason (exit status 77).

A transcript is a console session with its expected output:
  - an optional first line "#! ARGS": extra console arguments (shell words; paths are relative
    to the transcript's folder, where the console runs); leading words NAME=VALUE set the
    console's environment instead (ORVANTA_TIME_SCALE=0.1 for a session whose waits must leave
    the simulator's threads more time);
  - console lines (calculations, :commands, # comments, blank lines), fed to the console on
    standard input;
  - after a console line, one "-> TEXT" line per output line it must print, in order; a
    console line without any "-> " line must print nothing. "->windows TEXT" and "->linux TEXT"
    are expected only on that platform (an answer that names the platform); "-> " lines before the first
    console line are output expected at start-up.

The console runs with --echo and ORVANTA_TIME_SCALE=0.01, so its output interleaves each input
line ("> LINE") with what it printed; the expected output is built the same way, and a
mismatch is shown as a unified diff. Unless the transcript chooses --verbose or --quiet, the
diagnostics go to a log file of the run (--log), and the console's standard error must then be
the one line that names it: no diagnostic line may reach the user's terminal. The log is shown
when the run fails. Exit status 0 when the output matches, 1 otherwise.
"""

import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

EXPECT = "-> "
TIMEOUT_SECONDS = 100
SKIPPED = 77

# Transcripts whose meaning depends on something Windows does not have, with the reason.
WINDOWS_SKIPS = {
    "comma_locale_texts": "it runs the console in a POSIX locale (LC_ALL=de_DE.UTF-8), which the "
                          "Windows C runtime does not read from the environment",
}


def lines_of(text):
    """Lines split at line feeds only (a result may hold other separators); CR LF allowed."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l[:-1] if l.endswith("\r") else l for l in lines]


PLATFORM_EXPECT = re.compile(r"->(windows|linux) (.*)")


def parse(path, platform="linux"):
    """Returns (environment, extra arguments, input lines, expected output lines with echoes)."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = lines_of(f.read())
    args, environment = [], {}
    if lines and lines[0].startswith("#!"):
        args = shlex.split(lines[0][2:])
        while args and re.fullmatch(r"[A-Z_][A-Z0-9_]*=.*", args[0]):
            name, value = args.pop(0).split("=", 1)
            environment[name] = value
        lines = lines[1:]
    inputs, expected = [], []
    for line in lines:
        only = PLATFORM_EXPECT.fullmatch(line)
        if only:
            if only.group(1) == platform:
                expected.append(only.group(2))
        elif line.startswith(EXPECT) or line == EXPECT.rstrip():
            expected.append(line[len(EXPECT):])
        else:
            inputs.append(line)
            expected.append("> " + line)
    return environment, args, inputs, expected


def main(argv):
    plugin, wine, emulator = None, None, []
    while len(argv) > 3 and argv[1] in ("--plugin", "--wine", "--emulator"):
        if argv[1] == "--plugin":
            plugin = os.path.abspath(argv[2])
        elif argv[1] == "--emulator":
            emulator = shlex.split(argv[2])
        else:
            wine = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    host, transcript = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    name = os.path.splitext(os.path.basename(transcript))[0]
    if wine and name in WINDOWS_SKIPS:
        print(f"{name}: skipped on Windows: {WINDOWS_SKIPS[name]}")
        return SKIPPED
    # A path as the console sees it: under Wine, through the drive of the root folder.
    seen = (lambda p: "Z:" + p) if wine else (lambda p: p)
    environment, args, inputs, expected = parse(transcript, "windows" if wine else "linux")
    if plugin:
        args += ["--plugin", seen(plugin)]
    if "--echo" not in args:
        args.append("--echo")
    with tempfile.TemporaryDirectory(prefix="transcript-") as work:
        log = None
        if not {"--verbose", "--quiet", "--log"} & set(args):
            log = seen(os.path.join(work, "diagnostics.log"))
            args += ["--log", log]
        command = ([wine] if wine else emulator) + [host]
        return run_console(command, transcript, environment, args, inputs, expected, log,
                           log[2:] if wine and log else log)


def run_console(command, transcript, environment, args, inputs, expected, log, log_file):
    env = dict(os.environ, ORVANTA_TIME_SCALE="0.01")
    env.update(environment)
    try:
        run = subprocess.run(command + args, input="".join(l + "\n" for l in inputs).encode(), env=env,
                             cwd=os.path.dirname(transcript), capture_output=True, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired as e:
        print(f"{transcript}: orvanta-host did not finish within {TIMEOUT_SECONDS} s", file=sys.stderr)
        if e.stderr:
            print(e.stderr.decode(errors="replace"), file=sys.stderr)
        show_log(log_file)
        return 1
    actual = lines_of(run.stdout.decode(errors="replace"))
    errors = lines_of(run.stderr.decode(errors="replace"))
    # What reaches the terminal besides the results: the log's name, once, and nothing else.
    expected_errors = [f"orvanta-host: diagnostics in {log}"] if log else None
    ok = actual == expected and run.returncode >= 0
    if actual != expected:
        name = os.path.basename(transcript)
        sys.stdout.writelines(difflib.unified_diff([l + "\n" for l in expected], [l + "\n" for l in actual],
                                                   fromfile=name + " (expected)", tofile=name + " (actual)"))
    if expected_errors is not None and errors != expected_errors:
        print(f"standard error should be only {expected_errors[0]!r}", file=sys.stderr)
        ok = False
    if run.returncode < 0:
        print(f"orvanta-host was killed by signal {-run.returncode}", file=sys.stderr)
    if not ok:
        print(f"--- orvanta-host {' '.join(shlex.quote(a) for a in args)} (exit status {run.returncode}); "
              "its standard error:", file=sys.stderr)
        print(run.stderr.decode(errors="replace"), file=sys.stderr, end="")
        show_log(log_file)
    return 0 if ok else 1


def show_log(log):
    if log and os.path.exists(log):
        print("--- its diagnostics:", file=sys.stderr)
        with open(log, encoding="utf-8", errors="replace") as f:
            print(f.read(), file=sys.stderr, end="")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
