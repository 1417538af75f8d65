// Pressure sensor channels. None of these accessors has a gateway form.
#pragma once

#include "channels/channel_base.h"

// Accessors for a pressure channel. Every GatewayCall here is empty, so its selector is 0 and it
// converts to false; giving an accessor a gateway form means filling in its braces with a function
// and a selector.
class PressureSensor final
    : public ChannelBase<PhidgetPressureSensorHandle, PhidgetPressureSensor_create, PhidgetPressureSensor_delete> {
public:
    explicit PressureSensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetPressureSensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetPressureSensor_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetPressureSensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetPressureSensor_getMaxDataInterval, {}, v); }
    // Even the live reading has no gateway request, unlike the readings of the humidity, light and
    // pH channels.
    int get_pressure(double* v) { return get(PhidgetPressureSensor_getPressure, {}, v); }
    int get_min_pressure(double* v) { return get(PhidgetPressureSensor_getMinPressure, {}, v); }
    int get_max_pressure(double* v) { return get(PhidgetPressureSensor_getMaxPressure, {}, v); }
    // The four trigger accessors are spelled differently from the others but take the same path
    // through set and get.
    int setPressureChangeTrigger(double v) { return set(PhidgetPressureSensor_setPressureChangeTrigger, {}, v); }
    int getPressureChangeTrigger(double* v) { return get(PhidgetPressureSensor_getPressureChangeTrigger, {}, v); }
    int getMinPressureChangeTrigger(double* v) { return get(PhidgetPressureSensor_getMinPressureChangeTrigger, {}, v); }
    int getMaxPressureChangeTrigger(double* v) { return get(PhidgetPressureSensor_getMaxPressureChangeTrigger, {}, v); }

    // The constructor passes a null ctx, so the channel is known only from ch.
    static void onPressureChangeHandler(PhidgetPressureSensorHandle ch, void* ctx, double pressure) noexcept;
};
