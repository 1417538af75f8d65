// orvanta-soak: a month on a busy server, squeezed into minutes. Loads the plug-in through the
// strict stand-in host, on the device simulator and the simulated radio, and for the given
// time, all at once and driven by one seeded generator: sessions calculate, register and
// remove script events and end; idle calls come on the main thread and off it; devices attach,
// detach and change; a network server comes and goes; a gateway connects, answers, refuses,
// loses its link, stalls past a request's time-out and answers late; and the plug-in is
// disabled and enabled now and then.
//
// It checks as it goes (every started script belongs to a session that registered it in this
// enable, and none to an ended one; every result is well formed; a read of a device answers
// that device's own value, never another's; no call outlasts its time-outs) and samples memory
// into a CSV, and draws it as an SVG. Exit status 0 when every check held and memory did not
// grow.
#include "soak_checks.h"

#include <ble/central.h>
#include <ble/sim_control.h>
#include <fmx/fmx_host.h>
#include <phidsim/control.h>
#include <plugin_host.h>

#include <phidget22.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Where the run's own lines go.
std::FILE* report = stdout;

// ---- What the run is made of ----

// Local temperature sensors: device S reads (S - kFirstThermometer) plus a fraction, so the
// whole part of a read names the device it came from.
constexpr int kFirstThermometer = 5001;
constexpr int kThermometers = 8;
constexpr int kFirstInput = 6001;  // digital inputs, four channels each
constexpr int kInputs = 4;
constexpr const char* kServer = "soak.server";
constexpr int kServerPort = 5661;
constexpr int kServerThermometer = 5901;
constexpr const char* kGateway = "soakgw";
constexpr int kGatewayThermometer = 7001;
constexpr int kGatewayInput = 7002;
constexpr const char* kGatewayValue = "33.5";
// What a stalled gateway answers once the request has given up: no read may ever see it.
constexpr const char* kLateValue = "-77.5";
constexpr fmx::uint64 kGatewaySession = 1;
constexpr fmx::uint64 kServerSession = 2;
constexpr fmx::uint64 kLateReadSession = 3;
constexpr int kTemperatureSelector = 10;

struct Options {
    double minutes = 10;
    std::uint64_t seed = 0;
    int sessions = 4;
    double timeScale = 0.02;
    double slack = 1;  // the sanitizers' builds run several times slower
    bool sanitizer = false;
    std::string plugin;
    std::string simulator;
    std::string csv = "soak.csv";
    std::string svg = "soak.svg";
};

// The longest a call may take: a gateway's connect (30 s, 2 s pause, 15 s for the channel
// list) and a network server's retries are the longest waits, all scaled.
std::chrono::milliseconds callBound(const Options& o) {
    return std::chrono::milliseconds(static_cast<long long>((60'000 * o.timeScale + 3'000) * o.slack));
}

std::string sessionScript(fmx::uint64 session) { return "S" + std::to_string(session); }

// ---- The run ----

class Soak {
public:
    Soak(const Options& options, fmxhost::PluginHost& host, phidsim::Control& sim)
        : o_(options), host_(host), sim_(sim), radio_(blesim::control()), rng_(options.seed) {}

    int run();

private:
    // One call of a function in `session`, timed, with its result checked for form; under
    // the lifecycle's shared lock, so that a disable waits for calls in flight.
    // `before`: run just before the call, in the enable it runs in (given).
    std::optional<std::string> call(const std::string& fn, const Lines& args, fmx::uint64 session,
                                    const std::function<void(std::uint64_t)>& before = {});
    std::string lastError(fmx::uint64 session);

    void sessionLoop(int slot);
    void sessionStep(std::mt19937_64& rng, fmx::uint64 session, std::set<std::string>& registered);
    void setupDevices();
    void deviceLoop();
    void gatewayLoop();
    void idleLoop(bool mainThread);
    void lifecycleStep();
    void sample(double seconds);

