// Current input channels.
#pragma once

#include "channels/channel_base.h"

// Pairs library accessors with the function and selector numbers their gateway form sends. An
// empty pair marks an accessor without a gateway form, as for the data interval and the trigger
// limits. The base is bound to the matching create and delete functions, so these and the handle
// type must change together.
class CurrentInput final
    : public ChannelBase<PhidgetCurrentInputHandle, PhidgetCurrentInput_create, PhidgetCurrentInput_delete> {
public:
    explicit CurrentInput(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetCurrentInput_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetCurrentInput_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetCurrentInput_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetCurrentInput_getMaxDataInterval, {}, v); }
    int get_current(double* v) { return get(PhidgetCurrentInput_getCurrent, {FUNC_READ, SEL_CURRENT}, v); }
    // A gateway request for the minimum carries 3 (FUNC_GET) and 125; the maximum differs only in
    // its selector, 126. The live reading above uses 0 (FUNC_READ) and 21 instead.
    int get_min_current(double* v) { return get(PhidgetCurrentInput_getMinCurrent, {FUNC_GET, SEL_GET_MIN_CURRENT}, v); }
    int get_max_current(double* v) { return get(PhidgetCurrentInput_getMaxCurrent, {FUNC_GET, SEL_GET_MAX_CURRENT}, v); }
    int set_current_change_trigger(double v) { return set(PhidgetCurrentInput_setCurrentChangeTrigger, {FUNC_SET, SEL_SET_CURRENT_CHANGE_TRIGGER}, v); }
    int get_current_change_trigger(double* v) { return get(PhidgetCurrentInput_getCurrentChangeTrigger, {FUNC_GET, SEL_GET_CURRENT_CHANGE_TRIGGER}, v); }
    int get_min_current_change_trigger(double* v) { return get(PhidgetCurrentInput_getMinCurrentChangeTrigger, {}, v); }
    int get_max_current_change_trigger(double* v) { return get(PhidgetCurrentInput_getMaxCurrentChangeTrigger, {}, v); }
    // The gateway takes both power-supply requests as reads.
    int set_power_supply(Phidget_PowerSupply v) { return set(PhidgetCurrentInput_setPowerSupply, {FUNC_READ, SEL_SET_POWER_SUPPLY}, v); }
    int get_power_supply(Phidget_PowerSupply* v) { return get(PhidgetCurrentInput_getPowerSupply, {FUNC_READ, SEL_GET_POWER_SUPPLY}, v); }

    // Static because the C library takes a plain function pointer, and noexcept because no
    // exception may unwind into C code.
    static void onCurrentChangeHandler(PhidgetCurrentInputHandle ch, void* ctx, double current) noexcept;
};
