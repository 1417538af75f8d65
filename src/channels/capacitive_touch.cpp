/*
 * Reports touches as events: each touch value becomes "onsensorchange" and the end of a touch
 * becomes "ontouchend", both raised for the library channel that called.
 */
#include "channels/capacitive_touch.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

CapacitiveTouch::CapacitiveTouch(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetCapacitiveTouch_setTouchValueChangeTrigger(raw(), 0);
    PhidgetCapacitiveTouch_setDataInterval(raw(), 200);
    recordConstructionFailure(PhidgetCapacitiveTouch_setOnTouchHandler(raw(), &onTouchHandler, nullptr));
    // recordConstructionFailure ignores success, so this step cannot clear a failure recorded by
    // the one before.
    recordConstructionFailure(PhidgetCapacitiveTouch_setOnTouchEndHandler(raw(), &onTouchEndHandler, nullptr));
}

void CapacitiveTouch::onTouchHandler(PhidgetCapacitiveTouchHandle ch, void*, double touchValue) noexcept {
    ev::guarded("CapacitiveTouch::onTouchHandler",
                [&] { ev::raise(ev::generic(ch), "onsensorchange", {ev::real(touchValue)}); });
}

void CapacitiveTouch::onTouchEndHandler(PhidgetCapacitiveTouchHandle ch, void*) noexcept {
    // The library passes no value here, so the event carries a fixed "0".
    ev::guarded("CapacitiveTouch::onTouchEndHandler", [&] { ev::raise(ev::generic(ch), "ontouchend", {"0"}); });
}
