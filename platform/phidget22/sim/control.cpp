// The control interface: what tests and the console do to the simulated device world.
#include "simulator.h"

#include "channel_effects.h"
#include "class_table.h"
#include "value_codec.h"

#include "phidsim/api_names.h"

#include <algorithm>

namespace phidsim {
namespace {

// Injected codes are returned as PhidgetReturnCode values, which hold 0..127.
constexpr int kMaxCode = 127;

}  // namespace

std::string Call::line() const {
    std::string text = function;
    for (const auto& a : args) text += " " + a;
    return text;
}

ChannelSpec Simulator::defaults(int serial, int hubPort, int channel, int channelClass) {
    return defaultSpec(serial, hubPort, channel, channelClass);
}

int Simulator::classFromName(const std::string& name) { return phidsim::classFromName(name); }

std::string Simulator::className(int channelClass) { return classNameOf(channelClass); }

bool Simulator::attach(const ChannelSpec& channelSpec) {
    std::lock_guard<std::mutex> lock(mutex_);
    return attachLocked(channelSpec, {});
}

bool Simulator::detach(int serial, int hubPort, int channel, int channelClass) {
    std::lock_guard<std::mutex> lock(mutex_);
    return detachLocked({serial, hubPort, channel, channelClass});
}

void Simulator::detachAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!channels_.empty()) detachLocked(channels_.front()->key());
}

namespace {

std::string eventList(int channelClass) {
    std::string list;
    for (const auto& e : eventsOf(channelClass)) list += (list.empty() ? "" : ", ") + e;
    return list;
}

bool startsWithLetter(const std::string& word) {
    return !word.empty() && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

}  // namespace

bool Simulator::change(int serial, int hubPort, int channel, int channelClass, const std::vector<std::string>& values) {
    if (!values.empty() && findEvent(channelClass, values.front()))
        return change(serial, hubPort, channel, channelClass, values.front(),
                      std::vector<std::string>(values.begin() + 1, values.end()));
    if (change(serial, hubPort, channel, channelClass, std::string(), values)) return true;
    // A first value that reads as a name was probably meant as an event: say which there are.
    if (!values.empty() && startsWithLetter(values.front()) && findEvent(channelClass, {}))
        t_refusal += " (" + values.front() + " is no event of " + classNameOf(channelClass) + "; its events are " +
                     eventList(channelClass) + ")";
    return false;
}

bool Simulator::change(int serial, int hubPort, int channel, int channelClass, const std::string& event,
                       const std::vector<std::string>& values) {
    t_refusal.clear();
    const EventRow* row = findEvent(channelClass, event);
    if (!row) {
        const std::string cls = classNameOf(channelClass);
        t_refusal = eventsOf(channelClass).empty() ? cls + " has no events"
                                                   : cls + " has no event " + event + "; its events are " +
                                                         eventList(channelClass);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return changeLocked({serial, hubPort, channel, channelClass}, *row, values);
}

std::string Simulator::refusal() { return t_refusal; }

std::vector<std::string> Simulator::events(int channelClass) { return eventsOf(channelClass); }

bool Simulator::set(int serial, int hubPort, int channel, int channelClass, const std::string& property,
                    const std::string& value) {
    t_refusal.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    auto ch = findChannel({serial, hubPort, channel, channelClass});
    if (!ch) {
        t_refusal = "not attached";
        return false;
    }
    // A misspelt name would otherwise set a value nothing ever reads.
    if (!isKnownProperty(channelClass, property) && !ch->props.count(property)) {
        t_refusal = classNameOf(channelClass) + " has no property " + (property.empty() ? "\"\"" : property);
        return false;
    }
    // "unknown": the device has no value to report yet (the library answers 51).
    if (value == kUnknownValue) {
        ch->props.erase(property);
        return true;
    }
    if (!checkForm(channelClass, property, value, &t_refusal)) return false;
    ch->props[property] = value;
    afterSet(*ch, property);
    replanLocked(ch);
    return true;
}

std::string Simulator::get(int serial, int hubPort, int channel, int channelClass, const std::string& property) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto ch = findChannel({serial, hubPort, channel, channelClass});
    if (!ch) return {};
    int row = 0;
    if (property.rfind("Row", 0) == 0 && parseInteger(std::string_view(property).substr(3), row)) {
        std::string text;
        return shownRow(*ch, row, text) ? text : std::string();
    }
    auto it = ch->props.find(property);
    return it == ch->props.end() ? std::string() : it->second;
}

bool Simulator::fail(int serial, int hubPort, int channel, int channelClass, const std::string& function, int code) {
    return failTimes(serial, hubPort, channel, channelClass, function, code, -1);
}

bool Simulator::failTimes(int serial, int hubPort, int channel, int channelClass, const std::string& function,
                          int code, int times) {
    if (!isApiFunction(function) || code < 0 || code > kMaxCode) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto key = std::make_pair(ChannelKey{serial, hubPort, channel, channelClass}, function);
    if (code == 0 || times == 0)
        failures_.erase(key);
    else
        failures_[key] = Failure{code, times < 0 ? -1 : times};
    return true;
}

bool Simulator::failLibrary(const std::string& function, int code, int times) {
    if (!isApiFunction(function) || code < 0 || code > kMaxCode) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (code == 0)
        libraryFailures_.erase(function);
    else
        libraryFailures_[function] = Failure{code, times > 0 ? times : -1};
    return true;
}

std::vector<Call> Simulator::takeCalls(int serial, int hubPort, int channel, int channelClass) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ChannelKey key{serial, hubPort, channel, channelClass};
    std::vector<Call> taken;
    std::deque<RecordedCall> rest;
    for (auto& rc : calls_) {
        if (rc.handle->key() == key)
            taken.push_back(std::move(rc.call));
        else
            rest.push_back(std::move(rc));
    }
    calls_.swap(rest);
    return taken;
}

