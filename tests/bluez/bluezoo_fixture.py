"""Starts bluezoo (pinned below) with the faults the end-to-end test meets mended at run time.

Installed files are not touched: this module patches the classes after import and then runs
bluezoo's own entry point with the command line it was given.

Mended:
- Device1.ManufacturerData is a{qv} in BlueZ (bluezoo declares a{sv}, and with real data a
  central's GetManagedObjects then fails);
- Disconnect clears ServicesResolved, withdraws the linked GATT objects and stops the
  peripheral's notifications unless another central is still subscribed (BlueZ tells the
  application StopNotify only when its last subscriber goes), so a second Connect works;
- removing or powering off an adapter disconnects and removes what peers see of it;
- a GATT application that goes away withdraws the linked services from connected centrals.

And the link's MTU, which bluezoo does not negotiate: ORVANTA_BLUEZOO_MTU sets it per test,
as "N" for every link or "N,hciK=M,..." for links to a peripheral on adapter hciK (default 517).
A link shows it in the characteristic's MTU property and a write's "mtu" option; a notification
carries at most MTU - 3 bytes of the value (the rest is lost, as BlueZ drops it); a written
value is cut to 512 bytes, and one longer than MTU - 3 reaches the peripheral as a long write:
pieces of MTU - 5 bytes, each a WriteValue with its "offset".
"""
import os
import sys
from importlib.metadata import version

PINNED = "1.0.2"
if version("bluezoo") != PINNED:
    sys.exit(f"bluezoo {PINNED} is needed, found {version('bluezoo')}")

import bluezoo.adapter as adapter_module  # noqa: E402
import bluezoo.bluezoo as service_module  # noqa: E402
import bluezoo.device as device_module  # noqa: E402
import bluezoo.gatt.manager as gatt_manager_module  # noqa: E402
import bluezoo.interfaces.Device as device_interface  # noqa: E402
import bluezoo.gatt.characteristic as characteristic_module  # noqa: E402
from bluezoo.gatt.characteristic import GattCharacteristicClient, GattCharacteristicClientLink  # noqa: E402
from bluezoo.log import logger  # noqa: E402

Device = device_module.Device
Adapter = adapter_module.Adapter
Service = service_module.BluezMockService
GattManager = gatt_manager_module.GattManager

# Company identifiers are 16-bit keys.
for cls in (device_interface.DeviceInterface, Device):
    prop = cls.__dict__.get("ManufacturerData")
    if prop is not None:
        prop.property_signature = "a{qv}"


def other_subscribers(mock, client, leaving):
    """Whether a link other than `leaving` still has notifications of `client` on."""
    for adapter in list(mock.adapters.values()):
        for device in list(adapter.devices.values()):
            for link in list(device.services.values()):
                if (link is not leaving and isinstance(link, GattCharacteristicClientLink) and link.client is client
                        and getattr(link, "client_props_changed_subscription", None) is not None):
                    return True
    return False


async def withdraw_links(device, only_client=None):
    """Removes the GATT objects linked on `device` (those of one application when given)."""
    mock = device.peer_adapter.mock
    for path, link in sorted(device.services.items(), key=lambda x: x[0], reverse=True):
        client = link.client
        if only_client is not None and client.get_client() != only_client:
            continue
        if isinstance(link, GattCharacteristicClientLink):
            try:
                if link.client_props_changed_subscription is not None:
                    link.client_props_changed_subscription.unsubscribe()
                    link.client_props_changed_subscription = None
                    # As BlueZ, the application hears StopNotify only when its last
                    # subscriber goes: another central's notifications go on.
                    if not other_subscribers(mock, client, link):
                        await client.StopNotify()
            except Exception:  # the application may be gone already
                pass
        try:
            mock.remove_object(link)
        except KeyError:
            pass
        device.services.pop(path, None)


original_disconnect = Device.disconnect


async def disconnect(self, uuid=None):
    await original_disconnect(self, uuid)
    await withdraw_links(self)
    if self.services_resolved:
        await self.ServicesResolved.set_async(False)
    if self.peer is not None and self.peer.services_resolved:
        await self.peer.ServicesResolved.set_async(False)


