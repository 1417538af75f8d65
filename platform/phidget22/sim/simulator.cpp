#include "simulator.h"

#include "channel_effects.h"
#include "class_table.h"
#include "value_codec.h"

#include "phidsim/api_names.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace phidsim {
namespace {

// Calls nobody took are dropped beyond this many, so a long console session stays small.
constexpr std::size_t kMaxRecordedCalls = 100000;

void logFailure(const char* what) noexcept { std::fprintf(stderr, "[phidsim] %s threw\n", what); }

// As in the library, a success leaves the last failure in place.
thread_local int t_lastError = EPHIDGET_OK;

}  // namespace

// Why the calling thread's last set or change through the control interface was refused.
thread_local std::string t_refusal;

namespace {

}  // namespace

PhidgetReturnCode Simulator::noteResult(PhidgetReturnCode code) {
    if (code != EPHIDGET_OK) t_lastError = code;
    return code;
}

int Simulator::lastError() { return t_lastError; }

Simulator& Simulator::instance() {
    // Never destroyed: the callback thread and late calls from other libraries' static
    // destructors may still use it while the process exits.
    static Simulator* const sim = new Simulator();
    return *sim;
}

// ---------------------------------------------------------------------------------------
// Bookkeeping

SimHandle* Simulator::resolve(const void* h) {
    if (!h) return nullptr;
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : it->second.get();
}

void Simulator::record(const void* h, const char* function, std::vector<std::string> args) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return;
    calls_.push_back({it->second, Call{function, std::move(args)}});
    if (calls_.size() > kMaxRecordedCalls) calls_.pop_front();
}

void Simulator::recordLibrary(const char* function, std::vector<std::string> args) {
    libraryCalls_.push_back(Call{function, std::move(args)});
    if (libraryCalls_.size() > kMaxRecordedCalls) libraryCalls_.erase(libraryCalls_.begin());
}

int Simulator::consume(Failure& f) {
    if (f.remaining > 0) --f.remaining;
    return f.code;
}

int Simulator::injected(const ChannelKey& key, const std::string& function) {
    auto it = failures_.find({key, function});
    if (it == failures_.end()) return 0;
    int code = consume(it->second);
    if (it->second.remaining == 0) failures_.erase(it);
    return code;
}

int Simulator::injectedLibrary(const std::string& function) {
    auto it = libraryFailures_.find(function);
    if (it == libraryFailures_.end()) return 0;
    int code = consume(it->second);
    if (it->second.remaining == 0) libraryFailures_.erase(it);
    return code;
}

std::shared_ptr<SimChannel> Simulator::findChannel(const ChannelKey& key) {
    for (const auto& ch : channels_)
        if (ch->key() == key) return ch;
    return nullptr;
}

const char* Simulator::intern(const std::string& text) { return interned_.insert(text).first->c_str(); }

std::vector<std::shared_ptr<SimHandle>> Simulator::handlesInOrder() {
    std::vector<std::shared_ptr<SimHandle>> list;
    for (const auto& [ptr, h] : handles_)
        if (!h->libraryOwned) list.push_back(h);
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    return list;
}

bool Simulator::matches(const SimHandle& h, const SimChannel& ch) {
    const ChannelSpec& s = ch.channelSpec;
    // A hub-port handle binds a hub port in a port mode only, and a plain handle never does.
    return ch.attached && h.channelClass == s.channelClass && (h.serial == -1 || h.serial == s.serialNumber) &&
           (h.hubPort == -1 || h.hubPort == s.hubPort) && (h.channel == -1 || h.channel == s.channel) &&
           h.matchesRemote(s.isRemote) && (h.isHubPortDevice != 0) == (s.isHubPortDevice != 0) &&
           (!h.label || s.deviceLabel == h.label);
}

// ---------------------------------------------------------------------------------------
// Channel handles

