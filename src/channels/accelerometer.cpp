/*
 * Turns each acceleration report of the library into one "onsensorchange" event holding the three
 * axis values as text, through a callback registered during construction.
 */
#include "channels/accelerometer.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

Accelerometer::Accelerometer(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetAccelerometer_setAccelerationChangeTrigger(raw(), 0);
    PhidgetAccelerometer_setDataInterval(raw(), 200);
    // Only a failed registration is recorded as the last device error; the results of the two
    // setters above are dropped.
    recordConstructionFailure(
        PhidgetAccelerometer_setOnAccelerationChangeHandler(raw(), &onAccelerationChangeHandler, nullptr));
}

void Accelerometer::onAccelerationChangeHandler(PhidgetAccelerometerHandle ch, void*, const double acceleration[3],
                                                double) noexcept {
    ev::guarded("Accelerometer::onAccelerationChangeHandler", [&] {
        std::vector<std::string> values;
        // A missing array makes appendReals return false, and then no event is raised.
        if (ev::appendReals(values, acceleration, 3)) ev::raise(ev::generic(ch), "onsensorchange", values);
    });
}
