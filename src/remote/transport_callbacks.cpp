#include "remote/transport_callbacks.h"

#include "registry/manager.h"
#include "remote/connection_manager.h"

#include <ble/central.h>

#include <utility>

TransportCallbacks& TransportCallbacks::sharedInstance() {
    static TransportCallbacks instance;
    return instance;
}

void TransportCallbacks::disconnected(const std::string& connectionName) {
    Manager& manager = *Manager::GetManager();
    if (!manager.gatewayConnection(connectionName)) return;  // not stored yet, or already closed
    Manager::ConnectionPtr connection = manager.forgetGatewayConnection(connectionName);
    if (connection) connection->linkLost();
    // This runs inside a callback of the connection's own transport: it is let go in a later
    // task, once that callback has returned.
    if (connection) ble::SerialExecutor::main().post([doomed = std::move(connection)]() mutable { doomed.reset(); });
}

void TransportCallbacks::messageReceived(const std::string& message, const std::string& connectionName, bool cut) {
    if (Manager::ConnectionPtr connection = Manager::GetManager()->gatewayConnection(connectionName))
        connection->messageReceived(message, cut);
}
