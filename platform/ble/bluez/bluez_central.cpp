// The BlueZ backend of ble::Central: BlueZ's D-Bus API on a D-Bus thread of its own. The
// thread keeps a picture of BlueZ's objects (adapters, devices, GATT services and
// characteristics) from GetManagedObjects and the ObjectManager and Properties signals, and
// makes every call asynchronously with a time-out; what a delegate must hear is posted to the
// serial executor.
#include "../backend.h"
#include "bluez_model.h"
#include "dbus_loop.h"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace ble::bluez {
namespace {

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

constexpr auto kCallTimeout = std::chrono::seconds(10);
// Past BlueZ's own 30 s ATT time-out, so that BlueZ, which knows whether a stalled piece went out, ends the write.
constexpr auto kWriteTimeout = std::chrono::seconds(35);
constexpr auto kConnectTimeout = std::chrono::seconds(25);
constexpr auto kResolveTimeout = std::chrono::milliseconds(15'000);
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

template <typename T>
std::optional<T> property(const Properties& props, const char* name) {
    const auto it = props.find(name);
    if (it == props.end() || !it->second.template containsValueOfType<T>()) return std::nullopt;
    return it->second.template get<T>();
}

std::string describe(const sdbus::Error& e) { return e.getName() + ": " + e.getMessage(); }

std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Keeps callbacks from reaching a delegate once its central is gone.
struct Gate {
    std::recursive_mutex mutex;
    bool open = true;
    std::weak_ptr<CentralDelegate> delegate;
    // Why the radio cannot be used, for Central::unavailableReason (its own lock: it is read
    // from inside callbacks).
    mutable std::mutex reasonMutex;
    std::string unavailable;
    void setReason(std::string text) {
        std::lock_guard lock(reasonMutex);
        unavailable = std::move(text);
    }
    std::string reason() const {
        std::lock_guard lock(reasonMutex);
        return unavailable;
    }
};

struct DeviceState {
    std::string adapter;
    std::optional<std::string> name;
    std::optional<std::string> alias;
    std::optional<Bytes> manufacturer;
    std::vector<std::string> uuids;
    bool connected = false;
    bool resolved = false;
};

// A GATT service (owner: its device) or characteristic (owner: its service).
struct GattObject {
    std::string owner;
    Uuid uuid;
    std::uint16_t mtu = 23;  // a characteristic's link MTU (its MTU property)
};

struct Link {
    bool established = false;  // didConnectPeripheral was delivered
    unsigned generation = 0;
};

// Everything below runs on the D-Bus thread.
class Model {
public:
    Model(DbusLoop& loop, std::shared_ptr<Gate> gate, std::atomic<ManagerState>& state)
        : loop_(loop), gate_(std::move(gate)), state_(state) {
        if (const char* wanted = std::getenv(kAdapterSetting)) wantedAdapter_ = wanted;
    }

    void start() {
        auto& bus = loop_.connection();
        const auto handler = [this](sdbus::Message& m) { onSignal(m); };
        slots_.push_back(bus.addMatch("type='signal',interface='org.freedesktop.DBus.ObjectManager'", handler));
        slots_.push_back(bus.addMatch(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path_namespace='/org/bluez'",
            handler));
        slots_.push_back(bus.addMatch(
            "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'", handler));
        busProxy_ = sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        busProxy_->callMethodAsync("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(kCallTimeout)
            .withArguments(std::string(kService))
            .uponReplyInvoke([this](const sdbus::Error* e, std::string owner) {
                if (e) {
                    log("bluez: BlueZ is not running (" + describe(*e) + ")");
                    reportState();
                    return;
                }
                bluezStarted(owner);
            });
    }

    // A central that goes away takes its links with it, as the platform's central does.
    void releaseLinks() {
        for (const auto& [p, link] : links_) disconnectDevice(p, [](const sdbus::Error*) {});
        links_.clear();
        if (scanning_) stopScan();
    }

    // Runs `done` once no Disconnect of ours is still on its way. BlueZ finishes a disconnect
    // (Connected and ServicesResolved false, its GATT objects gone) before it answers; a
    // central that connects while that is under way reads a half-torn link.
    void afterDisconnects(std::function<void()> done) {
        if (disconnecting_ == 0)
            done();
        else
            afterDisconnects_.push_back(std::move(done));
    }

    void scan(const std::vector<Uuid>& filter) {
        if (adapter_.empty()) return;
        scanning_ = true;
        scanFilter_ = filter;
        reported_.clear();
        Properties leOnly{{"Transport", sdbus::Variant(std::string("le"))}};
        const std::string adapter = adapter_;
        call(adapter, kAdapterInterface, "SetDiscoveryFilter", kCallTimeout, [this, adapter](const sdbus::Error* e) {
            if (e) log("bluez: SetDiscoveryFilter failed: " + describe(*e));
            if (!scanning_ || adapter != adapter_) return;
            call(adapter, kAdapterInterface, "StartDiscovery", kCallTimeout, [](const sdbus::Error* e2) {
                if (e2) log("bluez: StartDiscovery failed: " + describe(*e2));
            });
        }, leOnly);
        // Devices BlueZ already knows are in range as far as a new scan can tell.
        for (const auto& [path, device] : devices_) reportDiscovery(path, device);
    }

    void stopScan() {
        if (!scanning_) return;
        scanning_ = false;
        call(adapter_, kAdapterInterface, "StopDiscovery", kCallTimeout, [](const sdbus::Error* e) {
            if (e) log("bluez: StopDiscovery failed: " + describe(*e));
        });
    }

    void connect(const PeripheralId& p) {
        const auto d = devices_.find(p);
        if (d == devices_.end() || d->second.adapter != adapter_) {
            deliver([p](CentralDelegate& c) { c.didFailToConnectPeripheral(p, "unknown peripheral"); });
            return;
        }
        if (links_.count(p)) return;  // already connecting or connected
        const unsigned generation = ++generation_;
        links_[p] = Link{false, generation};
        call(p, kDeviceInterface, "Connect", kConnectTimeout, [this, p, generation](const sdbus::Error* e) {
            const auto it = links_.find(p);
            if (it == links_.end() || it->second.generation != generation || it->second.established) return;
            if (e) {
                links_.erase(it);
                deliver([p, why = describe(*e)](CentralDelegate& c) { c.didFailToConnectPeripheral(p, why); });
                return;
            }
            const auto dev = devices_.find(p);
            if (dev != devices_.end() && dev->second.resolved) {
                establish(p);
                return;
            }
            // Services are resolved after the link is up; that wait has a bound too.
            loop_.postAfter(kResolveTimeout, [this, p, generation] {
                const auto pending = links_.find(p);
                if (pending == links_.end() || pending->second.generation != generation || pending->second.established)
                    return;
                links_.erase(pending);
                disconnectDevice(p, [](const sdbus::Error*) {});
                deliver([p](CentralDelegate& c) { c.didFailToConnectPeripheral(p, "services were not resolved in time"); });
            });
        });
    }

    void cancel(const PeripheralId& p) {
        if (!links_.erase(p)) return;
        disconnectDevice(p, [this, p](const sdbus::Error* e) {
            if (e) log("bluez: Disconnect failed: " + describe(*e));
            deliver([p](CentralDelegate& c) { c.didDisconnectPeripheral(p, ""); });
        });
    }

    void discoverServices(const PeripheralId& p, const std::vector<Uuid>& filter) {
        if (!established(p)) {
            deliver([p](CentralDelegate& c) { c.didDiscoverServices(p, std::nullopt, "not connected"); });
            return;
        }
        std::vector<Service> found;
        for (const auto& [path, s] : services_)
            if (s.owner == p && wanted(filter, s.uuid)) found.push_back(Service{path, s.uuid});
        deliver([p, found](CentralDelegate& c) { c.didDiscoverServices(p, found, ""); });
    }

    void discoverCharacteristics(const PeripheralId& p, const Service& service, const std::vector<Uuid>& filter) {
        if (!established(p) || !services_.count(service.id)) {
            deliver([p, service](CentralDelegate& c) {
                c.didDiscoverCharacteristics(p, service, std::nullopt, "not connected");
            });
            return;
        }
        std::vector<Characteristic> found;
        for (const auto& [path, ch] : characteristics_)
            if (ch.owner == service.id && wanted(filter, ch.uuid)) found.push_back(Characteristic{path, ch.uuid, ch.mtu});
        deliver([p, service, found](CentralDelegate& c) { c.didDiscoverCharacteristics(p, service, found, ""); });
    }

    void setNotify(const PeripheralId& p, const Characteristic& ch, bool enabled) {
        if (!established(p) || !characteristics_.count(ch.id)) {
            deliver([p, ch](CentralDelegate& c) { c.didUpdateNotificationState(p, ch, false, "not connected"); });
            return;
        }
        call(ch.id, kGattCharacteristicInterface, enabled ? "StartNotify" : "StopNotify", kCallTimeout,
             [this, p, ch, enabled](const sdbus::Error* e) {
                 const std::string why = e ? describe(*e) : "";
                 deliver([p, ch, on = enabled && !e, why](CentralDelegate& c) {
                     c.didUpdateNotificationState(p, ch, on, why);
                 });
             });
    }

    void write(const PeripheralId& p, const Characteristic& ch, const Bytes& value, WriteType type) {
        if (!established(p) || !characteristics_.count(ch.id)) {
            deliver([p, ch](CentralDelegate& c) { c.didWriteValue(p, ch, "not connected"); });
            return;
        }
        const bool withResponse = type == WriteType::WithResponse;
        Properties options{{"type", sdbus::Variant(std::string(withResponse ? "request" : "command"))}};
        call(ch.id, kGattCharacteristicInterface, "WriteValue", kWriteTimeout,
             [this, p, ch, withResponse](const sdbus::Error* e) {
                 if (!withResponse && !e) return;
                 deliver([p, ch, why = e ? describe(*e) : std::string()](CentralDelegate& c) { c.didWriteValue(p, ch, why); });
             },
             value, options);
    }

private:
    template <typename Done, typename... Args>
    void call(const std::string& path, const char* interface, const char* method, std::chrono::microseconds timeout,
              Done done, Args&&... args) {
        try {
            proxy(path)
                .callMethodAsync(method)
                .onInterface(interface)
                .withTimeout(timeout)
                .withArguments(std::forward<Args>(args)...)
                .uponReplyInvoke(std::move(done));
        } catch (const sdbus::Error& e) {
            // The reply handler still has to run once, so that no caller waits for nothing.
            loop_.post([done, error = e]() mutable { done(&error); });
        }
    }

    template <typename Done>
    void disconnectDevice(const std::string& p, Done done) {
        ++disconnecting_;
        call(p, kDeviceInterface, "Disconnect", kCallTimeout, [this, done](const sdbus::Error* e) {
            done(e);
            if (--disconnecting_ > 0) return;
            auto waiting = std::move(afterDisconnects_);
            afterDisconnects_.clear();
            for (auto& f : waiting) f();
        });
    }

    sdbus::IProxy& proxy(const std::string& path) {
        auto& slot = proxies_[path];
        if (!slot) slot = sdbus::createProxy(loop_.connection(), kService, path);
        return *slot;
    }

    template <typename F>
    void deliver(F f) {
        SerialExecutor::main().post([gate = gate_, f = std::move(f)] {
            std::lock_guard hold(gate->mutex);
            if (!gate->open) return;
            if (auto d = gate->delegate.lock()) f(*d);
        });
    }

    static bool wanted(const std::vector<Uuid>& filter, const Uuid& uuid) {
        if (filter.empty()) return true;
        for (const auto& u : filter)
            if (u == uuid) return true;
        return false;
    }

    bool established(const PeripheralId& p) const {
        const auto it = links_.find(p);
        return it != links_.end() && it->second.established;
    }

    void establish(const PeripheralId& p) {
        links_[p].established = true;
        deliver([p](CentralDelegate& c) { c.didConnectPeripheral(p); });
    }

    // By value: callers pass keys of the map this erases from.
    void linkLost(PeripheralId p, const std::string& why) {
        const auto it = links_.find(p);
        if (it == links_.end()) return;
        const bool wasEstablished = it->second.established;
        links_.erase(it);
        if (wasEstablished)
            deliver([p, why](CentralDelegate& c) { c.didDisconnectPeripheral(p, why); });
        else
            deliver([p, why](CentralDelegate& c) { c.didFailToConnectPeripheral(p, why); });
    }

    void bluezStarted(const std::string& owner) {
        owner_ = owner;
        proxy("/").callMethodAsync("GetManagedObjects")
            .onInterface(kObjectManager)
            .withTimeout(kCallTimeout)
            .uponReplyInvoke([this, owner](const sdbus::Error* e, ManagedObjects objects) {
                if (owner != owner_) return;
                if (e) {
                    log("bluez: GetManagedObjects failed: " + describe(*e));
                } else {
                    for (const auto& [path, interfaces] : objects) added(path, interfaces);
                }
                reportState();
            });
    }

    void bluezStopped() {
        owner_.clear();
        adapters_.clear();
        devices_.clear();
        services_.clear();
        characteristics_.clear();
        reportState();
    }

    void onSignal(sdbus::Message& m) {
        try {
            const std::string member = m.getMemberName();
            if (member == "NameOwnerChanged") {
                std::string name, before, after;
                m >> name >> before >> after;
                if (name != kService) return;
                if (!owner_.empty()) bluezStopped();
                if (!after.empty()) bluezStarted(after);
                return;
            }
            // Only BlueZ speaks for BlueZ's objects.
            if (owner_.empty() || m.getSender() != owner_) return;
            if (member == "InterfacesAdded") {
                sdbus::ObjectPath path;
                Interfaces interfaces;
                m >> path >> interfaces;
                added(path, interfaces);
                reportState();
            } else if (member == "InterfacesRemoved") {
                sdbus::ObjectPath path;
                std::vector<std::string> interfaces;
                m >> path >> interfaces;
                removed(path, interfaces);
                reportState();
            } else if (member == "PropertiesChanged") {
                std::string interface;
                Properties changedProps;
                std::vector<std::string> invalidated;
                m >> interface >> changedProps >> invalidated;
                changed(m.getPath(), interface, changedProps);
            }
        } catch (const sdbus::Error& e) {
            log("bluez: unreadable signal: " + describe(e));
        }
    }

    void added(const std::string& path, const Interfaces& interfaces) {
        for (const auto& [name, props] : interfaces) {
            if (name == kAdapterInterface) {
                adapters_[path] = property<bool>(props, "Powered").value_or(false);
            } else if (name == kDeviceInterface) {
                DeviceState& d = devices_[path];
                d.adapter = property<sdbus::ObjectPath>(props, "Adapter").value_or(sdbus::ObjectPath(parentPath(path)));
                updateDevice(path, d, props);
            } else if (name == kGattServiceInterface) {
                services_[path] = GattObject{property<sdbus::ObjectPath>(props, "Device").value_or(sdbus::ObjectPath(parentPath(path))),
                                             Uuid::fromString(property<std::string>(props, "UUID").value_or(""))};
            } else if (name == kGattCharacteristicInterface) {
                characteristics_[path] =
                    GattObject{property<sdbus::ObjectPath>(props, "Service").value_or(sdbus::ObjectPath(parentPath(path))),
                               Uuid::fromString(property<std::string>(props, "UUID").value_or("")),
                               property<std::uint16_t>(props, "MTU").value_or(23)};
            }
        }
    }

    void removed(const std::string& path, const std::vector<std::string>& interfaces) {
        std::set<std::string> modified;
        for (const auto& name : interfaces) {
            if (name == kAdapterInterface) {
                adapters_.erase(path);
            } else if (name == kDeviceInterface) {
                devices_.erase(path);
                linkLost(path, "the peripheral is gone");
            } else if (name == kGattServiceInterface) {
                if (const auto s = services_.find(path); s != services_.end()) {
                    modified.insert(s->second.owner);
                    services_.erase(s);
                }
            } else if (name == kGattCharacteristicInterface) {
                if (const auto ch = characteristics_.find(path); ch != characteristics_.end()) {
                    if (const auto s = services_.find(ch->second.owner); s != services_.end()) modified.insert(s->second.owner);
                    else modified.insert(parentPath(ch->second.owner));
                    characteristics_.erase(ch);
                }
            }
        }
        for (const auto& device : modified)
            if (established(device)) deliver([device](CentralDelegate& c) { c.didModifyServices(device); });
    }

    void changed(const std::string& path, const std::string& interface, const Properties& props) {
        if (interface == kAdapterInterface) {
            const auto it = adapters_.find(path);
            if (it == adapters_.end()) return;
            if (const auto powered = property<bool>(props, "Powered")) it->second = *powered;
            reportState();
        } else if (interface == kDeviceInterface) {
            const auto it = devices_.find(path);
            if (it != devices_.end()) updateDevice(path, it->second, props);
        } else if (interface == kGattCharacteristicInterface) {
            const auto value = property<std::vector<std::uint8_t>>(props, "Value");
            const auto ch = characteristics_.find(path);
            if (const auto mtu = property<std::uint16_t>(props, "MTU"); mtu && ch != characteristics_.end())
                ch->second.mtu = *mtu;
            if (!value || ch == characteristics_.end()) return;
            const auto s = services_.find(ch->second.owner);
            const std::string device = s != services_.end() ? s->second.owner : parentPath(ch->second.owner);
            if (!established(device)) return;
            deliver([device, c = Characteristic{path, ch->second.uuid, ch->second.mtu}, v = Bytes(*value)](CentralDelegate& d) {
                d.didUpdateValue(device, c, v, "");
            });
        }
    }

    void updateDevice(const std::string& path, DeviceState& d, const Properties& props) {
        bool advertised = false;
        if (auto name = property<std::string>(props, "Name")) d.name = std::move(name), advertised = true;
        if (auto alias = property<std::string>(props, "Alias")) d.alias = std::move(alias), advertised = true;
        if (auto uuids = property<std::vector<std::string>>(props, "UUIDs")) d.uuids = std::move(*uuids);
        if (const auto it = props.find("ManufacturerData"); it != props.end()) {
            using Raw = std::map<std::uint16_t, sdbus::Variant>;
            if (it->second.containsValueOfType<Raw>()) {
                std::map<std::uint16_t, Bytes> data;
                for (const auto& [company, bytes] : it->second.get<Raw>())
                    if (bytes.containsValueOfType<std::vector<std::uint8_t>>())
                        data[company] = bytes.get<std::vector<std::uint8_t>>();
                d.manufacturer = manufacturerBytes(data);
                advertised = true;
            }
        }
        if (const auto connected = property<bool>(props, "Connected")) {
            d.connected = *connected;
            if (!*connected) {
                d.resolved = false;
                linkLost(path, "the link was lost");
            }
        }
        if (const auto resolved = property<bool>(props, "ServicesResolved")) {
            d.resolved = *resolved;
            const auto link = links_.find(path);
            if (*resolved && link != links_.end() && !link->second.established) establish(path);
        }
        if (advertised) reportDiscovery(path, d);
    }

    void reportDiscovery(const std::string& path, const DeviceState& d) {
        if (!scanning_ || d.adapter != adapter_) return;
        if (!scanFilter_.empty()) {
            bool offers = false;
            for (const auto& u : d.uuids) offers = offers || wanted(scanFilter_, Uuid::fromString(u));
            if (!offers) return;
        }
        Advertisement ad{d.name, d.manufacturer};
        const std::string name = d.alias.value_or(d.name.value_or(""));
        // One report per peripheral and scan, unless what it advertises changed.
        auto key = std::make_tuple(name, ad.localName, ad.manufacturerData);
        const auto seen = reported_.find(path);
        if (seen != reported_.end() && seen->second == key) return;
        reported_[path] = key;
        deliver([path, name, ad](CentralDelegate& c) { c.didDiscoverPeripheral(path, name, ad, -60); });
    }

    void reportState() {
        std::vector<AdapterView> views;
        for (const auto& [path, powered] : adapters_) views.push_back({path, powered});
        const auto chosen = chooseAdapter(views, wantedAdapter_);
        const std::string next = chosen.value_or("");
        if (next != adapter_) {
            for (auto it = links_.begin(); it != links_.end();) linkLost((it++)->first, "the adapter is gone");
            scanning_ = false;
            adapter_ = next;
        }
        std::optional<AdapterView> view;
        if (chosen) view = AdapterView{*chosen, adapters_[*chosen]};
        const ManagerState s = stateOf(view, !owner_.empty());
        gate_->setReason(owner_.empty()                  ? "BlueZ is not running on the system bus"
                         : !view                         ? (wantedAdapter_.empty() ? std::string("there is no Bluetooth adapter")
                                                                                   : "there is no Bluetooth adapter " + wantedAdapter_)
                         : !view->powered                ? "the Bluetooth adapter " + view->path + " is off"
                                                         : std::string());
        if (view && !view->powered)
            for (auto it = links_.begin(); it != links_.end();) linkLost((it++)->first, "Bluetooth is powered off");
        if (reported_state_ && *reported_state_ == s) return;
        reported_state_ = s;
        state_ = s;
        deliver([s](CentralDelegate& c) { c.centralDidUpdateState(s); });
    }

    DbusLoop& loop_;
    std::shared_ptr<Gate> gate_;
    std::atomic<ManagerState>& state_;
    std::string wantedAdapter_;
    std::vector<sdbus::Slot> slots_;
    std::unique_ptr<sdbus::IProxy> busProxy_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
    std::string owner_;  // BlueZ's unique bus name; empty while it is not running
    std::map<std::string, bool> adapters_;  // path -> powered
    std::map<std::string, DeviceState> devices_;
    std::map<std::string, GattObject> services_;
    std::map<std::string, GattObject> characteristics_;
    std::map<std::string, Link> links_;
    unsigned generation_ = 0;
    int disconnecting_ = 0;  // Disconnect calls not yet answered
    std::vector<std::function<void()>> afterDisconnects_;
    std::string adapter_;
    bool scanning_ = false;
    std::vector<Uuid> scanFilter_;
    std::map<std::string, std::tuple<std::string, std::optional<std::string>, std::optional<Bytes>>> reported_;
    std::optional<ManagerState> reported_state_;
};

class BluezCentral final : public Central {
public:
    explicit BluezCentral(std::weak_ptr<CentralDelegate> delegate) : gate_(std::make_shared<Gate>()) {
        gate_->delegate = std::move(delegate);
        try {
            loop_ = DbusLoop::systemBus();
        } catch (const std::exception& e) {
            log(std::string("bluez: no system bus: ") + e.what());
            gate_->setReason(std::string("there is no system bus (") + e.what() + ")");
            state_ = ManagerState::Unsupported;
            SerialExecutor::main().post([gate = gate_] {
                std::lock_guard hold(gate->mutex);
                if (!gate->open) return;
                if (auto d = gate->delegate.lock()) d->centralDidUpdateState(ManagerState::Unsupported);
            });
            return;
        }
        model_ = std::make_unique<Model>(*loop_, gate_, state_);
        onLoop([](Model& m) { m.start(); });
    }

    ~BluezCentral() override {
        {
            std::lock_guard hold(gate_->mutex);  // waits for a callback running elsewhere
            gate_->open = false;
        }
        if (loop_) {
            // Gone means disconnected: the next central may connect to the same device at once.
            // Each Disconnect has its own time-out, so this wait is bounded too.
            auto released = std::make_shared<std::promise<void>>();
            auto done = released->get_future();
            loop_->post([model = model_.get(), released] {
                model->releaseLinks();
                model->afterDisconnects([released] { released->set_value(); });
            });
            if (done.wait_for(kCallTimeout + std::chrono::seconds(1)) != std::future_status::ready)
                log("bluez: the central's disconnects were not answered in time; it goes without them");
            // The thread first, so that no D-Bus callback runs while the model goes.
            loop_->stop();
        }
        model_.reset();
        loop_.reset();
    }

    ManagerState state() const override { return state_; }
    std::string unavailableReason() const override { return gate_->reason(); }
    void scanForPeripherals(const std::vector<Uuid>& services) override {
        onLoop([services](Model& m) { m.scan(services); });
    }
    void stopScan() override {
        onLoop([](Model& m) { m.stopScan(); });
    }
    void connect(const PeripheralId& p) override {
        if (!loop_) {
            SerialExecutor::main().post([gate = gate_, p] {
                std::lock_guard hold(gate->mutex);
                if (!gate->open) return;
                if (auto d = gate->delegate.lock()) d->didFailToConnectPeripheral(p, "Bluetooth is not available");
            });
            return;
        }
        onLoop([p](Model& m) { m.connect(p); });
    }
    void cancelConnection(const PeripheralId& p) override {
        onLoop([p](Model& m) { m.cancel(p); });
    }
    void discoverServices(const PeripheralId& p, const std::vector<Uuid>& services) override {
        onLoop([p, services](Model& m) { m.discoverServices(p, services); });
    }
    void discoverCharacteristics(const PeripheralId& p, const Service& service,
                                 const std::vector<Uuid>& characteristics) override {
        onLoop([p, service, characteristics](Model& m) { m.discoverCharacteristics(p, service, characteristics); });
    }
    void setNotifyValue(const PeripheralId& p, const Characteristic& c, bool enabled) override {
        onLoop([p, c, enabled](Model& m) { m.setNotify(p, c, enabled); });
    }
    void writeValue(const PeripheralId& p, const Characteristic& c, const Bytes& value, WriteType type) override {
        onLoop([p, c, value, type](Model& m) { m.write(p, c, value, type); });
    }

private:
    template <typename F>
    void onLoop(F f) {
        if (!loop_) return;
        loop_->post([model = model_.get(), f = std::move(f)] { f(*model); });
    }

    std::shared_ptr<Gate> gate_;
    std::atomic<ManagerState> state_{ManagerState::Unknown};
    std::unique_ptr<DbusLoop> loop_;
    std::unique_ptr<Model> model_;
};

}  // namespace
}  // namespace ble::bluez

namespace ble::detail {

std::unique_ptr<Central> createBluezCentral(std::weak_ptr<CentralDelegate> delegate) {
    return std::make_unique<bluez::BluezCentral>(std::move(delegate));
}

}  // namespace ble::detail