Device.disconnect = disconnect


async def drop_peers_of(service, gone):
    """Every device other adapters see of adapter `gone` is disconnected and removed."""
    for adapter in list(service.adapters.values()):
        if adapter is gone:
            continue
        for device in list(adapter.devices.values()):
            if device.peer_adapter is gone:
                logger.info(f"Dropping {device} of a vanished adapter")
                await adapter.del_device(device)


original_del_adapter = Service.del_adapter


async def del_adapter(self, id):
    await drop_peers_of(self, self.adapters[id])
    await original_del_adapter(self, id)


Service.del_adapter = del_adapter

original_powered_setter = Adapter.__dict__["Powered"].property_setter


def powered_setter(self, value):
    if self.powered and not value:
        from bluezoo.utils import create_background_task
        create_background_task(drop_peers_of(self.mock, self))
    return original_powered_setter(self, value)


# The setter is wrapped in sdbus' property object; swap its function.
Adapter.__dict__["Powered"].property_setter = powered_setter

original_del_app = GattManager._GattManager__del_gatt_application


async def del_gatt_application(self, app):
    owner = app.get_client()
    for adapter in list(self.mock.adapters.values()):
        for device in list(adapter.devices.values()):
            if device.peer_adapter is self:
                await withdraw_links(device, only_client=owner)
    await original_del_app(self, app)


GattManager._GattManager__del_gatt_application = del_gatt_application

MAX_VALUE = 512


def read_mtus(text):
    default, by_adapter = 517, {}
    for item in filter(None, text.split(",")):
        name, _, value = item.rpartition("=")
        mtu = int(value)
        if not 23 <= mtu <= 517:
            sys.exit(f"ORVANTA_BLUEZOO_MTU: an MTU is from 23 to 517, not {mtu}")
        if name:
            by_adapter[name] = mtu
        else:
            default = mtu
    return default, by_adapter


DEFAULT_MTU, MTU_BY_ADAPTER = read_mtus(os.environ.get("ORVANTA_BLUEZOO_MTU", ""))

original_link_init = GattCharacteristicClientLink.__init__


def link_init(self, client, service):
    original_link_init(self, client, service)
    self.mtu = MTU_BY_ADAPTER.get(f"hci{service.device.peer_adapter.id}", DEFAULT_MTU)


GattCharacteristicClientLink.__init__ = link_init

real_events = characteristic_module.events


class CutNotifications:
    """bluezoo's events, except that a characteristic's value change on its way to a central (a
    notification) carries no more than that link's MTU - 3 bytes."""

    def __getattr__(self, name):
        return getattr(real_events, name)

    def subscribe(self, event, callback, once=False):
        # The link is the `self` that StartNotify's callback closes over.
        link = next((cell.cell_contents for cell in (getattr(callback, "__closure__", None) or ())
                     if isinstance(cell.cell_contents, GattCharacteristicClientLink)), None)
        if not event.startswith("properties:changed:") or link is None:
            return real_events.subscribe(event, callback, once)

        async def cut(properties):
            if "Value" in properties:
                properties = dict(properties, Value=bytes(properties["Value"])[:link.mtu - 3])
            await callback(properties)

        return real_events.subscribe(event, cut, once)


characteristic_module.events = CutNotifications()

original_write_value = GattCharacteristicClient.WriteValue


async def write_value(self, value, options):
    """A central's write as a peripheral under BlueZ receives it."""
    write = original_write_value.__get__(self, type(self))
    mtu = options.get("mtu", ("q", DEFAULT_MTU))[1]
    value = bytes(value)[:MAX_VALUE]
    if len(value) <= mtu - 3:
        return await write(value, options)
    for offset in range(0, len(value), mtu - 5):
        await write(value[offset:offset + mtu - 5], dict(options, offset=("q", offset)))


GattCharacteristicClient.WriteValue = write_value

if __name__ == "__main__":
    sys.argv[0] = "bluezoo"
    service_module.main()
