#include "channels/gateway_call.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

// Numbers on gateway lines are the same in every locale: to_chars and from_chars never look
// at the process locale, unlike printf and strtod.

std::string gatewayInteger(long long value) { return std::to_string(value); }

std::string gatewayReal(double value) {
    // Fixed notation of the largest double has 309 digits before the point.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 6);
    if (ec != std::errc()) return "nan";
    return std::string(buffer.data(), end);
}

namespace {

// Where the number of a line starts: white space skipped, a plus sign dropped (the forms the
// standard conversions allow and from_chars does not). Null when nothing is left.
const char* numberStart(const std::string& line, const char* end) {
    const char* p = line.c_str();
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-' && *(p + 1) != '+') ++p;
    return p;
}

}  // namespace

bool readGatewayInteger(const std::string& line, long long& value) {
    const char* end = line.c_str() + line.size();
    const char* start = numberStart(line, end);
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(start, end, v, 10);
    if (ptr == start) return false;
    if (ec == std::errc::result_out_of_range)  // saturates, as the standard conversion does
        v = *start == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    value = v;
    return true;
}

bool readGatewayInt32(const std::string& line, std::int32_t& value) {
    long long v = 0;
    if (!readGatewayInteger(line, v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool readGatewayReal(const std::string& line, double& value) {
    const char* end = line.c_str() + line.size();
    const char* start = numberStart(line, end);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(start, end, v, std::chars_format::general);
    if (ptr == start) return false;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, with the number's sign.
        const std::string_view digits(start, static_cast<std::size_t>(ptr - start));
        const bool negative = digits.front() == '-';
        const auto e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && digits.substr(e + 1).starts_with('-');
        v = tiny ? (negative ? -0.0 : 0.0)
                 : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    value = v;
    return true;
}
