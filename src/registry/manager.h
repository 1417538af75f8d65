// The process-wide registry: channel wrappers by PUID, attach and detach, lookups,
// attached device keys, active screens, remembered settings, script events and the queue.
//
// Lock order (never taken the other way round):
//   lifeMutex -> connectDisconnect_mutex -> attachDetach_mutex -> channelsMutex / eventsMutex /
//   gatewayConnectionsMutex -> attachedDevicesMutex / scriptQueueMutex / settingsMutex.
// A connection's requestMutex is never held while one of these is taken.
// No lock is held while a script starts or while a wrapper calls the device library from
// a lookup; lookups copy shared pointers out under channelsMutex and release it.
#pragma once

#include "channels/channel_services.h"
#include "channels/phidget_handlers.h"
#include "host/fm_script.h"
#include "registry/script_events.h"
#include "registry/sevent.h"

#include <phidget22.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Manager final : public ChannelServices {
public:
    using WrapperPtr = std::shared_ptr<PhidgetHandlers>;
    using ChannelList = std::vector<WrapperPtr>;

    // The registry the plug-in's entry point made and installed (null before that).
    static Manager* GetManager();
    // Made once, by the plug-in's entry point, which installs it, hands it to the channels as
    // their services and starts it.
    Manager();
    static void Install(Manager* registry);
    // Frees memory only when the host shut the plug-in down first; otherwise it stops first.
    ~Manager() override;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    static std::mutex attachDetach_mutex;
    static std::mutex connectDisconnect_mutex;

    // ---- Life ----
    // What owns threads runs between Start and Stop: the library's device manager (its channels
    // attach, and are opened, from Start on) and the Bluetooth queue. GetManager() starts the
    // registry; after Stop, Start opens them again.
    void Start();
    // The first step of a stop: from here on no script event is registered, no script queued
    // and no gateway link stored, and the gateway links close, failing requests in flight at
    // once, so that calculations in flight end soon.
    void StopAccepting();
    // Closes the library's device manager and every channel (no "ondetach" fires), closes the
    // gateway links, ends the Bluetooth queue's thread, and forgets the attached devices, script
    // events and queued scripts. Settings and network servers stay. Once it returns, no thread
    // of the registry's runs, and no callback reaches it.
    void Stop();
    bool running() const { return running_; }
    // False between StopAccepting and the next Start, and for a calculation still running from
    // before a shutdown: what it would leave behind is refused.
    bool accepting() const;

    // ---- Wrappers ----
    static WrapperPtr CreatePhidget(std::unique_ptr<chProperties> record);
    bool AddConnectedPhidget(const std::string& puid, WrapperPtr wrapper);
    int DelConnectedPhidget(const std::string& puid, const PhidgetHandlers& wrapper);
    void openPhidget(PhidgetHandlers& wrapper);
    static void AttachHandler(PhidgetManagerHandle manager, void* ctx, PhidgetHandle channel) noexcept;
    static void DetachHandler(PhidgetManagerHandle manager, void* ctx, PhidgetHandle channel) noexcept;
    static bool IsVINTDevice(const PhidgetHandlers& wrapper);

    // ---- Identifiers ----
    static std::string CreatePUID(int serial, int hubPort, int channel);
    static int getSnFromPUID(const std::string& puid);
    static int getPortHubFromPUID(const std::string& puid);
    static int getChannelFromPUID(const std::string& puid);
    static std::string getSNVintFromPUID(const std::string& puid);

    // ---- Attached device keys ----
    bool addAttachedDevice(const std::string& key);
    bool removeAttachedDevice(const std::string& key);
    int getNumOfAttachedDevices();
    std::string getDeviceSNVintAt(int index);

    // ---- Lookups ----
    ChannelList SearchForConnectedPhidgetFromAll(int serial, int hubPort, int channel, bool flag) override;
    int SearchForAllowedConnectedPhidget(ChannelList& out, int serial, int hubPort, int channel, bool flag);
    ChannelList FindAllowedDevice(int serial, int hubPort, int channel, int channelClass);
    ChannelList GetAllChannels();
    ChannelList GetAllWithChannel(int channel);
    int CountOccurenceOfGivenType(int serial, int channelClass);
    int NumberOfDigitalInputsForSN(int serial);
    int NumberOfDigitalOutputsForSN(int serial);
    int NumberOfAnalogSensorsForSN(int serial);

    // ---- Per-device settings ----
    void setActiveLCDScreen(int serial, int screen);
    int getActiveLCDScreen(int serial);
    void setRatiometric(const std::string& serial, int value);
    bool findRatiometric(const std::string& serial, int& value);

    // ---- Last device error ----
    void SetLastError(int code) override;
    std::string LastError() const override;

    // ---- Script events and queue ----
    // Both false (nothing registered) when the registry does not accept (see accepting()).
    bool AddScriptEventHandler(const std::string& device, double interval, const FileMakerScript::CFMScript& script);
    // `namedHubPort` false: the caller named a serial number alone (see SEvent).
    bool AddScriptEventHandler(const std::string& device, const std::string& eventName,
                               const FileMakerScript::CFMScript& script, int index, double changeAmount,
                               double threshold, bool namedHubPort = true);
    // Removals reach only the events that host session `session` registered.
    void DeleteScriptEventHandler(const std::string& device, const std::string& eventName, int index,
                                  const std::string& fileName, std::uint64_t session = 0);
    void DeleteAllScripteventsHandlersForDevice(const std::string& device, int index, const std::string& fileName,
                                                std::uint64_t session = 0);
    void DeleteAllHandlers(const std::string& fileName, std::uint64_t session = 0);
    // A session ended: its script events and queued scripts go. A file of a session closed:
    // those of that file (by the host's file id) in that session.
    void ReleaseSession(std::uint64_t session);
    void ReleaseFile(std::uint64_t session, std::uint64_t fileId);
    // Every script event and queued script goes (the plug-in is disabled).
    void ClearScriptEvents();
    void EventHandler(const std::string& deviceKey, const std::string& eventName, int index,
                      const std::vector<std::string>& values) override;
    // The device keys of a channel that attached (`attached`) or detached: the serial key when
    // `serialKey`, the serial:hubPort key when `portKey`; each key that enters or leaves the list
    // raises "onattach" or "ondetach". Called under attachDetach_mutex.
    void deviceKeysChanged(bool attached, int serial, int hubPort, int index, bool serialKey, bool portKey);
    // A session queues at most kMaxQueuedPerSession scripts: a flood of events while its idle
    // calls cannot start them drops its oldest (said once in the diagnostics).
    static constexpr std::size_t kMaxQueuedPerSession = ::ScriptEvents::kMaxQueuedPerSession;
    void AddScriptToQueue(const FileMakerScript::CFMScript& script, const std::string& parameter);
    // Runs the first queued script of host session `session` (0: of any session). A script the
    // host refuses to start is dropped, and the refusal written to the diagnostics.
    void PerformAndRemoveFirstScriptInQueue(const FMX_ExternCallStruct& call, std::uint64_t session = 0);
    std::vector<SEvent> ScriptEvents();   // a copy, for inspection
    std::size_t ScriptQueueSize();
    // A copy of the queued scripts with their parameters, front first, for inspection.
    std::vector<std::pair<FileMakerScript::CFMScript, std::string>> QueuedScripts();

    // For tests only: back to an empty registry (no wrappers, device keys, screens, remembered
    // settings, script events, queued scripts or server names; last error 0). The library
    // manager stays open.
    void ResetForTests();

    // ---- Network servers (names added by Phidget_Connect) ----
    // Adds the server through the device library (retrying while the name is still
    // registered) and remembers it; 0 or the library's code.
    int ConnectToServer(const std::string& serverName, const std::string& address, const std::string& password,
                        int port);
    // Removes a server added under `address`: 0, 2 when the address is unknown, or the
    // library's code from the removal.
    int DisconnectFromServer(const std::string& address);
    std::map<std::string, std::string>& ServerNames() { return serverNames; }

    std::atomic<bool> serverChannelAttached{false};

    // ---- Gateway connections, by name (the map shares ownership with requests in flight) ----
    using ConnectionPtr = std::shared_ptr<GatewayLink>;
    ConnectionPtr gatewayConnection(const std::string& name) override;
    // The first connection in name order, or null.
    ConnectionPtr firstGatewayConnection();
    // False (and nothing stored) when the name is taken or the registry does not accept.
    bool addGatewayConnection(const std::string& name, ConnectionPtr connection);
    // A connection being made, not stored yet: a stop closes it too, which ends its connect.
    // False (and nothing kept) when the registry does not accept.
    bool trackGatewayConnection(const ConnectionPtr& connection);
    // Removes the entry and hands its connection to the caller (null when absent).
    ConnectionPtr takeGatewayConnection(const std::string& name);

    // ---- Channels behind a gateway ----
    void AttachHandlerRemote(const std::string& connectionName, const std::vector<std::string>& lines);
    void DetachHandlerRemote(const std::string& connectionName, const std::vector<std::string>& lines);
    // Detaches every gateway channel of that connection.
    void BTDisconnected(const std::string& connectionName);
    // Takes the connection out of the registry, then detaches its channels (so no attach
    // record can register a channel behind it); returns it, or null when it was not stored.
    ConnectionPtr forgetGatewayConnection(const std::string& connectionName);

