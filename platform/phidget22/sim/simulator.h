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

struct Handler {
    AnyFn fn = nullptr;
    void* ctx = nullptr;
};

// What a channel handle of the caller (or of a manager callback) holds.
struct SimHandle {
    int channelClass = 0;
    int serial = -1;
    int hubPort = -1;
    int channel = -1;
    int isRemote = -1;       // -1: local or remote
    int isHubPortDevice = 0;
    bool open = false;
    bool libraryOwned = false;  // handed to a manager callback: not the caller's, not recorded
    std::shared_ptr<SimChannel> attached;
    std::optional<ChannelKey> bound;  // the channel last attached to, until re-addressed
    std::map<std::string, Handler> handlers;  // by event name

    std::uint64_t order = 0;  // creation order: callbacks reach handles in this order

    ChannelKey address() const { return {serial, hubPort, channel, channelClass}; }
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

    // Typed property access on a channel handle, value as text.
    PhidgetReturnCode getProperty(const void* h, int channelClass, const char* function, const char* property,
                                  std::string& value);
    PhidgetReturnCode setProperty(const void* h, int channelClass, const char* function, const char* property,
                                  const std::string& recordedArg, const std::string& value, std::optional<double> numeric,
                                  bool validEnum);
    PhidgetReturnCode action(const void* h, int channelClass, const char* function, const char* name);
    PhidgetReturnCode setHandler(const void* h, int channelClass, const char* function, const char* event, AnyFn fn,
                                 void* ctx);

    PhidgetReturnCode createHandle(void** out, int channelClass, const char* function);
    PhidgetReturnCode deleteHandle(const void* h, const char* function);
    PhidgetReturnCode open(const void* h);
    void bindPendingLocked();
    PhidgetReturnCode close(const void* h);

    // Posts a completion callback for an asynchronous call on `h`. Caller holds the lock
    // (call it from an onHandle body).
    void postCompletion(const void* h, Phidget_AsyncCallback fn, void* ctx, PhidgetReturnCode code);

    // Interned text that stays valid for the life of the process (getters hand out
    // pointers). Caller holds the lock.
    const char* intern(const std::string& text);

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
    using Control::declareServer;
    void declareServer(const std::string& address, int port, const std::string& password,
                       const std::vector<ChannelSpec>& channels) override;
    bool addServerChannel(const std::string& address, const ChannelSpec& channel) override;
    void waitIdle() override;
    void reset() override;
    int liveHandles() override;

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
    void postAttachPending();
    void postManagerEvent(const void* manager, const std::shared_ptr<SimChannel>& channel, bool attach);
    void postManagerEvents(const std::shared_ptr<SimChannel>& channel, bool attach);
    std::vector<std::shared_ptr<SimHandle>> handlesInOrder();
    bool changeLocked(const ChannelKey& key, const EventRow& row, const std::vector<std::string>& values);
    static bool matches(const SimHandle& h, const SimChannel& ch);

    std::mutex mutex_;
    std::condition_variable callbackDone_;  // a manager callback returned
    const void* managerInCallback_ = nullptr;

    std::vector<std::shared_ptr<SimChannel>> channels_;  // attached, in attach order
    std::unordered_map<const void*, std::shared_ptr<SimHandle>> handles_;
    std::unordered_map<const void*, std::shared_ptr<SimManager>> managers_;
    std::map<std::string, Server> servers_;  // by name
    std::vector<DeclaredServer> declared_;
    std::uint64_t nextServerId_ = 1;
    std::uint64_t nextHandleOrder_ = 1;

    std::map<std::pair<ChannelKey, std::string>, Failure> failures_;
    std::map<std::string, Failure> libraryFailures_;
    std::deque<RecordedCall> calls_;
    std::vector<Call> libraryCalls_;
    std::set<std::string> interned_;

    Dispatcher dispatcher_;
};

}  // namespace phidsim
