/*
 * Passes each pH change on as two events with the same value, the general "onsensorchange" first
 * and the pH-specific one second.
 */
#include "channels/ph_sensor.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

PHSensor::PHSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // A failed registration is recorded, since without the handler no change would be reported.
    recordConstructionFailure(PhidgetPHSensor_setOnPHChangeHandler(raw(), &onPHChangeHandler, nullptr));
}

void PHSensor::onPHChangeHandler(PhidgetPHSensorHandle ch, void*, double PH) noexcept {
    ev::guarded("PHSensor::onPHChangeHandler", [&] {
        // Both events share this one lookup.
        const ev::Origin origin = ev::originOf(ev::generic(ch));
        ev::raiseAt(origin, "onsensorchange", origin.channel, {ev::real(PH)});
        ev::raiseAt(origin, ev::quantityEvent(PHIDCHCLASS_PHSENSOR), origin.channel, {ev::real(PH)});
    });
}
