// Digital input channels, including a VINT hub port in digital input mode.
#pragma once

#include "channels/channel_base.h"

class DigitalInput final
    : public ChannelBase<PhidgetDigitalInputHandle, PhidgetDigitalInput_create, PhidgetDigitalInput_delete> {
public:
    explicit DigitalInput(std::unique_ptr<chProperties> record);

    int get_current_state(int* v) { return get(PhidgetDigitalInput_getState, {FUNC_READ, SEL_INPUT_STATE}, v); }
    int SetIsHubPortDevice(int mode) override { return setHubPortMode(mode); }

    static void onStateChangeHandler(PhidgetDigitalInputHandle ch, void* ctx, int state) noexcept;
};
