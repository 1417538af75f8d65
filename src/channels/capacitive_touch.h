// Capacitive touch channels.
#pragma once

#include "channels/channel_base.h"

// Accessors for a touch channel, one ChannelBase form per library function, and two callbacks for
// touch and touch end. An accessor runs on the library handle or, when the channel lives behind a
// gateway and the accessor names a FUNC/SEL pair, as one request to it. Data intervals and the
// limits of sensitivity and change trigger have an empty pair, so they go to the library for both
// kinds of channel.
class CapacitiveTouch final
    : public ChannelBase<PhidgetCapacitiveTouchHandle, PhidgetCapacitiveTouch_create, PhidgetCapacitiveTouch_delete> {
public:
    explicit CapacitiveTouch(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetCapacitiveTouch_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetCapacitiveTouch_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetCapacitiveTouch_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetCapacitiveTouch_getMaxDataInterval, {}, v); }
    // A gateway reply must hold a whole number that fits an int: 3000000000 is rejected as
    // unreadable, not wrapped.
    int get_is_touched(int* v) { return get(PhidgetCapacitiveTouch_getIsTouched, {FUNC_GET, SEL_GET_IS_TOUCHED}, v); }
    // Through a gateway a readable value is stored even when the reply also carries an error code,
    // so a changed v does not prove success; the returned code does.
    int get_touch_value(double* v) { return get(PhidgetCapacitiveTouch_getTouchValue, {FUNC_READ, SEL_TOUCH_VALUE}, v); }
    int get_min_touch_value(double* v) { return get(PhidgetCapacitiveTouch_getMinTouchValue, {FUNC_GET, SEL_GET_MIN_TOUCH_VALUE}, v); }
    int get_max_touch_value(double* v) { return get(PhidgetCapacitiveTouch_getMaxTouchValue, {FUNC_GET, SEL_GET_MAX_TOUCH_VALUE}, v); }
    // The gateway takes the sensitivity write as a FUNC_GET request.
    int set_sensitivity(double v) { return set(PhidgetCapacitiveTouch_setSensitivity, {FUNC_GET, SEL_SET_SENSITIVITY}, v); }
    int get_sensitivity(double* v) { return get(PhidgetCapacitiveTouch_getSensitivity, {FUNC_GET, SEL_GET_SENSITIVITY}, v); }
    int get_min_sensitivity(double* v) { return get(PhidgetCapacitiveTouch_getMinSensitivity, {}, v); }
    int get_max_sensitivity(double* v) { return get(PhidgetCapacitiveTouch_getMaxSensitivity, {}, v); }
    int set_touch_value_change_trigger(double v) { return set(PhidgetCapacitiveTouch_setTouchValueChangeTrigger, {FUNC_SET, SEL_SET_TOUCH_VALUE_CHANGE_TRIGGER}, v); }
    int get_touch_value_change_trigger(double* v) { return get(PhidgetCapacitiveTouch_getTouchValueChangeTrigger, {FUNC_GET, SEL_GET_TOUCH_VALUE_CHANGE_TRIGGER}, v); }
    int get_min_touch_value_change_trigger(double* v) { return get(PhidgetCapacitiveTouch_getMinTouchValueChangeTrigger, {}, v); }
    int get_max_touch_value_change_trigger(double* v) { return get(PhidgetCapacitiveTouch_getMaxTouchValueChangeTrigger, {}, v); }

    static void onTouchHandler(PhidgetCapacitiveTouchHandle ch, void* ctx, double touchValue) noexcept;
    static void onTouchEndHandler(PhidgetCapacitiveTouchHandle ch, void* ctx) noexcept;
};
