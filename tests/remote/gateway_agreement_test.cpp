// The plug-in and orvanta-gateway agree. Every word of Phidget_Set, Phidget_Write, Phidget_Get
// and Phidget_Read (their own tables) is called for a channel of each class it accepts behind a
// simulated gateway, whose requests are answered by orvanta-gateway's own handler on the device
// simulator in a process of its own (orvanta-gateway-replay); the same call on a local channel
// of the same kind must give the same result and the same error. Tag events of the gateway
// must reach scripts with a local reader's parameters.
#include "channels/gateway_call.h"
#include "functions/functions.h"
#include "functions/tables.h"
#include "gateway_fixture.h"
#include "host_env.h"

#include <protocol.h>  // orvanta-gateway's request decoder

#include <gtest/gtest.h>
#include <orvanta/build_paths.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

using gatewayfx::Lines;

constexpr const char* kGateway = "Agree";
constexpr int kChannelsPerDevice = 3;  // enough for the LED of a reader (output 2)

// orvanta-gateway-replay with its standard input and output on pipes.
class Replay {
public:
    Replay() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(orvanta::build::kGatewayReplay), nullptr};
        const int spawned = posix_spawn(&pid_, orvanta::build::kGatewayReplay, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (spawned != 0) throw std::runtime_error("cannot start orvanta-gateway-replay");
    }
    ~Replay() {
        close(toChild_);  // the end of its input ends it
        int status = 0;
        waitpid(pid_, &status, 0);
        close(fromChild_);
    }
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    void command(const std::string& line) { write(line + "\n"); }

    // Waits until the gateway has done what was asked so far.
    void settle() {
        command(":settle");
        while (readLine() != "settled") {
        }
    }

    // The gateway's reply to one request, as lines; events sent meanwhile are passed over.
    Lines ask(const std::string& request) {
        write(":request " + std::to_string(request.size()) + "\n" + request);
        for (;;) {
            const std::string message = readMessage();
            if (message.find("responding") != std::string::npos) return splitLines(message);
        }
    }

    // The next message that satisfies `wanted`, as lines.
    template <class F>
    Lines next(F wanted) {
        for (;;) {
            const std::string message = readMessage();
            if (wanted(message)) return splitLines(message);
        }
    }

    static Lines splitLines(const std::string& text) {
        Lines lines;
        std::size_t start = 0;
        for (;;) {
            const auto nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) return lines;
            start = nl + 1;
        }
    }

