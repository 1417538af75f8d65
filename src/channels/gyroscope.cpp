/*
 * Registers for a gyroscope's angular-rate updates and passes each one on as an "onsensorchange"
 * event holding the three axis values.
 */
#include "channels/gyroscope.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

Gyroscope::Gyroscope(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetGyroscope_setDataInterval(raw(), 200);
    // Only this code is recorded; the interval setter's result is dropped.
    recordConstructionFailure(
        PhidgetGyroscope_setOnAngularRateUpdateHandler(raw(), &onAngularRateUpdateHandler, nullptr));
}

void Gyroscope::onAngularRateUpdateHandler(PhidgetGyroscopeHandle ch, void*, const double angularRate[3],
                                           double) noexcept {
    ev::guarded("Gyroscope::onAngularRateUpdateHandler", [&] {
        std::vector<std::string> values;
        // No event is raised unless appendReals accepts the three values.
        if (ev::appendReals(values, angularRate, 3)) ev::raise(ev::generic(ch), "onsensorchange", values);
    });
}
