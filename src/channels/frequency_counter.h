// Frequency counter channels. None of these accessors has a gateway form.
#pragma once

#include "channels/channel_base.h"

// Two measurements share this channel: a running count with its elapsed time, and a frequency
// worked out by the library. The filter type, input mode and power supply have to suit the
// connected signal before either is meaningful.
class FrequencyCounter final
    : public ChannelBase<PhidgetFrequencyCounterHandle, PhidgetFrequencyCounter_create, PhidgetFrequencyCounter_delete> {
public:
    explicit FrequencyCounter(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetFrequencyCounter_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetFrequencyCounter_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetFrequencyCounter_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetFrequencyCounter_getMaxDataInterval, {}, v); }
    // Runs from the last reset, as does get_time_elapsed, so dividing the two gives an average:
    // 1200 counts in 4000 ms is 300 Hz. They are separate calls, and pulses may arrive in between.
    int get_count(unsigned long long* v) { return get(PhidgetFrequencyCounter_getCount, {}, v); }
    int set_enabled(int v) { return set(PhidgetFrequencyCounter_setEnabled, {}, v); }
    int get_enabled(int* v) { return get(PhidgetFrequencyCounter_getEnabled, {}, v); }
    int set_filter_type(PhidgetFrequencyCounter_FilterType v) { return set(PhidgetFrequencyCounter_setFilterType, {}, v); }
    int get_filter_type(PhidgetFrequencyCounter_FilterType* v) { return get(PhidgetFrequencyCounter_getFilterType, {}, v); }
    int get_frequency(double* v) { return get(PhidgetFrequencyCounter_getFrequency, {}, v); }
    int get_max_frequency(double* v) { return get(PhidgetFrequencyCounter_getMaxFrequency, {}, v); }
    // At or below the cutoff the library reports 0 Hz. A lower cutoff finds slower signals but
    // takes longer to notice one that stopped: at 0.5 Hz a single period lasts 2 seconds.
    int set_frequency_cutoff(double v) { return set(PhidgetFrequencyCounter_setFrequencyCutoff, {}, v); }
    int get_frequency_cutoff(double* v) { return get(PhidgetFrequencyCounter_getFrequencyCutoff, {}, v); }
    int get_min_frequency_cutoff(double* v) { return get(PhidgetFrequencyCounter_getMinFrequencyCutoff, {}, v); }
    int get_max_frequency_cutoff(double* v) { return get(PhidgetFrequencyCounter_getMaxFrequencyCutoff, {}, v); }
    int set_input_mode(Phidget_InputMode v) { return set(PhidgetFrequencyCounter_setInputMode, {}, v); }
    int get_input_mode(Phidget_InputMode* v) { return get(PhidgetFrequencyCounter_getInputMode, {}, v); }
    int set_power_supply(Phidget_PowerSupply v) { return set(PhidgetFrequencyCounter_setPowerSupply, {}, v); }
    int get_power_supply(Phidget_PowerSupply* v) { return get(PhidgetFrequencyCounter_getPowerSupply, {}, v); }
    // Clears the count and the elapsed time together, so an average of the two starts afresh. It
    // goes through act because there is no value to pass.
    int reset() { return act(PhidgetFrequencyCounter_reset); }
    int get_time_elapsed(double* v) { return get(PhidgetFrequencyCounter_getTimeElapsed, {}, v); }

    // Both handlers are static to fit the library's C callback type, so they have no object and
    // depend on ch to find the channel.
    static void onCountChangeHandler(PhidgetFrequencyCounterHandle ch, void* ctx, uint64_t counts,
                                     double timeChange) noexcept;
    static void onFrequencyChangeHandler(PhidgetFrequencyCounterHandle ch, void* ctx, double frequency) noexcept;
};
