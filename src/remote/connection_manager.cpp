#include "remote/connection_manager.h"

#include "host/supp_func.h"
#include "remote/bluetooth_manager.h"
#include "remote/communication_protocol.h"

#include <utility>

ConnectionManager::ConnectionManager(std::string name, ConnectionType type) : name_(std::move(name)), type_(type) {
    // Names and messages go out as UTF-8, as the host gives them.
    if (type_ == CONNECTION_BLUETOOTH) bluetooth_ = BluetoothManager::create(name_);
}

ConnectionManager::~ConnectionManager() {
    if (bluetooth_) bluetooth_->disconnect();
}

bool ConnectionManager::connect() { return bluetooth_ ? bluetooth_->connect() : false; }

void ConnectionManager::disconnect() {
    if (bluetooth_) bluetooth_->disconnect();
}

std::vector<std::string> ConnectionManager::sendMessageAndWaitResponse(const std::string& message, bool) {
    if (!bluetooth_) return {};
    std::lock_guard lock(requestMutex_);
    return split(bluetooth_->sendMessageAndWaitForResponse(message), "\n");
}

void ConnectionManager::messageReceived(const std::string& text, bool cut) {
    const std::vector<std::string> lines = split(text, "\n");
    if (!cut) CommunicationProtocol::sharedInstance().messageReceived(name_, lines);
    // Signalled once its records are in the registry.
    const bool list = cut ? CommunicationProtocol::beginsChannelList(lines)
                          : !lines.empty() && lines.front() == CommunicationProtocol::kAttachedListMarker;
    if (list) channelListHandled_.signal();
}

bool ConnectionManager::connected() const { return bluetooth_ && bluetooth_->connected(); }

bool ConnectionManager::waitForChannelList(std::chrono::milliseconds timeout) {
    if (!channelListHandled_.wait_for(timeout)) return false;
    channelListHandled_.signal();  // a list that was handled stays handled for later waits
    return true;
}
