/*
 * Forwards both of a frequency counter's library events, counts and frequency, under the one name
 * "onsensorchange". A script can tell them apart by the number of values: two for a count change,
 * one for a frequency.
 */
#include "channels/frequency_counter.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

FrequencyCounter::FrequencyCounter(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetFrequencyCounter_setOnCountChangeHandler(raw(), &onCountChangeHandler, nullptr));
    recordConstructionFailure(
        PhidgetFrequencyCounter_setOnFrequencyChangeHandler(raw(), &onFrequencyChangeHandler, nullptr));
}

void FrequencyCounter::onCountChangeHandler(PhidgetFrequencyCounterHandle ch, void*, uint64_t counts,
                                            double timeChange) noexcept {
    ev::guarded("FrequencyCounter::onCountChangeHandler", [&] {
        // Count first, then the milliseconds it was gathered over: 500 and 250 mean 2000 Hz.
        ev::raise(ev::generic(ch), "onsensorchange", {ev::unsignedInteger(counts), ev::real(timeChange)});
    });
}

void FrequencyCounter::onFrequencyChangeHandler(PhidgetFrequencyCounterHandle ch, void*, double frequency) noexcept {
    ev::guarded("FrequencyCounter::onFrequencyChangeHandler",
                [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::real(frequency)}); });
}
