"""Starts bluezoo (pinned below) with the faults the end-to-end test meets mended at run time.

Installed files are not touched: this module patches the classes after import and then runs
bluezoo's own entry point with the command line it was given.

Mended:
- Device1.ManufacturerData is a{qv} in BlueZ (bluezoo declares a{sv}, and with real data a
  central's GetManagedObjects then fails);
- Disconnect clears ServicesResolved, withdraws the linked GATT objects and stops the
  peripheral's notifications, so a second Connect works;
- removing or powering off an adapter disconnects and removes what peers see of it;
- a GATT application that goes away withdraws the linked services from connected centrals.
"""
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
from bluezoo.gatt.characteristic import GattCharacteristicClientLink  # noqa: E402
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


async def withdraw_links(device, only_client=None):
    """Removes the GATT objects linked on `device` (those of one application when given)."""
    mock = device.peer_adapter.mock
    for path, link in sorted(device.services.items(), key=lambda x: x[0], reverse=True):
        client = link.client
        if only_client is not None and client.get_client() != only_client:
            continue
        if isinstance(link, GattCharacteristicClientLink):
            try:
                if client.Notifying.get(False) or link.client_props_changed_subscription is not None:
                    link.client_props_changed_subscription.unsubscribe()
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

if __name__ == "__main__":
    sys.argv[0] = "bluezoo"
    service_module.main()
