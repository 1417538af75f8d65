// Base of every channel wrapper: owns the channel record, answers identity questions,
// addresses, opens and closes the library channel.
#pragma once

#include "channels/ch_properties.h"
#include "channels/gateway_link.h"

#include <phidget22.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a gateway form of an accessor sends: the request's function and selector numbers.
// A zero selector means the accessor has no gateway form.
struct GatewayCall {
    int func = 0;
    int selector = 0;
    explicit operator bool() const { return selector != 0; }
};

class PhidgetHandlers {
public:
    explicit PhidgetHandlers(std::unique_ptr<chProperties> record);
    virtual ~PhidgetHandlers();
    PhidgetHandlers(const PhidgetHandlers&) = delete;
    PhidgetHandlers& operator=(const PhidgetHandlers&) = delete;

    virtual int Open();
    virtual int Close();
    virtual int SetIsHubPortDevice(int mode);

    int InitPhidget(PhidgetHandle handle);
    int open(PhidgetHandle handle);
    int close(PhidgetHandle handle);
    int setHubPort(PhidgetHandle handle, int mode);

    std::int32_t SerialNumber() const { return properties->serialNumber; }
    std::int32_t HubPort() const { return properties->hubPort; }
    std::int32_t channelClass() const { return properties->channelClass; }
    std::int32_t deviceClass() const { return properties->deviceClass; }
    std::int32_t deviceID() const { return properties->deviceID; }
    std::string DeviceClassName() const { return properties->deviceClassName; }
    const chProperties& record() const { return *properties; }

    // The device identifiers libphidget22 gives a VINT hub port used in one of its four modes.
    static bool IsHubPortModeDevice(std::int32_t deviceID) {
        return deviceID >= PHIDID_DIGITALINPUT_PORT && deviceID <= PHIDID_VOLTAGERATIOINPUT_PORT;
    }

    bool IsAttached() const;
    bool IsOpen() const { return isOpen.load() != 0; }
    void SetIsOpen(int value) { isOpen.store(value); }
    std::string getProperty(int property) const;

    // The value a combined sensor's other channel reports beside its own (a humidity channel's
    // humidity beside the temperature): EPHIDGET_UNSUPPORTED for a channel without one.
    virtual int companionReading(double* value) { (void)value; return EPHIDGET_UNSUPPORTED; }

    // The wrapper's library channel as a generic channel handle.
    virtual PhidgetHandle channelHandle() const = 0;

    // One request to the gateway this channel lives behind, on the connection it was bound to
    // (closed, or replaced under the same name: nothing is sent).
    GatewayOutcome gatewayExchange(GatewayCall call, const std::vector<std::string>& args) const;

    std::string connectionName;
    std::uint32_t connectionType = CONNECTION_LOCAL;
    const GatewayLink* connection = nullptr;  // the link it was bound to, for identity only

protected:
    std::unique_ptr<chProperties> properties;
    std::atomic<std::int32_t> isOpen{0};
};