private:
    void write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
            if (n <= 0) throw std::runtime_error("orvanta-gateway-replay is gone");
            done += static_cast<std::size_t>(n);
        }
    }

    // At least `n` bytes buffered, within a bound.
    void fill(std::size_t n) {
        while (buffer_.size() < n) {
            pollfd p{fromChild_, POLLIN, 0};
            if (poll(&p, 1, 60'000) <= 0) throw std::runtime_error("orvanta-gateway-replay does not answer");
            char chunk[4096];
            const ssize_t got = read(fromChild_, chunk, sizeof chunk);
            if (got <= 0) throw std::runtime_error("orvanta-gateway-replay ended");
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    std::string readLine() {
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            fill(buffer_.size() + 1);
        }
    }

    std::string readMessage() {
        for (;;) {
            const std::string line = readLine();
            if (line.rfind("message ", 0) != 0) continue;
            const std::size_t size = std::stoul(line.substr(8));
            fill(size + 1);
            std::string message = buffer_.substr(0, size);
            buffer_.erase(0, size + 1);
            return message;
        }
    }

    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string buffer_;
};

// ---- The accessors' own lines ----

// The text between `open` and the next `close` after `from` (moved past it); empty when
// either is missing.
std::string between(const std::string& line, std::size_t& from, const std::string& open, const std::string& close) {
    const auto start = line.find(open, from);
    if (start == std::string::npos) return {};
    const auto end = line.find(close, start + open.size());
    if (end == std::string::npos) return {};
    from = end + close.size();
    return line.substr(start + open.size(), end - start - open.size());
}

// The numbers of the names in the protocol's declarations (FUNC_READ = 0, SEL_PH = 9, ...).
std::map<std::string, int> protocolNumbers() {
    std::ifstream in(std::filesystem::path(orvanta::build::kSourceDir) / "src/channels/gateway_call.h");
    std::map<std::string, int> numbers;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, equals;
        int number = 0;
        if (words >> name >> equals >> number && equals == "=" && (name.starts_with("FUNC_") || name.starts_with("SEL_")))
            numbers[name] = number;
    }
    return numbers;
}

// A plain accessor: one line naming its library function and its gateway request.
struct AccessorLine {
    std::string wrapper;   // the wrapper class
    std::string kind;      // get, getScaled, getArray or set
    std::string function;  // the library function
    std::string type;      // the value's type as the accessor declares it
    int func = 0, selector = 0;
    double factor = 1;  // getScaled
    std::string text;   // the line, for messages
};

// Reads `int NAME(TYPE v) { return KIND(FUNCTION, {FUNC_..., SEL_...}, v[, FACTOR]); }`.
std::optional<AccessorLine> readAccessor(const std::string& line, const std::map<std::string, int>& numbers) {
    AccessorLine a;
    a.text = line;
    std::size_t at = 0;
    if (between(line, at, "int ", "(").empty()) return std::nullopt;
    a.type = between(line, at, "", " v");
    if (a.type.empty() || !(line.compare(at, 3, ") {") == 0 || line.compare(at, 6, "[3]) {") == 0)) return std::nullopt;
    a.kind = between(line, at, "return ", "(");
    if (a.kind != "get" && a.kind != "getScaled" && a.kind != "getArray" && a.kind != "set") return std::nullopt;
    a.function = between(line, at, "", ", {");
    const auto func = numbers.find(between(line, at, "", ", "));
    const auto selector = numbers.find(between(line, at, "", "}, v"));
    if (func == numbers.end() || selector == numbers.end()) return std::nullopt;
    a.func = func->second;
    a.selector = selector->second;
    if (line.compare(at, 2, ", ") == 0) {  // the factor: "1000.0" or "1000.0 / 5.0"
        std::istringstream factor(between(line, at, ", ", ")"));
        char slash = 0;
        double divisor = 1;
        factor >> a.factor >> slash >> divisor;
        if (slash == '/') a.factor /= divisor;
    }
    return a;
}

// Every plain accessor with a gateway form, from the wrapper headers as they are: a new one
// is covered without a word here.
std::vector<AccessorLine> accessorLines() {
    const auto numbers = protocolNumbers();
    std::vector<AccessorLine> lines;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(orvanta::build::kSourceDir) / "src/channels")) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::string wrapper;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("class ") && line.find(" final") != std::string::npos)
                wrapper = line.substr(6, line.find(' ', 6) - 6);
            if (line.find("{FUNC_") == std::string::npos) continue;
            if (auto a = readAccessor(line, numbers)) {
                a->wrapper = wrapper;
                lines.push_back(*a);
            }
        }
    }
    return lines;
}

// The channel class of a wrapper class name (two wrappers are named otherwise than their class).
int classOfWrapper(const std::string& wrapper) {
    const std::string name = wrapper == "AdvancedServo" ? "RCServo" : wrapper == "TextLCD" ? "LCD" : wrapper;
    for (int c = 1; c < 64; ++c)
        if (orvanta::tables::ClassName(c) == name) return c;
    return 0;
}

// A function's outcome: its result text and the session's last error code afterwards.
struct Outcome {
    std::string result;
    std::string code;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << '"' << o.result << "\" (" << o.code << ')'; }

// The values Phidget_Set and Phidget_Write are given, by word; "1" for the others. Chosen so
// that the setting takes effect on the simulated devices (a word may still fail on both ends
// alike).
const std::map<std::string, std::string> kSetValues = {
    {"backlight", "128"},   {"brightness", "64"},  {"contrast", "200"},       {"gain", "8"},
    {"dataRate", "100"},    {"servoMin", "10"},    {"servoMax", "150"},       {"controlMode", "step"},
    {"acceleration", "2000"}, {"velocity", "1500"}, {"currentLimit", "0.5"},  {"correctionTemperature", "30"},
    {"changePHTrigger", "0.5"}, {"changeTemperatureTrigger", "0.5"}, {"changeIlluminanceTrigger", "2.5"},
    {"changeHumidityTrigger", "1.5"}, {"portMode", "digitalinput"}, {"activeScreen", "0"}, {"screenSize", "2x20"},
};
const std::map<std::string, std::string> kWriteValues = {
    {"outputState", "1"}, {"tag", "0108a3b2c4"}, {"motorPosition", "100"}, {"displayString", "Hello"}, {"voltage", "2.5"},
};

std::string valueFor(const std::map<std::string, std::string>& values, const std::string& word) {
    const auto it = values.find(word);
    return it == values.end() ? "1" : it->second;
}

