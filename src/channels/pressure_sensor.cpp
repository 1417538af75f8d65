/*
 * Registers for pressure changes and raises one "onsensorchange" event for each, with the pressure
 * as its only value.
 */
#include "channels/pressure_sensor.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

PressureSensor::PressureSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // The interval and the change trigger are left alone; only the registration result is kept.
    recordConstructionFailure(
        PhidgetPressureSensor_setOnPressureChangeHandler(raw(), &onPressureChangeHandler, nullptr));
}

void PressureSensor::onPressureChangeHandler(PhidgetPressureSensorHandle ch, void*, double pressure) noexcept {
    ev::guarded("PressureSensor::onPressureChangeHandler",
                [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::real(pressure)}); });
}
