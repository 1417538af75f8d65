// Digital output channels, including a VINT hub port in digital output mode. State writes
// are asynchronous: their completion raises "onoutputchange".
#pragma once

#include "channels/channel_base.h"

class DigitalOutput final
    : public ChannelBase<PhidgetDigitalOutputHandle, PhidgetDigitalOutput_create, PhidgetDigitalOutput_delete> {
public:
    explicit DigitalOutput(std::unique_ptr<chProperties> record);

    int set_new_state(int state);
    int get_current_state(int* v) { return get(PhidgetDigitalOutput_getState, {FUNC_READ, SEL_OUTPUT_STATE}, v); }
    int SetIsHubPortDevice(int mode) override { return setHubPortMode(mode); }

    // Completion of every asynchronous state write.
    static void AsyncCallBackForSetDutyCycle(PhidgetHandle ch, void* ctx, PhidgetReturnCode code) noexcept;
};
