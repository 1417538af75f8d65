// Text literals of the host's calculation language, as the host reads them.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fmxhost {

// A calculation text the host cannot read.
class CalcSyntaxError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Reads the literal that starts at s[pos] (a double quote) and moves `pos` past its closing
// quote. Inside a literal \" is a double quote, \\ a backslash, \¶ a pilcrow, and a bare ¶ a
// carriage return (13). Throws CalcSyntaxError when it is unterminated or uses another escape.
std::string readTextLiteral(std::string_view s, std::size_t& pos);

}  // namespace fmxhost
