// Script events: registration, removal, matching reported events against them, and the
// queue of scripts that idle calls run one at a time.
#include "registry/script_events.h"

#include "channels/channel_events.h"
#include "host/clock.h"
#include "registry/identifiers.h"

#include <port/port.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

namespace {

constexpr std::array<std::string_view, 14> kEventNames = {
    "oninputchange", "onsensorchange",   "onoutputchange", "ontag",
    "ontaglost",     "onmotorposchange", "onbridgedata",   "onstepperstop",
    "onphchange",    "ontemperaturechange", "onilluminancechange", "ontouchend",
    "onattach",      "ondetach",
};

bool isAnyDevice(std::string_view device) { return device == "all" || device == "-1"; }

bool isAttachOrDetach(std::string_view name) { return name == "onattach" || name == "ondetach"; }

// The event a sensor raises for its own quantity, beside "onsensorchange" for the same change.
bool isQuantityEvent(std::string_view name) {
    const auto& events = channel_events::quantityEvents();
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return name == e.name; });
}

// Events whose last value is a measurement: their registrations' change amount applies.
bool isChangeMeasured(std::string_view name) {
    return name == "onmotorposchange" || name == "onsensorchange" || isQuantityEvent(name);
}

// The last value of an event read like std::stod in the C locale; nothing when there is none or
// it does not begin with a number. Values always have a decimal point, whatever locale the host
// process runs in.
std::optional<double> lastNumber(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    const char* text = values.back().c_str();
    char* end = nullptr;
    const double v = orvanta::port::StrtodC(text, &end);
    if (end == text) return std::nullopt;
    return v;
}

// Seconds from the caller's number, truncated toward zero; out-of-range and NaN values are
// clamped so the conversion is defined.
std::int32_t intervalSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(seconds), lo, hi));
}

// The parameter handed to the script: the device key, and for channel events the index and
// every value, each on its own line.
std::string scriptParameter(const std::string& deviceKey, const std::string& eventName, int index,
                            const std::vector<std::string>& values) {
    std::string parameter;
    try {
        parameter = registry_ids::deviceKeyOf(deviceKey);
    } catch (const std::exception&) {
        parameter = deviceKey;  // not a numeric key: hand it on as reported
    }
    if (isAttachOrDetach(eventName)) return parameter;
    parameter += '\r';
    parameter += std::to_string(index);
    for (const auto& v : values) {
        parameter += '\r';
        parameter += v;
    }
    return parameter;
}

}  // namespace

ScriptEvents::ScriptEvents(std::function<bool()> accepting) : accepting_(std::move(accepting)) {}

void ScriptEvents::resetQueueReport() {
    std::lock_guard lock(scriptQueueMutex);
    queueFullReported = false;
}

// ---- Registration ----

void ScriptEvents::indexScriptEvent(std::size_t position) {
    const std::string& device = scriptEvents[position].device;
    if (isAnyDevice(device))
        eventsForAnyDevice.push_back(position);
    else
        eventsByDevice[device].push_back(position);
}

void ScriptEvents::reindexScriptEvents() {
    eventsByDevice.clear();
    eventsForAnyDevice.clear();
    for (std::size_t i = 0; i < scriptEvents.size(); ++i) indexScriptEvent(i);
}

bool ScriptEvents::AddScriptEventHandler(const std::string& device, double interval,
                                    const Script& script) {
    std::lock_guard lock(eventsMutex);
    if (!accepting_()) return false;
    scriptEvents.emplace_back(device, intervalSeconds(interval), script);
    indexScriptEvent(scriptEvents.size() - 1);
    return true;
}

bool ScriptEvents::AddScriptEventHandler(const std::string& device, const std::string& eventName,
                                    const Script& script, int index, double changeAmount,
                                    double threshold, bool namedHubPort) {
    if (std::find(kEventNames.begin(), kEventNames.end(), eventName) == kEventNames.end()) return true;
    // Only attach and detach events have a serial-only key: for the others both texts are one
    // registration.
    if (!isAttachOrDetach(eventName)) namedHubPort = true;
    std::lock_guard lock(eventsMutex);
    // Checked under the lock a stop clears the registrations under.
    if (!accepting_()) return false;
    bool absorbed = false;
    // Every event of the same device and name is examined: one file keeps one script per
    // (device, name, index), and the same script registered again takes the new limits. A
    // serial number alone and serial:0 are different registrations: they match other keys.
    const auto& sameDevice = isAnyDevice(device) ? eventsForAnyDevice : eventsByDevice[device];
    for (std::size_t position : sameDevice) {
        SEvent& e = scriptEvents[position];
        if (e.device != device || e.eventName != eventName || e.namedHubPort != namedHubPort) continue;
        if (e.script == script && e.index == index && e.changeAmount == changeAmount && e.threshold == threshold) {
            absorbed = true;
        } else if (e.script == script && e.index == index) {
            e.changeAmount = changeAmount;
            e.threshold = threshold;
            absorbed = true;
        } else if (e.index == index && e.script.FileName() == script.FileName() &&
                   e.script.Session() == script.Session()) {
            e.script = script;
            absorbed = true;
        }
    }
    if (absorbed) return true;
    scriptEvents.emplace_back(device, eventName, script, index, changeAmount, threshold, namedHubPort);
    indexScriptEvent(scriptEvents.size() - 1);
    return true;
}

