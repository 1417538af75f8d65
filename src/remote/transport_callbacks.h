// Carries what a gateway transport hears (a message, the loss of its link) back to the core,
// where the connection is found by name in the registry's gateway connections. The transport
// calls up through it; the connections (connection_manager.cpp) answer it.
#pragma once

#include <string>

class TransportCallbacks {
public:
    static TransportCallbacks& sharedInstance();

    // The link of `connectionName` is lost: its channels are detached and the connection is
    // forgotten (and destroyed once nobody uses it).
    void disconnected(const std::string& connectionName);
    // A notification of `connectionName`; dropped when no such connection is open. A message
    // `cut` by the link is not dispatched (its last line would be wrong).
    void messageReceived(const std::string& message, const std::string& connectionName, bool cut = false);

private:
    TransportCallbacks() = default;
};
