#include "channels/voltage_input.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

VoltageInput::VoltageInput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetVoltageInput_setOnVoltageChangeHandler(raw(), &onVoltageChangeHandler, nullptr));
}

void VoltageInput::onVoltageChangeHandler(PhidgetVoltageInputHandle ch, void*, double voltage) noexcept {
    ev::guarded("VoltageInput::onVoltageChangeHandler", [&] {
        // The voltage input of a pH adapter reports through its pH channel instead.
        if (ev::deviceIDOf(ev::generic(ch)) == PHIDID_ADP1000) return;
        // The sensor scale: 5 V reads 1000; negative voltages read 0.
        const double scaled = voltage * 1000.0 / 5.0;
        const unsigned value = scaled > 0 ? truncateTo<unsigned>(scaled) : 0u;
        ev::raise(ev::generic(ch), "onsensorchange", {ev::unsignedInteger(value)});
    });
}
