// The registry singleton: its lifetime, the wrapper map, local attach and detach, and the
// small per-device settings.
#include "registry/manager.h"

#include "channels/factory.h"
#include "host/call_gate.h"
#include "registry/identifiers.h"

#include <ble/central.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

std::mutex Manager::attachDetach_mutex;
std::mutex Manager::connectDisconnect_mutex;

namespace {

// The registry the entry point installed.
std::atomic<Manager*> g_installed{nullptr};

bool isHubPortModeDevice(int deviceID) {
    return deviceID >= PHIDID_DIGITALINPUT_PORT && deviceID <= PHIDID_VOLTAGERATIOINPUT_PORT;
}

// Two wrappers stand for the same channel when their class and device agree.
bool sameChannel(const PhidgetHandlers& a, const PhidgetHandlers& b) {
    return a.getProperty(PROP_CHANNEL_CLASS) == b.getProperty(PROP_CHANNEL_CLASS) &&
           a.getProperty(PROP_DEVICE_ID) == b.getProperty(PROP_DEVICE_ID);
}

// Getters of a channel being attached or detached; a failed getter leaves the value 0 / "" and,
// given `ok`, clears it.
// An enumeration is taken through its underlying integer: a newer library may report a device
// or class our enumerations do not name, and loading that as the enumeration is undefined.
template <class T>
std::int32_t readNumber(PhidgetReturnCode (*getter)(PhidgetHandle, T*), PhidgetHandle channel, bool* ok = nullptr) {
    T value{};
    const PhidgetReturnCode code = getter(channel, &value);
    if (ok && code != EPHIDGET_OK) *ok = false;
    if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw{};
        static_assert(sizeof raw == sizeof value);
        std::memcpy(&raw, &value, sizeof raw);
        return static_cast<std::int32_t>(raw);
    } else {
        return static_cast<std::int32_t>(value);
    }
}

std::string readText(PhidgetReturnCode (*getter)(PhidgetHandle, const char**), PhidgetHandle channel,
                     bool* ok = nullptr) {
    const char* text = nullptr;
    if (getter(channel, &text) != EPHIDGET_OK && ok) *ok = false;
    return text ? std::string(text) : std::string();
}

// Null when the channel's identity cannot be read: it detached while its attach was being
// reported, and a record of zeros would never match its detach and stay registered for good.
std::unique_ptr<chProperties> readRecord(PhidgetHandle channel) {
    auto r = std::make_unique<chProperties>();
    bool identified = true;
    r->serialNumber = readNumber(Phidget_getDeviceSerialNumber, channel, &identified);
    r->hubPort = readNumber(Phidget_getHubPort, channel, &identified);
    r->channel = readNumber(Phidget_getChannel, channel, &identified);
    r->channelClass = readNumber(Phidget_getChannelClass, channel, &identified);
    r->channelSubclass = readNumber(Phidget_getChannelSubclass, channel);
    r->deviceClass = readNumber(Phidget_getDeviceClass, channel);
    r->deviceID = readNumber(Phidget_getDeviceID, channel, &identified);
    // Tells a VINT device from others, which decides the device keys its detach removes.
    r->deviceClassName = readText(Phidget_getDeviceClassName, channel, &identified);
    if (!identified) return nullptr;
    r->isHubPortDevice = readNumber(Phidget_getIsHubPortDevice, channel);
    r->isRemote = readNumber(Phidget_getIsRemote, channel);
    r->deviceName = readText(Phidget_getDeviceName, channel);
    r->deviceLabel = readText(Phidget_getDeviceLabel, channel);
    r->deviceVersion = readNumber(Phidget_getDeviceVersion, channel);
    return r;
}

}  // namespace

// ---- Lifetime ----

Manager* Manager::GetManager() { return g_installed.load(); }

Manager::Manager() {
    // The Bluetooth queue is made first, so that it outlives the registry.
    ble::SerialExecutor::main();
}

void Manager::Install(Manager* registry) { g_installed = registry; }

void Manager::PhidgetManagerCloser::operator()(PhidgetManagerHandle manager) const noexcept {
    PhidgetManager_close(manager);
    PhidgetManager_delete(&manager);
}

bool Manager::accepting() const { return accepting_ && orvanta::calls().callIsCurrent(); }

