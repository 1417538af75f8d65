// Gyroscope channels: three-axis angular rate.
#pragma once

#include "channels/channel_base.h"

// Typed accessors for a gyroscope, each handing a library function to a helper of the base. The
// braces hold a GatewayCall: filled in, they name the request's function and selector; empty, the
// selector is 0 and the accessor has no gateway form.
class Gyroscope final : public ChannelBase<PhidgetGyroscopeHandle, PhidgetGyroscope_create, PhidgetGyroscope_delete> {
public:
    explicit Gyroscope(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetGyroscope_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetGyroscope_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetGyroscope_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetGyroscope_getMaxDataInterval, {}, v); }
    // v decays to a plain pointer, so the compiler does not check that the caller has room for
    // three doubles.
    int get_angular_rate(double v[3]) { return getArray(PhidgetGyroscope_getAngularRate, {FUNC_READ, SEL_ANGULAR_RATE}, v); }
    int get_min_angular_rate(double v[3]) { return getArray(PhidgetGyroscope_getMinAngularRate, {FUNC_GET, SEL_GET_MIN_ANGULAR_RATE}, v); }
    int get_max_angular_rate(double v[3]) { return getArray(PhidgetGyroscope_getMaxAngularRate, {FUNC_GET, SEL_GET_MAX_ANGULAR_RATE}, v); }
    int get_axis_count(int* v) { return get(PhidgetGyroscope_getAxisCount, {}, v); }
    // The library offers no heating control for this class.
    int get_heating_enabled(int*) { return EPHIDGET_UNSUPPORTED; }
    // The argument is ignored and no library call is made.
    int set_heating_enabled(int) { return EPHIDGET_UNSUPPORTED; }
    int get_timestamp(double* v) { return get(PhidgetGyroscope_getTimestamp, {}, v); }
    int zero() { return act(PhidgetGyroscope_zero); }

    // Static, because the library takes a plain function pointer. The constructor registers a null
    // ctx, so ch alone identifies the channel.
    static void onAngularRateUpdateHandler(PhidgetGyroscopeHandle ch, void* ctx, const double angularRate[3],
                                           double timestamp) noexcept;
};