// ---- Removal ----

void ScriptEvents::DeleteScriptEventHandler(const std::string& device, const std::string& eventName, int index,
                                       const std::string& fileName, std::uint64_t session) {
    std::lock_guard lock(eventsMutex);
    std::erase_if(scriptEvents, [&](const SEvent& e) {
        return e.device == device && e.eventName == eventName && e.script.FileName() == fileName &&
               e.script.Session() == session && (index == -1 || e.index == index);
    });
    reindexScriptEvents();
}

void ScriptEvents::DeleteAllScripteventsHandlersForDevice(const std::string& device, int index,
                                                     const std::string& fileName, std::uint64_t session) {
    const std::string portPrefix = device + ":";
    std::lock_guard lock(eventsMutex);
    std::erase_if(scriptEvents, [&](const SEvent& e) {
        return e.script.FileName() == fileName && e.script.Session() == session && e.index == index &&
               (e.device == device || e.device.starts_with(portPrefix));
    });
    reindexScriptEvents();
}

void ScriptEvents::DeleteAllHandlers(const std::string& fileName, std::uint64_t session) {
    std::lock_guard lock(eventsMutex);
    std::erase_if(scriptEvents,
                  [&](const SEvent& e) { return e.script.FileName() == fileName && e.script.Session() == session; });
    reindexScriptEvents();
}

void ScriptEvents::releaseScripts(const std::function<bool(const Script&)>& owned) {
    {
        std::lock_guard lock(eventsMutex);
        std::erase_if(scriptEvents, [&](const SEvent& e) { return owned(e.script); });
        reindexScriptEvents();
        shrinkScriptEvents();
    }
    std::unique_lock lock(scriptQueueMutex);
    std::erase_if(scriptQueue, [&](const auto& queued) {
        if (!owned(queued.first)) return false;
        countQueued(queued.first.Session(), false);
        return true;
    });
    // A script taken from the queue before this may still be starting: once this returns, none
    // of what it released starts (a start on this very thread is not waited for).
    const auto self = std::this_thread::get_id();
    const auto settled = [&] {
        return std::none_of(starting_.begin(), starting_.end(),
                            [&](const Starting& s) { return s.thread != self && owned(s.script); });
    };
    if (settled()) return;  // the usual case: nothing to wait for
    if (!orvanta::clock().wait_until_ready(startsDone_, lock, kStartWait, settled))
        std::fprintf(stderr, "[DEBUG] a script start did not return in time; its session is released anyway\n");
}

void ScriptEvents::shrinkScriptEvents() {
    // A server's sessions come and go for months: keep no room for those that have gone.
    if (scriptEvents.capacity() > 2 * scriptEvents.size() + 16) scriptEvents.shrink_to_fit();
}

std::vector<SEvent> ScriptEvents::registrations() {
    std::lock_guard lock(eventsMutex);
    return scriptEvents;
}

// ---- Matching ----

void ScriptEvents::raiseEvent(const std::string& deviceKey, const std::string& eventName, int index,
                         const std::vector<std::string>& values, bool serialKeyRaised) {
    const std::string parameter = scriptParameter(deviceKey, eventName, index, values);
    const std::optional<double> last = lastNumber(values);
    const bool attachOrDetach = isAttachOrDetach(eventName);
    const bool quantityEcho = isQuantityEvent(eventName);

    std::lock_guard lock(eventsMutex);
    static const std::vector<std::size_t> kNone;
    auto registeredFor = [&](const std::string& device) -> const std::vector<std::size_t>& {
        const auto it = eventsByDevice.find(device);
        return it == eventsByDevice.end() ? kNone : it->second;
    };
    // A registration made with a serial number alone is kept under serial:0 and, for attach and
    // detach, also answers the serial-only key, which plain devices raise.
    const bool serialOnlyKey = attachOrDetach && deviceKey.find(':') == std::string::npos;
    const std::vector<std::size_t>* lists[3] = {&registeredFor(deviceKey), &eventsForAnyDevice,
                                                serialOnlyKey ? &registeredFor(deviceKey + ":0") : &kNone};
    std::size_t next[3] = {0, 0, 0};
    // The three lists merged back into registration order. A registration that matches but does
    // not fire leaves the walk going: the later ones have their own limits and are still examined.
    for (;;) {
        int from = -1;
        for (int l = 0; l < 3; ++l)
            if (next[l] < lists[l]->size() && (from < 0 || (*lists[l])[next[l]] < (*lists[from])[next[from]])) from = l;
        if (from < 0) break;
        SEvent& e = scriptEvents[(*lists[from])[next[from]++]];
        if (!e.eventName.empty() && e.eventName != eventName) continue;
        // A time event counts a sensor's change once: its "onsensorchange", not the echo.
        if (e.eventName.empty() && quantityEcho) continue;
        const bool serialOnlyRegistration = !e.namedHubPort && isAttachOrDetach(e.eventName);
        if (from == 2 && !serialOnlyRegistration) continue;
        // A VINT device on hub port 0 raises the serial key and serial:0 for one attach: such a
        // registration has fired for the first of them.
        if (from == 0 && serialOnlyRegistration && serialKeyRaised) continue;
        if (e.index != index && e.index != -1) continue;

        if (e.eventName.empty()) {
            const std::int64_t now = orvanta::clock().now_seconds();
            if (now - e.lastFired < e.interval) continue;
            e.lastFired = static_cast<std::int32_t>(now);
        }
        if (isChangeMeasured(eventName)) {
            // A change cannot be measured without a number: such a report does not fire.
            if (!last) continue;
            if (*last != e.lastValue && std::fabs(*last - e.lastValue) < e.changeAmount) continue;
            e.lastValue = *last;
        }
        if (!attachOrDetach && last && *last < e.threshold) continue;

        AddScriptToQueue(e.script, parameter);
    }
}

