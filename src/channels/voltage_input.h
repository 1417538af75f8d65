// Voltage input channels, including a VINT hub port in voltage input mode. Values are
// given in millivolts (raw) or on the sensor scale where 5 V reads 1000.
#pragma once

#include "channels/channel_base.h"

class VoltageInput final
    : public ChannelBase<PhidgetVoltageInputHandle, PhidgetVoltageInput_create, PhidgetVoltageInput_delete> {
public:
    explicit VoltageInput(std::unique_ptr<chProperties> record);

    int get_raw_value(double* v) { return getScaled(PhidgetVoltageInput_getVoltage, {FUNC_READ, SEL_SENSOR_RAW_VALUE}, v, 1000.0); }
    int get_value(double* v) { return getScaled(PhidgetVoltageInput_getVoltage, {FUNC_READ, SEL_SENSOR_VALUE}, v, 1000.0 / 5.0); }
    // Both triggers are the library's voltage change trigger, in volts.
    int set_sensor_value_change_trigger(double v) { return set(PhidgetVoltageInput_setVoltageChangeTrigger, {FUNC_SET, SEL_SET_SENSOR_VALUE_CHANGE_TRIGGER}, v); }
    int get_sensor_value_change_trigger(double* v) { return get(PhidgetVoltageInput_getVoltageChangeTrigger, {FUNC_READ, SEL_GET_SENSOR_VALUE_CHANGE_TRIGGER}, v); }
    int set_voltage_change_trigger(double v) { return set(PhidgetVoltageInput_setVoltageChangeTrigger, {FUNC_SET, SEL_SET_VOLTAGE_CHANGE_TRIGGER}, v); }
    int get_voltage_change_trigger(double* v) { return get(PhidgetVoltageInput_getVoltageChangeTrigger, {FUNC_READ, SEL_GET_VOLTAGE_CHANGE_TRIGGER}, v); }
    int get_min_value(double* v) { return get(PhidgetVoltageInput_getMinVoltage, {FUNC_GET, SEL_GET_MIN_VOLTAGE}, v); }
    int get_max_value(double* v) { return get(PhidgetVoltageInput_getMaxVoltage, {FUNC_GET, SEL_GET_MAX_VOLTAGE}, v); }
    int SetIsHubPortDevice(int mode) override { return setHubPortMode(mode); }

    static void onVoltageChangeHandler(PhidgetVoltageInputHandle ch, void* ctx, double voltage) noexcept;
};