// One calculation function with its word table and how its arguments are laid out.
struct Function {
    const char* name;
    fmx::ExtPluginType fn;
    std::vector<orvanta::tables::Word> (*words)();
    Lines (*args)(const std::string& word, const std::string& device);
};

// Phidget_SetScriptEvent's event names, each for the classes whose change trigger it may set.
std::vector<orvanta::tables::Word> ScriptEventWords() {
    std::vector<orvanta::tables::Word> words;
    for (const auto& name : orvanta::tables::ScriptEventNames())
        words.push_back({.word = name, .classes = orvanta::tables::SensorTriggerClasses()});
    return words;
}

// In this order: settings first, so that later readings see the same changed devices; writes
// after the readings, so that a reading meets a reader that never saw a tag.
const Function kFunctions[] = {
    {"Phidget_Set", Phidget_Set, orvanta::tables::SetWords,
     [](const std::string& w, const std::string& d) { return Lines{w, valueFor(kSetValues, w), d, "0"}; }},
    {"Phidget_Read", Phidget_Read, orvanta::tables::ReadWords,
     [](const std::string& w, const std::string& d) { return Lines{d, w, "0"}; }},
    {"Phidget_Get", Phidget_Get, orvanta::tables::GetWords,
     [](const std::string& w, const std::string& d) { return Lines{w, d, "0"}; }},
    {"Phidget_Write", Phidget_Write, orvanta::tables::WriteWords,
     [](const std::string& w, const std::string& d) { return Lines{d, w, valueFor(kWriteValues, w), "0"}; }},
    {"Phidget_SetScriptEvent", Phidget_SetScriptEvent, ScriptEventWords,
     [](const std::string& w, const std::string& d) { return Lines{d, w, "Script", "0", "0.5"}; }},
};

int selectorOf(const std::string& request) {
    const Lines lines = Replay::splitLines(request);
    return lines.size() >= 14 ? std::atoi(lines[13].c_str()) : -1;
}

class GatewayAgreement : public gatewayfx::GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        addGateway(kGateway);
        connection_ = connect(kGateway);
        ASSERT_TRUE(connection_);
    }
    void TearDown() override {
        connection_.reset();
        GatewayFixture::TearDown();
    }

    static int localSerial(int channelClass) { return 100000 + channelClass; }
    static int gatewaySerial(int channelClass) { return 200000 + channelClass; }

    // A device of that class at both ends: local, and behind the gateway (in the replay's
    // simulator, and announced to the plug-in by the gateway's attach records).
    void addDevices(int channelClass) {
        for (int ch = 0; ch < kChannelsPerDevice; ++ch) {
            attach(channelSpec(channelClass, localSerial(channelClass), 0, ch));
            replay.command(":attach " + std::to_string(gatewaySerial(channelClass)) + " 0 " + std::to_string(ch) + " " +
                           sim->className(channelClass));
            addChannel(kGateway, channelSpec(channelClass, gatewaySerial(channelClass), 0, ch));
        }
        replay.settle();
    }

    Outcome run(fmx::ExtPluginType fn, const Lines& args) {
        Outcome o{host.call(fn, args, 3), ""};
        o.code = host.call(Phidget_Get, {"lastError"}, 3);
        settle();
        return o;
    }

    // The call on a gateway channel: each request it sends is answered by the replay's
    // handler, then the call is made again with those answers, until it sends nothing new.
    // (The simulated gateway answers by selector: requests of one selector in one call take
    // the last answer.)
    // What a request the replay has not answered yet gets: an error code, as a time-out gives,
    // on a link that stays up (a time-out would close it).
    inline static const Lines kNotYetAnswered{"-1", "responding"};

    Outcome throughGateway(fmx::ExtPluginType fn, const Lines& args, Lines& sent) {
        std::map<int, Lines> replies;
        std::set<std::string> answered;
        for (int round = 0; round < 8; ++round) {
            for (int s = SEL_INPUT_STATE; s <= SEL_GET_SENSITIVITY; ++s)
                if (const auto it = replies.find(s); it != replies.end())
                    radio.setReply(kGateway, s, it->second);
                else
                    radio.setReply(kGateway, s, kNotYetAnswered);
            const Outcome o = run(fn, args);
            bool fresh = false;
            for (const std::string& request : radio.takeRequests(kGateway)) {
                if (!answered.insert(request).second) continue;
                replies[selectorOf(request)] = replay.ask(request);
                sent.push_back(request);
                fresh = true;
            }
            if (!fresh) return o;
        }
        ADD_FAILURE() << "the call keeps sending new requests";
        return {};
    }

    // The local wrapper of a class's device, and its wrapper behind the gateway.
    Manager::WrapperPtr localWrapper(int channelClass) {
        for (const auto& w : Manager::GetManager()->FindAllowedDevice(localSerial(channelClass), 0, 0, channelClass))
            if (w->connectionType == CONNECTION_LOCAL) return w;
        return nullptr;
    }

    // The wrapper's request for `call`, as the plug-in writes it, answered by the replay's
    // handler; the lines of its answer.
    Lines exchange(PhidgetHandlers& wrapper, GatewayCall call, const std::vector<std::string>& args) {
        radio.setReply(kGateway, call.selector, kNotYetAnswered);
        wrapper.gatewayExchange(call, args);  // the replay answers it below
        settle();
        const Lines requests = radio.takeRequests(kGateway);
        if (requests.size() != 1) {
            ADD_FAILURE() << requests.size() << " requests sent";
            return {};
        }
        return replay.ask(requests.front());
    }

    Replay replay;
    TestHost host;
    std::shared_ptr<ConnectionManager> connection_;
};

