// Phidget_Connect( address ; password {; port} ) adds a Phidget network server, or with one
// argument connects to a Bluetooth gateway by name. Phidget_Disconnect( address ) removes a
// network server, or closes the gateway connection of that name.
#include "functions/calc_boundary.h"
#include "functions/functions.h"
#include "host/clock.h"
#include "registry/manager.h"
#include "remote/gateway_connect.h"

#include <phidget22.h>

#include <chrono>
#include <mutex>
#include <string>

namespace {

constexpr int kDefaultServerPort = 5661;
// The server must show a channel within this time, or it counts as refused.
constexpr std::chrono::seconds kFirstChannelWait{1};

void ConnectToNetworkServer(orvanta::CalcCall& call) {
    Manager& manager = *Manager::GetManager();
    const std::string address = call.text(0);
    const std::string password = call.text(1);
    const std::string& serverName = address;
    int port = kDefaultServerPort;
    if (call.has(2)) {
        // An unreadable port throws, and the boundary reports it as -80.
        if (const std::string portText = call.text(2); !portText.empty()) port = orvanta::ReadInt(portText);
    }

    manager.serverChannelAttached = false;
    if (const int rc = manager.ConnectToServer(serverName, address, password, port); rc != EPHIDGET_OK)
        return call.fail(static_cast<short>(rc));

    // The library connects in the background and never tells whether the server took the
    // password; a channel of a server arriving is the only sign that one answered.
    orvanta::clock().sleep_for(kFirstChannelWait);
    if (manager.serverChannelAttached.exchange(false)) return call.succeed("0");
    PhidgetNet_removeServer(serverName.c_str());  // it would otherwise keep retrying
    call.fail(EPHIDGET_CONNREF);
}

}  // namespace

fmx::errcode Phidget_Connect(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                             fmx::Data& result) {
    return orvanta::CalcBoundary(funcId, environment, arguments, result, [](orvanta::CalcCall& call) {
        std::lock_guard serialised(Manager::connectDisconnect_mutex);
        if (call.count() == 1) return connectBluetooth(call);
        if (!call.checkCount(2, 3)) return;
        ConnectToNetworkServer(call);
    });
}

fmx::errcode Phidget_Disconnect(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                                fmx::Data& result) {
    return orvanta::CalcBoundary(funcId, environment, arguments, result, [](orvanta::CalcCall& call) {
        std::lock_guard serialised(Manager::connectDisconnect_mutex);
        if (!call.checkCount(1, 1)) return;
        if (Manager::GetManager()->DisconnectFromServer(call.text(0)) == EPHIDGET_OK) return call.succeed("0");
        disconnetBluetooth(call);
    });
}
