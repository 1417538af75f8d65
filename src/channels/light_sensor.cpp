/*
 * Passes each illuminance change on as two events with the same value: first the general
 * "onsensorchange", then the one quantityEvent names for light sensors.
 */
#include "channels/light_sensor.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

LightSensor::LightSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // Data interval and change trigger are not touched here.
    recordConstructionFailure(
        PhidgetLightSensor_setOnIlluminanceChangeHandler(raw(), &onIlluminanceChangeHandler, nullptr));
}

void LightSensor::onIlluminanceChangeHandler(PhidgetLightSensorHandle ch, void*, double illuminance) noexcept {
    ev::guarded("LightSensor::onIlluminanceChangeHandler", [&] {
        // Looked up once, so both events carry the same origin.
        const ev::Origin origin = ev::originOf(ev::generic(ch));
        ev::raiseAt(origin, "onsensorchange", origin.channel, {ev::real(illuminance)});
        ev::raiseAt(origin, ev::quantityEvent(PHIDCHCLASS_LIGHTSENSOR), origin.channel, {ev::real(illuminance)});
    });
}
