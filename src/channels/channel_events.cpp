/*
 * Carries a report from a library callback to the registry's EventHandler. A handler formats its
 * values with the text helpers and calls raise, which reads serial number, hub port and channel
 * index from the library channel and hands them to raiseAt; a caller that already has the origin,
 * or needs another index, can use raiseAt directly. The quantity table is a separate lookup from
 * channel class to event name.
 */
#include "channels/channel_events.h"

#include "channels/channel_base.h"
#include "channels/gateway_call.h"
#include "channels/channel_services.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace channel_events {

std::string real(double value) { return gatewayReal(value); }

std::string integer(long long value) { return std::to_string(value); }

std::string unsignedInteger(unsigned long long value) { return std::to_string(value); }

bool appendReals(std::vector<std::string>& values, const double* reals, std::size_t count) {
    // Nothing has been appended at this point, so the caller can drop the event.
    if (!reals) return false;
    for (std::size_t i = 0; i < count; ++i) values.push_back(real(reals[i]));
    return true;
}

// 2.5 gives 3 and -2.5 gives -3, while 3000000000.0 is held at 2147483647.
std::int32_t roundHalfAwayFromZero(double value) { return truncateTo<std::int32_t>(std::round(value)); }

std::int32_t truncateTowardZero(double value) { return truncateTo<std::int32_t>(value); }

// Serial number 1234 on hub port 2 gives "1234:2".
std::string Origin::deviceKey() const { return std::to_string(serial) + ":" + std::to_string(hubPort); }

Origin originOf(PhidgetHandle channel, bool withChannel) {
    Origin origin;
    Phidget_getDeviceSerialNumber(channel, &origin.serial);
    Phidget_getHubPort(channel, &origin.hubPort);
    if (withChannel) Phidget_getChannel(channel, &origin.channel);
    return origin;
}

int deviceIDOf(PhidgetHandle channel) {
    Phidget_DeviceID device = PHIDID_NOTHING;
    if (Phidget_getDeviceID(channel, &device) != EPHIDGET_OK) return PHIDID_NOTHING;
    std::underlying_type_t<Phidget_DeviceID> raw{};
    static_assert(sizeof raw == sizeof device);
    // Copying the bytes avoids handling a number the enumeration does not name as a value of its
    // type; the assertion above keeps the two sizes equal.
    std::memcpy(&raw, &device, sizeof raw);
    return static_cast<int>(raw);
}

const std::vector<QuantityEvent>& quantityEvents() {
    // Built once, on first use; the language lets a single thread build it when several arrive
    // together.
    static const std::vector<QuantityEvent> table = {
        {PHIDCHCLASS_TEMPERATURESENSOR, "ontemperaturechange"},
        {PHIDCHCLASS_PHSENSOR, "onphchange"},
        {PHIDCHCLASS_LIGHTSENSOR, "onilluminancechange"},
    };
    return table;
}

const char* quantityEvent(int channelClass) {
    for (const auto& e : quantityEvents())
        if (e.channelClass == channelClass) return e.name;
    return nullptr;
}

void raise(PhidgetHandle channel, const char* eventName, const std::vector<std::string>& values) {
    const Origin origin = originOf(channel);
    raiseAt(origin, eventName, origin.channel, values);
}

void raiseAt(const Origin& origin, const char* eventName, int index, const std::vector<std::string>& values) {
    channelServices().EventHandler(origin.deviceKey(), eventName, index, values);
}

}  // namespace channel_events
