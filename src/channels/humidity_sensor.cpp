/*
 * Reports each humidity change as one event that also carries the temperatures of companion
 * channels, which are read at the moment the humidity callback runs.
 */
#include "channels/humidity_sensor.h"

#include "channels/channel_events.h"
#include "channels/channel_services.h"

namespace ev = channel_events;

HumiditySensor::HumiditySensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // The results of these two setters are dropped; only a failed handler registration is
    // recorded.
    PhidgetHumiditySensor_setHumidityChangeTrigger(raw(), 0);
    PhidgetHumiditySensor_setDataInterval(raw(), 200);
    recordConstructionFailure(
        PhidgetHumiditySensor_setOnHumidityChangeHandler(raw(), &onHumidityChangeHandler, nullptr));
}

void HumiditySensor::onHumidityChangeHandler(PhidgetHumiditySensorHandle ch, void*, double humidity) noexcept {
    ev::guarded("HumiditySensor::onHumidityChangeHandler", [&] {
        const ev::Origin origin = ev::originOf(ev::generic(ch));
        // The humidity must stay first, as listeners can tell the values apart only by position.
        std::vector<std::string> values{ev::real(humidity)};
        // A combined sensor keeps its temperature on a companion channel of the same device.
        for (const auto& wrapper :
             channelServices().SearchForConnectedPhidgetFromAll(origin.serial, origin.hubPort, 0, false)) {
            // The search can also yield empty entries and channels of other classes.
            if (!wrapper || wrapper->channelClass() != PHIDCHCLASS_TEMPERATURESENSOR) continue;
            double temperature = 0;
            // A failed reading adds nothing, so the event then holds the humidity alone and no
            // false 0.
            if (wrapper->companionReading(&temperature) == EPHIDGET_OK) values.push_back(ev::real(temperature));
        }
        ev::raiseAt(origin, "onsensorchange", origin.channel, values);
    });
}
