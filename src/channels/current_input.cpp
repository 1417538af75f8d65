/*
 * Prepares a current input when it is built and turns the library's change callback into an
 * "onsensorchange" event whose one value is the current.
 */
#include "channels/current_input.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

CurrentInput::CurrentInput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetCurrentInput_setCurrentChangeTrigger(raw(), 0);
    PhidgetCurrentInput_setDataInterval(raw(), 200);
    // A null context is enough: the handler identifies its channel from ch alone.
    recordConstructionFailure(PhidgetCurrentInput_setOnCurrentChangeHandler(raw(), &onCurrentChangeHandler, nullptr));
}

void CurrentInput::onCurrentChangeHandler(PhidgetCurrentInputHandle ch, void*, double current) noexcept {
    ev::guarded("CurrentInput::onCurrentChangeHandler",
                [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::real(current)}); });
}
