// Spatial channels: combined acceleration, angular rate and magnetic field.
#pragma once

#include "channels/channel_base.h"

class Spatial final : public ChannelBase<PhidgetSpatialHandle, PhidgetSpatial_create, PhidgetSpatial_delete> {
public:
    explicit Spatial(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetSpatial_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetSpatial_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetSpatial_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetSpatial_getMaxDataInterval, {}, v); }
    // The library offers neither the fusion algorithm nor heating control for this class.
    int set_algorithm_magnetometer_gain(double) { return EPHIDGET_UNSUPPORTED; }
    int get_algorithm_magnetometer_gain(double*) { return EPHIDGET_UNSUPPORTED; }
    int set_heating_enabled(int) { return EPHIDGET_UNSUPPORTED; }
    int get_heating_enabled(int*) { return EPHIDGET_UNSUPPORTED; }
    int set_magnetometer_correction_parameters(double magneticField, double offset0, double offset1, double offset2,
                                               double gain0, double gain1, double gain2, double T0, double T1,
                                               double T2, double T3, double T4, double T5) {
        return PhidgetSpatial_setMagnetometerCorrectionParameters(raw(), magneticField, offset0, offset1, offset2,
                                                                  gain0, gain1, gain2, T0, T1, T2, T3, T4, T5);
    }
    int reset_magnetometer_correction_parameters() { return act(PhidgetSpatial_resetMagnetometerCorrectionParameters); }
    int save_magnetometer_correction_parameters() { return act(PhidgetSpatial_saveMagnetometerCorrectionParameters); }
    int zero_algorithm() { return EPHIDGET_UNSUPPORTED; }
    int zero_gyro() { return act(PhidgetSpatial_zeroGyro); }

    static void onSpatialDataHandler(PhidgetSpatialHandle ch, void* ctx, const double acceleration[3],
                                     const double angularRate[3], const double magneticField[3],
                                     double timestamp) noexcept;
};
