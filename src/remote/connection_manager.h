// One named connection to a gateway: what the rest of the plug-in talks to. A Bluetooth
// connection owns its transport; a connection carries one outstanding request at a time.
#pragma once

#include "channels/ch_properties.h"
#include "host/clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BluetoothManager;

class ConnectionManager {
public:
    ConnectionManager(std::string name, ConnectionType type);
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Blocks until connected or timed out (Bluetooth); other kinds cannot connect.
    bool connect();
    void disconnect();
    // Sends `message` and returns its reply split into lines (["-1"] when it timed out; no
    // lines for a kind without a transport). `flag` has no effect.
    std::vector<std::string> sendMessageAndWaitResponse(const std::string& message, bool flag);
    // A notification of this connection, handed to the gateway protocol as lines; one `cut`
    // by the link is not (a cut channel list still ends the wait for the list).
    void messageReceived(const std::string& text, bool cut = false);
    // True while the link is up (a kind without a transport never is).
    bool connected() const;
    // Waits until an attached-channel list of this connection has been handled (one that
    // already was counts), at most `timeout`; false when none came.
    bool waitForChannelList(std::chrono::milliseconds timeout);
    // Wakes a wait for the channel list: the link is gone and no list will come.
    void linkLost() { channelListHandled_.signal(); }
    // Held for a whole exchange, so that a connection carries one request at a time.
    std::mutex& requestMutex() { return requestMutex_; }
    // The transport (null for a kind without one).
    BluetoothManager* bluetooth() const { return bluetooth_.get(); }

    const std::string& name() const { return name_; }
    ConnectionType type() const { return type_; }

private:
    const std::string name_;
    const ConnectionType type_;
    std::shared_ptr<BluetoothManager> bluetooth_;
    std::mutex requestMutex_;
    orvanta::Semaphore channelListHandled_;
};
