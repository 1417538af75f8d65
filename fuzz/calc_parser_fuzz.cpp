// The console's line syntax: any line either parses or raises the syntax error, nothing else.
#include "calc_parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        const console::Calculation c = console::parseCalculation(line);
        for (const auto& a : c.args) (void)console::displayText(a);
        (void)c.values();  // the arguments as the host passes them, numbers converted
    } catch (const fmxhost::CalcSyntaxError&) {
    }
    try {
        (void)console::splitWords(line);
    } catch (const fmxhost::CalcSyntaxError&) {
    }
    return 0;
}
