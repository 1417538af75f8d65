#include "channels/gateway_call.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#include <locale.h>
#include <stdlib.h>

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
    // A number beyond 64 bits is no value the plug-in could hold: malformed, never wrapped.
    if (ptr == start || ec != std::errc()) return false;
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

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The end of a real written as a sign, digits, an optional fraction and an optional
// exponent, from `p`; null when the text there is not one.
const char* realEnd(const char* p, const char* end) {
    if (p != end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p != end && isDigit(*p)) ++p;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && isDigit(*p)) ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '-' || *p == '+')) ++p;
        if (p == end || !isDigit(*p)) return nullptr;
        while (p != end && isDigit(*p)) ++p;
    }
    return p;
}

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

}  // namespace

bool readGatewayReal(const std::string& line, double& value) {
    const char* p = line.c_str();
    const char* end = p + line.size();
    while (p != end && isBlank(*p)) ++p;
    const char* number = realEnd(p, end);
    if (!number) return false;
    for (const char* rest = number; rest != end; ++rest)
        if (!isBlank(*rest)) return false;  // hexadecimal, "nan", "inf", any trailing text
    const std::string text(p, number);
    errno = 0;
    char* stop = nullptr;
    double v = strtod_l(text.c_str(), &stop, cLocale());
    if (stop != text.c_str() + text.size()) return false;
    if (errno == ERANGE) {
        if (std::isinf(v)) return false;  // beyond a double: malformed
        v = text.front() == '-' ? -0.0 : 0.0;  // below the smallest double: zero
    }
    value = v;
    return true;
}
