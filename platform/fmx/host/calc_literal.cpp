#include "calc_literal.h"

namespace fmxhost {
namespace {

constexpr std::string_view kPilcrow = "\xC2\xB6";  // ¶ in UTF-8

}  // namespace

std::string readTextLiteral(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') throw CalcSyntaxError("expected a text in double quotes");
    std::string out;
    std::size_t i = pos + 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\') {
            const std::string_view rest = s.substr(i + 1);
            if (rest.starts_with('"') || rest.starts_with('\\')) {
                out.push_back(rest[0]);
                i += 2;
            } else if (rest.starts_with(kPilcrow)) {
                out += kPilcrow;
                i += 1 + kPilcrow.size();
            } else {
                throw CalcSyntaxError("unknown escape in a text");
            }
        } else if (s.substr(i).starts_with(kPilcrow)) {
            out.push_back('\r');
            i += kPilcrow.size();
        } else {
            out.push_back(c);
            ++i;
        }
    }
    throw CalcSyntaxError("unterminated text");
}

}  // namespace fmxhost