    void scriptStarted(const fmxhost::StartedScript& script);
    // The file's scripts: one per live session (under sessionsMutex_).
    void publishScripts();
    void checkRead(int serial, const std::string& result);

    bool running() const { return !stop_.load(); }
    std::uint64_t nextSeed() {
        std::lock_guard lock(rngMutex_);
        return rng_();
    }

    const Options& o_;
    fmxhost::PluginHost& host_;
    phidsim::Control& sim_;
    blesim::Control& radio_;
    std::mt19937_64 rng_;
    std::mutex rngMutex_;
    soak::Checks checks_;
    std::atomic<bool> stop_{false};

    // Shared by calls and idle calls, exclusive for a disable and enable. A disable waiting
    // keeps new holders out: the lock's own readers would starve it.
    std::shared_mutex lifecycle_;
    std::atomic<bool> disabling_{false};
    std::shared_lock<std::shared_mutex> enter() {
        while (disabling_.load()) std::this_thread::sleep_for(1ms);
        return std::shared_lock(lifecycle_);
    }
    std::atomic<std::uint64_t> epoch_{1};

    // Sessions: live ones, ended ones, and the epoch each last registered its script in.
    std::mutex sessionsMutex_;
    // Ids only grow: a session below nextSession_ that is not live has ended.
    std::set<fmx::uint64> live_;
    std::map<fmx::uint64, std::uint64_t> registeredIn_;  // of live sessions
    std::atomic<fmx::uint64> nextSession_{100};
    // The session an idle call on this thread runs scripts of (0: any).
    static thread_local fmx::uint64 idleSession_;

    std::string defaultTemperature_;  // what a thermometer reads before its first change
    std::atomic<long long> calls_{0};
    std::atomic<long long> enables_{0}, gatewayConnects_{0}, lateReplies_{0}, deviceChanges_{0};
    std::atomic<long long> scriptsStarted_{0};
    std::vector<soak::Sample> samples_;
};

thread_local fmx::uint64 Soak::idleSession_ = 0;

std::optional<std::string> Soak::call(const std::string& fn, const Lines& args, fmx::uint64 session,
                                      const std::function<void(std::uint64_t)>& before) {
    auto life = enter();
    if (before) before(epoch_);
    const auto start = Clock::now();
    fmxhost::FunctionResult r;
    try {
        r = host_.call(fn, args, session);
    } catch (const fmxhost::HostError& e) {
        checks_.fail(std::string("the host refused a call: ") + e.what());
        return std::nullopt;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ++calls_;
    if (took > callBound(o_))
        checks_.fail(fn + " took " + std::to_string(took.count()) + " ms, more than its time-outs allow");
    if (r.error != 0) checks_.fail(fn + " answered the host " + std::to_string(r.error));
    if (r.text == "?") {
        // A failure says why: a code and a message.
        const fmxhost::FunctionResult code = host_.call("Phidget_Get", {"lastError"}, session);
        const fmxhost::FunctionResult message = host_.call("Phidget_Get", {"lastErrorMessage"}, session);
        if (code.text == "0" || code.text.empty() || message.text.empty() || message.text == "No error")
            checks_.fail(fn + " failed without saying why (last error " + code.text + " \"" + message.text + "\")");
    }
    return r.text;
}

void Soak::checkRead(int serial, const std::string& result) {
    if (result == "?") return;
    double value = 0;
    const auto [end, ec] = std::from_chars(result.data(), result.data() + result.size(), value);
    if (ec != std::errc() || end != result.data() + result.size()) {
        checks_.fail("a temperature read as \"" + result + "\"");
        return;
    }
    if (result == kLateValue) {
        checks_.fail("a read of " + std::to_string(serial) + " took the late reply of an earlier request");
        return;
    }
    if (serial == kGatewayThermometer) {
        if (result != kGatewayValue) checks_.fail("the gateway's thermometer read " + result);
        return;
    }
    const int owner = serial == kServerThermometer ? 90 : serial - kFirstThermometer + 1;
    if (result == defaultTemperature_) return;  // not changed since it attached
    if (static_cast<int>(std::floor(value)) != owner)
        checks_.fail("a read of device " + std::to_string(serial) + " answered " + result + ", another device's value");
}

// ---- Sessions ----

void Soak::sessionLoop(int slot) {
    std::mt19937_64 rng(nextSeed() + static_cast<std::uint64_t>(slot));
    while (running()) {
        fmx::uint64 session = 0;
        {
            std::lock_guard lock(sessionsMutex_);
            session = nextSession_++;
            live_.insert(session);
            publishScripts();
        }
        std::set<std::string> registered;
        const int steps = std::uniform_int_distribution<int>(20, 200)(rng);
        for (int i = 0; i < steps && running(); ++i) {
            sessionStep(rng, session, registered);
            // A busy server's pace, not a spin: the other threads get their turns too.
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400)(rng)));
        }
        // The session ends: the host says so, and nothing of it may run from now on.
        {
            auto life = enter();
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) host_.fileShutdown(session, host_.file().id());
            host_.sessionShutdown(session);
            // From here on, none of its scripts may start: the file no longer has it either,
            // so a start the plug-in still tried would be refused, and is counted.
            std::lock_guard lock(sessionsMutex_);
            live_.erase(session);
            registeredIn_.erase(session);
            publishScripts();
        }
    }
}

