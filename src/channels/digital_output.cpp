#include "channels/digital_output.h"

#include "channels/channel_events.h"
#include "host/clock.h"

#include <chrono>

namespace ev = channel_events;

DigitalOutput::DigitalOutput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(initCode);
}

int DigitalOutput::set_new_state(int state) {
    if (connectionType != CONNECTION_LOCAL)
        return gatewaySet({FUNC_WRITE, SEL_WRITE_OUTPUT_STATE}, {gatewayArgument(state)});

    // A hub port in output mode needs the flag before it opens. Only such a port gets it: the
    // library binds a handle with the flag to hub ports alone, so a USB output would never
    // attach.
    if (IsHubPortModeDevice(deviceID())) Phidget_setIsHubPortDevice(channelHandle(), 1);
    if (!IsOpen()) {
        Open();
        SetIsOpen(1);
        // Opening does not wait for attachment; give the channel a moment to attach.
        orvanta::clock().sleep_for(std::chrono::seconds(1));
    }
    if (!IsAttached()) return EPHIDGET_NOTATTACHED;
    // The write completes later; its completion reports the new state as an event (a refused
    // write is reported to the completion only).
    PhidgetDigitalOutput_setState_async(raw(), state, &AsyncCallBackForSetDutyCycle, nullptr);
    return EPHIDGET_OK;
}

void DigitalOutput::AsyncCallBackForSetDutyCycle(PhidgetHandle ch, void*, PhidgetReturnCode) noexcept {
    ev::guarded("DigitalOutput::AsyncCallBackForSetDutyCycle", [&] {
        int state = 0;
        PhidgetDigitalOutput_getState(reinterpret_cast<PhidgetDigitalOutputHandle>(ch), &state);
        ev::raise(ch, "onoutputchange", {ev::integer(state)});
    });
}
