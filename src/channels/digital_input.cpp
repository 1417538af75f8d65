/*
 * Forwards a digital input's state changes to the script events as "oninputchange", carrying the
 * new state as one integer.
 */
#include "channels/digital_input.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

DigitalInput::DigitalInput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetDigitalInput_setOnStateChangeHandler(raw(), &onStateChangeHandler, nullptr));
}

void DigitalInput::onStateChangeHandler(PhidgetDigitalInputHandle ch, void*, int state) noexcept {
    // The work runs inside guarded because an exception escaping this noexcept function would end
    // the process.
    ev::guarded("DigitalInput::onStateChangeHandler",
                [&] { ev::raise(ev::generic(ch), "oninputchange", {ev::integer(state)}); });
}
