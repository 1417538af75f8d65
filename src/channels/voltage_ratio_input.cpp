#include "channels/voltage_ratio_input.h"

#include "channels/channel_events.h"
#include "host/clock.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace ev = channel_events;

namespace {

// The library answers 51 until the channel delivered its first ratio (and for ever on a
// channel that never does): wait for it a few hundred milliseconds in all.
constexpr int kRatioAttempts = 30;
constexpr auto kRatioRetryInterval = std::chrono::milliseconds(10);

}  // namespace

VoltageRatioInput::VoltageRatioInput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetVoltageRatioInput_setBridgeEnabled(raw(), 0));
    PhidgetVoltageRatioInput_setOnVoltageRatioChangeHandler(raw(), &onVoltageRatioChangeHandler, nullptr);
    PhidgetVoltageRatioInput_setOnSensorChangeHandler(raw(), &onSensorRatioChangeHandler, nullptr);
}

int VoltageRatioInput::Open() {
    const int code = open(channelHandle());
    if (code == EPHIDGET_OK) PhidgetVoltageRatioInput_setBridgeEnabled(raw(), 0);
    return code;
}

int VoltageRatioInput::get_current_value(double* v) {
    const GatewayCall call{FUNC_READ, SEL_VOLTAGE};
    if (!local(call)) return gatewayGet(call, v, 1);
    for (int attempt = 1;; ++attempt) {
        const int code = PhidgetVoltageRatioInput_getVoltageRatio(raw(), v);
        if (code != EPHIDGET_UNKNOWNVAL || attempt == kRatioAttempts) return code;
        orvanta::clock().sleep_for(kRatioRetryInterval);
    }
}

int VoltageRatioInput::set_gain(PhidgetVoltageRatioInput_BridgeGain gain) {
    const GatewayCall call{FUNC_SET, SEL_SET_BRIDGE_GAIN};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(gain)});
    const int code = PhidgetVoltageRatioInput_setBridgeGain(raw(), gain);
    if (code != EPHIDGET_INTERRUPTED) return code;
    // An interrupted gain change goes through once the channel has been read.
    double ratio = 0;
    PhidgetVoltageRatioInput_getVoltageRatio(raw(), &ratio);
    return PhidgetVoltageRatioInput_setBridgeGain(raw(), gain);
}

void VoltageRatioInput::onVoltageRatioChangeHandler(PhidgetVoltageRatioInputHandle ch, void*,
                                                    double voltageRatio) noexcept {
    ev::guarded("VoltageRatioInput::onVoltageRatioChangeHandler", [&] {
        // Millivolts per volt.
        ev::raise(ev::generic(ch), "onbridgedata", {ev::real(voltageRatio * 1000.0)});
    });
}

void VoltageRatioInput::onSensorRatioChangeHandler(PhidgetVoltageRatioInputHandle, void*, double sensorValue,
                                                   Phidget_UnitInfo*) noexcept {
    // As %.3g, but with a decimal point in every locale.
    char value[64];
    const auto [end, ec] = std::to_chars(value, value + sizeof value, sensorValue, std::chars_format::general, 3);
    const int length = ec == std::errc() ? static_cast<int>(end - value) : 0;
    std::printf("Voltage ratio changed to %.*s(sensor)\n", length, value);
}
