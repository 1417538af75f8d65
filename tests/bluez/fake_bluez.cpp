#include "fake_bluez.h"

#include <dbus_loop.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>

namespace testbus {
namespace {

constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kService = "org.bluez.GattService1";
constexpr const char* kChar = "org.bluez.GattCharacteristic1";
constexpr const char* kServiceUuid = "00000001-1e3c-fad4-74e2-97a033f1bfaa";
constexpr const char* kCharUuid = "00000002-1e3c-fad4-74e2-97a033f1bfaa";

struct Adapter {
    std::unique_ptr<sdbus::IObject> object;
    bool powered = false;
};

struct Device {
    std::string adapter;
    std::string name;
    std::map<std::uint16_t, std::vector<std::uint8_t>> manufacturer;
    bool connected = false;
    bool resolved = false;
    bool notifying = false;
    std::vector<std::uint8_t> value;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<sdbus::Result<>>> held;  // characteristic calls answered late, not yet
    std::unique_ptr<sdbus::IObject> object, service, characteristic;
};

// BlueZ's ATT time-out: no characteristic call of the peer's waits longer for its answer.
constexpr auto kAttTimeout = std::chrono::seconds(30);

}  // namespace

struct FakeBluez::Impl {
    std::unique_ptr<ble::bluez::DbusLoop> loop = ble::bluez::DbusLoop::systemBus();
    std::map<std::string, Adapter> adapters;
    std::map<std::string, Device> devices;
    bool autoReply = true;
    std::chrono::milliseconds disconnectTime{0};
    std::map<std::string, std::chrono::milliseconds> answerTimes;  // method -> its late answer
    std::string appOwner;
    std::string appPath;
    std::vector<std::string> flags;
    std::string charPath;
    std::vector<std::string> appUuids;  // of every characteristic of the application
    std::vector<std::string> appNotifications;
    std::optional<sdbus::Slot> appWatch;
    std::string localName;
    std::unique_ptr<sdbus::IProxy> appProxy, advProxy;

    // BlueZ reads a registered application's objects, as here.
    void readApplication(const std::string& owner, const std::string& path) {
        appOwner = owner;
        appPath = path;
        appProxy = sdbus::createProxy(loop->connection(), owner, path);
        appProxy->callMethodAsync("GetManagedObjects")
            .onInterface("org.freedesktop.DBus.ObjectManager")
            .withTimeout(std::chrono::seconds(5))
            .uponReplyInvoke([this](const sdbus::Error* e,
                                    std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>> objects) {
                if (e) return;
                for (const auto& [path, interfaces] : objects) {
                    const auto c = interfaces.find(kChar);
                    if (c == interfaces.end()) continue;
                    const auto uuid = c->second.find("UUID");
                    if (uuid == c->second.end()) continue;
                    appUuids.push_back(uuid->second.get<std::string>());
                    if (appUuids.back() != kCharUuid) continue;
                    charPath = path;
                    if (auto f = c->second.find("Flags"); f != c->second.end())
                        flags = f->second.get<std::vector<std::string>>();
                }
            });
    }

    void readAdvertisement(const std::string& owner, const std::string& path) {
        advProxy = sdbus::createProxy(loop->connection(), owner, path);
        advProxy->callMethodAsync("GetAll")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(std::chrono::seconds(5))
            .withArguments(std::string("org.bluez.LEAdvertisement1"))
            .uponReplyInvoke([this](const sdbus::Error* e, std::map<std::string, sdbus::Variant> props) {
                if (e) return;
                if (auto n = props.find("LocalName"); n != props.end()) localName = n->second.get<std::string>();
            });
    }

