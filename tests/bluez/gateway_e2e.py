#!/usr/bin/env python3
"""End to end over a mocked BlueZ: orvanta-gateway on one adapter with simulated devices, the
plug-in in the console (--ble bluez) on another, on a private dbus-daemon. Exits 77 (skipped)
when dbus-daemon or bluezoo is not available.

usage: gateway_e2e.py VENV_PYTHON GATEWAY HOST
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def show_logs(work, lines=40):
    """The end of each process's log, so that a failure on a machine we can't reach is readable."""
    for name in sorted(n for n in os.listdir(work) if n.endswith(".log")):
        path = os.path.join(work, name)
        with open(path, errors="replace") as f:
            tail = f.read().splitlines()[-lines:]
        print(f"--- {name} (last {len(tail)} lines)", file=sys.stderr)
        for line in tail:
            print(line, file=sys.stderr)


class Process:
    """A child with line-wise, time-bounded reading of its standard output."""

    def __init__(self, args, env, name):
        self.name = name
        self.proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(env["E2E_DIR"], name + ".log"), "wb"),
                                     bufsize=0)
        self.buffer = b""
        self.marks = 0

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def read_line(self, timeout):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    return None
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def expect(self, predicate, timeout, what):
        end = time.monotonic() + timeout
        seen = []
        while time.monotonic() < end:
            line = self.read_line(end - time.monotonic())
            if line is None:
                break
            seen.append(line)
            if predicate(line):
                return line
        fail(f"{self.name}: expected {what}, saw {seen}")

    def calc(self, line, timeout=20):
        """Sends a console line and returns its output lines, up to a sync mark sent after it."""
        self.marks += 1
        mark = f"# sync {self.marks}"
        self.send(line)
        self.send(mark)
        out = []
        end = time.monotonic() + timeout
        while True:
            got = self.read_line(max(0.0, end - time.monotonic()))
            if got is None:
                fail(f"{self.name}: no answer to {line[:80]!r}; so far {out}")
            if got == "> " + mark:
                return [o for o in out if not o.startswith("> ")]
            out.append(got)

    def stop(self):
        # The end of the input ends both programs normally (sanitizers report at exit).
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def board(serial):
    """A 24-channel interface kit: its attached-channel list is about 1,900 bytes."""
    channels = [f'{{"class": "{cls}", "channel": {n}}}'
                for cls in ("DigitalInput", "DigitalOutput", "VoltageInput") for n in range(8)]
    return f'{{"serialNumber": {serial}, "deviceName": "Kit", "channels": [{", ".join(channels)}]}}'


def header_length(log, serial):
    """The length of a channel's 12 header lines as a request carries them, read from the attach
    record the console logged."""
    with open(log, errors="replace") as f:
        lines = f.read().split("\n")
    for i in range(len(lines) - 13):
        if lines[i] == serial and lines[i + 12:i + 14] == ["6", "134"]:
            return sum(len(line) + 1 for line in lines[i:i + 12])
    fail(f"no attach record of {serial} in {log}")


def pieces_at(length, mtu):
    """How many pieces a framed message of `length` bytes takes (ble/framing.h)."""
    room = mtu - 3
    pieces = 1
    while length > room:
        length -= room - 1
        pieces += 1
    return pieces


def measure_flow(run, python, env, header, rounds=5, length=3000, mtu=23):
    """A 3,000-byte request through the plug-in at MTU 23 against a plain loop of one-at-a-time
    WriteValue calls of as many pieces, in alternating rounds; prints both medians."""
    # FUNC_WRITE 1, selector 26, column 0 and row 0, then the text.
    text = "y" * (length - header - len("1\n26\n0\n0\n"))
    pieces = pieces_at(length, mtu)
    plugin, plain = [], []
    for _ in range(rounds):
        began = time.monotonic()
        if run('Phidget_Write( "4245" ; "displayString" ; "%s" )' % text) != ["0"]:
            code = run('Phidget_Get( "lastError" )')
            message = run('Phidget_Get( "lastErrorMessage" )')
            fail(f"the measured display write failed: {code} {message}")
        plugin.append(time.monotonic() - began)
        out = subprocess.run([python, os.path.join(HERE, "plain_writes.py"), "hci1", "00:00:00:00:0C:03",
                              str(pieces), str(mtu - 3)], env=env, capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            fail(f"plain_writes.py: {out.stderr}")
        plain.append(float(out.stdout))
    plugin.sort()
    plain.sort()
    a, b = plugin[rounds // 2], plain[rounds // 2]
    print(f"flow control at MTU {mtu}: a {length}-byte request, {pieces} pieces; through the plug-in "
          f"{a:.3f} s ({pieces / a:.0f} pieces/s; rounds {', '.join(f'{t:.3f}' for t in plugin)}); "
          f"plain WriteValue loop {b:.3f} s ({pieces / b:.0f} pieces/s; rounds {', '.join(f'{t:.3f}' for t in plain)}); "
          f"ratio of pieces per second {b / a:.2f}")


def bench_python(python):
    """The Python with bluezoo: the build folder's own, else the one ./run installed for the main
    build; None (saying why) when it or dbus-daemon is missing."""
    if not os.path.exists(python):
        python = os.environ.get("ORVANTA_BLUEZOO_PYTHON", python)
    if not shutil.which("dbus-daemon") or not shutil.which("dbus-send"):
        print("dbus-daemon is not available", file=sys.stderr)
        return None
    if not os.path.exists(python) or subprocess.run([python, "-c", "import bluezoo"],
                                                    capture_output=True).returncode != 0:
        print("bluezoo is not available", file=sys.stderr)
        return None
    return python


def write_bus_config(work):
    """A system bus of our own, open to every local user; returns its socket's path."""
    socket = os.path.join(work, "bus")
    with open(os.path.join(work, "bus.conf"), "w") as conf:
        conf.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path={socket}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_type="method_call"/>
<allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>
""")
    return socket


def start_bus_and_bluezoo(python, env, work, children, adapters):
    """dbus-daemon on the bus of write_bus_config, then bluezoo with one adapter per address
    (hci0, hci1, ...), the last one powered before this returns. Both processes join `children`."""
    socket = os.path.join(work, "bus")
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={work}/bus.conf", "--nofork", "--nopidfile"],
                           stderr=subprocess.DEVNULL)
    children.append(bus)
    for _ in range(500):
        if os.path.exists(socket):
            break
        time.sleep(0.01)
    else:
        fail("dbus-daemon did not start")
    args = [python, os.path.join(HERE, "bluezoo_fixture.py"), "--auto-enable", "--scan-interval", "1"]
    for address in adapters:
        args += ["-a", address]
    zoo = subprocess.Popen(args, env=env, stderr=open(os.path.join(work, "bluezoo.log"), "wb"))
    children.append(zoo)
    for _ in range(500):
        r = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.bluez",
                            f"/org/bluez/hci{len(adapters) - 1}", "org.freedesktop.DBus.Properties.Get",
                            "string:org.bluez.Adapter1", "string:Powered"], env=env, capture_output=True, text=True)
        if "true" in r.stdout:
            break
        time.sleep(0.02)
    else:
        fail("bluezoo did not come up")


def stop_children(children):
    """Ends the processes in the reverse order of their start."""
    for child in reversed(children):
        if isinstance(child, Process):
            child.stop()
        elif child.poll() is None:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    python, gateway, host = sys.argv[1:]
    python = bench_python(python)
    if not python:
        return SKIP

    work = tempfile.mkdtemp(prefix="orvanta-e2e-")
    socket = write_bus_config(work)
    devices = os.path.join(work, "devices.json")
    with open(devices, "w") as f:
        f.write("""{"devices": [
 {"serialNumber": 4242, "deviceName": "Thermo", "channels": [
   {"class": "TemperatureSensor", "channel": 0, "values": {"Temperature": "21.5"}}]},
 {"serialNumber": 4243, "deviceName": "Panel", "channels": [
   {"class": "DigitalInput", "channel": 1}, {"class": "DigitalOutput", "channel": 0}]},
 %s]}
""" % board(101801))
    # The second gateway's link has the smallest MTU: 20 bytes a packet.
    board_devices = os.path.join(work, "board.json")
    with open(board_devices, "w") as f:
        f.write("""{"devices": [%s,
 {"serialNumber": 4244, "deviceName": "Thermo", "channels": [
   {"class": "TemperatureSensor", "channel": 0, "values": {"Temperature": "21.5"}}]},
 {"serialNumber": 4245, "deviceName": "PhidgetTextLCD 20X2", "deviceClass": 20,
  "deviceClassName": "PhidgetTextLCD", "deviceID": 46, "deviceVersion": 200,
  "channels": [{"class": "LCD", "channel": 0}]}]}
