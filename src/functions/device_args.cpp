/*
 * Turns a call's device argument into a serial number and hub port, resolves these to channels or
 * a screen through the Manager singleton, and formats or normalizes text. ReadDevice comes first,
 * because the serial it yields decides whether the lookups go by device or by number alone. The
 * text helpers keep no state and work on their own copy of the input.
 */
#include "functions/device_args.h"

#include <charconv>
#include <system_error>

namespace orvanta {

DeviceArg ReadDevice(const CalcCall& call, std::uint32_t i) {
    DeviceArg device;
    if (!call.has(i)) return device;
    device.serial = SnVintFromFmxText(call.hostText(i), device.hubPort);
    return device;
}

int ActiveScreenOr(const DeviceArg& device, int index) {
    return device.any() ? index : Manager::GetManager()->getActiveLCDScreen(device.serial);
}

ChannelList LookupChannels(const DeviceArg& device, int lookupIndex) {
    Manager* manager = Manager::GetManager();
    if (device.any()) return manager->GetAllWithChannel(lookupIndex);
    return manager->SearchForConnectedPhidgetFromAll(device.serial, device.hubPort, lookupIndex, false);
}

std::string IntegerText(long long value) { return std::to_string(value); }

std::string DecimalText(double value) {
    // to_chars ignores the locale: the host may run with a decimal comma.
    char buffer[400];
    // The largest double needs 309 digits, a sign, a point and six decimals, 317 characters in
    // all, so it fits. No terminator is written, hence the string is built up to end.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return "0.000000";
    std::string text(buffer, end);
    // A value that rounds to zero from below (a servo at -0.4) reads as 0, not -0.
    if (text == "-0.000000") text.erase(0, 1);
    return text;
}

std::string Trimmed(std::string text) {
    // Without this check 100 would lose its zeros and become 1.
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string CommasToPoints(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace orvanta
