// Resistance input channels (RTD and similar).
#pragma once

#include "channels/channel_base.h"

// Accessors for a resistance channel. The reading, its limits and the change trigger name gateway
// requests; the data interval, the trigger's limits and the wire setup have none.
class ResistanceInput final
    : public ChannelBase<PhidgetResistanceInputHandle, PhidgetResistanceInput_create, PhidgetResistanceInput_delete> {
public:
    explicit ResistanceInput(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetResistanceInput_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetResistanceInput_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetResistanceInput_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetResistanceInput_getMaxDataInterval, {}, v); }
    // FUNC_READ marks the live value; the limits that follow are fetched with FUNC_GET.
    int get_resistance(double* v) { return get(PhidgetResistanceInput_getResistance, {FUNC_READ, SEL_RESISTANCE}, v); }
    int get_min_resistance(double* v) { return get(PhidgetResistanceInput_getMinResistance, {FUNC_GET, SEL_GET_MIN_RESISTANCE}, v); }
    int get_max_resistance(double* v) { return get(PhidgetResistanceInput_getMaxResistance, {FUNC_GET, SEL_GET_MAX_RESISTANCE}, v); }
    // Takes a plain double and does no range check of its own; the allowed range can be asked for
    // with the two limit getters below.
    int set_resistance_change_trigger(double v) { return set(PhidgetResistanceInput_setResistanceChangeTrigger, {FUNC_SET, SEL_SET_RESISTANCE_CHANGE_TRIGGER}, v); }
    int get_resistance_change_trigger(double* v) { return get(PhidgetResistanceInput_getResistanceChangeTrigger, {FUNC_GET, SEL_GET_RESISTANCE_CHANGE_TRIGGER}, v); }
    int get_min_resistance_change_trigger(double* v) { return get(PhidgetResistanceInput_getMinResistanceChangeTrigger, {}, v); }
    int get_max_resistance_change_trigger(double* v) { return get(PhidgetResistanceInput_getMaxResistanceChangeTrigger, {}, v); }
    // Passes the library's own enumeration rather than a number, so callers need a
    // Phidget_RTDWireSetup value. Its empty braces mean that it has no gateway form.
    int set_RTDWireSetup(Phidget_RTDWireSetup v) { return set(PhidgetResistanceInput_setRTDWireSetup, {}, v); }
    int get_RTDWireSetup(Phidget_RTDWireSetup* v) { return get(PhidgetResistanceInput_getRTDWireSetup, {}, v); }

    // A static function, as the library's callback needs; it has no wrapper object at hand and
    // works from ch.
    static void onResistanceChangeHandler(PhidgetResistanceInputHandle ch, void* ctx, double resistance) noexcept;
};
