#include "channels/sound_sensor.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

SoundSensor::SoundSensor(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetSoundSensor_setSPLChangeTrigger(raw(), 0);
    PhidgetSoundSensor_setDataInterval(raw(), 200);
    recordConstructionFailure(PhidgetSoundSensor_setOnSPLChangeHandler(raw(), &onSPLChangeHandler, nullptr));
}

void SoundSensor::onSPLChangeHandler(PhidgetSoundSensorHandle ch, void*, double dB, double dBA, double dBC,
                                     const double octaves[10]) noexcept {
    ev::guarded("SoundSensor::onSPLChangeHandler", [&] {
        std::vector<std::string> values{ev::real(dB), ev::real(dBA), ev::real(dBC)};
        if (ev::appendReals(values, octaves, 10)) ev::raise(ev::generic(ch), "onsensorchange", values);
    });
}