""" % board(101802))
    env = dict(os.environ, E2E_DIR=work, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={socket}",
               ORVANTA_BLUEZOO_MTU="517,hci2=23")
    children = []
    try:
        start_bus_and_bluezoo(python, env, work, children,
                              ["00:00:00:00:0A:01", "00:00:00:00:0B:02", "00:00:00:00:0C:03", "00:00:00:00:0D:04"])

        gw = Process([gateway, "--adapter", "hci0", "--name", "E2E GW", "--insecure", "--commands",
                      "--devices", devices, "--start-timeout", "10"], env, "gateway")
        children.append(gw)
        board_gw = Process([gateway, "--adapter", "hci2", "--name", "Board GW", "--insecure", "--commands",
                            "--devices", board_devices, "--start-timeout", "10"], env, "board-gateway")
        children.append(board_gw)
        gw.expect(lambda l: l == "advertising as E2E GW", 15, "the advertisement")
        board_gw.expect(lambda l: l == "advertising as Board GW", 15, "the advertisement")

        console_env = dict(env, ORVANTA_BLE_ADAPTER="hci1", ORVANTA_TIME_SCALE="0.2")
        console = Process([host, "--ble", "bluez", "--scripts", "Bell,Gone", "--echo",
                           "--log", os.path.join(env["E2E_DIR"], "console-diagnostics.log")], console_env, "console")
        children.append(console)
        # A second host on its own adapter, at the real pace of its waits.
        second = Process([host, "--ble", "bluez", "--echo",
                          "--log", os.path.join(env["E2E_DIR"], "second-host-diagnostics.log")],
                         dict(env, ORVANTA_BLE_ADAPTER="hci3"), "second-host")
        children.append(second)
        def run(line, timeout=20, on=None):
            return (on or console).calc(line, timeout)

        def idle_until(prefix, timeout=10):
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                for line in run(":idle"):
                    if line.startswith(prefix):
                        return line
                time.sleep(0.05)
            fail(f"no {prefix!r} within {timeout} s")

        steps = iter(range(1, 1000))

        def check(line, expected):
            step = next(steps)
            got = run(line)
            if got != expected:
                why = run('Phidget_Get( "lastError" )') if got == ["?"] else []
                fail(f"step {step}, {line}: expected {expected}, got {got} {why}")

        start = time.monotonic()
        check('Phidget_Connect( "E2E GW" )', ["0"])
        check('Phidget_Get( "attachedDevices" )', ["3"])  # three devices, 27 channels
        check('Phidget_Read( "4242" ; "temperature" )', ["21.5"])
        # The gateway serves one host: a second one is refused, told so, and soon.
        began = time.monotonic()
        refused = run('Phidget_Connect( "E2E GW" )', on=second)
        took = time.monotonic() - began
        why = run('Phidget_Get( "lastErrorMessage" )', on=second)
        if refused != ["?"] or len(why) != 1 or "serves another host" not in why[0] or took > 5:
            fail(f"second host: expected a refusal within 5 s, got {refused} {why} after {took:.2f} s")
        print(f"a refused second host was told in {took:.2f} s: {why[0]}")
        check('Phidget_Read( "4242" ; "temperature" )', ["21.5"])
        check('Phidget_Get( "deviceName" ; "4242" )', ["Thermo"])
        check('Phidget_Write( "4243" ; "outputState" ; 1 )', ["0"])
        gw.send(":get 4243 0 0 DigitalOutput State")
        gw.expect(lambda l: l == "1", 5, "the output turned on at the device")
        check('Phidget_SetScriptEvent( "4243" ; "oninputchange" ; "Bell" ; 1 )', ["0"])
        gw.send(":change 4243 0 1 DigitalInput 1")
        idle_until("script: Demo.fmp12/Bell: 4243:0")
        # A second connect after a disconnect.
        check('Phidget_Disconnect( "E2E GW" )', ["0"])
        check('Phidget_Connect( "E2E GW" )', ["0"])
        check('Phidget_Read( "4242" ; "temperature" )', ["21.5"])
        # A 24-channel board at MTU 517 and at MTU 23: every channel is listed, a reply and a
        # request longer than one packet cross whole.
        board_words = ("numInputs", "numOutputs", "numSensors")
        for word in board_words:
            check(f'Phidget_Get( "{word}" ; "101801" )', ["8"])
        check('Phidget_Connect( "Board GW" )', ["0"])
        for word in board_words:
            check(f'Phidget_Get( "{word}" ; "101802" )', ["8"])
        check('Phidget_Read( "4244" ; "temperature" )', ["21.5"])
        # A request of 3,000 characters at MTU 23: 150 pieces, written one at a time.
        rows = run('Phidget_Get( "numRows" ; "4245" )')
        if rows == ["?"]:
            code = run('Phidget_Get( "lastError" )')
            fail(f"numRows of the display behind the board gateway: {code}")
        began = time.monotonic()
        check('Phidget_Write( "4245" ; "displayString" ; "%s" )' % ("x" * 3000), ["0"])
        print(f"a 3,000-character display write at MTU 23 took {time.monotonic() - began:.2f} s")
        check('Phidget_Get( "numRows" ; "4245" )', rows)
        measure_flow(run, python, env, header_length(os.path.join(work, "console-diagnostics.log"), "4245"))
        check('Phidget_Write( "101802" ; "outputState" ; 1 ; 7 )', ["0"])
        board_gw.send(":get 101802 0 7 DigitalOutput State")
        board_gw.expect(lambda l: l == "1", 5, "the output turned on at the device")
        check('Phidget_Disconnect( "Board GW" )', ["0"])
        # The gateway's adapter goes away: its channels detach on the plug-in's side.
        check('Phidget_SetScriptEvent( "all" ; "ondetach" ; "Gone" )', ["0"])
        subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.bluez", "/org/bluezoo",
                        "org.bluezoo.Manager1.RemoveAdapter", "byte:0"], env=env, check=True,
                       capture_output=True, timeout=10)
        idle_until("script: Demo.fmp12/Gone")
        check('Phidget_Get( "attachedDevices" )', ["0"])
        print(f"end to end over bluezoo in {time.monotonic() - start:.2f} s")
        for child in (console, second, gw, board_gw):
            child.stop()
            if child.proc.returncode != 0:
                fail(f"{child.name} exited with {child.proc.returncode} (see {child.name}.log)")
        return 0
    except SystemExit as exit_:
        if exit_.code:
            show_logs(work)
        raise
    finally:
        stop_children(children)
        if os.environ.get("ORVANTA_E2E_KEEP"):
            print(f"logs kept in {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
