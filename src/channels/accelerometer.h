// Accelerometer channels: three-axis acceleration.
#pragma once

#include "channels/channel_base.h"

// Binds the library's accelerometer functions to the accessor forms of ChannelBase, which owns the
// handle and picks the route of each call. An accessor with a FUNC/SEL pair becomes a gateway
// request when the channel is not local; one with an empty pair calls the library on the handle
// even then. Value changes do not pass through the accessors: the static handler reports them as
// events.
class Accelerometer final
    : public ChannelBase<PhidgetAccelerometerHandle, PhidgetAccelerometer_create, PhidgetAccelerometer_delete> {
public:
    explicit Accelerometer(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetAccelerometer_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetAccelerometer_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetAccelerometer_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetAccelerometer_getMaxDataInterval, {}, v); }
    // The count of 3 comes from the library's array type, so a non-null v needs room for three
    // doubles. On the local path all three are written even when the call fails; a gateway reply
    // cut short may leave only the first ones written.
    int get_acceleration(double v[3]) { return getArray(PhidgetAccelerometer_getAcceleration, {FUNC_READ, SEL_ACCELERATION}, v); }
    int get_min_acceleration(double v[3]) { return getArray(PhidgetAccelerometer_getMinAcceleration, {FUNC_GET, SEL_GET_MIN_ACCELERATION}, v); }
    int get_max_acceleration(double v[3]) { return getArray(PhidgetAccelerometer_getMaxAcceleration, {FUNC_GET, SEL_GET_MAX_ACCELERATION}, v); }
    int set_acceleration_change_trigger(double v) { return set(PhidgetAccelerometer_setAccelerationChangeTrigger, {FUNC_SET, SEL_SET_ACCELERATION_CHANGE_TRIGGER}, v); }
    int get_acceleration_change_trigger(double* v) { return get(PhidgetAccelerometer_getAccelerationChangeTrigger, {FUNC_GET, SEL_GET_ACCELERATION_CHANGE_TRIGGER}, v); }
    int get_min_acceleration_change_trigger(double* v) { return get(PhidgetAccelerometer_getMinAccelerationChangeTrigger, {}, v); }
    int get_max_acceleration_change_trigger(double* v) { return get(PhidgetAccelerometer_getMaxAccelerationChangeTrigger, {}, v); }
    int get_axis_count(int* v) { return get(PhidgetAccelerometer_getAxisCount, {}, v); }
    // The library offers no heating control for this class.
    int set_heating_enabled(int) { return EPHIDGET_UNSUPPORTED; }
    // Leaves the caller's value untouched.
    int get_heating_enabled(int*) { return EPHIDGET_UNSUPPORTED; }
    int get_timestamp(double* v) { return get(PhidgetAccelerometer_getTimestamp, {}, v); }

    // Static because the library takes a plain function pointer; ctx is null, as registered, and
    // the channel is known from ch.
    static void onAccelerationChangeHandler(PhidgetAccelerometerHandle ch, void* ctx, const double acceleration[3],
                                            double timestamp) noexcept;
};
