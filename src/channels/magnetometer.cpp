/*
 * Registers for magnetic field changes and raises an "onsensorchange" event with the three axis
 * values for each one that can be converted.
 */
#include "channels/magnetometer.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

Magnetometer::Magnetometer(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // The codes of these two setters are dropped, so a failure here leaves no trace in the
    // construction result.
    PhidgetMagnetometer_setMagneticFieldChangeTrigger(raw(), 0);
    PhidgetMagnetometer_setDataInterval(raw(), 200);
    recordConstructionFailure(
        PhidgetMagnetometer_setOnMagneticFieldChangeHandler(raw(), &onMagneticFieldChangeHandler, nullptr));
}

void Magnetometer::onMagneticFieldChangeHandler(PhidgetMagnetometerHandle ch, void*, const double magneticField[3],
                                                double) noexcept {
    ev::guarded("Magnetometer::onMagneticFieldChangeHandler", [&] {
        std::vector<std::string> values;
        // The values are sent together or not at all, depending on what appendReals returns.
        if (ev::appendReals(values, magneticField, 3)) ev::raise(ev::generic(ch), "onsensorchange", values);
    });
}
