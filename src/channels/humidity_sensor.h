// Relative humidity channels.
#pragma once

#include "channels/channel_base.h"

// Accessors for a relative humidity channel, built on the base's get and set helpers. The
// humidity, its limits and the change trigger name a gateway request; the data interval and the
// trigger's limits pass empty braces and have none.
class HumiditySensor final
    : public ChannelBase<PhidgetHumiditySensorHandle, PhidgetHumiditySensor_create, PhidgetHumiditySensor_delete> {
public:
    // Takes ownership of the record and hands it on to the base.
    explicit HumiditySensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetHumiditySensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetHumiditySensor_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetHumiditySensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetHumiditySensor_getMaxDataInterval, {}, v); }
    // The current value is requested with FUNC_READ, whereas limits and settings use FUNC_GET.
    int get_humidity(double* v) { return get(PhidgetHumiditySensor_getHumidity, {FUNC_READ, SEL_HUMIDITY}, v); }
    int get_min_humidity(double* v) { return get(PhidgetHumiditySensor_getMinHumidity, {FUNC_GET, SEL_GET_MIN_HUMIDITY}, v); }
    int get_max_humidity(double* v) { return get(PhidgetHumiditySensor_getMaxHumidity, {FUNC_GET, SEL_GET_MAX_HUMIDITY}, v); }
    int set_humidity_change_trigger(double v) { return set(PhidgetHumiditySensor_setHumidityChangeTrigger, {FUNC_SET, SEL_SET_HUMIDITY_CHANGE_TRIGGER}, v); }
    int get_humidity_change_trigger(double* v) { return get(PhidgetHumiditySensor_getHumidityChangeTrigger, {FUNC_GET, SEL_GET_HUMIDITY_CHANGE_TRIGGER}, v); }
    // Unlike the trigger itself, its limits have no gateway form.
    int get_min_humidity_change_trigger(double* v) { return get(PhidgetHumiditySensor_getMinHumidityChangeTrigger, {}, v); }
    int get_max_humidity_change_trigger(double* v) { return get(PhidgetHumiditySensor_getMaxHumidityChangeTrigger, {}, v); }

    // Replaces the base's EPHIDGET_UNSUPPORTED answer, so code that holds only a PhidgetHandlers
    // can read the humidity. It goes through get_humidity and therefore shares its gateway form
    // and its result codes.
    int companionReading(double* v) override { return get_humidity(v); }

    // Reports the humidity, then the temperature of the companion temperature channels.
    static void onHumidityChangeHandler(PhidgetHumiditySensorHandle ch, void* ctx, double humidity) noexcept;
};