    // Runs `f` on the bus thread and waits for it, a bounded wait.
    template <typename F>
    auto run(F f) {
        using R = decltype(f());
        std::promise<R> done;
        auto result = done.get_future();
        loop->post([&] {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    done.set_value();
                } else {
                    done.set_value(f());
                }
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("the fake BlueZ did not answer");
        return result.get();
    }

    // Answers a characteristic call of `device` (`then` first), at once or as late as its
    // method is set to answer.
    void answer(const std::string& device, const std::string& method, sdbus::Result<>&& result,
                std::function<void(Device&)> then) {
        const auto late = answerTimes.find(method);
        if (late == answerTimes.end() || late->second.count() == 0) {
            then(devices.at(device));
            result.returnResults();
            return;
        }
        auto reply = std::make_shared<sdbus::Result<>>(std::move(result));
        devices.at(device).held.push_back(reply);
        loop->postAfter(late->second, [this, device, reply, then] {
            const auto d = devices.find(device);
            if (d == devices.end()) return;
            auto& held = d->second.held;
            const auto it = std::find(held.begin(), held.end(), reply);
            if (it == held.end()) return;  // already failed: the link or the characteristic went first
            held.erase(it);
            then(d->second);
            reply->returnResults();
        });
    }

    // What BlueZ does with calls still waiting for their peer when the link or the object goes.
    static void failHeld(Device& d) {
        auto held = std::move(d.held);
        d.held.clear();
        for (const auto& reply : held) reply->returnError(sdbus::Error("org.bluez.Error.Failed", "Not connected"));
    }

    void changed(Device& d, const char* interface, std::vector<std::string> names, sdbus::IObject& o) {
        (void)d;
        o.emitPropertiesChangedSignal(interface, names);
    }

    void exportGatt(const std::string& path, Device& d) {
        auto& bus = loop->connection();
        d.service = sdbus::createObject(bus, path + "/service0001");
        d.service->registerProperty("UUID").onInterface(kService).withGetter([] { return std::string(kServiceUuid); });
        d.service->registerProperty("Primary").onInterface(kService).withGetter([] { return true; });
        d.service->registerProperty("Device").onInterface(kService).withGetter([path] { return sdbus::ObjectPath(path); });
        d.service->finishRegistration();
        d.service->emitInterfacesAddedSignal();
        d.characteristic = sdbus::createObject(bus, path + "/service0001/char0002");
        auto& c = *d.characteristic;
        Device* dev = &d;
        c.registerProperty("UUID").onInterface(kChar).withGetter([] { return std::string(kCharUuid); });
        c.registerProperty("Service").onInterface(kChar).withGetter(
            [path] { return sdbus::ObjectPath(path + "/service0001"); });
        c.registerProperty("Flags").onInterface(kChar).withGetter(
            [] { return std::vector<std::string>{"write", "notify"}; });
        c.registerProperty("Value").onInterface(kChar).withGetter([dev] { return dev->value; });
        c.registerMethod("StartNotify").onInterface(kChar).implementedAs([this, dev, path](sdbus::Result<>&& result) {
            dev->calls.push_back("start-notify");
            answer(path, "StartNotify", std::move(result), [](Device& d) { d.notifying = true; });
        });
        c.registerMethod("StopNotify").onInterface(kChar).implementedAs([dev] {
            dev->notifying = false;
            dev->calls.push_back("stop-notify");
        });
        c.registerMethod("WriteValue").onInterface(kChar).implementedAs(
            [this, dev, path](sdbus::Result<>&& result, const std::vector<std::uint8_t>& value,
                              const std::map<std::string, sdbus::Variant>& options) {
                std::string type = "(none)";
                if (auto it = options.find("type"); it != options.end() && it->second.containsValueOfType<std::string>())
                    type = it->second.get<std::string>();
                dev->calls.push_back("write " + type + " " + std::string(value.begin(), value.end()));
                answer(path, "WriteValue", std::move(result), [this](Device& d) {
                    if (!autoReply || !d.notifying) return;
                    // After the write's own reply, as a peripheral's notification comes.
                    loop->post([this, dev = &d] { sendValue(*dev, "0 responding"); });
                });
            });
        c.finishRegistration();
        c.emitInterfacesAddedSignal();
    }

    void sendValue(Device& d, const std::string& text) {
        if (!d.characteristic) return;
        d.value.assign(text.begin(), text.end());
        d.characteristic->emitPropertiesChangedSignal(kChar, {"Value"});
    }

    void unexportGatt(Device& d) {
        failHeld(d);
        if (d.characteristic) d.characteristic->emitInterfacesRemovedSignal();
        d.characteristic.reset();
        if (d.service) d.service->emitInterfacesRemovedSignal();
        d.service.reset();
    }

    void setLink(const std::string& path, Device& d, bool up) {
        d.connected = up;
        d.object->emitPropertiesChangedSignal(kDevice, {"Connected"});
        if (up) exportGatt(path, d);
        else unexportGatt(d);
        d.resolved = up;
        d.notifying = false;
        d.object->emitPropertiesChangedSignal(kDevice, {"ServicesResolved"});
    }
};

FakeBluez::FakeBluez() : impl_(std::make_unique<Impl>()) {
    impl_->run([this] {
        impl_->loop->connection().requestName("org.bluez");
        impl_->loop->connection().addObjectManager("/", sdbus::floating_slot);
    });
}

FakeBluez::~FakeBluez() {
    impl_->loop->stop();
    impl_->appProxy.reset();
    impl_->advProxy.reset();
    impl_->devices.clear();
    impl_->adapters.clear();
}

void FakeBluez::addAdapter(const std::string& name, bool powered) {
    impl_->run([&] {
        const std::string path = "/org/bluez/" + name;
        Adapter& a = impl_->adapters[path];
        a.powered = powered;
        a.object = sdbus::createObject(impl_->loop->connection(), path);
        Adapter* ap = &a;
        a.object->registerProperty("Powered").onInterface(kAdapter).withGetter([ap] { return ap->powered; });
        a.object->registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([] {});
        a.object->registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([] {});
        a.object->registerMethod("SetDiscoveryFilter").onInterface(kAdapter).implementedAs(
            [](const std::map<std::string, sdbus::Variant>&) {});
        Impl* impl = impl_.get();
        sdbus::IObject* obj = a.object.get();
        a.object->registerMethod("RegisterApplication").onInterface("org.bluez.GattManager1").implementedAs(
            [impl, obj](const sdbus::ObjectPath& path, const std::map<std::string, sdbus::Variant>&) {
                const std::string owner = obj->getCurrentlyProcessedMessage()->getSender();
                impl->loop->post([impl, owner, path] { impl->readApplication(owner, path); });
            });
        a.object->registerMethod("RegisterAdvertisement").onInterface("org.bluez.LEAdvertisingManager1").implementedAs(
            [impl, obj](const sdbus::ObjectPath& path, const std::map<std::string, sdbus::Variant>&) {
                const std::string owner = obj->getCurrentlyProcessedMessage()->getSender();
                impl->loop->post([impl, owner, path] { impl->readAdvertisement(owner, path); });
            });
        a.object->finishRegistration();
        a.object->emitInterfacesAddedSignal();
    });
}

void FakeBluez::setPowered(const std::string& adapter, bool powered) {
    impl_->run([&] {
        Adapter& a = impl_->adapters.at("/org/bluez/" + adapter);
        a.powered = powered;
        a.object->emitPropertiesChangedSignal(kAdapter, {"Powered"});
    });
}

void FakeBluez::removeAdapter(const std::string& adapter) {
    impl_->run([&] {
        const std::string path = "/org/bluez/" + adapter;
        for (auto it = impl_->devices.begin(); it != impl_->devices.end();) {
            if (it->second.adapter != path) {
                ++it;
                continue;
            }
            impl_->unexportGatt(it->second);
            it->second.object->emitInterfacesRemovedSignal();
            it = impl_->devices.erase(it);
        }
        impl_->adapters.at(path).object->emitInterfacesRemovedSignal();
        impl_->adapters.erase(path);
    });
}

std::string FakeBluez::addDevice(const std::string& adapter, const std::string& address, const std::string& name,
                                 const std::map<std::uint16_t, std::vector<std::uint8_t>>& manufacturer) {
    return impl_->run([&] {
        const std::string adapterPath = "/org/bluez/" + adapter;
        const std::string path = adapterPath + "/dev_" + address;
        Device& d = impl_->devices[path];
        d.adapter = adapterPath;
        d.name = name;
        d.manufacturer = manufacturer;
        d.object = sdbus::createObject(impl_->loop->connection(), path);
        Device* dev = &d;
        Impl* impl = impl_.get();
        auto& o = *d.object;
        o.registerProperty("Name").onInterface(kDevice).withGetter([dev] { return dev->name; });
        o.registerProperty("Alias").onInterface(kDevice).withGetter([dev] { return dev->name; });
        o.registerProperty("Adapter").onInterface(kDevice).withGetter([adapterPath] { return sdbus::ObjectPath(adapterPath); });
        o.registerProperty("ManufacturerData").onInterface(kDevice).withGetter([dev] {
            std::map<std::uint16_t, sdbus::Variant> data;
            for (const auto& [company, bytes] : dev->manufacturer) data[company] = sdbus::Variant(bytes);
            return data;
        });
        o.registerProperty("Connected").onInterface(kDevice).withGetter([dev] { return dev->connected; });
        o.registerProperty("ServicesResolved").onInterface(kDevice).withGetter([dev] { return dev->resolved; });
        o.registerMethod("Connect").onInterface(kDevice).implementedAs([impl, dev, path] {
            dev->calls.push_back("connect");
            impl->setLink(path, *dev, true);
        });
        // Like BlueZ, the reply comes once the link is down, which may take a while.
        o.registerMethod("Disconnect").onInterface(kDevice).implementedAs([impl, dev, path](sdbus::Result<>&& result) {
            dev->calls.push_back("disconnect");
            auto reply = std::make_shared<sdbus::Result<>>(std::move(result));
            impl->loop->postAfter(impl->disconnectTime, [impl, dev, path, reply] {
                if (dev->connected) impl->setLink(path, *dev, false);
                reply->returnResults();
            });
        });
        o.finishRegistration();
        o.emitInterfacesAddedSignal();
        return path;
    });
}

void FakeBluez::dropLink(const std::string& device) {
    impl_->run([&] { impl_->setLink(device, impl_->devices.at(device), false); });
}

void FakeBluez::linkUp(const std::string& device) {
    impl_->run([&] { impl_->setLink(device, impl_->devices.at(device), true); });
}

void FakeBluez::removeCharacteristic(const std::string& device) {
    impl_->run([&] {
        Device& d = impl_->devices.at(device);
        Impl::failHeld(d);
        if (d.characteristic) d.characteristic->emitInterfacesRemovedSignal();
        d.characteristic.reset();
    });
}

void FakeBluez::notify(const std::string& device, const std::string& text) {
    impl_->run([&] { impl_->sendValue(impl_->devices.at(device), text); });
}

std::vector<std::string> FakeBluez::calls(const std::string& device) {
    return impl_->run([&] { return impl_->devices.at(device).calls; });
}

std::string FakeBluez::applicationOwner() {
    return impl_->run([&] { return impl_->appOwner; });
}

std::vector<std::string> FakeBluez::registeredFlags() {
    return impl_->run([&] { return impl_->flags; });
}

std::string FakeBluez::registeredCharacteristic() {
    return impl_->run([&] { return impl_->charPath; });
}

std::string FakeBluez::advertisedName() {
    return impl_->run([&] { return impl_->localName; });
}

std::string FakeBluez::writeToApplication(const std::string& text) { return writeToApplication(text, "", 0); }

std::vector<std::string> FakeBluez::registeredUuids() {
    return impl_->run([&] { return impl_->appUuids; });
}

void FakeBluez::subscribeToApplication() {
    impl_->run([&] {
        auto& bus = impl_->loop->connection();
        impl_->appWatch = bus.addMatch("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                       "sender='" + impl_->appOwner + "',path='" + impl_->charPath + "'",
                                       [impl = impl_.get()](sdbus::Message& m) {
                                           std::string interface;
                                           std::map<std::string, sdbus::Variant> changed;
                                           m >> interface >> changed;
                                           const auto value = changed.find("Value");
                                           if (value == changed.end()) return;
                                           const auto bytes = value->second.get<std::vector<std::uint8_t>>();
                                           impl->appNotifications.emplace_back(bytes.begin(), bytes.end());
                                       });
        sdbus::createProxy(bus, impl_->appOwner, impl_->charPath)
            ->callMethod("StartNotify")
            .onInterface(kChar)
            .withTimeout(std::chrono::seconds(5));
    });
}

std::vector<std::string> FakeBluez::applicationNotifications() {
    return impl_->run([&] { return impl_->appNotifications; });
}

std::string FakeBluez::writeToApplication(const std::string& text, const std::string& device, std::uint16_t mtu,
                                          std::uint16_t offset) {
    return impl_->run([&]() -> std::string {
        auto proxy = sdbus::createProxy(impl_->loop->connection(), impl_->appOwner, impl_->charPath);
        std::map<std::string, sdbus::Variant> options;
        if (!device.empty()) options["device"] = sdbus::Variant(sdbus::ObjectPath(device));
        if (mtu) options["mtu"] = sdbus::Variant(mtu);
        if (offset) options["offset"] = sdbus::Variant(offset);
        try {
            proxy->callMethod("WriteValue")
                .onInterface(kChar)
                .withTimeout(std::chrono::seconds(5))
                .withArguments(std::vector<std::uint8_t>(text.begin(), text.end()), options);
        } catch (const sdbus::Error& e) {
            return e.getName();
        }
        return "";
    });
}

void FakeBluez::setDisconnectTime(std::chrono::milliseconds time) {
    impl_->run([&] { impl_->disconnectTime = time; });
}

bool FakeBluez::connected(const std::string& device) {
    return impl_->run([&] { return impl_->devices.at(device).connected; });
}

void FakeBluez::setAutoReply(bool on) {
    impl_->run([&] { impl_->autoReply = on; });
}

void FakeBluez::setAnswerTime(const std::string& method, std::chrono::milliseconds time) {
    if (method != "WriteValue" && method != "StartNotify")
        throw std::invalid_argument("no late answer for " + method);
    if (time < std::chrono::milliseconds(0) || time >= kAttTimeout)
        throw std::invalid_argument("BlueZ answers " + method + " within its 30 s ATT time-out");
    impl_->run([&] { impl_->answerTimes[method] = time; });
}

}  // namespace testbus
