// Opening and closing gateway connections: the one-argument form of Phidget_Connect and the
// gateway half of Phidget_Disconnect.
#pragma once

#include <memory>
#include <string>

class ConnectionManager;

namespace orvanta {
class CalcCall;
}

// How opening a gateway connection ended: code 0 and the stored connection, or the failure's
// code and message (nothing is left in the registry then).
struct GatewayOpened {
    int code = 0;
    std::string message;
    std::shared_ptr<ConnectionManager> connection;
};
// Connects to the gateway `name`, stores the connection and waits for its channel list. Runs
// with Manager::connectDisconnect_mutex held.
GatewayOpened openGateway(const std::string& name);
// Connects to the gateway named by the one argument and asks it for its channels. Runs with
// Manager::connectDisconnect_mutex held; reports its own outcome.
void connectBluetooth(orvanta::CalcCall& call);
// Closes the gateway connection named by the one argument; reports its own outcome.
void disconnetBluetooth(orvanta::CalcCall& call);
