// Magnetometer channels: three-axis magnetic field and its correction parameters.
#pragma once

#include "channels/channel_base.h"

// Accessors for a three-axis magnetometer. Single values go through get and set, the three-axis
// ones through getArray, and commands without a value through act. Only the field, its limits and
// the change trigger name a gateway request.
class Magnetometer final
    : public ChannelBase<PhidgetMagnetometerHandle, PhidgetMagnetometer_create, PhidgetMagnetometer_delete> {
public:
    explicit Magnetometer(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetMagnetometer_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetMagnetometer_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetMagnetometer_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetMagnetometer_getMaxDataInterval, {}, v); }
    // The caller must supply three doubles here and in the two calls below; the array size in the
    // parameter is not enforced.
    int get_magnetic_field(double v[3]) { return getArray(PhidgetMagnetometer_getMagneticField, {FUNC_READ, SEL_MAGNETIC_FIELD}, v); }
    int get_min_magnetic_field(double v[3]) { return getArray(PhidgetMagnetometer_getMinMagneticField, {FUNC_GET, SEL_GET_MIN_MAGNETIC_FIELD}, v); }
    int get_max_magnetic_field(double v[3]) { return getArray(PhidgetMagnetometer_getMaxMagneticField, {FUNC_GET, SEL_GET_MAX_MAGNETIC_FIELD}, v); }
    int get_axis_count(int* v) { return get(PhidgetMagnetometer_getAxisCount, {}, v); }
    // Calls the library directly on raw(), because thirteen values do not fit the set helper,
    // which takes one. No gateway request is therefore named. All parameters are doubles, so two
    // swapped arguments still compile: keep the order equal to the library's.
    int set_correction_parameters(double magneticField, double offset0, double offset1, double offset2, double gain0,
                                  double gain1, double gain2, double T0, double T1, double T2, double T3, double T4,
                                  double T5) {
        return PhidgetMagnetometer_setCorrectionParameters(raw(), magneticField, offset0, offset1, offset2, gain0,
                                                           gain1, gain2, T0, T1, T2, T3, T4, T5);
    }
    // The library offers no heating control for this class.
    int set_heating_enabled(int) { return EPHIDGET_UNSUPPORTED; }
    // Nothing is written through the pointer, so callers must check the code before using their
    // variable.
    int get_heating_enabled(int*) { return EPHIDGET_UNSUPPORTED; }
    // One threshold serves the whole field: this takes a single double, although a reading has
    // three.
    int set_magnetic_field_change_trigger(double v) { return set(PhidgetMagnetometer_setMagneticFieldChangeTrigger, {FUNC_SET, SEL_SET_MAGNETIC_FIELD_CHANGE_TRIGGER}, v); }
    int get_magnetic_field_change_trigger(double* v) { return get(PhidgetMagnetometer_getMagneticFieldChangeTrigger, {FUNC_GET, SEL_GET_MAGNETIC_FIELD_CHANGE_TRIGGER}, v); }
    int get_min_magnetic_field_change_trigger(double* v) { return get(PhidgetMagnetometer_getMinMagneticFieldChangeTrigger, {}, v); }
    int get_max_magnetic_field_change_trigger(double* v) { return get(PhidgetMagnetometer_getMaxMagneticFieldChangeTrigger, {}, v); }
    int reset_correction_parameters() { return act(PhidgetMagnetometer_resetCorrectionParameters); }
    // Saving is a step of its own: neither set_correction_parameters nor
    // reset_correction_parameters calls it.
    int save_correction_parameters() { return act(PhidgetMagnetometer_saveCorrectionParameters); }
    int get_timestamp(double* v) { return get(PhidgetMagnetometer_getTimestamp, {}, v); }

    // Static to fit the library's callback type. The timestamp is received but not passed on in
    // the event.
    static void onMagneticFieldChangeHandler(PhidgetMagnetometerHandle ch, void* ctx, const double magneticField[3],
                                             double timestamp) noexcept;
};
