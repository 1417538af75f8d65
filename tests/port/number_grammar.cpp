// The one grammar numbers are read with, checked by the same table on every system the plug-in is
// built for (the Windows build runs it under Wine): a C library's strtod is not that grammar.
// Exit status 0 when every case reads as the table says; each mismatch is printed.
#include <port/port.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

struct Case {
    const char* text;
    double value;
    std::size_t consumed;  // characters taken
    bool range = false;    // errno ERANGE
};

const double kHuge = HUGE_VAL;

const Case kCases[] = {
    {"2.5", 2.5, 3},
    {" -0.25abc", -0.25, 6},
    {"\t\n 7", 7, 4},
    {"+4", 4, 2},
    {"1e3", 1000, 3},
    {"1E-2x", 0.01, 4},
    {"1e", 1, 1},
    {"1e+", 1, 1},
    {"2.5e+2.5", 250, 6},
    {".5", 0.5, 2},
    {"5.", 5, 2},
    {"007", 7, 3},
    {"1,5", 1, 1},
    {"0.1", 0.1, 3},
    {"123456789012345678901234567890", 123456789012345678901234567890.0, 30},
    {"2.2250738585072014e-308", 2.2250738585072014e-308, 23},
    {"1.7976931348623157e308", 1.7976931348623157e308, 22},
    // Decimal only: what some C libraries read besides.
    {"0x10", 0, 1},
    {"0X1p3", 0, 1},
    {"inf", 0, 0},
    {"-infinity", 0, 0},
    {"nan", 0, 0},
    {"NAN(123)", 0, 0},
    // No number at all.
    {"", 0, 0},
    {".", 0, 0},
    {"-", 0, 0},
    {"+-1", 0, 0},
    {"e5", 0, 0},
    {" ", 0, 0},
    // Beyond a double, and below its smallest magnitude.
    {"1e999", kHuge, 5, true},
    {"-1e999", -kHuge, 6, true},
    {"99999e99999", kHuge, 11, true},
    {"1e-999", 0, 6, true},
    {"-0.0001e-999", -0.0, 12, true},
    {"0e999", 0, 5},
};

}  // namespace

int main() {
    int failures = 0;
    for (const Case& c : kCases) {
        errno = 0;
        char* end = nullptr;
        const double value = orvanta::port::StrtodC(c.text, &end);
        const bool range = errno == ERANGE;
        const auto consumed = static_cast<std::size_t>(end - c.text);
        const bool same = value == c.value && std::signbit(value) == std::signbit(c.value);
        if (!same || consumed != c.consumed || range != c.range) {
            ++failures;
            std::printf("\"%s\": read %.17g, %zu characters%s; expected %.17g, %zu characters%s\n", c.text, value,
                        consumed, range ? ", ERANGE" : "", c.value, c.consumed, c.range ? ", ERANGE" : "");
        }
    }
    std::printf("%zu cases, %d not as expected\n", sizeof kCases / sizeof kCases[0], failures);
    return failures == 0 ? 0 : 1;
}