void Soak::sessionStep(std::mt19937_64& rng, fmx::uint64 session, std::set<std::string>& registered) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const int thermometer = pick(3) == 0 ? (pick(2) ? kServerThermometer : kGatewayThermometer)
                                         : kFirstThermometer + pick(kThermometers);
    const std::string device = std::to_string(thermometer);
    const std::string input = std::to_string(kFirstInput + pick(kInputs));
    switch (pick(14)) {
        case 0:
        case 1:
            if (auto r = call("Phidget_Read", {device, "temperature"}, session)) checkRead(thermometer, *r);
            break;
        case 2:
            call("Phidget_Read", {input, "inputState", std::to_string(pick(5))}, session);
            break;
        case 3:
            call("Phidget_Read", {"99999", "temperature"}, session);  // a device that is not there
            break;
        case 4:
            call("Phidget_Get", {"attachedDevices"}, session);
            break;
        case 5:
            call("Phidget_Get", {pick(2) ? "deviceName" : "bogusWord", device}, session);
            break;
        case 6:
            call("Phidget_Set", {"changeTemperatureTrigger", pick(2) ? "0.5" : "abc", device}, session);
            break;
        case 7:
            call("Phidget_Write", {input, "outputState", "1"}, session);  // an input has no output
            break;
        case 8:
            call("Phidget_Version", {pick(2) ? "long" : "nonsense"}, session);
            break;
        case 9:
        case 10: {
            // Registers this session's script for an event, known or not.
            static const std::array<const char*, 5> kEvents = {"oninputchange", "onsensorchange", "onattach",
                                                              "ondetach", "onnosuchthing"};
            const std::string event = kEvents[static_cast<std::size_t>(pick(5))];
            const std::string target = pick(4) == 0 ? "all" : (event == "oninputchange" ? input : device);
            // Noted before the call: its script may fire, and start, before the call returns.
            const auto note = [&](std::uint64_t epoch) {
                std::lock_guard lock(sessionsMutex_);
                if (registeredIn_[session] < epoch) registeredIn_[session] = epoch;
            };
            const auto r = call("Phidget_SetScriptEvent", {target, event, sessionScript(session), "-1"}, session, note);
            if (r && *r == "0") registered.insert(target + "|" + event);
            break;
        }
        case 11:
            if (!registered.empty()) {
                auto it = registered.begin();
                std::advance(it, pick(static_cast<int>(registered.size())));
                const auto bar = it->find('|');
                call("Phidget_SetScriptEvent", {it->substr(0, bar), it->substr(bar + 1), ""}, session);
                registered.erase(it);
            }
            break;
        case 12:
            call("Phidget_SetScriptEvent", {device, "onsensorchange", "NoSuchScript"}, session);
            break;
        case 13:
            call("Phidget_Read", {"12x", "temperature", "zz"}, session);
            break;
    }
}

