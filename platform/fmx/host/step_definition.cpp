#include "step_definition.h"

#include "calc_literal.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace fmxhost {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The attributes of one tag's text (after its name, up to "/>" or ">"): name="value" pairs.
std::map<std::string, std::string, std::less<>> attributes(std::string_view tag) {
    std::map<std::string, std::string, std::less<>> out;
    std::size_t pos = 0;
    while (true) {
        while (pos < tag.size() && (isBlank(tag[pos]) || tag[pos] == '/')) ++pos;
        if (pos == tag.size()) return out;
        const auto eq = tag.find('=', pos);
        // The bounds test comes before the read of tag[eq + 1]. The quote must directly follow the
        // equals sign.
        if (eq == std::string_view::npos || eq + 1 >= tag.size() || tag[eq + 1] != '"')
            throw CalcSyntaxError("step definition: malformed attribute in <parameter" + std::string(tag) + ">");
        const auto close = tag.find('"', eq + 2);
        if (close == std::string_view::npos)
            throw CalcSyntaxError("step definition: unterminated attribute in <parameter" + std::string(tag) + ">");
        std::string name(tag.substr(pos, eq - pos));
        while (!name.empty() && isBlank(name.back())) name.pop_back();
        // For id="0", eq is 2 and close is 5, so one character is taken from index 4. A repeated
        // name keeps its last value.
        out[name] = std::string(tag.substr(eq + 2, close - eq - 2));
        pos = close + 1;
    }
}

}  // namespace

std::vector<StepParameter> stepCalcParameters(std::string_view definition) {
    constexpr std::string_view kOpen = "<parameter";
    std::vector<StepParameter> params;
    for (auto at = definition.find(kOpen); at != std::string_view::npos; at = definition.find(kOpen, at)) {
        at += kOpen.size();
        const auto end = definition.find('>', at);
        if (end == std::string_view::npos) throw CalcSyntaxError("step definition: unterminated <parameter");
        // Runs before the type test, so a malformed attribute throws even in a tag that is not
        // calc.
        const auto attrs = attributes(definition.substr(at, end - at));
        at = end + 1;
        const auto type = attrs.find("type");
        if (type == attrs.end() || type->second != "calc") continue;
        StepParameter p;
        const auto id = attrs.find("id");
        const std::string idText = id == attrs.end() ? "" : id->second;
        const auto [idEnd, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), p.id);
        // The number must fill the whole text: "12" passes, while "1x", " 1" and a value too large
        // for int throw.
        if (idText.empty() || ec != std::errc() || idEnd != idText.data() + idText.size())
            throw CalcSyntaxError("step definition: calc parameter without a numeric id");
        if (const auto label = attrs.find("label"); label != attrs.end()) p.label = label->second;
        params.push_back(std::move(p));
    }
    // Stable, so parameters sharing an id stay in definition order.
    std::stable_sort(params.begin(), params.end(),
                     [](const StepParameter& a, const StepParameter& b) { return a.id < b.id; });
    return params;
}

}  // namespace fmxhost
