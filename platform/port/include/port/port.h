// What differs between the systems the plug-in is built for, so that the plug-in's own sources
// hold no system-only calls: how its entry point is exported, and how a number is read from
// text the same way on every system, whatever the process locale. (The platform name it reports: orvanta/target.h.)
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

#if defined(_WIN32)
// A DLL with one explicit export exports nothing else.
#define ORVANTA_ENTRY_POINT __declspec(dllexport)
#else
// The plug-in is built with hidden visibility; only its entry point is seen by the host.
#define ORVANTA_ENTRY_POINT __attribute__((visibility("default")))
#endif

namespace orvanta::port {

// A decimal number read from the start of `text`, the same on every system: blanks skipped as
// strtod skips them, an optional sign, digits with an optional point and fraction, an optional
// exponent. Nothing else is a number: no hexadecimal, "inf" or "nan", which the C libraries read
// differently (glibc reads them, msvcrt does not), and no locale's decimal mark. Same contract as
// strtod: `*end` is set after the longest such prefix (to `text` when there is none, and 0 is
// returned); a value beyond a double gives +-HUGE_VAL, one below its smallest magnitude +-0,
// and both set errno to ERANGE.
inline double StrtodC(const char* text, char** end) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* mantissa = p;
    long long lead = 0;  // the decimal exponent of the first significant digit, before the exponent part
    bool seenNonZero = false, seenPoint = false, anyDigit = false;
    for (;; ++p) {
        if (digit(*p)) {
            anyDigit = true;
            if (*p != '0' && !seenNonZero) seenNonZero = true;
            if (seenNonZero && !seenPoint) ++lead;
            if (!seenNonZero && seenPoint) --lead;
        } else if (*p == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        if (end) *end = const_cast<char*>(text);
        return 0.0;
    }
    const char* numberEnd = p;
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        const bool negativeExponent = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        if (digit(*q)) {
            for (; digit(*q); ++q)
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            if (negativeExponent) exponent = -exponent;
            numberEnd = q;
        }
    }
    if (end) *end = const_cast<char*>(numberEnd);
    double value = 0.0;
    const auto r = std::from_chars(mantissa, numberEnd, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        errno = ERANGE;
        // Beyond the largest double when the first significant digit stands above 10^0.
        value = seenNonZero && lead + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

}  // namespace orvanta::port
