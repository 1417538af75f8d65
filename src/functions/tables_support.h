// What the functions' table views (functions/tables.h) share: rules and accepted classes in the
// form the views give them.
#pragma once

#include "functions/device_args.h"
#include "functions/tables.h"

#include <span>
#include <string>
#include <vector>

namespace orvanta::tables {

inline std::string RuleText(Rule rule) {
    switch (rule) {
        case Rule::First: return "first match";
        case Rule::Last: return "last match";
        case Rule::OpenFirst: return "open first match";
    }
    return "";
}

// The classes of a word's ClassCall rows, unused rows left out.
template <class Fn>
std::vector<int> ClassesOf(std::span<const ClassCall<Fn>> calls) {
    std::vector<int> classes;
    for (const auto& c : calls)
        if (c.channelClass != 0) classes.push_back(c.channelClass);
    return classes;
}
template <class Fn, std::size_t N>
std::vector<int> ClassesOf(const ClassCall<Fn> (&calls)[N]) {
    return ClassesOf(std::span<const ClassCall<Fn>>(calls));
}

}  // namespace orvanta::tables
