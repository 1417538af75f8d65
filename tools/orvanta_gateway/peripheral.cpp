#include "peripheral.h"

#include <ble/framing.h>
#include <bluez_model.h>
#include <dbus_loop.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <future>
#include <map>

namespace gateway {
namespace {

using Properties = std::map<std::string, sdbus::Variant>;
using ManagedObjects = std::map<sdbus::ObjectPath, std::map<std::string, Properties>>;

constexpr const char* kGattManager = "org.bluez.GattManager1";
constexpr const char* kAdvertisingManager = "org.bluez.LEAdvertisingManager1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kAdvertisement = "org.bluez.LEAdvertisement1";
constexpr const char* kAppPath = "/org/orvanta/gateway";
constexpr const char* kServicePath = "/org/orvanta/gateway/service0";
constexpr const char* kCharacteristicPath = "/org/orvanta/gateway/service0/char0";
constexpr const char* kFramedMarkPath = "/org/orvanta/gateway/service0/char1";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr const char* kAdvertisementPath = "/org/orvanta/advertisement0";
constexpr auto kCallTimeout = std::chrono::seconds(10);

std::string describe(const sdbus::Error& e) { return e.getName() + ": " + e.getMessage(); }

template <typename T>
T option(const Properties& options, const char* name, T otherwise) {
    const auto it = options.find(name);
    if (it == options.end() || !it->second.containsValueOfType<T>()) return otherwise;
    return it->second.get<T>();
}

}  // namespace

std::vector<std::string> characteristicFlags(bool insecure) {
    if (insecure) return {"write", "notify"};
    return {"write", "notify", "encrypt-authenticated-write", "encrypt-authenticated-read",
            "encrypt-authenticated-notify"};
}

struct Peripheral::Impl {
    PeripheralOptions options;
    std::function<void(std::string)> onRequest;
    std::unique_ptr<ble::bluez::DbusLoop> loop;
    // Loop thread only, from here on.
    std::string bluezOwner;  // only BlueZ may call the exported objects
    bool notifying = false;
    std::vector<std::uint8_t> value;
    // The host served: the first central that writes, until it goes. Notifications reach every
    // subscribed central, so a second one would take the host's replies for its own.
    std::string host;
    std::vector<sdbus::Slot> hostWatch;
    // Proxies of centrals' devices: the Disconnect of those turned away, the host's link check.
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> turnedAway;
    // The link's MTU as the latest write gave it; an event has no call to tell it.
    std::size_t mtu = ble::framing::kMinimumMtu;
    std::size_t written = 0;  // bytes of the current (long) write so far
    ble::framing::Joiner joiner{kMaxRequest};
    std::unique_ptr<sdbus::IObject> app, service, characteristic, framedMark, advertisement;
    std::unique_ptr<sdbus::IProxy> busProxy, rootProxy, adapterProxy;
    std::string adapterPath;

    void checkCaller(sdbus::IObject& object) const {
        const auto* message = object.getCurrentlyProcessedMessage();
        if (!message || bluezOwner.empty() || message->getSender() != bluezOwner)
            throw sdbus::Error("org.bluez.Error.NotPermitted", "only BlueZ may use this object");
    }

