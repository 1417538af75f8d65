#!/usr/bin/env python3
"""The arm64 orvanta-gateway under qemu against this machine's own, over bluezoo on a private
bus: both are started as the service starts them (--config, NOTIFY_SOCKET), then the plug-in
(this machine's console, --ble bluez) runs the same calls on each, and the answers must be equal.
Exits 77 (skipped) when dbus-daemon or bluezoo is not available.

usage: gateway_emulated.py [--vendor] EMULATOR ARM64_GATEWAY GATEWAY HOST BLUEZOO_PYTHON

EMULATOR is the command that runs an arm64 program (shell words). Without --vendor both gateways
serve simulated devices (their own simulator builds) and the calls are those of the native
end-to-end test; with --vendor they serve the vendor's library of their architecture, with no
device attached.
"""
import os
import shlex
import shutil
import socket as sockets
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bluez"))
from gateway_e2e import (Process, bench_python, fail, show_logs, start_bus_and_bluezoo,  # noqa: E402
                         stop_children, write_bus_config)

SKIP = 77
# An emulated program runs some ten times slower: every wait for it is scaled by this.
EMULATION_SLACK = 6

DEVICES = """{"devices": [
 {"serialNumber": 4242, "deviceName": "Thermo", "channels": [
   {"class": "TemperatureSensor", "channel": 0, "values": {"Temperature": "21.5"}}]},
 {"serialNumber": 4243, "deviceName": "Panel", "channels": [
   {"class": "DigitalInput", "channel": 1}, {"class": "DigitalOutput", "channel": 0}]}]}
"""

# The calls, in order: a console line, or ("gateway", COMMAND) for a simulator command on the
# gateway's side whose output is part of the answers, or ("idle", PREFIX) for the console's idle
# calls until a script starts. {gw} is the gateway's name.
SIMULATED_CALLS = [
    'Phidget_Connect( "{gw}" )',
    'Phidget_Get( "attachedDevices" )',
    'Phidget_Read( "4242" ; "temperature" )',
    'Phidget_Get( "deviceName" ; "4242" )',
    'Phidget_Get( "deviceName" ; "4243" )',
    'Phidget_Write( "4243" ; "outputState" ; 1 )',
    ("gateway", ":get 4243 0 0 DigitalOutput State"),
    'Phidget_Read( "4243" ; "inputState" ; 1 )',
    'Phidget_SetScriptEvent( "4243" ; "oninputchange" ; "Bell" ; 1 )',
    ("gateway", ":change 4243 0 1 DigitalInput 1"),
    ("idle", "script: Demo.fmp12/Bell: 4243:0"),
    'Phidget_Read( "4243" ; "inputState" ; 1 )',
    'Phidget_Read( "9999" ; "temperature" )',
    'Phidget_Get( "lastError" )',
    'Phidget_Disconnect( "{gw}" )',
    'Phidget_Get( "attachedDevices" )',
]
VENDOR_CALLS = [
    'Phidget_Connect( "{gw}" )',
    'Phidget_Get( "attachedDevices" )',
    'Phidget_Read( "4242" ; "temperature" )',
    'Phidget_Get( "lastError" )',
    'Phidget_Disconnect( "{gw}" )',
]
# Answers that show the gateway served the calls (equal failures would agree too).
SIMULATED_EXPECTED = {0: ["0"], 1: ["2"], 2: ["21.5"], 5: ["0"], 6: ["1"], 14: ["0"]}
VENDOR_EXPECTED = {0: ["0"], 1: ["0"], 4: ["0"]}


def notify_socket(work, name):
    """A datagram socket as systemd's NOTIFY_SOCKET is, for one gateway."""
    path = os.path.join(work, f"notify-{name}")
    s = sockets.socket(sockets.AF_UNIX, sockets.SOCK_DGRAM)
    s.bind(path)
    return s, path


def start_gateway(command, name, adapter, vendor, work, env, slack):
    """A gateway started from a configuration file, as the service starts it; returns the process
    once it advertises and has told the notify socket so."""
    config = os.path.join(work, f"{name}.conf")
    with open(config, "w") as f:
        f.write(f'# as /etc/orvanta-gateway/gateway.conf\nname = "{name} GW"\nadapter = "{adapter}"\n'
                f'insecure = true\nstart-timeout = {10 * slack}\n')
        if vendor:
            f.write('device-library = "real"\n')
        else:
            f.write(f'device-library = "sim"\ncommands = true\ndevices = "{os.path.join(work, "devices.json")}"\n')
    listener, path = notify_socket(work, name)
    gw = Process(command + ["--config", config], dict(env, NOTIFY_SOCKET=path), f"{name}-gateway")
    gw.expect(lambda l: l == f"advertising as {name} GW", 15 * slack, "the advertisement")
    listener.settimeout(5)
    try:
        told = listener.recv(4096).decode()
    except sockets.timeout:
        told = ""
    listener.close()
    if told.split("\n") != ["READY=1", f"STATUS=advertising as {name} GW"]:
        fail(f"{name}: the notify socket was told {told!r}, not READY=1 and the status")
    return gw


