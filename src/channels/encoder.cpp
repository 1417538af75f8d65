/*
 * Reads an encoder's position and forwards its movement to the script events. The event carries a
 * change, so a script that needs the absolute position has to ask through get_position.
 */
#include "channels/encoder.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

Encoder::Encoder(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetEncoder_setOnPositionChangeHandler(raw(), &onPositionChangeHandler, nullptr));
}

int Encoder::get_position(long long* v) {
    // One pair serves both routes: 0 (FUNC_READ) and 6 (SEL_POSITION).
    const GatewayCall call{FUNC_READ, SEL_POSITION};
    if (local(call)) return get(PhidgetEncoder_getPosition, call, v);
    // The gateway reports the position as a real.
    return gatewayGetTruncated(call, v);
}

void Encoder::onPositionChangeHandler(PhidgetEncoderHandle ch, void*, int positionChange, double timeChange,
                                      int indexTriggered) noexcept {
    ev::guarded("Encoder::onPositionChangeHandler", [&] {
        // Scripts receive these by position, so the order must stay: counts moved, milliseconds
        // since the last change, index flag.
        ev::raise(ev::generic(ch), "onsensorchange",
                  {ev::integer(positionChange), ev::real(timeChange), ev::integer(indexTriggered)});
    });
}
