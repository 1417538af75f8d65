#include "channels/phidget_handlers.h"

#include "channels/channel_services.h"
#include "channels/gateway_record.h"

#include <utility>

PhidgetHandlers::PhidgetHandlers(std::unique_ptr<chProperties> record)
    : properties(record ? std::move(record) : std::make_unique<chProperties>()) {}

PhidgetHandlers::~PhidgetHandlers() = default;

int PhidgetHandlers::Open() { return 0; }

int PhidgetHandlers::Close() { return 0; }

int PhidgetHandlers::SetIsHubPortDevice(int) { return 0; }

int PhidgetHandlers::InitPhidget(PhidgetHandle handle) {
    // Only the last code counts: the addressing is complete or the handle is unusable anyway.
    Phidget_setDeviceSerialNumber(handle, properties->serialNumber);
    Phidget_setHubPort(handle, properties->hubPort);
    Phidget_setChannel(handle, properties->channel);
    return Phidget_setIsRemote(handle, properties->isRemote);
}

int PhidgetHandlers::open(PhidgetHandle handle) {
    // Phidget_open does not wait for the channel: it attaches whenever it is present.
    const int code = Phidget_open(handle);
    if (code != EPHIDGET_OK) channelServices().SetLastError(code);
    return code;
}

int PhidgetHandlers::close(PhidgetHandle handle) { return Phidget_close(handle); }

int PhidgetHandlers::setHubPort(PhidgetHandle handle, int mode) {
    if (!IsHubPortModeDevice(properties->deviceID)) return EPHIDGET_WRONGDEVICE;
    const int code = Phidget_setIsHubPortDevice(handle, mode);
    if (mode == 1) {
        Open();
        SetIsOpen(1);
    } else {
        Close();
        SetIsOpen(0);
    }
    return code;
}

bool PhidgetHandlers::IsAttached() const {
    int attached = 0;
    return Phidget_getAttached(channelHandle(), &attached) == EPHIDGET_OK && attached != 0;
}

std::string PhidgetHandlers::getProperty(int property) const { return propertyText(*properties, property); }

GatewayOutcome PhidgetHandlers::gatewayExchange(GatewayCall call, const std::vector<std::string>& args) const {
    // The registry's entry keeps the connection alive for the whole exchange, even if its link
    // drops meanwhile; a connection closed (or replaced under the same name) answers nothing.
    const std::shared_ptr<GatewayLink> link = channelServices().gatewayConnection(connectionName);
    if (!link || link.get() != connection) return {};
    return link->exchange(gatewayMessage(properties.get(), call.func, call.selector, args));
}