    void exportObjects() {
        auto& bus = loop->connection();
        // The application's root answers GetManagedObjects for the service below it.
        app = sdbus::createObject(bus, kAppPath);
        app->addObjectManager();
        service = sdbus::createObject(bus, kServicePath);
        service->registerProperty("UUID").onInterface(kGattService).withGetter([] { return std::string(kServiceUuid); });
        service->registerProperty("Primary").onInterface(kGattService).withGetter([] { return true; });
        service->finishRegistration();

        characteristic = sdbus::createObject(bus, kCharacteristicPath);
        auto& c = *characteristic;
        const auto flags = characteristicFlags(options.insecure);
        c.registerProperty("UUID").onInterface(kGattCharacteristic).withGetter([] {
            return std::string(kCharacteristicUuid);
        });
        c.registerProperty("Service").onInterface(kGattCharacteristic).withGetter([] {
            return sdbus::ObjectPath(kServicePath);
        });
        c.registerProperty("Flags").onInterface(kGattCharacteristic).withGetter([flags] { return flags; });
        c.registerProperty("Value").onInterface(kGattCharacteristic).withGetter([this] { return value; });
        c.registerMethod("WriteValue")
            .onInterface(kGattCharacteristic)
            .implementedAs([this](const std::vector<std::uint8_t>& data, const Properties& options) {
                checkCaller(*characteristic);
                write(data, options);
            });
        c.registerMethod("StartNotify").onInterface(kGattCharacteristic).implementedAs([this] {
            checkCaller(*characteristic);
            notifying = true;
        });
        c.registerMethod("StopNotify").onInterface(kGattCharacteristic).implementedAs([this] {
            checkCaller(*characteristic);
            notifying = false;
        });
        // A central's confirmation of an indication; the gateway only notifies.
        c.registerMethod("Confirm").onInterface(kGattCharacteristic).implementedAs([this] { checkCaller(*characteristic); });
        c.finishRegistration();

        // Its presence tells a central that messages are framed (ble/framing.h).
        framedMark = sdbus::createObject(bus, kFramedMarkPath);
        auto& m = *framedMark;
        m.registerProperty("UUID").onInterface(kGattCharacteristic).withGetter([] {
            return std::string(gateway_uuid::kFramedMark);
        });
        m.registerProperty("Service").onInterface(kGattCharacteristic).withGetter([] {
            return sdbus::ObjectPath(kServicePath);
        });
        m.registerProperty("Flags").onInterface(kGattCharacteristic).withGetter([] {
            return std::vector<std::string>{"read"};
        });
        m.registerMethod("ReadValue").onInterface(kGattCharacteristic).implementedAs([this](const Properties&) {
            checkCaller(*framedMark);
            return std::vector<std::uint8_t>{'1'};
        });
        m.finishRegistration();

        advertisement = sdbus::createObject(bus, kAdvertisementPath);
        auto& a = *advertisement;
        a.registerProperty("Type").onInterface(kAdvertisement).withGetter([] { return std::string("peripheral"); });
        // General discoverable, so that scanning centrals report it.
        a.registerProperty("Discoverable").onInterface(kAdvertisement).withGetter([] { return true; });
        a.registerProperty("LocalName").onInterface(kAdvertisement).withGetter([this] { return options.name; });
        a.registerProperty("ManufacturerData").onInterface(kAdvertisement).withGetter([this] {
            std::map<std::uint16_t, sdbus::Variant> data;
            data[options.companyId] = sdbus::Variant(options.manufacturerData);
            return data;
        });
        a.registerMethod("Release").onInterface(kAdvertisement).implementedAs([this] { checkCaller(*advertisement); });
        a.finishRegistration();
    }