void Manager::Start() {
    std::lock_guard life(lifeMutex);
    if (running_) return;
    ble::SerialExecutor::main().start();
    scriptEvents_.resetQueueReport();
    accepting_ = true;
    running_ = true;
    PhidgetManagerHandle raw = nullptr;
    const PhidgetReturnCode created = PhidgetManager_create(&raw);
    if (created != EPHIDGET_OK) {
        lastError = created;
        return;
    }
    phidgetManager.reset(raw);
    // The registry itself is the handlers' context: the library may report channels before
    // GetManager() has returned from constructing it.
    for (PhidgetReturnCode rc : {PhidgetManager_setOnAttachHandler(raw, &Manager::AttachHandler, this),
                                 PhidgetManager_setOnDetachHandler(raw, &Manager::DetachHandler, this),
                                 PhidgetManager_open(raw)})
        if (rc != EPHIDGET_OK) lastError = rc;
}

void Manager::StopAccepting() {
    accepting_ = false;
    closeGatewayConnections();
}

void Manager::Stop() {
    std::lock_guard life(lifeMutex);
    if (!running_) return;
    accepting_ = false;
    // The library manager goes first: once it is closed no attach or detach callback runs, so
    // none meets a wrapper being closed, and none raises "ondetach" for the channels that go.
    phidgetManager.reset();
    closeGatewayConnections();
    forgetChannels();
    ClearScriptEvents();
    ble::SerialExecutor::main().stop();
    running_ = false;
}

void Manager::forgetChannels() {
    std::map<std::string, std::vector<WrapperPtr>> doomed;
    {
        std::lock_guard attach(attachDetach_mutex);
        {
            std::unique_lock lock(channelsMutex);
            doomed.swap(connectedPhidgets);
        }
        std::lock_guard lock(attachedDevicesMutex);
        attachedDeviceKeys.clear();
    }
    serverChannelAttached = false;
    // Closed outside the locks: a channel's close waits for its change handlers, which may be
    // looking something up.
    for (auto& [puid, wrappers] : doomed)
        for (auto& w : wrappers) w.reset();  // key order, then stored order
}

void Manager::closeGatewayConnections() {
    std::map<std::string, ConnectionPtr> doomed;
    std::vector<ConnectionPtr> beingMade;
    {
        std::lock_guard lock(gatewayConnectionsMutex);
        doomed.swap(gatewayConnections);
        for (auto& weak : connectionsBeingMade)
            if (auto c = weak.lock()) beingMade.push_back(std::move(c));
        connectionsBeingMade.clear();
    }
    for (auto& connection : beingMade) connection->disconnect();
    for (auto& [name, connection] : doomed) connection->disconnect();
    beingMade.clear();
    doomed.clear();
    // Work the connections left on the Bluetooth queue runs code of this library: it must be
    // done before the library may be unloaded.
    ble::SerialExecutor& queue = ble::SerialExecutor::main();
    if (!queue.onExecutorThread()) queue.waitIdle();
}

Manager::~Manager() {
    // The host shuts the plug-in down before it unloads it, and that stopped everything: what is
    // left is memory. A process that ends without that still closes what the library runs.
    if (running_) Stop();
    Manager* self = this;
    g_installed.compare_exchange_strong(self, nullptr);
    if (&channelServices() == this) setChannelServices(nullptr);
}

void Manager::ResetForTests() {
    closeGatewayConnections();
    forgetChannels();
    ClearScriptEvents();
    std::lock_guard attach(attachDetach_mutex);
    {
        std::lock_guard lock(settingsMutex);
        activeLCDScreens.clear();
        ratiometricBySerial.clear();
    }
    serverNames.clear();
    lastError = 0;
}

// ---- Wrappers ----

bool Manager::AddConnectedPhidget(const std::string& puid, WrapperPtr wrapper) {
    if (!wrapper) return false;
    std::unique_lock lock(channelsMutex);
    auto& entry = connectedPhidgets[puid];
    for (const auto& w : entry)
        if (sameChannel(*w, *wrapper)) return false;
    entry.push_back(std::move(wrapper));
    return true;
}

int Manager::DelConnectedPhidget(const std::string& puid, const PhidgetHandlers& wrapper) {
    // Declared before the lock so the wrapper is destroyed after the lock is released: its
    // destructor closes the library channel, which may wait for a change callback that is
    // itself waiting to look something up.
    WrapperPtr removed;
    std::unique_lock lock(channelsMutex);
    auto entry = connectedPhidgets.find(puid);
    if (entry == connectedPhidgets.end()) return 0;
    auto& wrappers = entry->second;
    auto it = std::find_if(wrappers.begin(), wrappers.end(), [&](const WrapperPtr& w) { return sameChannel(*w, wrapper); });
    if (it == wrappers.end()) return 0;
    removed = std::move(*it);
    wrappers.erase(it);
    if (!wrappers.empty()) return 1;
    connectedPhidgets.erase(entry);
    return 2;
}

