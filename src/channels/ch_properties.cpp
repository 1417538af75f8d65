/*
 * Turns one field of a channel record into text, chosen by its PhidgetProperty number.
 */
#include "channels/ch_properties.h"

std::string propertyText(const chProperties& p, int property) {
    switch (property) {
        case PROP_SERIAL_NUMBER: return std::to_string(p.serialNumber);
        case PROP_HUB_PORT: return std::to_string(p.hubPort);
        case PROP_CHANNEL: return std::to_string(p.channel);
        case PROP_CHANNEL_CLASS: return std::to_string(p.channelClass);
        case PROP_CHANNEL_SUBCLASS: return std::to_string(p.channelSubclass);
        case PROP_DEVICE_CLASS: return std::to_string(p.deviceClass);
        // Names and labels are returned as stored, so an empty one looks the same to the caller as
        // an unknown property.
        case PROP_DEVICE_CLASS_NAME: return p.deviceClassName;
        case PROP_DEVICE_ID: return std::to_string(p.deviceID);
        // The flags are integers in the record, so they come out as digits such as "1", not as
        // words.
        case PROP_IS_HUB_PORT_DEVICE: return std::to_string(p.isHubPortDevice);
        case PROP_IS_REMOTE: return std::to_string(p.isRemote);
        case PROP_DEVICE_NAME: return p.deviceName;
        case PROP_DEVICE_LABEL: return p.deviceLabel;
        case PROP_DEVICE_VERSION: return std::to_string(p.deviceVersion);
        default: return {};
    }
}