void Soak::scriptStarted(const fmxhost::StartedScript& script) {
    ++scriptsStarted_;
    std::lock_guard lock(sessionsMutex_);
    const std::string& name = script.scriptName;
    fmx::uint64 session = 0;
    if (name.size() < 2 || name[0] != 'S' ||
        std::from_chars(name.data() + 1, name.data() + name.size(), session).ec != std::errc()) {
        checks_.fail("a script that no session registered started: " + name);
        return;
    }
    if (session < nextSession_ && !live_.count(session)) {
        checks_.fail("the script of ended session " + std::to_string(session) + " started");
        return;
    }
    if (idleSession_ != 0 && idleSession_ != session)
        checks_.fail("session " + std::to_string(session) + "'s script started in an idle call of session " +
                     std::to_string(idleSession_));
    const auto it = registeredIn_.find(session);
    if (it == registeredIn_.end() || it->second != epoch_.load())
        checks_.fail("session " + std::to_string(session) + "'s script started, registered before a disable");
}

void Soak::publishScripts() {
    std::vector<std::string> names;
    for (fmx::uint64 session : live_) names.push_back(sessionScript(session));
    host_.file().setScripts(names);
}

// ---- Idle calls ----

void Soak::idleLoop(bool mainThread) {
    std::mt19937_64 rng(nextSeed());
    while (running()) {
        {
            auto life = enter();
            fmx::uint64 session = 0;
            if (std::uniform_int_distribution<int>(0, 4)(rng) != 0) {
                std::lock_guard lock(sessionsMutex_);
                if (!live_.empty()) {
                    auto it = live_.begin();
                    std::advance(it, std::uniform_int_distribution<std::size_t>(0, live_.size() - 1)(rng));
                    session = *it;
                }
            }
            idleSession_ = session;
            // Levels 0 and 1 start queued scripts; the others are no time to.
            host_.idle(static_cast<fmx::uchar>(std::uniform_int_distribution<int>(0, 3)(rng)), session);
            idleSession_ = 0;
        }
        std::this_thread::sleep_for(mainThread ? 2ms : 7ms);
    }
}

// ---- Devices and the network server ----

void Soak::setupDevices() {
    auto thermometer = [&](int serial) { return sim_.defaults(serial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR); };
    for (int i = 0; i < kThermometers; ++i) sim_.attach(thermometer(kFirstThermometer + i));
    for (int i = 0; i < kInputs; ++i)
        for (int ch = 0; ch < 4; ++ch) sim_.attach(sim_.defaults(kFirstInput + i, 0, ch, PHIDCHCLASS_DIGITALINPUT));
    // As the functions write it: fixed point, trailing zeros trimmed.
    const std::string raw = sim_.get(kFirstThermometer, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature");
    double v = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), v);
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
    std::string t(text, ec == std::errc() ? end : text);
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    defaultTemperature_ = t;
    sim_.declareServer(kServer, kServerPort, {thermometer(kServerThermometer)});
}