// ---- The queue ----

void ScriptEvents::AddScriptToQueue(const Script& script, const std::string& parameter) {
    std::lock_guard lock(scriptQueueMutex);
    // Checked under the lock a stop clears the queue under: nothing queued during a disable
    // runs after the next enable.
    if (!accepting_()) return;
    const std::uint64_t session = script.Session();
    const auto counted = queuedBySession.find(session);
    if (counted != queuedBySession.end() && counted->second >= kMaxQueuedPerSession) {
        const auto oldest = std::find_if(scriptQueue.begin(), scriptQueue.end(),
                                         [&](const auto& queued) { return queued.first.Session() == session; });
        if (oldest != scriptQueue.end()) {
            scriptQueue.erase(oldest);
            countQueued(session, false);
        }
        if (!queueFullReported) {
            queueFullReported = true;
            std::fprintf(stderr, "[DEBUG] session %llu has %zu scripts waiting: the oldest are dropped\n",
                         static_cast<unsigned long long>(session), kMaxQueuedPerSession);
        }
    }
    scriptQueue.emplace_back(script, parameter);
    countQueued(session, true);
}

void ScriptEvents::PerformAndRemoveFirstScriptInQueue(const FMX_ExternCallStruct& call, std::uint64_t session) {
    std::optional<std::pair<FileMakerScript::CFMScript, std::string>> next;
    {
        std::lock_guard lock(scriptQueueMutex);
        // A script runs only in the session that registered its event; an idle call that names
        // no session serves them all.
        const auto it = std::find_if(scriptQueue.begin(), scriptQueue.end(), [&](const auto& queued) {
            return session == 0 || queued.first.Session() == session;
        });
        if (it == scriptQueue.end()) return;
        next.emplace(std::move(*it));
        scriptQueue.erase(it);
        countQueued(next->first.Session(), false);
        starting_.push_back({next->first, std::this_thread::get_id()});
    }
    // Started without any lock held: the script may cause events or register new ones.
    const short answer = next->first.DoScriptWithParams(call, next->second);
    {
        std::lock_guard lock(scriptQueueMutex);
        const auto self = std::this_thread::get_id();
        const auto mine = std::find_if(starting_.begin(), starting_.end(), [&](const Starting& s) { return s.thread == self; });
        if (mine != starting_.end()) starting_.erase(mine);
    }
    startsDone_.notify_all();
    if (answer != 0)
        std::fprintf(stderr, "[DEBUG] script not started: file %s, script %s, code %d\n",
                     next->first.FileName().c_str(), next->first.ScriptName().c_str(), answer);
}

void ScriptEvents::countQueued(std::uint64_t session, bool added) {
    if (added) {
        ++queuedBySession[session];
        return;
    }
    const auto it = queuedBySession.find(session);
    if (it != queuedBySession.end() && --it->second == 0) queuedBySession.erase(it);
}

std::size_t ScriptEvents::ScriptQueueSize() {
    std::lock_guard lock(scriptQueueMutex);
    return scriptQueue.size();
}

std::vector<std::pair<ScriptEvents::Script, std::string>> ScriptEvents::QueuedScripts() {
    std::lock_guard lock(scriptQueueMutex);
    return {scriptQueue.begin(), scriptQueue.end()};
}

std::vector<std::string> ScriptEvents::names() { return {kEventNames.begin(), kEventNames.end()}; }

std::vector<std::string> orvanta::tables::ScriptEventNames() { return ScriptEvents::names(); }
