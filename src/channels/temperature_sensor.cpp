#include "channels/temperature_sensor.h"

#include "channels/channel_events.h"
#include "channels/channel_services.h"

namespace ev = channel_events;

TemperatureSensor::TemperatureSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetTemperatureSensor_setTemperatureChangeTrigger(raw(), 0);
    PhidgetTemperatureSensor_setDataInterval(raw(), 200);
    recordConstructionFailure(
        PhidgetTemperatureSensor_setOnTemperatureChangeHandler(raw(), &onTemperatureChangeHandler, nullptr));
}

void TemperatureSensor::onTemperatureChangeHandler(PhidgetTemperatureSensorHandle ch, void*,
                                                   double temperature) noexcept {
    ev::guarded("TemperatureSensor::onTemperatureChangeHandler", [&] {
        const ev::Origin origin = ev::originOf(ev::generic(ch));
        std::vector<std::string> values;
        // A combined sensor keeps its humidity on a companion channel of the same device.
        for (const auto& wrapper :
             channelServices().SearchForConnectedPhidgetFromAll(origin.serial, origin.hubPort, 0, false)) {
            if (!wrapper || wrapper->channelClass() != PHIDCHCLASS_HUMIDITYSENSOR) continue;
            double humidity = 0;
            if (wrapper->companionReading(&humidity) == EPHIDGET_OK) values.push_back(ev::real(humidity));
        }
        values.push_back(ev::real(temperature));
        ev::raiseAt(origin, "onsensorchange", origin.channel, values);
        ev::raiseAt(origin, ev::quantityEvent(PHIDCHCLASS_TEMPERATURESENSOR), origin.channel, {ev::real(temperature)});
    });
}
