// Light (illuminance) channels.
#pragma once

#include "channels/channel_base.h"

// Accessors for an illuminance channel. Each call pairs a library function with the gateway
// request that stands for it, or with empty braces where there is none, as for the data interval
// and the limits of the change trigger.
class LightSensor final
    : public ChannelBase<PhidgetLightSensorHandle, PhidgetLightSensor_create, PhidgetLightSensor_delete> {
public:
    explicit LightSensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetLightSensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetLightSensor_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetLightSensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetLightSensor_getMaxDataInterval, {}, v); }
    // A reading, hence FUNC_READ; the two limits below are queried with FUNC_GET.
    int get_illuminance(double* v) { return get(PhidgetLightSensor_getIlluminance, {FUNC_READ, SEL_ILLUMINANCE}, v); }
    int get_min_illuminance(double* v) { return get(PhidgetLightSensor_getMinIlluminance, {FUNC_GET, SEL_GET_MIN_ILLUMINANCE}, v); }
    int get_max_illuminance(double* v) { return get(PhidgetLightSensor_getMaxIlluminance, {FUNC_GET, SEL_GET_MAX_ILLUMINANCE}, v); }
    // The setter and the getter below need their own selectors as well as FUNC_SET and FUNC_GET,
    // so a new setting needs a pair of them.
    int set_illuminance_change_trigger(double v) { return set(PhidgetLightSensor_setIlluminanceChangeTrigger, {FUNC_SET, SEL_SET_ILLUMINANCE_CHANGE_TRIGGER}, v); }
    int get_illuminance_change_trigger(double* v) { return get(PhidgetLightSensor_getIlluminanceChangeTrigger, {FUNC_GET, SEL_GET_ILLUMINANCE_CHANGE_TRIGGER}, v); }
    int get_min_illuminance_change_trigger(double* v) { return get(PhidgetLightSensor_getMinIlluminanceChangeTrigger, {}, v); }
    int get_max_illuminance_change_trigger(double* v) { return get(PhidgetLightSensor_getMaxIlluminanceChangeTrigger, {}, v); }

    // Registered by the constructor with a null ctx, so nothing may be read through that pointer.
    // It is noexcept: an exception that left it would end the process.
    static void onIlluminanceChangeHandler(PhidgetLightSensorHandle ch, void* ctx, double illuminance) noexcept;
};