TEST_F(GatewayAgreement, EveryRequestIsAnsweredAsTheLocalChannelAnswers) {
    host.setScripts({"Script"});
    std::set<int> classes;
    for (const auto& f : kFunctions)
        for (const auto& w : f.words())
            if (w.needsChannel) classes.insert(w.classes.begin(), w.classes.end());
    for (const int c : classes) addDevices(c);

    std::set<std::pair<int, int>> requested;  // (class, selector) of the requests sent
    for (const auto& f : kFunctions) {
        for (const auto& w : f.words()) {
            if (!w.needsChannel) continue;
            for (const int c : w.classes) {
                Lines sent;
                const Outcome remote = throughGateway(f.fn, f.args(w.word, std::to_string(gatewaySerial(c))), sent);
                if (sent.empty()) continue;  // answered without the gateway
                // Every request is one the gateway's table has, in a form it takes (some calls do
                // not look at the answer, so the outcome alone would not show a refusal).
                for (const auto& r : sent) {
                    const auto decoded = gateway::decodeRequest(r);
                    EXPECT_TRUE(decoded.request) << f.name << " \"" << w.word << "\" on " << orvanta::tables::ClassName(c)
                                                 << ": refused with " << decoded.refusal << ": " << r;
                }
                const Outcome local = run(f.fn, f.args(w.word, std::to_string(localSerial(c))));
                for (const auto& r : sent) requested.insert({c, selectorOf(r)});
                EXPECT_EQ(remote, local) << f.name << " \"" << w.word << "\" on " << orvanta::tables::ClassName(c)
                                         << "; first request's selector " << selectorOf(sent.front());
            }
        }
    }
    // The display's settings went through, and read back the way they were set.
    EXPECT_TRUE(requested.count({PHIDCHCLASS_LCD, SEL_GET_BACKLIGHT}));
    EXPECT_TRUE(requested.count({PHIDCHCLASS_LCD, SEL_INITIALIZE}));
    EXPECT_TRUE(requested.count({PHIDCHCLASS_RFID, SEL_TAG}));
    std::string list;
    for (const auto& [c, s] : requested) list += " " + orvanta::tables::ClassName(c) + "/" + std::to_string(s);
    RecordProperty("requests", list);
}

