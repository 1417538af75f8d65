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

void ConnectionManager::messageReceived(const std::string& text) {
    CommunicationProtocol::sharedInstance().messageReceived(name_, split(text, "\n"));
}
