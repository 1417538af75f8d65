// Voltage ratio channels (bridges, ratiometric sensors), including a VINT hub port in
// voltage ratio mode. The bridge starts disabled.
#pragma once

#include "channels/channel_base.h"

class VoltageRatioInput final
    : public ChannelBase<PhidgetVoltageRatioInputHandle, PhidgetVoltageRatioInput_create, PhidgetVoltageRatioInput_delete> {
public:
    explicit VoltageRatioInput(std::unique_ptr<chProperties> record);

    int Open() override;

    // The voltage ratio, waiting a little for the first one after an open (51 if none comes).
    int get_current_value(double* v);
    int set_gain(PhidgetVoltageRatioInput_BridgeGain gain);
    int get_gain(PhidgetVoltageRatioInput_BridgeGain* v) { return get(PhidgetVoltageRatioInput_getBridgeGain, {FUNC_GET, SEL_GET_BRIDGE_GAIN}, v); }
    int set_bridge_enabled(int v) { return set(PhidgetVoltageRatioInput_setBridgeEnabled, {FUNC_SET, SEL_SET_ENABLED}, v); }
    int get_bridge_enabled(int* v) { return get(PhidgetVoltageRatioInput_getBridgeEnabled, {FUNC_GET, SEL_GET_ENABLED}, v); }
    // Millivolts per volt.
    int get_value(double* v) { return getScaled(PhidgetVoltageRatioInput_getVoltageRatio, {FUNC_READ, SEL_BRIDGE_VALUE}, v, 1000.0); }
    int get_value_min(double* v) { return get(PhidgetVoltageRatioInput_getMinVoltageRatio, {FUNC_GET, SEL_GET_BRIDGE_VALUE_MIN}, v); }
    int get_value_max(double* v) { return get(PhidgetVoltageRatioInput_getMaxVoltageRatio, {FUNC_GET, SEL_GET_BRIDGE_VALUE_MAX}, v); }
    int set_enabled(int v) { return set(PhidgetVoltageRatioInput_setBridgeEnabled, {FUNC_SET, SEL_SET_ENABLED}, v); }
    int get_enabled(int* v) { return get(PhidgetVoltageRatioInput_getBridgeEnabled, {FUNC_GET, SEL_GET_ENABLED}, v); }
    // The data rate is the library's data interval, in milliseconds.
    int set_data_rate(int v) { return set(PhidgetVoltageRatioInput_setDataInterval, {FUNC_SET, SEL_SET_DATA_RATE}, v); }
    int get_data_rate(unsigned* v) { return get(PhidgetVoltageRatioInput_getDataInterval, {FUNC_GET, SEL_GET_DATA_RATE}, v); }
    int get_data_rate_min(unsigned* v) { return get(PhidgetVoltageRatioInput_getMinDataInterval, {FUNC_GET, SEL_GET_DATA_RATE_MIN}, v); }
    int get_data_rate_max(unsigned* v) { return get(PhidgetVoltageRatioInput_getMaxDataInterval, {FUNC_GET, SEL_GET_DATA_RATE_MAX}, v); }
    int SetIsHubPortDevice(int mode) override { return setHubPortMode(mode); }

    static void onVoltageRatioChangeHandler(PhidgetVoltageRatioInputHandle ch, void* ctx, double voltageRatio) noexcept;
    static void onSensorRatioChangeHandler(PhidgetVoltageRatioInputHandle ch, void* ctx, double sensorValue,
                                           Phidget_UnitInfo* sensorUnit) noexcept;
};
