// A stand-in for BlueZ on the test's private bus: adapters, LE devices with the gateway's
// GATT service, and hooks to drop links, change services and send notifications.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testbus {

class FakeBluez {
public:
    FakeBluez();  // throws when the bus is not there
    ~FakeBluez();

    void addAdapter(const std::string& name, bool powered);
    void setPowered(const std::string& adapter, bool powered);
    void removeAdapter(const std::string& adapter);
    // Returns the device's object path.
    std::string addDevice(const std::string& adapter, const std::string& address, const std::string& name,
                          const std::map<std::uint16_t, std::vector<std::uint8_t>>& manufacturer);
    void dropLink(const std::string& device);           // Connected turns false
    void linkUp(const std::string& device);             // Connected turns true (a central reached us)
    void removeCharacteristic(const std::string& device);  // the service changes under the central
    void notify(const std::string& device, const std::string& text);

    // What the central did: "connect", "disconnect", "start-notify", "write TYPE TEXT".
    std::vector<std::string> calls(const std::string& device);
    // How long a Disconnect takes before the link is down and the call answered.
    void setDisconnectTime(std::chrono::milliseconds time);
    bool connected(const std::string& device);
    // Replies "0 responding" to every write while notifying (on by default).
    void setAutoReply(bool on);
    // How long the gateway characteristic's "WriteValue" or "StartNotify" takes to answer, as
    // over a radio whose peer is slow to acknowledge (0, the default: at once). The reply comes
    // that late and succeeds, unless the link drops or the characteristic goes first, which
    // fails it (org.bluez.Error.Failed). BlueZ answers every such call by its own 30 s ATT
    // time-out, so a longer time throws std::invalid_argument.
    void setAnswerTime(const std::string& method, std::chrono::milliseconds time);

    // What a registered GATT application and advertisement showed (empty until one is):
    // the unique bus name of the registering peer, the characteristic's flags, the local name.
    std::string applicationOwner();
    std::vector<std::string> registeredFlags();
    std::string advertisedName();
    std::string registeredCharacteristic();  // its object path
    // Calls the registered application's characteristic WriteValue from this fake's own
    // connection (as BlueZ would); returns the D-Bus error name, empty on success.
    std::string writeToApplication(const std::string& text);
    // The same with the options BlueZ gives a write: the writing device, the link's MTU and
    // the offset of a long write's piece (0: not given).
    std::string writeToApplication(const std::string& text, const std::string& device, std::uint16_t mtu,
                                   std::uint16_t offset = 0);
    // The UUIDs of the application's characteristics.
    std::vector<std::string> registeredUuids();
    // Turns the application's notifications on and records each value it sends from then on.
    void subscribeToApplication();
    std::vector<std::string> applicationNotifications();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbus
