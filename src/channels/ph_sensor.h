// pH channels.
#pragma once

#include "channels/channel_base.h"

// Accessors for a pH channel. The reading, its limits, the correction temperature and the change
// trigger each name a gateway request; the data interval and the limits of the two settings pass
// empty braces and so have no gateway form.
class PHSensor final : public ChannelBase<PhidgetPHSensorHandle, PhidgetPHSensor_create, PhidgetPHSensor_delete> {
public:
    explicit PHSensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetPHSensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetPHSensor_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetPHSensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetPHSensor_getMaxDataInterval, {}, v); }
    // Setting and reading back use different function numbers, FUNC_SET and FUNC_GET, each with
    // its own selector.
    int set_correction_temperature(double v) { return set(PhidgetPHSensor_setCorrectionTemperature, {FUNC_SET, SEL_SET_CORRECTION_TEMPERATURE}, v); }
    int get_correction_temperature(double* v) { return get(PhidgetPHSensor_getCorrectionTemperature, {FUNC_GET, SEL_GET_CORRECTION_TEMPERATURE}, v); }
    // Limits of the setting above, not of a measured temperature.
    int get_min_correction_temperature(double* v) { return get(PhidgetPHSensor_getMinCorrectionTemperature, {}, v); }
    int get_max_correction_temperature(double* v) { return get(PhidgetPHSensor_getMaxCorrectionTemperature, {}, v); }
    // The only FUNC_READ request in this class, as this is its only live reading.
    int get_PH(double* v) { return get(PhidgetPHSensor_getPH, {FUNC_READ, SEL_PH}, v); }
    int get_min_PH(double* v) { return get(PhidgetPHSensor_getMinPH, {FUNC_GET, SEL_GET_MIN_PH}, v); }
    int get_max_PH(double* v) { return get(PhidgetPHSensor_getMaxPH, {FUNC_GET, SEL_GET_MAX_PH}, v); }
    int set_PH_change_trigger(double v) { return set(PhidgetPHSensor_setPHChangeTrigger, {FUNC_SET, SEL_SET_PH_CHANGE_TRIGGER}, v); }
    int get_PH_change_trigger(double* v) { return get(PhidgetPHSensor_getPHChangeTrigger, {FUNC_GET, SEL_GET_PH_CHANGE_TRIGGER}, v); }
    // These limits lack a gateway form even though the trigger they bound has one.
    int get_min_PH_change_trigger(double* v) { return get(PhidgetPHSensor_getMinPHChangeTrigger, {}, v); }
    int get_max_PH_change_trigger(double* v) { return get(PhidgetPHSensor_getMaxPHChangeTrigger, {}, v); }

    // Finds its channel from ch, because the constructor registers a null ctx. Being noexcept, it
    // must let no exception out.
    static void onPHChangeHandler(PhidgetPHSensorHandle ch, void* ctx, double PH) noexcept;
};