void Simulator::forgetCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    libraryCalls_.clear();
}

std::vector<Call> Simulator::takeLibraryCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> taken;
    taken.swap(libraryCalls_);
    return taken;
}

void Simulator::declareServer(const std::string& address, int port, const std::string& password,
                              const std::vector<ChannelSpec>& channels) {
    std::lock_guard<std::mutex> lock(mutex_);
    declared_.erase(std::remove_if(declared_.begin(), declared_.end(),
                                   [&](const DeclaredServer& d) { return d.address == address && d.port == port; }),
                    declared_.end());
    declared_.push_back({address, port, password, channels});
    if (discovery_.count(PHIDGETSERVER_DEVICEREMOTE)) discoverLocked(declared_.back());
}

bool Simulator::addServerChannel(const std::string& address, const ChannelSpec& channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto d = std::find_if(declared_.rbegin(), declared_.rend(),
                          [&](const DeclaredServer& s) { return s.address == address; });
    if (d == declared_.rend()) return false;
    const ChannelKey key{channel.serialNumber, channel.hubPort, channel.channel, channel.channelClass};
    if (findChannel(key)) return false;
    for (const auto& c : d->channels)
        if (ChannelKey{c.serialNumber, c.hubPort, c.channel, c.channelClass} == key) return false;
    d->channels.push_back(channel);
    // A device plugged into a server the library is connected to shows up at once.
    for (const auto& [name, server] : servers_) {
        if (!server.enabled || !d->reachedBy(server)) continue;
        ChannelSpec remote = channel;
        remote.isRemote = 1;
        attachLocked(remote, name);
        break;
    }
    return true;
}

void Simulator::waitIdle() { dispatcher_.waitIdle(); }

void Simulator::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!channels_.empty()) detachLocked(channels_.front()->key());
    servers_.clear();
    declared_.clear();
    discovery_.clear();
    serverAdded_ = serverRemoved_ = Handler{};
    started_.clear();
    failures_.clear();
    libraryFailures_.clear();
    calls_.clear();
    libraryCalls_.clear();
}

int Simulator::liveHandles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                          [](const auto& entry) { return !entry.second->libraryOwned; }));
}

int Simulator::liveManagers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(managers_.size());
}

std::vector<WorldChannel> Simulator::world() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WorldChannel> all;
    for (const auto& ch : channels_) all.push_back({ch->channelSpec, ch->server, true});
    for (const auto& d : declared_) {
        for (const auto& c : d.channels) {
            const ChannelKey key{c.serialNumber, c.hubPort, c.channel, c.channelClass};
            const bool listed = std::any_of(all.begin(), all.end(), [&](const WorldChannel& w) {
                const ChannelSpec& s = w.channelSpec;
                return ChannelKey{s.serialNumber, s.hubPort, s.channel, s.channelClass} == key;
            });
            if (listed) continue;
            ChannelSpec remote = c;
            remote.isRemote = 1;
            all.push_back({remote, d.address, false});
        }
    }
    return all;
}

}  // namespace phidsim

extern "C" phidsim::Control* phidsim_control() { return &phidsim::Simulator::instance(); }
