// Text forms of channel identifiers (serial:hubPort:channel) and device keys (serial or
// serial:hubPort). Numbers are read like std::stoi, so text that does not begin with a
// number throws std::invalid_argument (or std::out_of_range).
#include "registry/manager.h"

#include <string>

std::string Manager::CreatePUID(int serial, int hubPort, int channel) {
    return std::to_string(serial) + ":" + std::to_string(hubPort) + ":" + std::to_string(channel);
}

int Manager::getSnFromPUID(const std::string& puid) {
    return std::stoi(puid.substr(0, puid.find(':')));
}

int Manager::getPortHubFromPUID(const std::string& puid) {
    const auto first = puid.find(':');
    if (first == std::string::npos) return -1;
    const auto next = puid.find(':', first + 1);
    return std::stoi(puid.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1));
}

int Manager::getChannelFromPUID(const std::string& puid) {
    const auto last = puid.rfind(':');
    if (last == std::string::npos) return -1;
    return std::stoi(puid.substr(last + 1));
}

std::string Manager::getSNVintFromPUID(const std::string& puid) {
    const int serial = getSnFromPUID(puid);
    if (serial < 0) return {};
    const int hubPort = getPortHubFromPUID(puid);
    std::string key = std::to_string(serial);
    if (hubPort >= 0) key += ":" + std::to_string(hubPort);
    return key;
}
