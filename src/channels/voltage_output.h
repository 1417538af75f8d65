// Voltage output channels, including a VINT hub port in voltage output mode.
#pragma once

#include "channels/channel_base.h"

class VoltageOutput final
    : public ChannelBase<PhidgetVoltageOutputHandle, PhidgetVoltageOutput_create, PhidgetVoltageOutput_delete> {
public:
    explicit VoltageOutput(std::unique_ptr<chProperties> record);

    int get_enabled(int* v);
    int set_enabled(int v) { return set(PhidgetVoltageOutput_setEnabled, {FUNC_SET, SEL_SET_ENABLED}, v); }
    // Waits one second, then writes the voltage.
    int set_value(double volts);
    int get_current_value(double* v) { return get(PhidgetVoltageOutput_getVoltage, {FUNC_READ, SEL_VOLTAGE}, v); }
    int get_min_value(double* v) { return get(PhidgetVoltageOutput_getMinVoltage, {FUNC_GET, SEL_GET_MIN_VOLTAGE}, v); }
    int get_max_value(double* v) { return get(PhidgetVoltageOutput_getMaxVoltage, {FUNC_GET, SEL_GET_MAX_VOLTAGE}, v); }
    int SetIsHubPortDevice(int mode) override { return setHubPortMode(mode); }
};
