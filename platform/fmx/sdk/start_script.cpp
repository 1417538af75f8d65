// The host's start-script callback and the listeners it hands script starts to.
#include "sdk_impl.h"

#include <algorithm>
#include <mutex>

namespace {

// Recursive: a listener may itself cause a script start on the same thread.
std::recursive_mutex g_listenerMutex;
std::vector<const fmxhost::ScriptListener*> g_listeners;

fmx::errcode startScript(const fmx::Text* fileName, const fmx::Text* scriptName, fmx::uchar control,
                         const fmx::Data* parameter) noexcept {
    try {
        if (!fileName || !scriptName) return fmxhost::kErrUnavailable;
        fmxhost::StartedScript s{fmxhost::toUtf8(*fileName), fmxhost::toUtf8(*scriptName), control,
                                 parameter ? fmxhost::toUtf8(*parameter) : std::string()};
        std::lock_guard lock(g_listenerMutex);
        if (g_listeners.empty()) return fmxhost::kErrUnavailable;
        return (*g_listeners.back())(s);
    } catch (...) {
        return fmxhost::kErrUnavailable;  // nothing unwinds into the plug-in
    }
}

}  // namespace

namespace fmxhost {

FMX_StartScriptCall startScriptCallback() { return &startScript; }

ScopedScriptListener::ScopedScriptListener(ScriptListener listener) : listener_(std::move(listener)) {
    std::lock_guard lock(g_listenerMutex);
    g_listeners.push_back(&listener_);
}

ScopedScriptListener::~ScopedScriptListener() {
    std::lock_guard lock(g_listenerMutex);
    auto it = std::find(g_listeners.rbegin(), g_listeners.rend(), &listener_);
    if (it != g_listeners.rend()) g_listeners.erase(std::next(it).base());
}

}  // namespace fmxhost
