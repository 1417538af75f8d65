#include "channels/gateway_call.h"

#include <cstdio>
#include <cstdlib>

std::string gatewayInteger(long long value) { return std::to_string(value); }

std::string gatewayReal(double value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.6f", value);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    // Very large magnitudes need more room than the usual case.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.6f", value);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

bool readGatewayInteger(const std::string& line, long long& value) {
    const char* start = line.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(start, &end, 10);
    if (end == start) return false;
    value = v;  // out-of-range text saturates, as the standard conversion does
    return true;
}

bool readGatewayReal(const std::string& line, double& value) {
    const char* start = line.c_str();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return false;
    value = v;
    return true;
}