PhidgetReturnCode Simulator::createHandle(void** out, int channelClass, const char* function) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary(function, {});
    if (int code = injectedLibrary(function)) return noteResult(static_cast<PhidgetReturnCode>(code));
    if (!out) return noteResult(EPHIDGET_INVALIDARG);
    auto h = std::make_shared<SimHandle>();
    h->channelClass = channelClass;
    h->order = nextHandleOrder_++;
    handles_[h.get()] = h;
    *out = h.get();
    return EPHIDGET_OK;
}

// Caller holds the lock. The last reference closes the handle; the recorded calls keep the
// channel it belonged to.
void Simulator::dropReference(const void* h) {
    SimHandle* handle = resolve(h);
    if (!handle || --handle->refs > 0) return;
    if (handle->attached) handle->bound = handle->attached->key();
    handle->open = false;
    handle->attached.reset();
    handles_.erase(h);
}

PhidgetReturnCode Simulator::deleteHandle(const void* h, const char* function, int channelClass) {
    if (!h) return EPHIDGET_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    SimHandle* handle = resolve(h);
    if (!handle) return noteResult(EPHIDGET_INVALIDARG);
    if (channelClass >= 0 && handle->channelClass != channelClass) return noteResult(EPHIDGET_WRONGDEVICE);
    if (!handle->libraryOwned) {
        record(h, function, {});
        if (int code = injected(handle->key(), function)) return noteResult(static_cast<PhidgetReturnCode>(code));
    }
    dropReference(h);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::retain(const void* h) {
    std::lock_guard<std::mutex> lock(mutex_);
    SimHandle* handle = resolve(h);
    if (!handle) return noteResult(EPHIDGET_INVALIDARG);
    ++handle->refs;
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::openWait(const void* h, std::uint32_t timeoutMs) {
    if (PhidgetReturnCode rc = open(h)) return rc;
    std::unique_lock<std::mutex> lock(mutex_);
    auto attached = [&] {
        SimHandle* s = resolve(h);
        return !s || !s->open || s->attached;
    };
    // On the callback thread nothing else binds: bind here, as the library's threads would.
    if (dispatcher_.onDispatcherThread()) bindPendingLocked();
    if (timeoutMs == 0)
        bound_.wait(lock, attached);
    else
        bound_.wait_for(lock, std::chrono::milliseconds(timeoutMs), attached);
    SimHandle* s = resolve(h);
    if (!s) return noteResult(EPHIDGET_INVALIDARG);
    if (s->attached) return EPHIDGET_OK;
    s->open = false;
    return noteResult(EPHIDGET_TIMEOUT);
}

PhidgetReturnCode Simulator::open(const void* h) {
    return onHandle(h, -1, "Phidget_open", {}, false, [this](SimHandle& s, SimChannel*) {
        if (s.open) return EPHIDGET_OK;
        s.open = true;
        postAttachPending();
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Simulator::close(const void* h) {
    return onHandle(h, -1, "Phidget_close", {}, false, [](SimHandle& s, SimChannel*) {
        if (s.attached) s.bound = s.attached->key();
        s.open = false;
        s.attached.reset();
        return EPHIDGET_OK;
    });
}

// Open handles attach on the callback thread, as the library attaches them asynchronously.
// A handle opened from inside a callback (a manager's attach handler opening the channel it
// was told about) binds at once: the callback thread is busy with that callback, while the
// library's own threads would have attached the channel meanwhile. The caller holds the lock.
void Simulator::postAttachPending() {
    if (dispatcher_.onDispatcherThread()) {
        bindPendingLocked();
        return;
    }
    dispatcher_.post([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        bindPendingLocked();
    });
}

void Simulator::bindPendingLocked() {
    {
        for (const auto& h : handlesInOrder()) {
            if (!h->open || h->attached) continue;
            for (const auto& ch : channels_) {
                if (!matches(*h, *ch)) continue;
                h->attached = ch;
                h->bound = ch->key();
                postHandleEvent(h, "Attach");
                break;
            }
        }
    }
    bound_.notify_all();
}

PhidgetReturnCode Simulator::getProperty(const void* h, int channelClass, const char* function, const char* property,
                                         std::string& value, bool listedOnly) {
    return onHandle(h, channelClass, function, {}, true, [&](SimHandle&, SimChannel* ch) {
        if (isUnsupported(ch->channelSpec, property)) return EPHIDGET_UNSUPPORTED;
        auto it = ch->props.find(property);
        if (it == ch->props.end())
            return listedOnly && !isListed(ch->channelSpec.channelClass, property) ? EPHIDGET_UNSUPPORTED
                                                                                  : EPHIDGET_UNKNOWNVAL;
        value = it->second;
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Simulator::setLocked(SimChannel& ch, const char* property, const std::string& value,
                                       std::optional<double> numeric, bool validEnum, bool listedOnly) {
    if (isUnsupported(ch.channelSpec, property)) return EPHIDGET_UNSUPPORTED;
    if (listedOnly && !isListed(ch.channelSpec.channelClass, property)) return EPHIDGET_UNSUPPORTED;
    if (!validEnum) return EPHIDGET_INVALIDARG;
    if (numeric) {
        if (*numeric == static_cast<double>(static_cast<long long>(*numeric)) &&
            !accepts(ch.channelSpec, property, static_cast<long long>(*numeric)))
            return EPHIDGET_INVALIDARG;
        const LimitNames limits = limitNames(ch.channelSpec.channelClass, property, ch.props);
        auto bound = [&](const std::string& name, double& out) {
            const bool negate = !name.empty() && name.front() == '-';
            auto it = ch.props.find(negate ? name.substr(1) : name);
            if (it == ch.props.end() || !parseDouble(it->second, out)) return false;
            if (negate) out = -out;
            return true;
        };
        double min = 0, max = 0;
        if (bound(limits.min, min) && bound(limits.max, max) && !(*numeric >= min && *numeric <= max))
            return EPHIDGET_INVALIDARG;
    }
    ch.props[property] = value;
    afterSet(ch, property);
    if (auto shared = findChannel(ch.key())) replanLocked(shared);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::setProperty(const void* h, int channelClass, const char* function, const char* property,
                                         const std::string& recordedArg, const std::string& value,
                                         std::optional<double> numeric, bool validEnum, bool listedOnly) {
    return onHandle(h, channelClass, function, {recordedArg}, true, [&](SimHandle&, SimChannel* ch) {
        return setLocked(*ch, property, value, numeric, validEnum, listedOnly);
    });
}

void Simulator::setPropertyAsync(const void* h, int channelClass, const char* function, const char* property,
                                 const std::string& recordedArg, const std::string& value, double numeric,
                                 Phidget_AsyncCallback fn, void* ctx) {
    onHandleAsync(h, channelClass, function, {recordedArg}, fn, ctx, [&](SimHandle&, SimChannel* ch) {
        if (!ch) return EPHIDGET_NOTATTACHED;
        return setLocked(*ch, property, value, numeric, true, true);
    });
}

PhidgetReturnCode Simulator::action(const void* h, int channelClass, const char* function, const char* name,
                                    std::vector<std::string> args, const std::vector<double>& numbers) {
    return onHandle(h, channelClass, function, std::move(args), true, [&](SimHandle&, SimChannel* ch) {
        if (isUnsupported(ch->channelSpec, name)) return EPHIDGET_UNSUPPORTED;
        runAction(*ch, name, numbers);
        if (auto shared = findChannel(ch->key())) replanLocked(shared);
        return EPHIDGET_OK;
    });
}

void Simulator::actionAsync(const void* h, int channelClass, const char* function, const char* name,
                            std::vector<std::string> args, const std::vector<double>& numbers,
                            Phidget_AsyncCallback fn, void* ctx) {
    onHandleAsync(h, channelClass, function, std::move(args), fn, ctx, [&](SimHandle&, SimChannel* ch) {
        if (!ch) return EPHIDGET_NOTATTACHED;
        if (isUnsupported(ch->channelSpec, name)) return EPHIDGET_UNSUPPORTED;
        runAction(*ch, name, numbers);
        if (auto shared = findChannel(ch->key())) replanLocked(shared);
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Simulator::setHandler(const void* h, int channelClass, const char* function, const char* event,
                                        AnyFn fn, void* ctx) {
    return onHandle(h, channelClass, function, {}, false, [&](SimHandle& s, SimChannel*) {
        if (fn)
            s.handlers[event] = Handler{fn, ctx};
        else
            s.handlers.erase(event);
        return EPHIDGET_OK;
    });
}

void Simulator::postCompletion(const void* h, Phidget_AsyncCallback fn, void* ctx, PhidgetReturnCode code) {
    auto it = handles_.find(h);
    if (it == handles_.end() || !fn) return;
    std::weak_ptr<SimHandle> pin = it->second;
    dispatcher_.post([this, h, pin, fn, ctx, code] {
        {
            // A handle deleted meanwhile is not called back: its pointer means nothing now.
            std::lock_guard<std::mutex> lock(mutex_);
            auto cur = handles_.find(h);
            if (cur == handles_.end() || cur->second != pin.lock()) return;
        }
        try {
            fn(static_cast<PhidgetHandle>(const_cast<void*>(h)), ctx, code);
        } catch (...) {
            logFailure("completion callback");
        }
    });
}

// ---------------------------------------------------------------------------------------
// Attach, detach, change

bool Simulator::attachLocked(ChannelSpec channelSpec, const std::string& server) {
    const ChannelKey key{channelSpec.serialNumber, channelSpec.hubPort, channelSpec.channel, channelSpec.channelClass};
    if (findChannel(key)) return false;
    auto ch = std::make_shared<SimChannel>();
    ch->channelSpec = std::move(channelSpec);
    ch->server = server;
    ch->props = defaultProperties(ch->channelSpec.channelClass);
    channels_.push_back(ch);
    postManagerEvents(ch, true);
    postAttachPending();
    return true;
}

bool Simulator::detachLocked(const ChannelKey& key) {
    auto it = std::find_if(channels_.begin(), channels_.end(), [&](const auto& ch) { return ch->key() == key; });
    if (it == channels_.end()) return false;
    std::shared_ptr<SimChannel> ch = *it;
    channels_.erase(it);
    ch->attached = false;
    for (const auto& [ptr, h] : handles_) {
        if (h->attached != ch) continue;
        h->bound = ch->key();
        h->attached.reset();
        if (!h->libraryOwned) postHandleEvent(h, "Detach");
    }
    postManagerEvents(ch, false);
    return true;
}

void Simulator::postHandleEvent(const std::shared_ptr<SimHandle>& handle, const char* event) {
    if (!handle->handlers.count(event)) return;
    std::weak_ptr<SimHandle> pin = handle;
    const void* ptr = handle.get();
    dispatcher_.post([this, ptr, pin, event] {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto cur = handles_.find(ptr);
            if (cur == handles_.end() || cur->second != pin.lock()) return;
            auto it = cur->second->handlers.find(event);
            if (it == cur->second->handlers.end()) return;
            handler = it->second;
        }
        try {
            reinterpret_cast<void (*)(PhidgetHandle, void*)>(handler.fn)(
                static_cast<PhidgetHandle>(const_cast<void*>(ptr)), handler.ctx);
        } catch (...) {
            logFailure(event);
        }
    });
}

int Simulator::deviceChannelCount(const ChannelSpec& device, int channelClass) const {
    const bool vint = device.deviceClass == PHIDCLASS_VINT;
    return static_cast<int>(std::count_if(channels_.begin(), channels_.end(), [&](const auto& ch) {
        const ChannelSpec& c = ch->channelSpec;
        return c.channelClass == channelClass && c.serialNumber == device.serialNumber && c.isRemote == device.isRemote &&
               (!vint || c.hubPort == device.hubPort);
    }));
}

void Simulator::postManagerEvents(const std::shared_ptr<SimChannel>& channel, bool attach) {
    for (const auto& [ptr, m] : managers_)
        if (m->open) postManagerEvent(ptr, channel, attach);
}

void Simulator::postManagerEvent(const void* manager, const std::shared_ptr<SimChannel>& channel, bool attach) {
    std::weak_ptr<SimManager> pin = managers_.at(manager);
    dispatcher_.post([this, manager, pin, channel, attach] {
        Handler handler;
        auto view = std::make_shared<SimHandle>();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = managers_.find(manager);
            if (it == managers_.end() || it->second != pin.lock() || !it->second->open) return;
            handler = attach ? it->second->onAttach : it->second->onDetach;
            if (!handler.fn) return;
            // The channel as the callback sees it: a handle of its class, attached to it,
            // valid until the callback returns unless retained.
            const ChannelSpec& s = channel->channelSpec;
            view->libraryOwned = true;
            view->channelClass = s.channelClass;
            view->serial = s.serialNumber;
            view->hubPort = s.hubPort;
            view->channel = s.channel;
            view->isRemote = s.isRemote;
            view->isHubPortDevice = s.isHubPortDevice;
            view->open = true;
            view->attached = channel;
            handles_[view.get()] = view;
            managerInCallback_ = manager;
        }
        try {
            reinterpret_cast<PhidgetManager_OnAttachCallback>(handler.fn)(
                static_cast<PhidgetManagerHandle>(const_cast<void*>(manager)), handler.ctx,
                static_cast<PhidgetHandle>(static_cast<void*>(view.get())));
        } catch (...) {
            logFailure(attach ? "manager attach handler" : "manager detach handler");
        }
        {
            // The callback's reference ends; a handle the callback retained lives on until
            // released.
            std::lock_guard<std::mutex> lock(mutex_);
            dropReference(view.get());
            managerInCallback_ = nullptr;
        }
        callbackDone_.notify_all();
    });
}

bool Simulator::changeLocked(const ChannelKey& key, const EventRow& row, const std::vector<std::string>& values) {
    auto ch = findChannel(key);
    if (!ch) {
        t_refusal = "not attached";
        return false;
    }
    EventArgs args;
    if (!parseEventValues(row, values, args, &t_refusal)) return false;
    // A value the event stores must have the form of its property (an input's state is 0 or 1).
    for (std::size_t i = 0; i < row.stores.size() && i < args.size(); ++i) {
        const std::string_view property = row.stores[i];
        if (property.empty() || property.front() == '+') continue;
        if (!checkForm(key.channelClass, property, args[i].stored, &t_refusal)) return false;
    }
    fireLocked(ch, row, args);
    return true;
}

void Simulator::fireLocked(const std::shared_ptr<SimChannel>& ch, const EventRow& row, const EventArgs& args) {
    applyEvent(row, args, ch->props);
    for (const auto& h : handlesInOrder()) {
        if (h->attached != ch || !h->handlers.count(row.event)) continue;
        std::weak_ptr<SimHandle> pin = h;
        const void* ptr = h.get();
        const EventRow* r = &row;
        dispatcher_.post([this, ptr, pin, ch, r, args] {
            Handler handler;
            {
                // The handler in force when the event is delivered, on a handle still
                // attached to the channel.
                std::lock_guard<std::mutex> lock(mutex_);
                auto cur = handles_.find(ptr);
                if (cur == handles_.end() || cur->second != pin.lock() || cur->second->attached != ch) return;
                auto it = cur->second->handlers.find(r->event);
                if (it == cur->second->handlers.end()) return;
                handler = it->second;
            }
            try {
                r->invoke(handler.fn, const_cast<void*>(ptr), handler.ctx, args);
            } catch (...) {
                logFailure("change handler");
            }
        });
    }
}

// ---------------------------------------------------------------------------------------
// Managers

PhidgetReturnCode Simulator::createManager(PhidgetManagerHandle* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetManager_create", {});
    if (int code = injectedLibrary("PhidgetManager_create")) return static_cast<PhidgetReturnCode>(code);
    if (!out) return EPHIDGET_INVALIDARG;
    auto m = std::make_shared<SimManager>();
    managers_[m.get()] = m;
    *out = static_cast<PhidgetManagerHandle>(static_cast<void*>(m.get()));
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::deleteManager(PhidgetManagerHandle* m) {
    if (!m || !*m) return EPHIDGET_OK;
    if (PhidgetReturnCode rc = closeManager(*m)) return rc;
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetManager_delete", {});
    managers_.erase(*m);
    *m = nullptr;
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::openManager(PhidgetManagerHandle m) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetManager_open", {});
    if (int code = injectedLibrary("PhidgetManager_open")) return static_cast<PhidgetReturnCode>(code);
    auto it = managers_.find(m);
    if (it == managers_.end()) return EPHIDGET_INVALIDARG;
    if (it->second->open) return EPHIDGET_OK;
    it->second->open = true;
    for (const auto& ch : channels_) postManagerEvent(m, ch, true);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::closeManager(PhidgetManagerHandle m) {
    std::unique_lock<std::mutex> lock(mutex_);
    recordLibrary("PhidgetManager_close", {});
    if (int code = injectedLibrary("PhidgetManager_close")) return static_cast<PhidgetReturnCode>(code);
    auto it = managers_.find(m);
    if (it == managers_.end()) return EPHIDGET_INVALIDARG;
    it->second->open = false;
    // No callback of this manager may run once close returns; one already running on the
    // callback thread is waited for, unless close is called from inside it.
    if (!dispatcher_.onDispatcherThread())
        callbackDone_.wait(lock, [&] { return managerInCallback_ != static_cast<const void*>(m); });
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::setManagerHandler(PhidgetManagerHandle m, bool attach, AnyFn fn, void* ctx) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary(attach ? "PhidgetManager_setOnAttachHandler" : "PhidgetManager_setOnDetachHandler", {});
    auto it = managers_.find(m);
    if (it == managers_.end()) return EPHIDGET_INVALIDARG;
    (attach ? it->second->onAttach : it->second->onDetach) = Handler{fn, ctx};
    return EPHIDGET_OK;
}

// ---------------------------------------------------------------------------------------
// Network servers

namespace {
// The password is never recorded in the clear: a non-empty one shows as "***".
std::string passwordArg(const char* password) { return password && *password ? callArg("***") : callArg(password); }
}  // namespace

PhidgetReturnCode Simulator::addServer(const char* name, const char* address, int port, const char* password,
                                       int flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_addServer",
                  {callArg(name), callArg(address), std::to_string(port), passwordArg(password), std::to_string(flags)});
    if (int code = injectedLibrary("PhidgetNet_addServer")) return static_cast<PhidgetReturnCode>(code);
    if (!name || !address) return EPHIDGET_INVALIDARG;
    if (servers_.count(name)) return EPHIDGET_DUPLICATE;
    Server server{name, address, port, password ? password : "", nextServerId_++, true};
    servers_[name] = server;
    connectServerLocked(server);
    return EPHIDGET_OK;
}

void Simulator::connectServerLocked(const Server& server) {
    // As over a network: the call answers at once, the server's channels arrive later on the
    // callback thread, and only if the server accepted the password.
    dispatcher_.post([this, server] {
        if (server.discovered) {
            Handler added;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                added = serverAdded_;
            }
            if (added.fn) {
                PhidgetServer seen{server.name.c_str(), "_phidget22server._tcp", PHIDGETSERVER_DEVICEREMOTE,
                                   server.password.empty() ? 0 : PHIDGETSERVER_AUTHREQUIRED, server.address.c_str(),
                                   server.address.c_str(), server.port};
                reinterpret_cast<PhidgetNet_OnServerAddedCallback>(added.fn)(added.ctx, &seen, nullptr);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = servers_.find(server.name);
        if (it == servers_.end() || it->second.id != server.id || !it->second.enabled) return;
        for (const auto& d : declared_) {
            if (!d.reachedBy(it->second)) continue;
            for (ChannelSpec channelSpec : d.channels) {
                channelSpec.isRemote = 1;
                attachLocked(channelSpec, server.name);
            }
        }
    });
}

bool Simulator::networkingStartedLocked() const {
    // A server added or found starts the library's networking; a password set alone does not.
    for (const auto& [name, server] : servers_)
        if (!server.placeholder) return true;
    return false;
}

std::string Simulator::discoveredName(const DeclaredServer& d) { return d.address + ":" + std::to_string(d.port); }

void Simulator::discoverLocked(const DeclaredServer& d) {
    const std::string name = discoveredName(d);
    auto it = servers_.find(name);
    if (it != servers_.end() && !it->second.placeholder) return;  // known already
    // A password set for the name before the server was found is the one it is reached with.
    Server server{name, d.address, d.port, it != servers_.end() ? it->second.password : "", nextServerId_++, true};
    server.discovered = true;
    servers_[name] = server;
    connectServerLocked(server);
}

void Simulator::announceRemovedLocked(const Server& server) {
    if (!server.discovered || !serverRemoved_.fn) return;
    dispatcher_.post([this, server] {
        Handler removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            removed = serverRemoved_;
        }
        if (!removed.fn) return;
        PhidgetServer gone{server.name.c_str(), "_phidget22server._tcp", PHIDGETSERVER_DEVICEREMOTE,
                           server.password.empty() ? 0 : PHIDGETSERVER_AUTHREQUIRED, server.address.c_str(),
                           server.address.c_str(), server.port};
        reinterpret_cast<PhidgetNet_OnServerRemovedCallback>(removed.fn)(removed.ctx, &gone);
    });
}

void Simulator::detachServerChannelsLocked(const std::string& serverName) {
    std::vector<ChannelKey> keys;
    for (const auto& ch : channels_)
        if (ch->server == serverName) keys.push_back(ch->key());
    for (const auto& key : keys) detachLocked(key);
}

PhidgetReturnCode Simulator::removeServer(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_removeServer", {callArg(name)});
    if (int code = injectedLibrary("PhidgetNet_removeServer")) return static_cast<PhidgetReturnCode>(code);
    if (!name) return EPHIDGET_INVALIDARG;
    auto it = servers_.find(name);
    if (it == servers_.end()) return EPHIDGET_OK;  // as the vendor's library answers
    detachServerChannelsLocked(name);
    announceRemovedLocked(it->second);
    servers_.erase(it);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::disableServer(const char* name, int flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_disableServer", {callArg(name), std::to_string(flags)});
    if (int code = injectedLibrary("PhidgetNet_disableServer")) return static_cast<PhidgetReturnCode>(code);
    if (!name) return EPHIDGET_INVALIDARG;
    if (!networkingStartedLocked()) return noteResult(EPHIDGET_CLOSED);
    auto it = servers_.find(name);
    if (it == servers_.end()) return EPHIDGET_OK;
    it->second.enabled = false;
    detachServerChannelsLocked(name);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::enableServer(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_enableServer", {callArg(name)});
    if (int code = injectedLibrary("PhidgetNet_enableServer")) return static_cast<PhidgetReturnCode>(code);
    if (!networkingStartedLocked()) return noteResult(EPHIDGET_CLOSED);
    if (!name) return noteResult(EPHIDGET_INVALIDARG);
    auto it = servers_.find(name);
    if (it == servers_.end()) return noteResult(EPHIDGET_NOENT);
    if (!it->second.enabled) {
        it->second.enabled = true;
        Server again = it->second;
        again.discovered = false;  // announced when it was found
        connectServerLocked(again);
    }
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::removeAllServers() {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_removeAllServers", {});
    if (int code = injectedLibrary("PhidgetNet_removeAllServers")) return static_cast<PhidgetReturnCode>(code);
    for (const auto& [name, server] : servers_) {
        detachServerChannelsLocked(name);
        announceRemovedLocked(server);
    }
    servers_.clear();
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::setServerPassword(const char* name, const char* password) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_setServerPassword", {callArg(name), passwordArg(password)});
    if (int code = injectedLibrary("PhidgetNet_setServerPassword")) return static_cast<PhidgetReturnCode>(code);
    if (!name) return noteResult(EPHIDGET_INVALIDARG);
    auto it = servers_.find(name);
    if (it != servers_.end()) {
        it->second.password = password ? password : "";  // used from the next connection on
        return EPHIDGET_OK;
    }
    // Kept for a server discovered later; an addServer of that name is now a duplicate.
    Server placeholder{name, "", 0, password ? password : "", nextServerId_++, true};
    placeholder.placeholder = true;
    servers_[name] = placeholder;
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::setServerDiscovery(int serverType, bool enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* function = enable ? "PhidgetNet_enableServerDiscovery" : "PhidgetNet_disableServerDiscovery";
    recordLibrary(function, {std::to_string(serverType)});
    if (int code = injectedLibrary(function)) return static_cast<PhidgetReturnCode>(code);
    if (!enable) {
        // Servers found stay connected; nothing new is found.
        discovery_.erase(serverType);
        return EPHIDGET_OK;
    }
    if (serverType != PHIDGETSERVER_DEVICEREMOTE && serverType != PHIDGETSERVER_WWWREMOTE &&
        serverType != PHIDGETSERVER_SBC)
        return noteResult(EPHIDGET_INVALIDARG);
    if (!discovery_.insert(serverType).second) return EPHIDGET_OK;  // enabled already
    // Only Phidget servers are declared: the other kinds find nothing.
    if (serverType == PHIDGETSERVER_DEVICEREMOTE)
        for (const auto& d : declared_) discoverLocked(d);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::setServerHandler(bool added, AnyFn fn, void* ctx) {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* function = added ? "PhidgetNet_setOnServerAddedHandler" : "PhidgetNet_setOnServerRemovedHandler";
    recordLibrary(function, {});
    if (int code = injectedLibrary(function)) return static_cast<PhidgetReturnCode>(code);
    (added ? serverAdded_ : serverRemoved_) = Handler{fn, ctx};
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::startServer(const char* function, int serverType, int flags, const char* name,
                                         const char* address, int port, PhidgetServerHandle* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary(function, {std::to_string(serverType), std::to_string(flags), callArg(name), callArg(address),
                             std::to_string(port)});
    if (int code = injectedLibrary(function)) return static_cast<PhidgetReturnCode>(code);
    if (!out || !name) return noteResult(EPHIDGET_INVALIDARG);
    // Nobody can connect to it: the simulator has no network. It exists until it is stopped.
    auto started = std::make_unique<StartedServer>();
    started->name = name;
    started->address = address ? address : "";
    started->server = PhidgetServer{started->name.c_str(), "", static_cast<PhidgetServerType>(serverType), flags,
                                    started->address.c_str(), "", port};
    *out = &started->server;
    started_[*out] = std::move(started);
    return EPHIDGET_OK;
}

PhidgetReturnCode Simulator::stopServer(PhidgetServerHandle* server) {
    std::unique_ptr<StartedServer> stopped;  // freed once the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary("PhidgetNet_stopServer", {});
    if (int code = injectedLibrary("PhidgetNet_stopServer")) return static_cast<PhidgetReturnCode>(code);
    if (!server || !*server) return noteResult(EPHIDGET_INVALIDARG);
    auto it = started_.find(*server);
    if (it == started_.end()) return noteResult(EPHIDGET_INVALIDARG);
    stopped = std::move(it->second);
    started_.erase(it);
    *server = nullptr;
    return EPHIDGET_OK;
}

int Simulator::noteNetCall(const char* function, std::vector<std::string> args) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordLibrary(function, std::move(args));
    return injectedLibrary(function);
}

}  // namespace phidsim
