// Temperature channels (thermocouple, RTD, ambient).
#pragma once

#include "channels/channel_base.h"

class TemperatureSensor final
    : public ChannelBase<PhidgetTemperatureSensorHandle, PhidgetTemperatureSensor_create, PhidgetTemperatureSensor_delete> {
public:
    explicit TemperatureSensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetTemperatureSensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetTemperatureSensor_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetTemperatureSensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetTemperatureSensor_getMaxDataInterval, {}, v); }
    int set_RTDType(PhidgetTemperatureSensor_RTDType v) { return set(PhidgetTemperatureSensor_setRTDType, {}, v); }
    int get_RTDType(PhidgetTemperatureSensor_RTDType* v) { return get(PhidgetTemperatureSensor_getRTDType, {}, v); }
    int set_RTDWireSetup(Phidget_RTDWireSetup v) { return set(PhidgetTemperatureSensor_setRTDWireSetup, {}, v); }
    int get_RTDWireSetup(Phidget_RTDWireSetup* v) { return get(PhidgetTemperatureSensor_getRTDWireSetup, {}, v); }
    int get_temperature(double* v) { return get(PhidgetTemperatureSensor_getTemperature, {FUNC_READ, SEL_TEMPERATURE}, v); }
    int get_min_temperature(double* v) { return get(PhidgetTemperatureSensor_getMinTemperature, {FUNC_GET, SEL_GET_MIN_TEMPERATURE}, v); }
    int get_max_temperature(double* v) { return get(PhidgetTemperatureSensor_getMaxTemperature, {FUNC_GET, SEL_GET_MAX_TEMPERATURE}, v); }
    int set_temperature_change_trigger(double v) { return set(PhidgetTemperatureSensor_setTemperatureChangeTrigger, {FUNC_SET, SEL_SET_TEMPERATURE_CHANGE_TRIGGER}, v); }
    int get_temperature_change_trigger(double* v) { return get(PhidgetTemperatureSensor_getTemperatureChangeTrigger, {FUNC_GET, SEL_GET_TEMPERATURE_CHANGE_TRIGGER}, v); }
    int get_min_temperature_change_trigger(double* v) { return get(PhidgetTemperatureSensor_getMinTemperatureChangeTrigger, {}, v); }
    int get_max_temperature_change_trigger(double* v) { return get(PhidgetTemperatureSensor_getMaxTemperatureChangeTrigger, {}, v); }
    int set_termocouple_type(PhidgetTemperatureSensor_ThermocoupleType v) { return set(PhidgetTemperatureSensor_setThermocoupleType, {}, v); }
    int get_termocouple_type(PhidgetTemperatureSensor_ThermocoupleType* v) { return get(PhidgetTemperatureSensor_getThermocoupleType, {}, v); }

    int companionReading(double* v) override { return get_temperature(v); }

    // Reports the humidity of the companion humidity channels, then the temperature.
    static void onTemperatureChangeHandler(PhidgetTemperatureSensorHandle ch, void* ctx, double temperature) noexcept;
};
