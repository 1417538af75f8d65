// Channels behind a gateway in the registry: made from the gateway's attach records, bound to
// their connection, removed on its detach records or when the connection closes; and the
// registry's map of open gateway connections.
#include "channels/gateway_call.h"
#include "channels/gateway_record.h"
#include "registry/manager.h"

#include <utility>

// ---- Gateway connections ----

Manager::ConnectionPtr Manager::gatewayConnection(const std::string& name) {
    std::lock_guard lock(gatewayConnectionsMutex);
    auto it = gatewayConnections.find(name);
    return it == gatewayConnections.end() ? nullptr : it->second;
}

Manager::ConnectionPtr Manager::firstGatewayConnection() {
    std::lock_guard lock(gatewayConnectionsMutex);
    return gatewayConnections.empty() ? nullptr : gatewayConnections.begin()->second;
}

bool Manager::addGatewayConnection(const std::string& name, ConnectionPtr connection) {
    std::lock_guard lock(gatewayConnectionsMutex);
    if (!accepting()) return false;
    return gatewayConnections.emplace(name, std::move(connection)).second;
}

bool Manager::trackGatewayConnection(const ConnectionPtr& connection) {
    std::lock_guard lock(gatewayConnectionsMutex);
    if (!accepting()) return false;
    std::erase_if(connectionsBeingMade, [](const auto& weak) { return weak.expired(); });
    connectionsBeingMade.push_back(connection);
    return true;
}

Manager::ConnectionPtr Manager::takeGatewayConnection(const std::string& name) {
    std::lock_guard lock(gatewayConnectionsMutex);
    auto it = gatewayConnections.find(name);
    if (it == gatewayConnections.end()) return nullptr;
    ConnectionPtr connection = std::move(it->second);
    gatewayConnections.erase(it);
    return connection;
}

// ---- Attach and detach records ----

void Manager::AttachHandlerRemote(const std::string& connectionName, const std::vector<std::string>& lines) {
    std::lock_guard attach(attachDetach_mutex);
    auto record = readAttachRecord(lines);
    if (!record) return;
    const int serial = record->serialNumber;
    const int hubPort = record->hubPort;
    const int index = record->channel;
    const std::string puid = CreatePUID(serial, hubPort, index);

    WrapperPtr wrapper = CreatePhidget(std::move(record));
    if (!wrapper) return;
    ConnectionPtr connection = gatewayConnection(connectionName);
    if (!connection) return;
    // Bound before it is published, so no lookup ever sees it as a local channel. Nothing is
    // opened: the gateway drives the channel.
    wrapper->connectionName = connectionName;
    wrapper->connection = connection.get();
    wrapper->connectionType = CONNECTION_BLUETOOTH;
    if (!AddConnectedPhidget(puid, wrapper)) return;

    deviceKeysChanged(true, serial, hubPort, index, true, IsVINTDevice(*wrapper));
}

void Manager::DetachHandlerRemote(const std::string& connectionName, const std::vector<std::string>& lines) {
    std::lock_guard detach(attachDetach_mutex);
    std::int32_t serial = 0, hubPort = 0, index = 0, channelClass = 0;
    if (lines.size() < 4 || !readGatewayInt32(lines[0], serial) || !readGatewayInt32(lines[1], hubPort) || !readGatewayInt32(lines[2], index) ||
        !readGatewayInt32(lines[3], channelClass))
        return;
    const std::string puid = CreatePUID(serial, hubPort, index);

    // Only this connection's own channels: a gateway's record must not remove a local
    // channel, or another gateway's, that has the same address.
    WrapperPtr wrapper;
    {
        std::shared_lock lock(channelsMutex);
        auto entry = connectedPhidgets.find(puid);
        if (entry != connectedPhidgets.end())
            for (const auto& w : entry->second)
                if (w->channelClass() == channelClass && w->connectionType == CONNECTION_BLUETOOTH &&
                    w->connectionName == connectionName) {
                    wrapper = w;
                    break;
                }
    }
    if (!wrapper) return;

    const bool vint = IsVINTDevice(*wrapper);
    const int remaining = DelConnectedPhidget(puid, *wrapper);
    wrapper.reset();
    if (remaining == 0) return;
    deviceKeysChanged(false, serial, hubPort, index, !vint && remaining == 2, vint);
}

void Manager::BTDisconnected(const std::string& connectionName) {
    std::vector<std::vector<std::string>> records;
    {
        std::lock_guard attach(attachDetach_mutex);
        std::shared_lock lock(channelsMutex);
        for (const auto& [puid, wrappers] : connectedPhidgets)
            for (const auto& w : wrappers)
                if (w->connectionType == CONNECTION_BLUETOOTH && w->connectionName == connectionName)
                    records.push_back({w->getProperty(PROP_SERIAL_NUMBER), w->getProperty(PROP_HUB_PORT),
                                       w->getProperty(PROP_CHANNEL), w->getProperty(PROP_CHANNEL_CLASS)});
    }
    for (const auto& record : records) DetachHandlerRemote(connectionName, record);
}

Manager::ConnectionPtr Manager::forgetGatewayConnection(const std::string& connectionName) {
    // An attach record is handled under attachDetach_mutex from its connection lookup to its
    // registration: once the connection is out of the map, a record handled later finds none,
    // and one handled earlier is among the channels detached here.
    ConnectionPtr connection = takeGatewayConnection(connectionName);
    BTDisconnected(connectionName);
    return connection;
}
