"""The yardstick for the plug-in's flow control over bluezoo: writes PIECES pieces of PIECE
bytes to the gateway characteristic of the central's link to PERIPHERAL (an address) through
ADAPTER, one plain WriteValue at a time, each after the previous one answered, and prints the
seconds it took. Every piece but the last ends with the continuation mark, as the plug-in's do.

usage: plain_writes.py ADAPTER PERIPHERAL PIECES PIECE
"""
import sys
import time

import sdbus
from sdbus import DbusInterfaceCommon, dbus_method

GATEWAY_CHARACTERISTIC = "00000002-1e3c-fad4-74e2-97a033f1bfaa"


class Characteristic(DbusInterfaceCommon, interface_name="org.bluez.GattCharacteristic1"):
    @dbus_method("aya{sv}")
    def WriteValue(self, value: bytes, options: dict) -> None:
        raise NotImplementedError


def main():
    adapter, peripheral, pieces, piece = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    bus = sdbus.sd_bus_open_system()
    device = f"/org/bluez/{adapter}/dev_{peripheral.replace(':', '_')}"
    objects = sdbus.DbusObjectManagerInterface("org.bluez", "/", bus).get_managed_objects()
    path = next(p for p, interfaces in objects.items() if p.startswith(device + "/")
                and interfaces.get("org.bluez.GattCharacteristic1", {}).get("UUID", ("", ""))[1]
                == GATEWAY_CHARACTERISTIC)
    characteristic = Characteristic("org.bluez", path, bus)
    options = {"type": ("s", "request")}
    began = time.monotonic()
    for n in range(pieces):
        last = n == pieces - 1
        characteristic.WriteValue(b"x" * (piece if last else piece - 1) + (b"" if last else b"\0"), options)
    print(f"{time.monotonic() - began:.6f}")


if __name__ == "__main__":
    main()
