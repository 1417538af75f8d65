// The simulated device world behind the library's C functions: channels that are attached,
// the handles and managers the caller created, network servers, injected result codes and
// the record of calls. One mutex guards all of it; callbacks run on the dispatcher's
// thread with no lock held, so they may call back into the library.
#pragma once

#include "dispatcher.h"
#include "event_table.h"
#include "sim_channel.h"

#include "phidsim/control.h"

#include <phidget22.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace phidsim {

// Why the calling thread's last set or change through the control interface was refused.
extern thread_local std::string t_refusal;

struct Handler {
    AnyFn fn = nullptr;
    void* ctx = nullptr;
};

// What a channel handle of the caller (or of a manager callback) holds.
struct SimHandle {
    int channelClass = 0;
    int serial = -1;
    int hubPort = -1;
    int channel = 0;         // as the library: channel 0 unless set (-1 for any)
    int isRemote = -1;       // -1: local or remote; 1 remote only; 0 local only
    int isHubPortDevice = 0;
    const char* label = nullptr;       // interned; matches that device label only
    const char* serverName = nullptr;  // interned; as set, reported before attachment
    int persistence = 0;
    bool open = false;
    bool libraryOwned = false;  // handed to a manager callback: not the caller's, not recorded
    int refs = 1;               // the creator's (or the callback's) reference plus Phidget_retain
    std::shared_ptr<SimChannel> attached;
    std::optional<ChannelKey> bound;  // the channel last attached to, until re-addressed
    std::map<std::string, Handler> handlers;  // by event name

    std::uint64_t order = 0;  // creation order: callbacks reach handles in this order

    ChannelKey address() const { return {serial, hubPort, channel, channelClass}; }
    bool matchesRemote(int channelIsRemote) const { return isRemote == -1 || (isRemote != 0) == (channelIsRemote != 0); }
    // The channel calls on this handle count for (see Control::takeCalls).
    ChannelKey key() const {
        if (attached) return attached->key();
        return bound ? *bound : address();
    }
};

struct SimManager {
    Handler onAttach;
    Handler onDetach;
    bool open = false;
};

class Simulator final : public Control {
public:
    static Simulator& instance();

    // ---- Calls on channel handles ----
    // The common path of every call on a channel handle, under the lock: resolves `h`
    // (21 when unknown, 50 when `channelClass` >= 0 and the handle is of another class),
    // records the call, applies an injected code, requires attachment when asked (52),
    // then returns body(handle, channel-or-null).
    template <class Body>
    PhidgetReturnCode onHandle(const void* h, int channelClass, const char* function, std::vector<std::string> args,
                               bool needAttached, Body&& body) {
        return noteResult(onHandleLocked(h, channelClass, function, std::move(args), needAttached, body));
    }
    template <class Body>
    PhidgetReturnCode onHandleLocked(const void* h, int channelClass, const char* function, std::vector<std::string> args,
                                     bool needAttached, Body& body) {
        std::unique_lock<std::mutex> lock(mutex_);
        SimHandle* handle = resolve(h);
        if (!handle) return EPHIDGET_INVALIDARG;
        if (channelClass >= 0 && handle->channelClass != channelClass) return EPHIDGET_WRONGDEVICE;
        const ChannelKey key = handle->key();
        if (!handle->libraryOwned) record(h, function, std::move(args));
        if (int code = injected(key, function)) return static_cast<PhidgetReturnCode>(code);
        if (needAttached && !handle->attached) return EPHIDGET_NOTATTACHED;
        return body(*handle, handle->attached.get());
    }

    // The same for a call whose outcome only reaches its completion callback: an injected code
    // is delivered there too.
    template <class Body>
    void onHandleAsync(const void* h, int channelClass, const char* function, std::vector<std::string> args,
                       Phidget_AsyncCallback fn, void* ctx, Body&& body) {
        std::unique_lock<std::mutex> lock(mutex_);
        SimHandle* handle = resolve(h);
        if (!handle) return;
        if (channelClass >= 0 && handle->channelClass != channelClass) {
            postCompletion(h, fn, ctx, EPHIDGET_WRONGDEVICE);
            return;
        }
        if (!handle->libraryOwned) record(h, function, std::move(args));
        if (int code = injected(handle->key(), function)) {
            postCompletion(h, fn, ctx, static_cast<PhidgetReturnCode>(code));
            return;
        }
        postCompletion(h, fn, ctx, body(*handle, handle->attached.get()));
    }

