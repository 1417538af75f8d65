// The description of one channel, and the properties a wrapper reports as text.
#pragma once

#include <cstdint>
#include <string>

struct chProperties {
    std::int32_t serialNumber = 0;
    std::int32_t hubPort = 0;
    std::int32_t channel = 0;
    std::int32_t channelClass = 0;
    std::int32_t channelSubclass = 0;
    std::int32_t deviceClass = 0;
    std::string deviceClassName;
    std::string deviceName;
    std::string deviceLabel;
    std::int32_t deviceVersion = 0;
    std::int32_t deviceID = 0;
    std::int32_t isHubPortDevice = 0;
    std::int32_t isRemote = 0;
};

enum PhidgetProperty {
    PROP_SERIAL_NUMBER = 0,
    PROP_HUB_PORT = 1,
    PROP_CHANNEL = 2,
    PROP_CHANNEL_CLASS = 3,
    PROP_CHANNEL_SUBCLASS = 4,
    PROP_DEVICE_CLASS = 5,
    PROP_DEVICE_CLASS_NAME = 6,
    PROP_DEVICE_ID = 7,
    PROP_IS_HUB_PORT_DEVICE = 8,
    PROP_IS_REMOTE = 9,
    PROP_DEVICE_NAME = 10,
    PROP_DEVICE_LABEL = 11,
    PROP_DEVICE_VERSION = 12,
};

// How a channel is reached: through libphidget22, or through a gateway connection.
enum ConnectionType : std::uint32_t {
    CONNECTION_LOCAL = 0,
    CONNECTION_BLUETOOTH = 1,
    CONNECTION_TCP = 2,
};

// The text of one property of a channel record (PhidgetProperty); empty for an unknown one.
std::string propertyText(const chProperties& record, int property);