void Manager::openPhidget(PhidgetHandlers& wrapper) {
    wrapper.Open();
    wrapper.SetIsOpen(1);
}

bool Manager::IsVINTDevice(const PhidgetHandlers& wrapper) {
    if (wrapper.getProperty(PROP_DEVICE_CLASS_NAME) != "PhidgetVINT") return false;
    return !isHubPortModeDevice(std::stoi(wrapper.getProperty(PROP_DEVICE_ID)));
}

// ---- Attach and detach ----

void Manager::AttachHandler(PhidgetManagerHandle, void* ctx, PhidgetHandle channel) noexcept {
    try {
        Manager& m = ctx ? *static_cast<Manager*>(ctx) : *GetManager();
        std::lock_guard attach(attachDetach_mutex);

        auto record = readRecord(channel);
        if (!record) return;  // detached meanwhile: its detach finds nothing to remove
        if (record->isRemote != 0) m.serverChannelAttached = true;
        const int serial = record->serialNumber;
        const int hubPort = record->hubPort;
        const int index = record->channel;
        const std::string puid = CreatePUID(serial, hubPort, index);

        WrapperPtr wrapper = CreatePhidget(std::move(record));
        if (!wrapper) return;
        if (!m.AddConnectedPhidget(puid, wrapper)) return;  // the same channel reported again

        m.deviceKeysChanged(true, serial, hubPort, index, true, IsVINTDevice(*wrapper));

        // Hub ports in a port mode and sensor-port voltage ratio inputs stay closed until a
        // function configures them; bridge inputs open like everything else.
        const auto& r = wrapper->record();
        const bool leftClosed = isHubPortModeDevice(r.deviceID) || r.channelClass == PHIDCHCLASS_VOLTAGERATIOINPUT;
        if (!leftClosed || r.channelSubclass == PHIDCHSUBCLASS_VOLTAGERATIOINPUT_BRIDGE) m.openPhidget(*wrapper);
    } catch (...) {
        // Nothing may unwind into the device library.
    }
}

void Manager::DetachHandler(PhidgetManagerHandle, void* ctx, PhidgetHandle channel) noexcept {
    try {
        Manager& m = ctx ? *static_cast<Manager*>(ctx) : *GetManager();
        std::lock_guard detach(attachDetach_mutex);

        const int serial = readNumber(Phidget_getDeviceSerialNumber, channel);
        const int hubPort = readNumber(Phidget_getHubPort, channel);
        const int index = readNumber(Phidget_getChannel, channel);
        const int channelClass = readNumber(Phidget_getChannelClass, channel);
        const int deviceID = readNumber(Phidget_getDeviceID, channel);
        const std::string puid = CreatePUID(serial, hubPort, index);

        // The whole entry is searched, not only its VINT wrappers: a hub port's own port-mode
        // channels share their PUID with the VINT device on that port and must be found too.
        // The library reports only its own channels: a gateway's channel with the same
        // identity is not one of them.
        WrapperPtr wrapper;
        {
            std::shared_lock lock(m.channelsMutex);
            auto entry = m.connectedPhidgets.find(puid);
            if (entry != m.connectedPhidgets.end())
                for (const auto& w : entry->second)
                    if (w->channelClass() == channelClass && w->deviceID() == deviceID &&
                        w->connectionType != CONNECTION_BLUETOOTH) {
                        wrapper = w;
                        break;
                    }
        }
        if (!wrapper) return;

        const bool vint = IsVINTDevice(*wrapper);
        const int remaining = m.DelConnectedPhidget(puid, *wrapper);
        wrapper.reset();
        if (remaining == 0) return;
        m.deviceKeysChanged(false, serial, hubPort, index, !vint && remaining == 2, vint);
    } catch (...) {
        // Nothing may unwind into the device library.
    }
}

// ---- Per-device settings ----

void Manager::setActiveLCDScreen(int serial, int screen) {
    std::lock_guard lock(settingsMutex);
    activeLCDScreens[serial] = screen;
}

int Manager::getActiveLCDScreen(int serial) {
    std::lock_guard lock(settingsMutex);
    auto it = activeLCDScreens.find(serial);
    return it == activeLCDScreens.end() ? 0 : it->second;
}

void Manager::setRatiometric(const std::string& serial, int value) {
    std::lock_guard lock(settingsMutex);
    ratiometricBySerial[serial] = value;
}

bool Manager::findRatiometric(const std::string& serial, int& value) {
    std::lock_guard lock(settingsMutex);
    auto it = ratiometricBySerial.find(serial);
    if (it == ratiometricBySerial.end()) return false;
    value = it->second;
    return true;
}

