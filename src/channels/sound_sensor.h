// Sound pressure level channels.
#pragma once

#include "channels/channel_base.h"

class SoundSensor final
    : public ChannelBase<PhidgetSoundSensorHandle, PhidgetSoundSensor_create, PhidgetSoundSensor_delete> {
public:
    explicit SoundSensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetSoundSensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetSoundSensor_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetSoundSensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetSoundSensor_getMaxDataInterval, {}, v); }
    int get_dB(double* v) { return get(PhidgetSoundSensor_getdB, {FUNC_READ, SEL_DB}, v); }
    int get_max_dB(double* v) { return get(PhidgetSoundSensor_getMaxdB, {FUNC_GET, SEL_GET_MAX_DB}, v); }
    int get_dBA(double* v) { return get(PhidgetSoundSensor_getdBA, {FUNC_READ, SEL_DBA}, v); }
    int get_dBC(double* v) { return get(PhidgetSoundSensor_getdBC, {FUNC_READ, SEL_DBC}, v); }
    int get_noise_floor(double* v) { return get(PhidgetSoundSensor_getNoiseFloor, {}, v); }
    // The gateway is asked with the dBA request and answers ten band values.
    int get_octaves(double v[10]) { return getArray(PhidgetSoundSensor_getOctaves, {FUNC_READ, SEL_DBA}, v); }
    int set_SPL_change_trigger(double v) { return set(PhidgetSoundSensor_setSPLChangeTrigger, {FUNC_SET, SEL_SET_SPL_CHANGE_TRIGGER}, v); }
    int get_SPL_change_trigger(double* v) { return get(PhidgetSoundSensor_getSPLChangeTrigger, {FUNC_GET, SEL_GET_SPL_CHANGE_TRIGGER}, v); }
    int get_min_SPL_change_trigger(double* v) { return get(PhidgetSoundSensor_getMinSPLChangeTrigger, {}, v); }
    int get_max_SPL_change_trigger(double* v) { return get(PhidgetSoundSensor_getMaxSPLChangeTrigger, {}, v); }
    int set_SPL_range(PhidgetSoundSensor_SPLRange v) { return set(PhidgetSoundSensor_setSPLRange, {}, v); }
    int get_SPL_range(PhidgetSoundSensor_SPLRange* v) { return get(PhidgetSoundSensor_getSPLRange, {}, v); }

    static void onSPLChangeHandler(PhidgetSoundSensorHandle ch, void* ctx, double dB, double dBA, double dBC,
                                   const double octaves[10]) noexcept;
};
