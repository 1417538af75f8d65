/*
 * Reports distance changes to the script events as "onsensorchange", carrying the distance in
 * millimetres as one unsigned integer.
 */
#include "channels/distance_sensor.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

DistanceSensor::DistanceSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // The code goes to recordConstructionFailure because a constructor has no return value to
    // report it with.
    recordConstructionFailure(
        PhidgetDistanceSensor_setOnDistanceChangeHandler(raw(), &onDistanceChangeHandler, nullptr));
}

void DistanceSensor::onDistanceChangeHandler(PhidgetDistanceSensorHandle ch, void*, uint32_t distance) noexcept {
    ev::guarded("DistanceSensor::onDistanceChangeHandler",
                [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::unsignedInteger(distance)}); });
}
