// The script events of the host's sessions and the queue of scripts they fire: registration,
// removal by session, file and device, matching reported events against the registrations,
// and the queue idle calls take one script at a time from.
//
// Lock order: eventsMutex, then scriptQueueMutex. No lock is held while a script starts.
#pragma once

#include "host/fm_script.h"
#include "registry/sevent.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ScriptEvents {
public:
    using Script = FileMakerScript::CFMScript;
    // `accepting` tells, under the lock each addition takes, whether a registration or a queued
    // script may still be kept (false while the plug-in is being disabled).
    explicit ScriptEvents(std::function<bool()> accepting);

    bool AddScriptEventHandler(const std::string& device, double interval, const Script& script);
    bool AddScriptEventHandler(const std::string& device, const std::string& eventName, const Script& script, int index,
                               double changeAmount, double threshold, bool namedHubPort);
    void DeleteScriptEventHandler(const std::string& device, const std::string& eventName, int index,
                                  const std::string& fileName, std::uint64_t session);
    void DeleteAllScripteventsHandlersForDevice(const std::string& device, int index, const std::string& fileName,
                                                std::uint64_t session);
    void DeleteAllHandlers(const std::string& fileName, std::uint64_t session);
    // Drops the registrations and queued scripts whose script `owned` accepts; returns once no
    // script it owns is still starting.
    void releaseScripts(const std::function<bool(const Script&)>& owned);

    // `serialKeyRaised`: the same attach or detach already raised the device's serial key, so a
    // registration that matches both keys has fired.
    void raiseEvent(const std::string& deviceKey, const std::string& eventName, int index,
                    const std::vector<std::string>& values, bool serialKeyRaised);

    static constexpr std::size_t kMaxQueuedPerSession = 1000;
    void AddScriptToQueue(const Script& script, const std::string& parameter);
    void PerformAndRemoveFirstScriptInQueue(const FMX_ExternCallStruct& call, std::uint64_t session);
    // The next start says again, once, that a session's queue is full.
    void resetQueueReport();

    std::vector<SEvent> registrations();
    std::size_t ScriptQueueSize();
    std::vector<std::pair<Script, std::string>> QueuedScripts();

    // The event names a registration may name.
    static std::vector<std::string> names();

private:
    void indexScriptEvent(std::size_t position);
    void reindexScriptEvents();
    void shrinkScriptEvents();
    void countQueued(std::uint64_t session, bool added);

    const std::function<bool()> accepting_;

    std::mutex eventsMutex;
    std::vector<SEvent> scriptEvents;  // in registration order, the order they fire in
    // Positions in scriptEvents by registered device, and those registered for any device, so
    // a change walks only the registrations that can match it.
    std::unordered_map<std::string, std::vector<std::size_t>> eventsByDevice;
    std::vector<std::size_t> eventsForAnyDevice;

    std::mutex scriptQueueMutex;
    std::deque<std::pair<Script, std::string>> scriptQueue;
    // Scripts taken from the queue whose start has not returned yet, and the thread starting
    // each: a release waits for those it owns (at most kStartWait).
    struct Starting {
        Script script;
        std::thread::id thread;
    };
    std::vector<Starting> starting_;
    std::condition_variable startsDone_;
    static constexpr std::chrono::milliseconds kStartWait{5000};
    // Queued scripts per host session, so that a full session is found without a walk.
    std::unordered_map<std::uint64_t, std::size_t> queuedBySession;
    bool queueFullReported = false;
};

namespace orvanta::tables {
std::vector<std::string> ScriptEventNames();  // event names Phidget_SetScriptEvent installs
}
