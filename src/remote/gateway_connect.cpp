#include "remote/gateway_connect.h"

#include "channels/gateway_call.h"
#include "channels/gateway_record.h"
#include "functions/calc_boundary.h"
#include "registry/manager.h"
#include "remote/bluetooth_manager.h"
#include "remote/connection_manager.h"

#include <memory>
#include <mutex>
#include <string>

namespace {

// Why a gateway connect failed: each cause has a message of its own (all with code -50).
enum class ConnectFailure { NotFound, Unavailable, StackFailed, Refused, LinkLost, NoChannelList, WriteRefused, ListCut };
struct ConnectFailureText {
    ConnectFailure failure;
    const char* message;
};
constexpr ConnectFailureText kConnectFailures[] = {
    {ConnectFailure::NotFound, "Could not connect to the device"},
    {ConnectFailure::Unavailable, "Bluetooth is unavailable: "},  // followed by the reason
    {ConnectFailure::StackFailed, "The Bluetooth stack could not connect to the gateway: "},  // then its error
    {ConnectFailure::Refused, "The gateway refused the connection: it serves another host"},
    {ConnectFailure::LinkLost, "The link to the gateway was lost while connecting"},
    {ConnectFailure::NoChannelList, "The gateway did not send its channel list"},
    {ConnectFailure::WriteRefused, "The Bluetooth stack refused the write to the gateway: "},  // then the stack's error
    {ConnectFailure::ListCut, "The gateway's messages are cut by the link: it does not frame them"},
};

std::string connectFailureText(ConnectFailure failure, const std::string& detail = {}) {
    for (const auto& row : kConnectFailures)
        if (row.failure == failure) return row.message + detail;
    return {};
}

}  // namespace

GatewayOpened openGateway(const std::string& name) {
    Manager& manager = *Manager::GetManager();
    if (manager.gatewayConnection(name))
        return {kErrWrongParameter, "Bluetooth device with this name is already connected", nullptr};

    auto connection = std::make_shared<ConnectionManager>(name, CONNECTION_BLUETOOTH);
    // Known to the registry while it is made, so that a shutdown ends the connect at once.
    if (!manager.trackGatewayConnection(connection)) return {kErrUnknown, orvanta::kShuttingDownText, nullptr};
    // A failed connect closes the link and leaves nothing in the registry.
    const auto fail = [&](ConnectFailure failure, const std::string& detail = {}) -> GatewayOpened {
        connection->disconnect();
        if (manager.gatewayConnection(name) == connection) manager.forgetGatewayConnection(name);
        return {kErrWrongParameter, connectFailureText(failure, detail), nullptr};
    };
    using End = ConnectionManager::ConnectEnd;
    const ConnectionManager::Connected connected = connection->connect();
    switch (connected.end) {
        case End::Connected:
            break;
        case End::TimedOut:
            return fail(ConnectFailure::NotFound);
        case End::Unavailable:
            return fail(ConnectFailure::Unavailable, connected.detail);
        case End::LinkLost:
            return fail(ConnectFailure::LinkLost);
        case End::StackFailed:
            return fail(ConnectFailure::StackFailed, connected.detail);
    }
    if (!manager.addGatewayConnection(name, connection)) {
        connection->disconnect();
        if (!manager.accepting()) return {kErrUnknown, orvanta::kShuttingDownText, nullptr};
        return {kErrWrongParameter, "Bluetooth device with this name is already connected", nullptr};
    }
    // A link lost during the pause after connecting found no stored connection to forget:
    // checked once stored, a later loss is handled like any other.
    if (!connection->connected()) return fail(ConnectFailure::LinkLost);

    // The gateway answers with its channels as attach records after its reply; the list may
    // come a little later than the reply, so its own arrival is waited for.
    const GatewayOutcome reply = connection->exchange(gatewayMessage(nullptr, FUNC_GET, SEL_GET_ATTACHED_CHANNELS, {}));
    using Kind = GatewayOutcome::Kind;
    switch (reply.kind) {
        case Kind::Reply:
        case Kind::Malformed:
            break;
        case Kind::WriteRefused:
            // A gateway that serves another host refuses the write, then drops the link.
            return BluetoothManager::isRefusal(reply.detail) ? fail(ConnectFailure::Refused)
                                                             : fail(ConnectFailure::WriteRefused, reply.detail);
        case Kind::LinkLost:
        case Kind::Closed:
            return fail(ConnectFailure::LinkLost);
        case Kind::TimedOut:
        case Kind::TooLong:
            return fail(ConnectFailure::NoChannelList);
    }
    if (!connection->waitForChannelList(BluetoothManager::kReplyTimeout))
        return fail(connection->connected() ? ConnectFailure::NoChannelList : ConnectFailure::LinkLost);
    if (connection->channelListCut()) return fail(ConnectFailure::ListCut);
    if (!connection->connected()) return fail(ConnectFailure::LinkLost);
    return {0, "0", connection};
}

void connectBluetooth(orvanta::CalcCall& call) {
    if (!call.checkCount(1, 1)) return;
    const GatewayOpened opened = openGateway(call.text(0));
    if (opened.code != 0) return call.fail(static_cast<short>(opened.code), opened.message);
    call.succeed("0");
}

void disconnetBluetooth(orvanta::CalcCall& call) {
    if (!call.checkCount(1, 1)) return;
    const std::string name = call.text(0);
    Manager& manager = *Manager::GetManager();
    std::shared_ptr<GatewayLink> connection = manager.gatewayConnection(name);
    if (!connection) return call.fail(kErrWrongParameter, "Connection with this name doesn't exists");
    connection->disconnect();
    manager.forgetGatewayConnection(name);
    connection.reset();  // destroyed here unless a request in flight still holds it
    call.succeed("0");
}