void Soak::deviceLoop() {
    std::mt19937_64 rng(nextSeed());
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto thermometer = [&](int serial) { return sim_.defaults(serial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR); };
    std::set<int> attached;
    for (int i = 0; i < kThermometers; ++i) attached.insert(kFirstThermometer + i);
    bool serverAdded = false;
    while (running()) {
        const int serial = kFirstThermometer + pick(kThermometers);
        switch (pick(10)) {
            case 0:
                if (attached.count(serial)) {
                    sim_.detach(serial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR);
                    attached.erase(serial);
                } else {
                    sim_.attach(thermometer(serial));
                    attached.insert(serial);
                }
                break;
            case 1:
            case 2:
            case 3:
            case 4: {
                if (!attached.count(serial)) break;
                // The whole part names the device; the fraction moves.
                const double value = (serial - kFirstThermometer + 1) + pick(100) / 100.0;
                char text[32];
                const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
                (void)ec;
                sim_.change(serial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "TemperatureChange", {std::string(text, end)});
                ++deviceChanges_;
                break;
            }
            case 5:
            case 6:
                sim_.change(kFirstInput + pick(kInputs), 0, pick(4), PHIDCHCLASS_DIGITALINPUT, "StateChange",
                            {pick(2) ? "1" : "0"});
                break;
            case 7:
                if (serverAdded && pick(4) == 0) {
                    const double value = 90 + pick(100) / 100.0;
                    sim_.change(kServerThermometer, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "TemperatureChange",
                                {std::to_string(value)});
                } else if (pick(20) == 0) {
                    const fmx::uint64 session = kServerSession;
                    if (!serverAdded) {
                        serverAdded = call("Phidget_Connect", {kServer, "", std::to_string(kServerPort)}, session) == "0";
                    } else {
                        call("Phidget_Disconnect", {kServer}, session);
                        serverAdded = false;
                    }
                }
                break;
            default:
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (serverAdded) call("Phidget_Disconnect", {kServer}, kServerSession);
}

// ---- The gateway ----

void Soak::gatewayLoop() {
    std::mt19937_64 rng(nextSeed());
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto headerOf = [](const phidsim::ChannelSpec& c) {
        return Lines{std::to_string(c.serialNumber), std::to_string(c.hubPort),  std::to_string(c.channel),
                     std::to_string(c.channelClass), std::to_string(c.channelSubclass), c.deviceClassName,
                     c.deviceName,                   c.deviceLabel,                std::to_string(c.deviceVersion),
                     std::to_string(c.deviceID),     std::to_string(c.isHubPortDevice), std::to_string(c.isRemote)};
    };
    blesim::GatewaySpec gateway;
    gateway.name = kGateway;
    gateway.mtu = 23;  // the smallest link: every message in many pieces
    radio_.addGateway(gateway);
    radio_.addChannel(kGateway, headerOf(sim_.defaults(kGatewayThermometer, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR)));
    radio_.addChannel(kGateway, headerOf(sim_.defaults(kGatewayInput, 0, 0, PHIDCHCLASS_DIGITALINPUT)));
    auto answer = [&] { radio_.setReply(kGateway, kTemperatureSelector, {"0", kGatewayValue, "responding"}); };
    answer();
    const std::string device = std::to_string(kGatewayThermometer);
    while (running()) {
        if (!radio_.connected(kGateway)) {
            radio_.refuseHost(kGateway, false);
            answer();
            if (call("Phidget_Connect", {kGateway}, kGatewaySession) == "0") ++gatewayConnects_;
            std::this_thread::sleep_for(5ms);
            continue;
        }
        switch (pick(12)) {
            case 0:
                radio_.drop(kGateway);
                break;
            case 1:
                // Refused: the gateway serves another host, and drops the link.
                radio_.refuseHost(kGateway, true);
                if (auto r = call("Phidget_Read", {device, "temperature"}, kGatewaySession)) checkRead(kGatewayThermometer, *r);
                radio_.refuseHost(kGateway, false);
                break;
            case 2: {
                // Stalls past the request's time-out, then answers late, while the next request waits.
                radio_.setSilent(kGateway, kTemperatureSelector);
                if (auto r = call("Phidget_Read", {device, "temperature"}, kGatewaySession)) checkRead(kGatewayThermometer, *r);
                std::thread next([&] {
                    if (auto r = call("Phidget_Read", {device, "temperature"}, kLateReadSession))
                        checkRead(kGatewayThermometer, *r);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(pick(5)));
                if (radio_.send(kGateway, {"0", kLateValue, "responding"})) ++lateReplies_;
                answer();
                next.join();
                break;
            }
            case 3:
                call("Phidget_Disconnect", {kGateway}, kGatewaySession);
                break;
            default:
                if (auto r = call("Phidget_Read", {device, "temperature"}, kGatewaySession)) checkRead(kGatewayThermometer, *r);
                break;
        }
        std::this_thread::sleep_for(3ms);
    }
}

// ---- Disable and enable ----

void Soak::lifecycleStep() {
    disabling_ = true;
    std::unique_lock life(lifecycle_);
    disabling_ = false;
    host_.shutdown();
    ++epoch_;
    if (host_.initialise(60) <= 0) checks_.fail("the plug-in refused to be enabled again");
    ++enables_;
}

// ---- Memory ----

void Soak::sample(double seconds) {
    // The stand-ins record every call and request for tests to read back: what they hold is
    // theirs, not the plug-in's, and goes before memory is measured.
    sim_.forgetCalls();
    radio_.takeRequests(kGateway);
    host_.takeStartedScripts();
    soak::Sample s = soak::measure();
    s.seconds = seconds;
    s.liveHandles = sim_.liveHandles();
    s.calls = calls_.load();
    s.scriptsStarted = scriptsStarted_.load();
    s.failures = static_cast<long long>(checks_.count());
    samples_.push_back(s);
    // Each sample reaches the file as it is taken: a run that crashes still leaves its figures.
    soak::appendCsv(o_.csv, s, samples_.size() == 1);
}

int Soak::run() {
    std::fprintf(report, "soak: seed %" PRIu64 ", %.1f minutes, %d sessions, time scale %g\n", o_.seed, o_.minutes, o_.sessions,
                o_.timeScale);
    std::fflush(report);
    host_.file().setScripts({});
    host_.setScriptListener([this](const fmxhost::StartedScript& script) { scriptStarted(script); });
    if (host_.initialise(60) <= 0) {
        std::fprintf(stderr, "soak: the plug-in refused to be enabled\n");
        return 2;
    }

    setupDevices();
    std::vector<std::thread> threads;
    for (int slot = 0; slot < o_.sessions; ++slot) threads.emplace_back([this, slot] { sessionLoop(slot); });
    threads.emplace_back([this] { deviceLoop(); });
    threads.emplace_back([this] { gatewayLoop(); });
    threads.emplace_back([this] { idleLoop(false); });  // off the main thread: holds scripts back

    const auto start = Clock::now();
    const auto length = std::chrono::duration<double>(o_.minutes * 60);
    auto nextSample = start;
    auto nextLifecycle = start + std::chrono::duration_cast<Clock::duration>(length / 5);
    std::mt19937_64 rng(nextSeed());
    while (Clock::now() - start < length) {
        {
            auto life = enter();
            idleSession_ = 0;
            host_.idle(std::uniform_int_distribution<int>(0, 1)(rng) ? 0 : 1, 0);  // the main thread
        }
        const auto now = Clock::now();
        if (now >= nextSample) {
            sample(std::chrono::duration<double>(now - start).count());
            nextSample = now + std::chrono::seconds(o_.minutes > 5 ? 10 : 2);
        }
        if (now >= nextLifecycle) {
            lifecycleStep();
            nextLifecycle = now + std::chrono::duration_cast<Clock::duration>(length / 5);
        }
        std::this_thread::sleep_for(2ms);
    }
    stop_ = true;
    for (auto& t : threads) t.join();
    sample(std::chrono::duration<double>(Clock::now() - start).count());
    host_.setScriptListener(nullptr);
    for (const auto& refused : host_.refusedScripts())
        checks_.fail("a start of script " + refused.script.scriptName + " was refused: its session had ended");

    soak::writeSvg(o_.svg, samples_, o_.seed);
    const soak::Growth growth = soak::growth(samples_);
    std::fprintf(report, "soak: %lld calls, %lld scripts started; resident %+.0f kB after warm-up, heap %+.0f kB, slope %+.1f kB/min\n",
                calls_.load(), scriptsStarted_.load(), growth.residentKb, growth.heapKb, growth.heapSlopeKbPerMinute);
    std::fprintf(report, "soak: %lld device changes, %lld gateway connects, %lld late replies sent, %lld disables and enables\n",
                 deviceChanges_.load(), gatewayConnects_.load(), lateReplies_.load(), enables_.load());
    for (const std::string& f : checks_.first(20)) std::fprintf(report, "soak: FAILED: %s\n", f.c_str());
    bool ok = checks_.count() == 0;
    if (!o_.sanitizer && growth.residentKb > 1024) {
        std::fprintf(report, "soak: FAILED: resident memory grew by %.0f kB after the warm-up\n", growth.residentKb);
        ok = false;
    }
    if (growth.maxLiveHandles > soak::kLiveHandlesLimit) {
        std::fprintf(report, "soak: FAILED: %d library channels were open at once\n", growth.maxLiveHandles);
        ok = false;
    }
    if (soak::heapGrows(growth)) {
        std::fprintf(report, "soak: FAILED: the heap in use rises by %.1f kB a minute (%+.0f kB after the warm-up)\n",
                     growth.heapSlopeKbPerMinute, growth.heapKb);
        ok = false;
    }
    std::fprintf(report, "soak: %s (seed %" PRIu64 "; %s, %s)\n", ok ? "passed" : "FAILED", o_.seed, o_.csv.c_str(),
                o_.svg.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"orvanta-soak: the plug-in under every load at once, for a while"};
    app.add_option("--plugin", o.plugin, "the plug-in to load")->required();
    app.add_option("--simulator", o.simulator, "the device simulator's libphidget22.so.0")->required();
    app.add_option("--minutes", o.minutes, "how long to run");
    std::optional<std::uint64_t> seed;
    app.add_option("--seed", seed, "replays the run of this seed (default: a random one)");
    app.add_option("--sessions", o.sessions, "host sessions at once");
    app.add_option("--time-scale", o.timeScale, "the factor every wait of the plug-in is scaled by");
    app.add_option("--slack", o.slack, "how many times longer calls may take (a sanitizer's build)");
    app.add_flag("--sanitizer", o.sanitizer, "the sanitizers' allocators hold memory: check the heap's slope only");
    app.add_option("--csv", o.csv, "where the samples go");
    app.add_option("--svg", o.svg, "where the picture goes");
    CLI11_PARSE(app, argc, argv);
    // Each thread that allocates would otherwise get an arena of its own, whose pages the
    // resident size keeps: two arenas keep the figure about the plug-in's memory, not the C
    // library's spread.
    mallopt(M_ARENA_MAX, 2);
    o.seed = seed ? *seed : std::random_device{}() ^ (static_cast<std::uint64_t>(std::random_device{}()) << 32);

    // The plug-in reads it when it loads: every wait shrinks, so stalls and time-outs come
    // often, and calls' bounds scale with them.
    const std::string scale = std::to_string(o.timeScale);
    setenv("ORVANTA_TIME_SCALE", scale.c_str(), 1);
    ble::setLogSink([](const std::string&) {});
    // The plug-in writes a few lines of its own to standard output: the run's lines go to the
    // standard output as it was, the plug-in's nowhere.
    const int own = dup(STDOUT_FILENO);
    report = own >= 0 ? fdopen(own, "w") : stdout;
    if (own >= 0 && !std::freopen("/dev/null", "w", stdout)) report = stderr;
    try {
        fmxhost::PluginHost host(o.plugin, {o.simulator});
        using ControlFn = phidsim::Control* (*)();
        auto control = reinterpret_cast<ControlFn>(host.findSymbol("phidsim_control"));
        if (!control || !control()) {
            std::fprintf(report, "soak: %s is not the device simulator\n", o.simulator.c_str());
            return 2;
        }
        Soak soak(o, host, *control());
        const int status = soak.run();
        host.shutdown();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(report, "soak: %s\n", e.what());
        return 2;
    }
}
