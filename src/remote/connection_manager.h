// One named connection to a gateway: what the rest of the plug-in talks to. A Bluetooth
// connection owns its transport; a connection carries one outstanding request at a time, and
// keeps its lock and its transport to itself.
#pragma once

#include "channels/ch_properties.h"
#include "channels/gateway_link.h"
#include "host/clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BluetoothManager;

class ConnectionManager final : public GatewayLink {
public:
    ConnectionManager(std::string name, ConnectionType type);
    ~ConnectionManager() override;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // How a connect ended.
    enum class ConnectEnd {
        Connected,
        TimedOut,     // no gateway within the connect time-out
        Unavailable,  // Bluetooth itself cannot be used: `detail` says why
        LinkLost,     // the link went during the pause after connecting
        StackFailed,  // the Bluetooth stack failed the connect: `detail` is its error
    };
    struct Connected {
        ConnectEnd end = ConnectEnd::TimedOut;
        std::string detail;
    };
    // Blocks until connected or timed out (Bluetooth); other kinds cannot connect.
    Connected connect();
    void disconnect() override;
    // Sends one request and waits for its reply, one request at a time.
    GatewayOutcome exchange(const std::string& request) override;
    // A notification of this connection, handed to the gateway protocol as lines; one `cut`
    // by the link is not (a cut channel list still ends the wait for the list).
    void messageReceived(const std::string& text, bool cut = false);
    // True while the link is up (a kind without a transport never is).
    bool connected() const;
    // Waits until an attached-channel list of this connection has been handled (one that
    // already was counts), at most `timeout`; false when none came.
    bool waitForChannelList(std::chrono::milliseconds timeout);
    // True once an attached-channel list arrived cut by the link.
    bool channelListCut() const;
    // Wakes a wait for the channel list: the link is gone and no list will come.
    void linkLost() { channelListHandled_.signal(); }

    const std::string& name() const { return name_; }
    ConnectionType type() const { return type_; }

private:
    // Takes this connection out of the registry, if it is the one stored under its name, which
    // detaches its channels.
    void forgetIfStored();

    const std::string name_;
    const ConnectionType type_;
    std::shared_ptr<BluetoothManager> bluetooth_;
    std::mutex requestMutex_;  // held for a whole exchange
    orvanta::Semaphore channelListHandled_;
    std::atomic<bool> channelListCut_{false};
};

// The registry's open gateway connection of that name, or null.
std::shared_ptr<ConnectionManager> gatewayConnectionNamed(const std::string& name);