def converse(host, gw, name, calls, env, work, slack):
    """Runs the calls through a console of its own; returns (call, answer lines) pairs."""
    console = Process([host, "--ble", "bluez", "--scripts", "Bell", "--echo",
                       "--log", os.path.join(work, f"console-{name}-diagnostics.log")],
                      dict(env, ORVANTA_BLE_ADAPTER="hci2", ORVANTA_TIME_SCALE="0.2"), f"console-{name}")
    answers = []
    try:
        for call in calls:
            if isinstance(call, tuple) and call[0] == "gateway":
                # What the command printed, up to the gateway's word that it has done it.
                gw.send(call[1])
                gw.send(":settle")
                printed = []
                while (got := gw.read_line(10 * slack)) not in ("settled", None):
                    printed.append(got)
                answers.append((call[1], printed))
            elif isinstance(call, tuple) and call[0] == "idle":
                end = time.monotonic() + 10 * slack
                started = None
                while started is None and time.monotonic() < end:
                    started = next((l for l in console.calc(":idle") if l.startswith(call[1])), None)
                    if started is None:
                        time.sleep(0.05)
                answers.append((":idle", [started]))
            else:
                line = call.format(gw=f"{name} GW")
                answers.append((line, console.calc(line, timeout=20 * slack)))
    finally:
        console.stop()
    return answers


def main(argv):
    vendor = len(argv) > 1 and argv[1] == "--vendor"
    if vendor:
        argv = argv[:1] + argv[2:]
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    emulator, arm_gateway, gateway, host, python = shlex.split(argv[1]), argv[2], argv[3], argv[4], argv[5]
    python = bench_python(python)
    if not python:
        return SKIP

    work = tempfile.mkdtemp(prefix="orvanta-emulated-")
    socket = write_bus_config(work)
    with open(os.path.join(work, "devices.json"), "w") as f:
        f.write(DEVICES)
    env = dict(os.environ, E2E_DIR=work, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={socket}")
    calls, expected = (VENDOR_CALLS, VENDOR_EXPECTED) if vendor else (SIMULATED_CALLS, SIMULATED_EXPECTED)
    children = []
    try:
        start_bus_and_bluezoo(python, env, work, children, ["00:00:00:00:0A:01", "00:00:00:00:0B:02",
                                                            "00:00:00:00:0C:03"])
        began = time.monotonic()
        native = start_gateway([gateway], "Native", "hci0", vendor, work, env, 1)
        children.append(native)
        arm = start_gateway(emulator + [arm_gateway], "Arm", "hci1", vendor, work, env, EMULATION_SLACK)
        children.append(arm)
        print(f"both gateways advertised after {time.monotonic() - began:.1f} s")

        ours = converse(host, native, "Native", calls, env, work, 1)
        began = time.monotonic()
        theirs = converse(host, arm, "Arm", calls, env, work, EMULATION_SLACK)
        print(f"the calls on the arm64 gateway took {time.monotonic() - began:.1f} s")
        for i, want in expected.items():
            if ours[i][1] != want:
                fail(f"the native gateway's answer to {ours[i][0]} was {ours[i][1]}, not {want}")
        differ = [(a[0], a[1], b[1]) for a, b in zip(ours, theirs) if a[1] != b[1]]
        for line, a, b in differ:
            print(f"FAIL: {line}: native {a}, arm64 {b}", file=sys.stderr)
        if differ:
            fail(f"{len(differ)} of {len(calls)} answers differ")
        print(f"{len(calls)} answers equal on both gateways ({'vendor library' if vendor else 'simulator'})")
        for gw in (native, arm):
            # As systemd stops the service (without --commands the gateway waits for a signal).
            if vendor:
                gw.proc.terminate()
            gw.stop()
            if gw.proc.returncode != 0:
                fail(f"{gw.name} exited with {gw.proc.returncode}")
        return 0
    except SystemExit as exit_:
        if exit_.code:
            show_logs(work)
        raise
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
