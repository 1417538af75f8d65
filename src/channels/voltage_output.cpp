#include "channels/voltage_output.h"

#include "host/clock.h"

#include <chrono>

VoltageOutput::VoltageOutput(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {}

int VoltageOutput::get_enabled(int* v) {
    const GatewayCall call{FUNC_GET, SEL_GET_ENABLED};
    if (local(call)) return get(PhidgetVoltageOutput_getEnabled, call, v);
    // The gateway reports the flag as a real.
    return gatewayGetTruncated(call, v);
}

int VoltageOutput::set_value(double volts) {
    const GatewayCall call{FUNC_WRITE, SEL_WRITE_VOLTAGE};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(volts)});
    // The output needs a moment between writes.
    orvanta::clock().sleep_for(std::chrono::seconds(1));
    return PhidgetVoltageOutput_setVoltage(raw(), volts);
}
