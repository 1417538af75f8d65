// What the change handlers share: the value texts, the device key of the library channel
// that reported, and the hand-over to the registry's event entry point. Handlers run on the
// library's threads, so nothing here may let an exception out.
#pragma once

#include <phidget22.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace channel_events {

// Reals in fixed point with six decimals ("23.500000").
std::string real(double value);
std::string integer(long long value);
std::string unsignedInteger(unsigned long long value);
// Appends `count` reals to `values`; false for a missing array.
bool appendReals(std::vector<std::string>& values, const double* reals, std::size_t count);

// Whole numbers from reals, clamped to the 32-bit range (NaN gives 0).
std::int32_t roundHalfAwayFromZero(double value);
std::int32_t truncateTowardZero(double value);

// Where a report comes from, as the library channel tells it.
struct Origin {
    std::int32_t serial = 0;
    int hubPort = 0;
    int channel = 0;
    // The device key: serial ":" hub port.
    std::string deviceKey() const;
};
// `withChannel` false leaves the channel index 0 without asking for it.
Origin originOf(PhidgetHandle channel, bool withChannel = true);

// The device ID the library reports for the channel, as a number (0 when it cannot tell). Read
// through the enumeration's underlying integer: a newer library may report a device the
// enumeration does not name.
int deviceIDOf(PhidgetHandle channel);

// The event a class raises beside "onsensorchange" for the one quantity it measures, with that
// value alone ("ontemperaturechange" for a temperature sensor); null for the other classes.
const char* quantityEvent(int channelClass);
struct QuantityEvent {
    int channelClass;
    const char* name;
};
// Every class with such an event, for the reference and the tests.
const std::vector<QuantityEvent>& quantityEvents();

// Raises `eventName` for the library channel, at the channel index it reports.
void raise(PhidgetHandle channel, const char* eventName, const std::vector<std::string>& values);
// Raises `eventName` for the device of `origin` at a given channel index.
void raiseAt(const Origin& origin, const char* eventName, int index, const std::vector<std::string>& values);

// Runs `body` and swallows whatever it throws: nothing may unwind into the library.
template <class Body>
void guarded(const char* handlerName, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[DEBUG] %s: %s\n", handlerName, e.what());
    } catch (...) {
        std::fprintf(stderr, "[DEBUG] %s: unknown exception\n", handlerName);
    }
}

template <class H>
PhidgetHandle generic(H channel) {
    return reinterpret_cast<PhidgetHandle>(channel);
}

}  // namespace channel_events