    // Typed property access on a channel handle, value as text. `listedOnly`: a property the
    // class's table does not list answers 20 (the functions only the simulator declares).
    PhidgetReturnCode getProperty(const void* h, int channelClass, const char* function, const char* property,
                                  std::string& value, bool listedOnly = false);
    PhidgetReturnCode setProperty(const void* h, int channelClass, const char* function, const char* property,
                                  const std::string& recordedArg, const std::string& value, std::optional<double> numeric,
                                  bool validEnum, bool listedOnly = false);
    // The same setter completed through a callback.
    void setPropertyAsync(const void* h, int channelClass, const char* function, const char* property,
                          const std::string& recordedArg, const std::string& value, double numeric,
                          Phidget_AsyncCallback fn, void* ctx);
    PhidgetReturnCode action(const void* h, int channelClass, const char* function, const char* name,
                             std::vector<std::string> args = {}, const std::vector<double>& numbers = {});
    void actionAsync(const void* h, int channelClass, const char* function, const char* name,
                     std::vector<std::string> args, const std::vector<double>& numbers, Phidget_AsyncCallback fn,
                     void* ctx);
    PhidgetReturnCode setHandler(const void* h, int channelClass, const char* function, const char* event, AnyFn fn,
                                 void* ctx);

    PhidgetReturnCode createHandle(void** out, int channelClass, const char* function);
    // Drops the caller's reference (`channelClass` -1: any class); the handle goes, closed,
    // with its last reference.
    PhidgetReturnCode deleteHandle(const void* h, const char* function, int channelClass = -1);
    PhidgetReturnCode retain(const void* h);
    PhidgetReturnCode open(const void* h);
    // Opens and waits up to `timeoutMs` (0: for ever) for attachment; closes again and
    // answers 3 when the time runs out.
    PhidgetReturnCode openWait(const void* h, std::uint32_t timeoutMs);
    void bindPendingLocked();
    PhidgetReturnCode close(const void* h);

    // Posts a completion callback for an asynchronous call on `h`. Caller holds the lock
    // (call it from an onHandle body).
    void postCompletion(const void* h, Phidget_AsyncCallback fn, void* ctx, PhidgetReturnCode code);

    // Interned text that stays valid for the life of the process (getters hand out
    // pointers). Caller holds the lock.
    const char* intern(const std::string& text);

    // Channels of class `channelClass` on `device` (same serial number, and hub
    // port for a VINT device). Caller holds the lock (call it from an onHandle body).
    int deviceChannelCount(const ChannelSpec& device, int channelClass) const;

    // The calling thread's last failure, as Phidget_getLastError reports it.
    static PhidgetReturnCode noteResult(PhidgetReturnCode code);
    static int lastError();

    // ---- Managers ----
    PhidgetReturnCode createManager(PhidgetManagerHandle* out);
    PhidgetReturnCode deleteManager(PhidgetManagerHandle* m);
    PhidgetReturnCode openManager(PhidgetManagerHandle m);
    PhidgetReturnCode closeManager(PhidgetManagerHandle m);
    PhidgetReturnCode setManagerHandler(PhidgetManagerHandle m, bool attach, AnyFn fn, void* ctx);

