#include "remote/gateway_connect.h"

#include "channels/gateway_call.h"
#include "functions/calc_boundary.h"
#include "registry/manager.h"
#include "remote/bluetooth_manager.h"
#include "remote/communication_protocol.h"
#include "remote/connection_manager.h"

#include <memory>
#include <mutex>
#include <string>

namespace {
constexpr std::size_t kLongestBluetoothName = 10;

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

void connectBluetooth(orvanta::CalcCall& call) {
    if (!call.checkCount(1, 1)) return;
    const std::string name = call.text(0);
    Manager& manager = *Manager::GetManager();
    if (manager.gatewayConnection(name))
        return call.fail(kErrWrongParameter, "Bluetooth device with this name is already connected");

    auto connection = std::make_shared<ConnectionManager>(name, CONNECTION_BLUETOOTH);
    // Known to the registry while it is made, so that a shutdown ends the connect at once.
    if (!manager.trackGatewayConnection(connection)) return call.fail(kErrUnknown, orvanta::kShuttingDownText);
    BluetoothManager& transport = *connection->bluetooth();
    // A failed connect closes the link and leaves nothing in the registry.
    const auto fail = [&](ConnectFailure failure, const std::string& detail = {}) {
        connection->disconnect();
        if (manager.gatewayConnection(name) == connection) manager.forgetGatewayConnection(name);
        call.fail(kErrWrongParameter, connectFailureText(failure, detail));
    };
    switch (transport.connectOutcome()) {
        case BluetoothManager::ConnectOutcome::Connected:
            break;
        case BluetoothManager::ConnectOutcome::TimedOut:
            return fail(ConnectFailure::NotFound);
        case BluetoothManager::ConnectOutcome::Unavailable:
            return fail(ConnectFailure::Unavailable, transport.unavailableReason());
        case BluetoothManager::ConnectOutcome::LinkLost:
            return fail(ConnectFailure::LinkLost);
        case BluetoothManager::ConnectOutcome::StackFailed:
            return fail(ConnectFailure::StackFailed, transport.lastError());
    }
    if (!manager.addGatewayConnection(name, connection)) {
        connection->disconnect();
        if (!manager.accepting()) return call.fail(kErrUnknown, orvanta::kShuttingDownText);
        return call.fail(kErrWrongParameter, "Bluetooth device with this name is already connected");
    }
    // A link lost during the pause after connecting found no stored connection to forget:
    // checked once stored, a later loss is handled like any other.
    if (!connection->connected()) return fail(ConnectFailure::LinkLost);

    // The gateway answers with its channels as attach records after its reply; the list may
    // come a little later than the reply, so its own arrival is waited for.
    const std::string request =
        CommunicationProtocol::sharedInstance().prepareData(nullptr, FUNC_GET, SEL_GET_ATTACHED_CHANNELS, {});
    BluetoothManager::Exchange reply;
    {
        std::lock_guard one(connection->requestMutex());
        reply = transport.exchange(request);
    }
    using Failure = BluetoothManager::Failure;
    switch (reply.failure) {
        case Failure::None:
        case Failure::Cut:
            break;
        case Failure::WriteRefused:
            // A gateway that serves another host refuses the write, then drops the link.
            return BluetoothManager::isRefusal(reply.detail) ? fail(ConnectFailure::Refused)
                                                             : fail(ConnectFailure::WriteRefused, reply.detail);
        case Failure::LinkLost:
            return fail(ConnectFailure::LinkLost);
        case Failure::TimedOut:
        case Failure::TooLong:
            return fail(ConnectFailure::NoChannelList);
    }
    if (!connection->waitForChannelList(BluetoothManager::kReplyTimeout))
        return fail(connection->connected() ? ConnectFailure::NoChannelList : ConnectFailure::LinkLost);
    if (transport.channelListCut()) return fail(ConnectFailure::ListCut);
    if (!connection->connected()) return fail(ConnectFailure::LinkLost);
    call.succeed("0");
}

void disconnetBluetooth(orvanta::CalcCall& call) {
    if (!call.checkCount(1, 1)) return;
    const std::string name = call.text(0);
    Manager& manager = *Manager::GetManager();
    Manager::ConnectionPtr connection = manager.gatewayConnection(name);
    if (!connection) return call.fail(kErrWrongParameter, "Connection with this name doesn't exists");
    connection->disconnect();
    manager.forgetGatewayConnection(name);
    connection.reset();  // destroyed here unless a request in flight still holds it
    call.succeed("0");
}

int setBluetoothName(const std::string& name) {
    if (name.size() > kLongestBluetoothName) return kErrWrongParameter;
    for (unsigned char c : name)
        if (c < 'a' || c > 'z') return kErrWrongParameter;
    // The name goes to a gateway: with none connected there is nobody to tell.
    Manager::ConnectionPtr connection = Manager::GetManager()->firstGatewayConnection();
    if (!connection) return kErrWrongParameter;
    const std::string request =
        CommunicationProtocol::sharedInstance().prepareData(nullptr, FUNC_SET, SEL_SET_BLUETOOTH_NAME, {name});
    connection->sendMessageAndWaitResponse(request, false);
    return 0;
}
