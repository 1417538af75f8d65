#include "channels/phidget_handlers.h"

#include "channels/gateway_call.h"
#include "host/supp_func.h"
#include "registry/manager.h"
#include "remote/communication_protocol.h"
#include "remote/connection_manager.h"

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
    if (code != EPHIDGET_OK) Manager::GetManager()->SetLastError(code);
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

std::string PhidgetHandlers::getProperty(int property) const {
    const chProperties& p = *properties;
    switch (property) {
        case PROP_SERIAL_NUMBER: return std::to_string(p.serialNumber);
        case PROP_HUB_PORT: return std::to_string(p.hubPort);
        case PROP_CHANNEL: return std::to_string(p.channel);
        case PROP_CHANNEL_CLASS: return std::to_string(p.channelClass);
        case PROP_CHANNEL_SUBCLASS: return std::to_string(p.channelSubclass);
        case PROP_DEVICE_CLASS: return std::to_string(p.deviceClass);
        case PROP_DEVICE_CLASS_NAME: return p.deviceClassName;
        case PROP_DEVICE_ID: return std::to_string(p.deviceID);
        case PROP_IS_HUB_PORT_DEVICE: return std::to_string(p.isHubPortDevice);
        case PROP_IS_REMOTE: return std::to_string(p.isRemote);
        case PROP_DEVICE_NAME: return p.deviceName;
        case PROP_DEVICE_LABEL: return p.deviceLabel;
        case PROP_DEVICE_VERSION: return std::to_string(p.deviceVersion);
        default: return {};
    }
}

int PhidgetHandlers::gatewayExchange(GatewayCall call, const std::vector<std::string>& args,
                                     std::vector<std::string>& reply) const {
    reply.clear();
    // A line feed inside a text (a display text, a tag) would forge lines of the request,
    // such as a tag's protocol or its lock flag: such a request is refused and nothing sent.
    for (const auto& arg : args)
        if (arg.find('\n') != std::string::npos) return kErrWrongParameter;
    // The registry's entry keeps the connection alive for the whole exchange, even if its link
    // drops meanwhile; a connection closed (or replaced under the same name) answers nothing.
    const Manager::ConnectionPtr link = Manager::GetManager()->gatewayConnection(connectionName);
    if (!link || link.get() != connection) return kGatewayExchangeFailed;
    const std::string message =
        CommunicationProtocol::sharedInstance().prepareData(this, call.func, call.selector, args);
    reply = link->sendMessageAndWaitResponse(message, false);
    return reply.empty() ? kGatewayExchangeFailed : EPHIDGET_OK;
}
