/*
 * Registers for resistance changes and raises one "onsensorchange" event with the resistance for
 * each.
 */
#include "channels/resistance_input.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

ResistanceInput::ResistanceInput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    // The results of both setters go unchecked; the construction result reflects only the handler
    // registration below.
    PhidgetResistanceInput_setResistanceChangeTrigger(raw(), 0);
    PhidgetResistanceInput_setDataInterval(raw(), 200);
    recordConstructionFailure(
        PhidgetResistanceInput_setOnResistanceChangeHandler(raw(), &onResistanceChangeHandler, nullptr));
}

void ResistanceInput::onResistanceChangeHandler(PhidgetResistanceInputHandle ch, void*, double resistance) noexcept {
    // The guard's first argument names this handler, so keep it in step with a rename.
    ev::guarded("ResistanceInput::onResistanceChangeHandler",
                [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::real(resistance)}); });
}