// ---- Last device error ----

void Manager::SetLastError(int code) { lastError = code; }

std::string Manager::LastError() const { return std::to_string(lastError.load()); }

// ---- Identifiers ----

std::string Manager::CreatePUID(int serial, int hubPort, int channel) {
    return registry_ids::createPUID(serial, hubPort, channel);
}
int Manager::getSnFromPUID(const std::string& puid) { return registry_ids::serialOf(puid); }
int Manager::getPortHubFromPUID(const std::string& puid) { return registry_ids::hubPortOf(puid); }
int Manager::getChannelFromPUID(const std::string& puid) { return registry_ids::channelOf(puid); }
std::string Manager::getSNVintFromPUID(const std::string& puid) { return registry_ids::deviceKeyOf(puid); }

Manager::WrapperPtr Manager::CreatePhidget(std::unique_ptr<chProperties> record) {
    return MakeWrapper(std::move(record));
}

// ---- Script events and queue ----

bool Manager::AddScriptEventHandler(const std::string& device, double interval,
                                    const FileMakerScript::CFMScript& script) {
    return scriptEvents_.AddScriptEventHandler(device, interval, script);
}

bool Manager::AddScriptEventHandler(const std::string& device, const std::string& eventName,
                                    const FileMakerScript::CFMScript& script, int index, double changeAmount,
                                    double threshold, bool namedHubPort) {
    return scriptEvents_.AddScriptEventHandler(device, eventName, script, index, changeAmount, threshold,
                                               namedHubPort);
}

void Manager::DeleteScriptEventHandler(const std::string& device, const std::string& eventName, int index,
                                       const std::string& fileName, std::uint64_t session) {
    scriptEvents_.DeleteScriptEventHandler(device, eventName, index, fileName, session);
}

void Manager::DeleteAllScripteventsHandlersForDevice(const std::string& device, int index,
                                                     const std::string& fileName, std::uint64_t session) {
    scriptEvents_.DeleteAllScripteventsHandlersForDevice(device, index, fileName, session);
}

void Manager::DeleteAllHandlers(const std::string& fileName, std::uint64_t session) {
    scriptEvents_.DeleteAllHandlers(fileName, session);
}

void Manager::ReleaseSession(std::uint64_t session) {
    scriptEvents_.releaseScripts([&](const FileMakerScript::CFMScript& s) { return s.Session() == session; });
}

void Manager::ReleaseFile(std::uint64_t session, std::uint64_t fileId) {
    scriptEvents_.releaseScripts(
        [&](const FileMakerScript::CFMScript& s) { return s.Session() == session && s.FileId() == fileId; });
}

void Manager::ClearScriptEvents() {
    scriptEvents_.releaseScripts([](const FileMakerScript::CFMScript&) { return true; });
}

void Manager::EventHandler(const std::string& deviceKey, const std::string& eventName, int index,
                           const std::vector<std::string>& values) {
    scriptEvents_.raiseEvent(deviceKey, eventName, index, values, false);
}

void Manager::deviceKeysChanged(bool attached, int serial, int hubPort, int index, bool serialKey, bool portKey) {
    const char* name = attached ? "onattach" : "ondetach";
    const std::string key = std::to_string(serial);
    auto changed = [&](const std::string& k) { return attached ? addAttachedDevice(k) : removeAttachedDevice(k); };
    const bool serialRaised = serialKey && changed(key);
    if (serialRaised) scriptEvents_.raiseEvent(key, name, index, {}, false);
    if (!portKey) return;
    const std::string withPort = key + ":" + std::to_string(hubPort);
    if (changed(withPort)) scriptEvents_.raiseEvent(withPort, name, index, {}, serialRaised);
}

void Manager::AddScriptToQueue(const FileMakerScript::CFMScript& script, const std::string& parameter) {
    scriptEvents_.AddScriptToQueue(script, parameter);
}

void Manager::PerformAndRemoveFirstScriptInQueue(const FMX_ExternCallStruct& call, std::uint64_t session) {
    scriptEvents_.PerformAndRemoveFirstScriptInQueue(call, session);
}

std::vector<SEvent> Manager::ScriptEvents() { return scriptEvents_.registrations(); }

std::size_t Manager::ScriptQueueSize() { return scriptEvents_.ScriptQueueSize(); }

std::vector<std::pair<FileMakerScript::CFMScript, std::string>> Manager::QueuedScripts() {
    return scriptEvents_.QueuedScripts();
}