    // ---- Network servers ----
    PhidgetReturnCode addServer(const char* name, const char* address, int port, const char* password, int flags);
    PhidgetReturnCode removeServer(const char* name);
    PhidgetReturnCode disableServer(const char* name, int flags);
    PhidgetReturnCode enableServer(const char* name);
    PhidgetReturnCode removeAllServers();
    PhidgetReturnCode setServerPassword(const char* name, const char* password);
    PhidgetReturnCode setServerDiscovery(int serverType, bool enable);
    PhidgetReturnCode setServerHandler(bool added, AnyFn fn, void* ctx);
    PhidgetReturnCode startServer(const char* function, int serverType, int flags, const char* name, const char* address,
                                  int port, PhidgetServerHandle* out);
    PhidgetReturnCode stopServer(PhidgetServerHandle* server);
    // Records a networking call that needs no state; the injected code, or 0.
    int noteNetCall(const char* function, std::vector<std::string> args);

    // ---- Control ----
    ChannelSpec defaults(int serial, int hubPort, int channel, int channelClass) override;
    int classFromName(const std::string& name) override;
    std::string className(int channelClass) override;
    bool attach(const ChannelSpec& channelSpec) override;
    bool detach(int serial, int hubPort, int channel, int channelClass) override;
    void detachAll() override;
    bool change(int serial, int hubPort, int channel, int channelClass, const std::vector<std::string>& values) override;
    bool change(int serial, int hubPort, int channel, int channelClass, const std::string& event,
                const std::vector<std::string>& values) override;
    std::vector<std::string> events(int channelClass) override;
    bool set(int serial, int hubPort, int channel, int channelClass, const std::string& property,
             const std::string& value) override;
    std::string get(int serial, int hubPort, int channel, int channelClass, const std::string& property) override;
    bool fail(int serial, int hubPort, int channel, int channelClass, const std::string& function, int code) override;
    bool failTimes(int serial, int hubPort, int channel, int channelClass, const std::string& function, int code,
                   int times) override;
    bool failLibrary(const std::string& function, int code, int times) override;
    std::vector<Call> takeCalls(int serial, int hubPort, int channel, int channelClass) override;
    std::vector<Call> takeLibraryCalls() override;
    void forgetCalls() override;
    using Control::declareServer;
    void declareServer(const std::string& address, int port, const std::string& password,
                       const std::vector<ChannelSpec>& channels) override;
    bool addServerChannel(const std::string& address, const ChannelSpec& channel) override;
    void waitIdle() override;
    void reset() override;
    int liveHandles() override;
    int liveManagers() override;
    std::vector<WorldChannel> world() override;
    std::string refusal() override;
    void controlTime(bool controlled) override;
    bool advanceTime(double ms) override;

private:
    Simulator() = default;

    struct Failure {
        int code = 0;
        int remaining = -1;  // -1: every call
    };
    struct RecordedCall {
        std::shared_ptr<SimHandle> handle;  // keeps the handle's key readable after delete
        Call call;
    };
    struct Server {
        std::string name;
        std::string address;
        int port = 0;
        std::string password;
        std::uint64_t id = 0;
        bool enabled = true;
        bool discovered = false;  // found by server discovery, not added
        // Made by setServerPassword for a server not known yet: reaches nothing until
        // discovery finds a server of that name.
        bool placeholder = false;
    };
    // A server started with startServer: what its handle points to.
    struct StartedServer {
        std::string name, address;
        PhidgetServer server{};
    };
    struct DeclaredServer {
        std::string address;
        int port = 0;
        std::string password;
        std::vector<ChannelSpec> channels;
        // An added server reaches this one (the password too must match).
        bool reachedBy(const Server& s) const { return s.address == address && s.port == port && s.password == password; }
    };

    SimHandle* resolve(const void* h);
    PhidgetReturnCode setLocked(SimChannel& ch, const char* property, const std::string& value,
                                std::optional<double> numeric, bool validEnum, bool listedOnly);
    void dropReference(const void* h);
    void record(const void* h, const char* function, std::vector<std::string> args);
    void recordLibrary(const char* function, std::vector<std::string> args);
    int consume(Failure& f);
    int injected(const ChannelKey& key, const std::string& function);
    int injectedLibrary(const std::string& function);
    std::shared_ptr<SimChannel> findChannel(const ChannelKey& key);

