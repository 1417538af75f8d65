#include "channels/ph_sensor.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

PHSensor::PHSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetPHSensor_setOnPHChangeHandler(raw(), &onPHChangeHandler, nullptr));
}

void PHSensor::onPHChangeHandler(PhidgetPHSensorHandle ch, void*, double PH) noexcept {
    ev::guarded("PHSensor::onPHChangeHandler", [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::real(PH)}); });
}