    // One write: a whole piece, or a piece of a long write at its offset.
    void write(const std::vector<std::uint8_t>& data, const Properties& options) {
        const std::string device = option(options, "device", sdbus::ObjectPath());
        if (!device.empty() && device != host) {
            if (!host.empty()) {
                turnAway(device);
                throw sdbus::Error("org.bluez.Error.NotPermitted", "the gateway serves another host");
            }
            serve(device);
        }
        if (const auto linkMtu = option<std::uint16_t>(options, "mtu", 0); linkMtu >= ble::framing::kMinimumMtu)
            mtu = linkMtu;
        const std::size_t offset = option<std::uint16_t>(options, "offset", 0);
        if (offset != 0 && offset != written) throw sdbus::Error("org.bluez.Error.InvalidOffset", "not where the write is");
        if (offset == 0) written = 0;
        written += data.size();
        auto request = joiner.add(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (joiner.overflowed()) {
            // The central sends no more of a message once a piece is refused: the joiner must not
            // wait for the rest, or it would drop the next request in its place.
            joiner.reset();
            throw sdbus::Error("org.bluez.Error.InvalidValueLength", "too long");
        }
        if (request) onRequest(std::move(*request));
    }

    void serve(const std::string& device) {
        host = device;
        auto& bus = loop->connection();
        const auto gone = [this, device] {
            // Not from inside the match's own callback: the slot goes with it.
            loop->post([this, device] {
                if (host == device) release();
            });
        };
        hostWatch.push_back(bus.addMatch(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='" + device + "'",
            [gone](sdbus::Message& m) {
                std::string interface;
                Properties changed;
                m >> interface >> changed;
                if (interface == kDeviceInterface && !option(changed, "Connected", true)) gone();
            }));
        hostWatch.push_back(bus.addMatch(
            "type='signal',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
            [gone, device](sdbus::Message& m) {
                sdbus::ObjectPath path;
                m >> path;
                if (path == device) gone();
            }));
        // The host may have gone before the watches above were in place (its disconnect and
        // its first write can come in either order): its link as it stands now decides.
        auto& deviceProxy = turnedAway[device];
        if (!deviceProxy) deviceProxy = sdbus::createProxy(bus, ble::bluez::kService, device);
        deviceProxy->callMethodAsync("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(kCallTimeout)
            .withArguments(std::string(kDeviceInterface), std::string("Connected"))
            .uponReplyInvoke([gone](const sdbus::Error* e, sdbus::Variant connected) {
                // No such device, or no link: gone.
                if (e || !connected.containsValueOfType<bool>() || !connected.get<bool>()) gone();
            });
    }

    void release() {
        // Centrals that change their address come back as new devices: keep none that left.
        turnedAway.erase(host);
        host.clear();
        hostWatch.clear();
        joiner.reset();
        written = 0;
        mtu = ble::framing::kMinimumMtu;
    }

    void turnAway(const std::string& device) {
        auto& proxy = turnedAway[device];
        if (!proxy) proxy = sdbus::createProxy(loop->connection(), ble::bluez::kService, device);
        proxy->callMethodAsync("Disconnect")
            .onInterface(kDeviceInterface)
            .withTimeout(kCallTimeout)
            .uponReplyInvoke([this, device](const sdbus::Error* e) {
                if (e) std::fprintf(stderr, "orvanta-gateway: could not disconnect %s (%s)\n", device.c_str(),
                                    describe(*e).c_str());
                // Not from inside the proxy's own callback: the proxy goes with the entry.
                loop->post([this, device] {
                    if (device != host) turnedAway.erase(device);
                });
            });
    }

    void notifyPieces(const std::string& text) {
        if (!notifying || !characteristic) return;
        for (const auto& piece : ble::framing::cut(text, mtu)) {
            value.assign(piece.begin(), piece.end());
            characteristic->emitPropertiesChangedSignal(kGattCharacteristic, {"Value"});
        }
    }

    void start(std::shared_ptr<std::promise<std::string>> done) {
        exportObjects();
        auto& bus = loop->connection();
        busProxy = sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        busProxy->callMethodAsync("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(kCallTimeout)
            .withArguments(std::string(ble::bluez::kService))
            .uponReplyInvoke([this, done](const sdbus::Error* e, std::string owner) {
                if (e) return done->set_value("BlueZ is not running (" + describe(*e) + ")");
                bluezOwner = owner;
                findAdapter(done);
            });
    }

    void findAdapter(std::shared_ptr<std::promise<std::string>> done) {
        rootProxy = sdbus::createProxy(loop->connection(), ble::bluez::kService, "/");
        rootProxy->callMethodAsync("GetManagedObjects")
            .onInterface("org.freedesktop.DBus.ObjectManager")
            .withTimeout(kCallTimeout)
            .uponReplyInvoke([this, done](const sdbus::Error* e, ManagedObjects objects) {
                if (e) return done->set_value("cannot list BlueZ's objects (" + describe(*e) + ")");
                std::vector<ble::bluez::AdapterView> adapters;
                for (const auto& [path, interfaces] : objects) {
                    const auto adapter = interfaces.find(ble::bluez::kAdapterInterface);
                    if (adapter == interfaces.end() || !interfaces.count(kGattManager) ||
                        !interfaces.count(kAdvertisingManager))
                        continue;
                    bool powered = false;
                    if (auto p = adapter->second.find("Powered");
                        p != adapter->second.end() && p->second.containsValueOfType<bool>())
                        powered = p->second.get<bool>();
                    adapters.push_back({path, powered});
                }
                const auto chosen = ble::bluez::chooseAdapter(adapters, options.adapter);
                if (!chosen) return done->set_value("no adapter with GATT and advertising managers" +
                                                    (options.adapter.empty() ? "" : " named " + options.adapter));
                adapterPath = *chosen;
                register_(done);
            });
    }

    void register_(std::shared_ptr<std::promise<std::string>> done) {
        adapterProxy = sdbus::createProxy(loop->connection(), ble::bluez::kService, adapterPath);
        adapterProxy->callMethodAsync("RegisterApplication")
            .onInterface(kGattManager)
            .withTimeout(kCallTimeout)
            .withArguments(sdbus::ObjectPath(kAppPath), Properties{})
            .uponReplyInvoke([this, done](const sdbus::Error* e) {
                if (e) return done->set_value("RegisterApplication failed (" + describe(*e) + ")");
                adapterProxy->callMethodAsync("RegisterAdvertisement")
                    .onInterface(kAdvertisingManager)
                    .withTimeout(kCallTimeout)
                    .withArguments(sdbus::ObjectPath(kAdvertisementPath), Properties{})
                    .uponReplyInvoke([done](const sdbus::Error* e2) {
                        done->set_value(e2 ? "RegisterAdvertisement failed (" + describe(*e2) + ")" : "");
                    });
            });
    }
};

Peripheral::Peripheral(PeripheralOptions options, std::function<void(std::string)> onRequest)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->onRequest = std::move(onRequest);
}

Peripheral::~Peripheral() {
    stop();
    // Objects and proxies go before the connection does.
    impl_->advertisement.reset();
    impl_->hostWatch.clear();
    impl_->turnedAway.clear();
    impl_->framedMark.reset();
    impl_->characteristic.reset();
    impl_->service.reset();
    impl_->app.reset();
    impl_->adapterProxy.reset();
    impl_->rootProxy.reset();
    impl_->busProxy.reset();
    impl_->loop.reset();
}

std::size_t Peripheral::knownDevices() {
    if (!impl_->loop) return 0;
    auto answer = std::make_shared<std::promise<std::size_t>>();
    auto counted = answer->get_future();
    impl_->loop->post([impl = impl_.get(), answer] { answer->set_value(impl->turnedAway.size()); });
    if (counted.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return SIZE_MAX;
    return counted.get();
}

bool Peripheral::start(std::chrono::milliseconds limit, std::string& error) {
    try {
        impl_->loop = ble::bluez::DbusLoop::systemBus();
    } catch (const std::exception& e) {
        error = std::string("no system bus: ") + e.what();
        return false;
    }
    auto done = std::make_shared<std::promise<std::string>>();
    auto result = done->get_future();
    impl_->loop->post([impl = impl_.get(), done] {
        try {
            impl->start(done);
        } catch (const sdbus::Error& e) {
            done->set_value(describe(e));
        }
    });
    if (result.wait_for(limit) != std::future_status::ready) {
        error = "BlueZ did not answer in time";
        return false;
    }
    error = result.get();
    return error.empty();
}

void Peripheral::notify(std::string text) {
    if (!impl_->loop) return;
    impl_->loop->post([impl = impl_.get(), text = std::move(text)] { impl->notifyPieces(text); });
}

bool Peripheral::rename(const std::string& name, std::chrono::milliseconds limit) {
    if (!impl_->loop) return false;
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    impl_->loop->post([impl = impl_.get(), name, done] {
        if (!impl->adapterProxy) return done->set_value(false);
        // BlueZ reads an advertisement's properties when it is registered.
        const std::string old = impl->options.name;
        impl->options.name = name;
        impl->adapterProxy->callMethodAsync("UnregisterAdvertisement")
            .onInterface(kAdvertisingManager)
            .withTimeout(kCallTimeout)
            .withArguments(sdbus::ObjectPath(kAdvertisementPath))
            .uponReplyInvoke([impl, old, done](const sdbus::Error*) {
                impl->adapterProxy->callMethodAsync("RegisterAdvertisement")
                    .onInterface(kAdvertisingManager)
                    .withTimeout(kCallTimeout)
                    .withArguments(sdbus::ObjectPath(kAdvertisementPath), Properties{})
                    .uponReplyInvoke([impl, old, done](const sdbus::Error* e) {
                        if (e) impl->options.name = old;
                        done->set_value(e == nullptr);
                    });
            });
    });
    if (result.wait_for(limit) != std::future_status::ready) return false;
    try {
        return result.get();
    } catch (const std::future_error&) {
        return false;  // the loop had stopped: the task was dropped unrun
    }
}

void Peripheral::stop() {
    if (impl_->loop) impl_->loop->stop();
}

}  // namespace gateway