    // Callers hold mutex_.
    bool attachLocked(ChannelSpec channelSpec, const std::string& server);
    bool detachLocked(const ChannelKey& key);
    void detachServerChannelsLocked(const std::string& serverName);
    bool networkingStartedLocked() const;
    // Attaches, later on the callback thread, the channels of the declared servers `server`
    // reaches, if it is still there and enabled; a discovered server is announced first.
    void connectServerLocked(const Server& server);
    // The name discovery gives a declared server, and its discovery.
    static std::string discoveredName(const DeclaredServer& d);
    void discoverLocked(const DeclaredServer& d);
    // The server-removed handler is told of a discovered server that is gone.
    void announceRemovedLocked(const Server& server);
    void postAttachPending();
    void postManagerEvent(const void* manager, const std::shared_ptr<SimChannel>& channel, bool attach);
    void postManagerEvents(const std::shared_ptr<SimChannel>& channel, bool attach);
    // A handle's own Attach or Detach handler, if it has one. Caller holds the lock.
    void postHandleEvent(const std::shared_ptr<SimHandle>& handle, const char* event);
    std::vector<std::shared_ptr<SimHandle>> handlesInOrder();
    bool changeLocked(const ChannelKey& key, const EventRow& row, const std::vector<std::string>& values);
    static bool matches(const SimHandle& h, const SimChannel& ch);
    // Queues the event for every handle attached to the channel with a handler for it, after
    // applying the values it stores.
    void fireLocked(const std::shared_ptr<SimChannel>& ch, const EventRow& row, const EventArgs& args);

    // Motion (simulator_motion.cpp). Callers hold mutex_.
    double nowMsLocked() const;
    // Re-plans a motor channel's motion from where it is now, after any of its properties
    // changed: starts, redirects or stops it.
    void replanLocked(const std::shared_ptr<SimChannel>& ch);
    // Earliest moment a motion report or arrival is due (infinity: none).
    double nextMotionMsLocked() const;
    // Raises the reports and arrivals due at `t` or earlier, channel by channel.
    void runMotionLocked(double t);
    void reportLocked(const std::shared_ptr<SimChannel>& ch, double t);
    // Brings the motor to rest at `at` and reports it: the position (when it changed or was
    // unknown before), a velocity of 0 (when it was moving), then, when `arrived`, the
    // servo's target-reached or the stepper's stopped event.
    void finishLocked(const std::shared_ptr<SimChannel>& ch, MotionState at, bool arrived, bool fromUnknown);
    void fireValueLocked(const std::shared_ptr<SimChannel>& ch, const char* event, std::vector<double> values);
    void startTickerLocked();
    void tickerLoop();

    std::mutex mutex_;
    std::condition_variable callbackDone_;  // a manager callback returned
    std::condition_variable bound_;         // open handles were bound to channels
    const void* managerInCallback_ = nullptr;

    std::vector<std::shared_ptr<SimChannel>> channels_;  // attached, in attach order
    std::unordered_map<const void*, std::shared_ptr<SimHandle>> handles_;
    std::unordered_map<const void*, std::shared_ptr<SimManager>> managers_;
    std::map<std::string, Server> servers_;  // by name
    std::vector<DeclaredServer> declared_;
    std::uint64_t nextServerId_ = 1;
    std::set<int> discovery_;  // server types whose discovery is enabled
    Handler serverAdded_, serverRemoved_;
    std::map<PhidgetServerHandle, std::unique_ptr<StartedServer>> started_;
    std::uint64_t nextHandleOrder_ = 1;

    std::map<std::pair<ChannelKey, std::string>, Failure> failures_;
    std::map<std::string, Failure> libraryFailures_;
    std::deque<RecordedCall> calls_;
    std::vector<Call> libraryCalls_;
    std::set<std::string> interned_;

    // The simulator's time: real (steady clock since start, plus an offset) or controlled.
    std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    bool timeControlled_ = false;
    double controlledMs_ = 0;
    double realOffsetMs_ = 0;
    bool tickerStarted_ = false;
    std::condition_variable motionChanged_;  // wakes the real-time ticker

    Dispatcher dispatcher_;
};

}  // namespace phidsim
