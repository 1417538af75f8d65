// fmxhost::Registrations: the host's table of registered functions and script steps.
#include "sdk_impl.h"

#include <algorithm>

namespace fmxhost {
namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

template <class T>
auto byId(std::vector<T>& v, fmx::int16 id) {
    return std::find_if(v.begin(), v.end(), [id](const T& e) { return e.id == id; });
}

}  // namespace

void Registrations::refuse(Op op, fmx::int16 id, fmx::errcode answer) {
    refusals_.push_back({op, id, answer});
}

void Registrations::clearRefusals() { refusals_.clear(); }

const FunctionRegistration* Registrations::findFunction(std::string_view name) const {
    auto it = std::find_if(functions_.begin(), functions_.end(),
                           [&](const FunctionRegistration& f) { return sameNameIgnoringCase(f.name, name); });
    return it == functions_.end() ? nullptr : &*it;
}

fmx::errcode Registrations::refusal(Op op, fmx::int16 id) const {
    for (const auto& r : refusals_)
        if (r.op == op && r.id == id) return r.answer;
    return 0;
}

fmx::errcode Registrations::record(Op op, fmx::int16 id, fmx::errcode answer) {
    log_.push_back({op, id, answer});
    return answer;
}

fmx::errcode Registrations::registerFunction(const FunctionRegistration& f) {
    if (auto r = refusal(Op::RegisterFunction, f.id)) return record(Op::RegisterFunction, f.id, r);
    if (byId(functions_, f.id) != functions_.end()) return record(Op::RegisterFunction, f.id, kErrUnavailable);
    functions_.push_back(f);
    return record(Op::RegisterFunction, f.id, 0);
}

fmx::errcode Registrations::unregisterFunction(const std::string&, fmx::int16 id) {
    if (auto r = refusal(Op::UnregisterFunction, id)) return record(Op::UnregisterFunction, id, r);
    auto it = byId(functions_, id);
    if (it == functions_.end()) return record(Op::UnregisterFunction, id, kErrUnavailable);
    functions_.erase(it);
    return record(Op::UnregisterFunction, id, 0);
}

fmx::errcode Registrations::registerScriptStep(const ScriptStepRegistration& s) {
    if (auto r = refusal(Op::RegisterStep, s.id)) return record(Op::RegisterStep, s.id, r);
    if (byId(steps_, s.id) != steps_.end()) return record(Op::RegisterStep, s.id, kErrUnavailable);
    steps_.push_back(s);
    return record(Op::RegisterStep, s.id, 0);
}

fmx::errcode Registrations::unregisterScriptStep(const std::string&, fmx::int16 id) {
    if (auto r = refusal(Op::UnregisterStep, id)) return record(Op::UnregisterStep, id, r);
    auto it = byId(steps_, id);
    if (it == steps_.end()) return record(Op::UnregisterStep, id, kErrUnavailable);
    steps_.erase(it);
    return record(Op::UnregisterStep, id, 0);
}

}  // namespace fmxhost