private:
    // Disconnects and forgets every gateway connection, and disconnects those being made.
    void closeGatewayConnections();
    // Takes every wrapper and attached-device key out of the registry and closes the wrappers,
    // without raising "ondetach".
    void forgetChannels();

    std::mutex lifeMutex;  // Start and Stop; taken before any other lock
    std::atomic<bool> running_{false};
    std::atomic<bool> accepting_{false};
    std::vector<std::weak_ptr<GatewayLink>> connectionsBeingMade;  // under gatewayConnectionsMutex

    // Closes and deletes the library's device manager; once close returns, no attach or
    // detach callback of it runs.
    struct PhidgetManagerCloser {
        void operator()(PhidgetManagerHandle manager) const noexcept;
    };

    std::map<std::string, int> ratiometricBySerial;
    std::mutex settingsMutex;  // ratiometricBySerial and activeLCDScreens
    std::map<std::string, std::vector<WrapperPtr>> connectedPhidgets;
    mutable std::shared_mutex channelsMutex;
    std::map<int, int> activeLCDScreens;
    std::vector<std::string> attachedDeviceKeys;
    std::mutex attachedDevicesMutex;
    std::atomic<int> lastError{0};
    // Whatever it keeps is refused while the registry does not accept.
    ::ScriptEvents scriptEvents_{[this] { return accepting(); }};
    std::unique_ptr<_PhidgetManager, PhidgetManagerCloser> phidgetManager;
    std::map<std::string, std::string> serverNames;
    std::map<std::string, ConnectionPtr> gatewayConnections;
    std::mutex gatewayConnectionsMutex;
};