// Every plain accessor's gateway request, answered by the gateway's handler, gives what its
// library function gives on a local channel: the same code and, where the library gave one, the
// same value (reals to the six decimals of the protocol). Setters first, with the same value at
// both ends, then getters.
TEST_F(GatewayAgreement, EveryAccessorsRequestIsAnsweredAsItsLibraryFunction) {
    const auto lines = accessorLines();
    ASSERT_GT(lines.size(), 50u) << "the accessor lines were not found: " << orvanta::build::kSourceDir;
    std::set<int> classes;
    for (const auto& a : lines) {
        const int c = classOfWrapper(a.wrapper);
        ASSERT_NE(c, 0) << a.wrapper;
        classes.insert(c);
    }
    for (const int c : classes) addDevices(c);

    for (const bool setters : {true, false}) {
        for (const auto& a : lines) {
            if ((a.kind == "set") != setters) continue;
            SCOPED_TRACE(a.text);
            const int c = classOfWrapper(a.wrapper);
            const auto local = localWrapper(c);
            const auto remote = remoteWrapper(channelSpec(c, gatewaySerial(c), 0, 0));
            ASSERT_TRUE(local && remote);
            void* fn = dlsym(RTLD_DEFAULT, a.function.c_str());
            ASSERT_NE(fn, nullptr) << a.function;
            void* handle = local->channelHandle();
            const bool real = a.type.find("double") != std::string::npos;

            Lines reply;
            if (a.kind == "set") {
                int code = 0;
                if (real)
                    code = reinterpret_cast<int (*)(void*, double)>(fn)(handle, 1.0);
                else
                    code = reinterpret_cast<int (*)(void*, long long)>(fn)(handle, 1);
                reply = exchange(*remote, {a.func, a.selector}, {real ? "1.000000" : "1"});
                ASSERT_FALSE(reply.empty());
                EXPECT_EQ(reply[0], std::to_string(code) + " responding");
                continue;
            }
            // The library writes at most three values of at most eight bytes.
            const std::size_t count = a.kind == "getArray" ? 3 : 1;
            alignas(16) unsigned char buffer[64];
            double reals[3];
            for (double& r : reals) r = std::nan("");
            std::memset(buffer, 0x5a, sizeof buffer);
            if (real) std::memcpy(buffer, reals, sizeof reals);
            const int code = reinterpret_cast<int (*)(void*, void*)>(fn)(handle, buffer);
            reply = exchange(*remote, {a.func, a.selector}, {});
            ASSERT_FALSE(reply.empty());
            EXPECT_EQ(reply[0], std::to_string(code) + " responding");
            if (code != 0) continue;
            ASSERT_EQ(reply.size(), 1 + count);
            for (std::size_t i = 0; i < count; ++i) {
                if (real) {
                    double v = 0;
                    std::memcpy(&v, buffer + 8 * i, sizeof v);
                    EXPECT_NEAR(std::stod(reply[1 + i]), v * a.factor, 1e-6 * std::max(1.0, std::fabs(v * a.factor)));
                } else {
                    // Integers and enumerations: the accessor's type says how wide.
                    long long v = 0;
                    if (a.type.find("long long") != std::string::npos || a.type.find("int64") != std::string::npos) {
                        std::int64_t x;
                        std::memcpy(&x, buffer, sizeof x);
                        v = x;
                    } else if (a.type.find("unsigned") != std::string::npos || a.type.find("uint32") != std::string::npos) {
                        std::uint32_t x;
                        std::memcpy(&x, buffer, sizeof x);
                        v = x;
                    } else {
                        std::int32_t x;
                        std::memcpy(&x, buffer, sizeof x);
                        v = x;
                    }
                    EXPECT_EQ(reply[1 + i], std::to_string(v));
                }
            }
        }
    }
}

// The gateway's tag events reach scripts with the parameters a local reader's events give.
TEST_F(GatewayAgreement, TagEventsCarryTheLocalParameters) {
    addDevices(PHIDCHCLASS_RFID);
    watchEvents({"ontag", "ontaglost"});
    struct Event {
        const char* name;  // the simulator's event
        Lines values;
    };
    const Event events[] = {{"Tag", {"0108a3b2c4", "1"}}, {"TagLost", {"0108a3b2c4", "1"}}, {"Tag", {"AB", "3"}}};
    for (const auto& e : events) {
        SCOPED_TRACE(e.name);
        const std::size_t before = firedEvents().size();
        ASSERT_TRUE(sim->change(localSerial(PHIDCHCLASS_RFID), 0, 0, PHIDCHCLASS_RFID, e.name, e.values));
        settle();
        // The replay's simulator takes the event's name as the first value.
        std::string command = ":change " + std::to_string(gatewaySerial(PHIDCHCLASS_RFID)) + " 0 0 " +
                              sim->className(PHIDCHCLASS_RFID) + " " + e.name;
        for (const auto& v : e.values) command += " " + v;
        replay.command(command);
        const Lines event = replay.next([](const std::string& m) {
            const Lines l = Replay::splitLines(m);
            return l.size() > 14 && l[12] == "6" && (l[13] == "139" || l[13] == "140");
        });
        ASSERT_TRUE(radio.send(kGateway, event));
        settle();
        const Lines all = firedEvents();
        const Lines fired(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
        ASSERT_EQ(fired.size(), 2u) << testing::PrintToString(fired);
        // "script key|index|values": the keys differ (serial numbers, and a gateway's key
        // always names the hub port), the rest must not.
        const auto afterKey = [](const std::string& f) { return f.substr(0, f.find(' ')) + f.substr(f.find('|')); };
        EXPECT_EQ(afterKey(fired[1]), afterKey(fired[0]));
    }
}

}  // namespace
