// Distance (sonar) sensor channels. None of these accessors has a gateway form.
#pragma once

#include "channels/channel_base.h"

// Accessors hand a library function and an empty gateway pair to the base's get or set and return
// the resulting code; readings come back through v. A new accessor follows the same pattern, with
// v of the type the library function takes.
class DistanceSensor final
    : public ChannelBase<PhidgetDistanceSensorHandle, PhidgetDistanceSensor_create, PhidgetDistanceSensor_delete> {
public:
    explicit DistanceSensor(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetDistanceSensor_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetDistanceSensor_getDataInterval, {}, v); }
    // The allowed interval, in milliseconds, depends on the device, so read both limits before
    // choosing a value.
    int get_min_data_interval(unsigned* v) { return get(PhidgetDistanceSensor_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetDistanceSensor_getMaxDataInterval, {}, v); }
    int get_distance(unsigned* v) { return get(PhidgetDistanceSensor_getDistance, {}, v); }
    int get_min_distance(unsigned* v) { return get(PhidgetDistanceSensor_getMinDistance, {}, v); }
    int get_max_distance(unsigned* v) { return get(PhidgetDistanceSensor_getMaxDistance, {}, v); }
    // The distance must move this many millimetres from the last reported one before the handler
    // runs again: with 10 and a last report of 500, 505 stays silent and 510 is reported. With 0,
    // events follow the data interval instead.
    int set_distance_change_trigger(unsigned v) { return set(PhidgetDistanceSensor_setDistanceChangeTrigger, {}, v); }
    int get_distance_change_trigger(unsigned* v) { return get(PhidgetDistanceSensor_getDistanceChangeTrigger, {}, v); }
    int get_min_distance_change_trigger(unsigned* v) { return get(PhidgetDistanceSensor_getMinDistanceChangeTrigger, {}, v); }
    int get_max_distance_change_trigger(unsigned* v) { return get(PhidgetDistanceSensor_getMaxDistanceChangeTrigger, {}, v); }
    int set_sonar_quiet_mode(int v) { return set(PhidgetDistanceSensor_setSonarQuietMode, {}, v); }
    int get_sonar_quiet_mode(int* v) { return get(PhidgetDistanceSensor_getSonarQuietMode, {}, v); }
    // Sonar reflections are not offered.
    int get_sonarReflections(unsigned*, unsigned*, unsigned*) { return EPHIDGET_UNEXPECTED; }

    static void onDistanceChangeHandler(PhidgetDistanceSensorHandle ch, void* ctx, uint32_t distance) noexcept;
};
