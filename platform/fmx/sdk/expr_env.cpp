// FM_ExprEnv_*: evaluation through the host's Environment, and the registration calls routed
// to the registration sink the host installed.
#include "sdk_impl.h"

#include <algorithm>
#include <mutex>

using namespace fmxsdk;
using fmx::_fmxcpt;

namespace {

// Sinks in order of installation; the last one answers. One mutex serialises installation and
// every registration call, so a sink is never called after its scope has ended.
std::mutex g_sinkMutex;
std::vector<fmxhost::RegistrationSink*> g_sinks;

template <class F>
fmx::errcode withSink(F&& f) {
    std::lock_guard lock(g_sinkMutex);
    if (g_sinks.empty()) return fmxhost::kErrUnavailable;
    return f(*g_sinks.back());
}

}  // namespace

namespace fmxhost {

ScopedRegistrationSink::ScopedRegistrationSink(RegistrationSink& sink) : sink_(&sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sinks.push_back(sink_);
}

ScopedRegistrationSink::~ScopedRegistrationSink() {
    std::lock_guard lock(g_sinkMutex);
    // Scopes may end out of order; drop exactly this one.
    auto it = std::find(g_sinks.rbegin(), g_sinks.rend(), sink_);
    if (it != g_sinks.rend()) g_sinks.erase(std::next(it).base());
}

}  // namespace fmxhost

extern "C" {

fmx::errcode FM_ExprEnv_Evaluate(const void* self, const fmx::Text& expression, fmx::Data& result,
                                 _fmxcpt& x) noexcept {
    return guard(x, fmxhost::kErrCalculation, [&] {
        const auto& env = impl<ExprEnvImpl>(self);
        const auto& expr = impl<TextImpl>(&expression);
        auto& out = impl<DataImpl>(&result);
        auto r = env.host->Evaluate(expr.s);
        if (r.error == 0) {
            out.text.s = std::move(r.value);
            out.nativeType = fmx::Data::kDTText;
        }
        return r.error;
    });
}

fmx::ptrtype FM_ExprEnv_SessionID(const void* self, _fmxcpt& x) noexcept {
    return guard(x, fmx::ptrtype{0}, [&] { return impl<ExprEnvImpl>(self).host->SessionID(); });
}

fmx::ptrtype FM_ExprEnv_FileID(const void* self, _fmxcpt& x) noexcept {
    return guard(x, fmx::ptrtype{0}, [&] { return impl<ExprEnvImpl>(self).host->FileID(); });
}

fmx::errcode FM_ExprEnv_RegisterExternalFunction(const fmx::QuadChar& pluginId, short functionId,
                                                 const fmx::Text& name, const fmx::Text& prototype,
                                                 short minArgs, short maxArgs,
                                                 fmx::uint32 compatibleFlags, fmx::ExtPluginType funcPtr,
                                                 _fmxcpt& x) noexcept {
    return guard(x, fmxhost::kErrUnavailable, [&] {
        if (!funcPtr) throw std::invalid_argument("null function");
        fmxhost::FunctionRegistration f{fmxhost::quadCharText(pluginId), functionId,
                                        fmxhost::toUtf8(impl<TextImpl>(&name).s),
                                        fmxhost::toUtf8(impl<TextImpl>(&prototype).s),
                                        minArgs, maxArgs, compatibleFlags, funcPtr};
        return withSink([&](fmxhost::RegistrationSink& s) { return s.registerFunction(f); });
    });
}

fmx::errcode FM_ExprEnv_UnRegisterExternalFunction(const fmx::QuadChar& pluginId, short functionId,
                                                   _fmxcpt& x) noexcept {
    return guard(x, fmxhost::kErrUnavailable, [&] {
        const std::string id = fmxhost::quadCharText(pluginId);
        return withSink([&](fmxhost::RegistrationSink& s) { return s.unregisterFunction(id, functionId); });
    });
}

fmx::errcode FM_ExprEnv_RegisterScriptStep(const fmx::QuadChar& pluginId, short scriptStepId,
                                           const fmx::Text& name, const fmx::Text& definition,
                                           const fmx::Text& description, fmx::uint32 compatibleFlags,
                                           fmx::ExtPluginType funcPtr, _fmxcpt& x) {
    return guard(x, fmxhost::kErrUnavailable, [&] {
        if (!funcPtr) throw std::invalid_argument("null function");
        fmxhost::ScriptStepRegistration st{fmxhost::quadCharText(pluginId), scriptStepId,
                                           fmxhost::toUtf8(impl<TextImpl>(&name).s),
                                           fmxhost::toUtf8(impl<TextImpl>(&definition).s),
                                           fmxhost::toUtf8(impl<TextImpl>(&description).s),
                                           compatibleFlags, funcPtr};
        return withSink([&](fmxhost::RegistrationSink& s) { return s.registerScriptStep(st); });
    });
}

fmx::errcode FM_ExprEnv_UnRegisterScriptStep(const fmx::QuadChar& pluginId, short scriptStepId, _fmxcpt& x) {
    return guard(x, fmxhost::kErrUnavailable, [&] {
        const std::string id = fmxhost::quadCharText(pluginId);
        return withSink([&](fmxhost::RegistrationSink& s) { return s.unregisterScriptStep(id, scriptStepId); });
    });
}

}  // extern "C"

namespace {

thread_local fmxhost::Environment* g_currentEnvironment = nullptr;

fmx::errcode setToCurrentEnvironment(FMX_ExprEnv* env) noexcept {
    if (!env || !g_currentEnvironment) return fmxhost::kErrUnavailable;
    reinterpret_cast<ExprEnvImpl*>(env)->host = g_currentEnvironment;
    return 0;
}

}  // namespace

namespace fmxhost {

FMX_CurrentEnvCall currentEnvCallback() { return &setToCurrentEnvironment; }

ScopedCurrentEnvironment::ScopedCurrentEnvironment(Environment& env) : previous_(g_currentEnvironment) {
    g_currentEnvironment = &env;
}

ScopedCurrentEnvironment::~ScopedCurrentEnvironment() { g_currentEnvironment = previous_; }

}  // namespace fmxhost
