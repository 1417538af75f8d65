#include "remote/connection_manager.h"

#include "host/supp_func.h"
#include "remote/bluetooth_manager.h"
#include "registry/manager.h"
#include "remote/communication_protocol.h"
#include "remote/transport_callbacks.h"

#include <ble/central.h>

#include <utility>

ConnectionManager::ConnectionManager(std::string name, ConnectionType type) : name_(std::move(name)), type_(type) {
    // Names and messages go out as UTF-8, as the host gives them. What counts as a reply is the
    // protocol's to say.
    if (type_ == CONNECTION_BLUETOOTH) bluetooth_ = BluetoothManager::create(name_, &CommunicationProtocol::isReply);
}

ConnectionManager::~ConnectionManager() {
    if (bluetooth_) bluetooth_->disconnect();
}

ConnectionManager::Connected ConnectionManager::connect() {
    if (!bluetooth_) return {};
    using Outcome = BluetoothManager::ConnectOutcome;
    switch (bluetooth_->connectOutcome()) {
        case Outcome::Connected:
            return {ConnectEnd::Connected, {}};
        case Outcome::TimedOut:
            return {ConnectEnd::TimedOut, {}};
        case Outcome::Unavailable:
            return {ConnectEnd::Unavailable, bluetooth_->unavailableReason()};
        case Outcome::LinkLost:
            return {ConnectEnd::LinkLost, {}};
        case Outcome::StackFailed:
            return {ConnectEnd::StackFailed, bluetooth_->lastError()};
    }
    return {};
}

void ConnectionManager::disconnect() {
    if (bluetooth_) bluetooth_->disconnect();
}

GatewayOutcome ConnectionManager::exchange(const std::string& request) {
    if (!bluetooth_) return {};
    BluetoothManager::Exchange done;
    {
        std::lock_guard lock(requestMutex_);
        done = bluetooth_->exchange(request);
    }
    using Failure = BluetoothManager::Failure;
    // The transport closed the link: a reply names no request, so this one's could come late
    // and answer the next. The link is lost from here, before the caller hears of it: its
    // channels detach and a new connect under this name is free to begin.
    if (done.failure == Failure::TimedOut || done.failure == Failure::WriteRefused) forgetIfStored();
    using Kind = GatewayOutcome::Kind;
    switch (done.failure) {
        case Failure::None:
            return {Kind::Reply, split(done.reply, "\n"), {}};
        case Failure::Cut:
            return {Kind::Malformed, {}, {}};
        case Failure::TimedOut:
            return {Kind::TimedOut, {}, {}};
        case Failure::LinkLost:
            return {Kind::LinkLost, {}, done.detail};
        case Failure::WriteRefused:
            return {Kind::WriteRefused, {}, done.detail};
        case Failure::TooLong:
            return {Kind::TooLong, {}, {}};
    }
    return {};
}

void ConnectionManager::messageReceived(const std::string& text, bool cut) {
    const std::vector<std::string> lines = split(text, "\n");
    if (!cut) CommunicationProtocol::sharedInstance().messageReceived(name_, lines);
    // Signalled once its records are in the registry.
    const bool list = cut ? CommunicationProtocol::beginsChannelList(lines)
                          : !lines.empty() && lines.front() == CommunicationProtocol::kAttachedListMarker;
    // A gateway that does not frame, with more channels than one notification carries.
    if (list && cut) channelListCut_ = true;
    if (list) channelListHandled_.signal();
}

bool ConnectionManager::connected() const { return bluetooth_ && bluetooth_->connected(); }

bool ConnectionManager::waitForChannelList(std::chrono::milliseconds timeout) {
    if (!channelListHandled_.wait_for(timeout)) return false;
    channelListHandled_.signal();  // a list that was handled stays handled for later waits
    return true;
}

void ConnectionManager::forgetIfStored() {
    Manager& manager = *Manager::GetManager();
    if (manager.gatewayConnection(name_).get() != this) return;  // not stored yet, or a newer one
    const std::shared_ptr<GatewayLink> self = manager.forgetGatewayConnection(name_);
    linkLost();
}

bool ConnectionManager::channelListCut() const { return channelListCut_.load(); }

std::shared_ptr<ConnectionManager> gatewayConnectionNamed(const std::string& name) {
    return std::dynamic_pointer_cast<ConnectionManager>(Manager::GetManager()->gatewayConnection(name));
}

// ---- What the transport hears, carried to the connection of that name ----

TransportCallbacks& TransportCallbacks::sharedInstance() {
    static TransportCallbacks instance;
    return instance;
}

void TransportCallbacks::disconnected(const std::string& connectionName) {
    Manager& manager = *Manager::GetManager();
    if (!manager.gatewayConnection(connectionName)) return;  // not stored yet, or already closed
    auto connection = std::dynamic_pointer_cast<ConnectionManager>(manager.forgetGatewayConnection(connectionName));
    if (connection) connection->linkLost();
    // This runs inside a callback of the connection's own transport: it is let go in a later
    // task, once that callback has returned.
    if (connection) ble::SerialExecutor::main().post([doomed = std::move(connection)]() mutable { doomed.reset(); });
}

void TransportCallbacks::messageReceived(const std::string& message, const std::string& connectionName, bool cut) {
    if (auto connection = gatewayConnectionNamed(connectionName))
        connection->messageReceived(message, cut);
}
