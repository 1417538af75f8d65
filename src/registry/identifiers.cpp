/*
 * Joins numbers into colon-separated text and parses them back by colon position; deviceKeyOf
 * rebuilds its key from the parsed numbers.
 */
#include "registry/identifiers.h"

#include <string>

std::string registry_ids::createPUID(int serial, int hubPort, int channel) {
    return std::to_string(serial) + ":" + std::to_string(hubPort) + ":" + std::to_string(channel);
}

int registry_ids::serialOf(const std::string& puid) {
    // Without a colon, find gives npos and substr keeps the whole text, so a bare serial parses
    // too.
    return std::stoi(puid.substr(0, puid.find(':')));
}

int registry_ids::hubPortOf(const std::string& puid) {
    const auto first = puid.find(':');
    if (first == std::string::npos) return -1;
    const auto next = puid.find(':', first + 1);
    // For "123:4:0", first is 3 and next is 5, so one character, "4", is read.
    return std::stoi(puid.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1));
}

int registry_ids::channelOf(const std::string& puid) {
    const auto last = puid.rfind(':');
    if (last == std::string::npos) return -1;
    return std::stoi(puid.substr(last + 1));
}

std::string registry_ids::deviceKeyOf(const std::string& puid) {
    const int serial = serialOf(puid);
    if (serial < 0) return {};
    const int hubPort = hubPortOf(puid);
    std::string key = std::to_string(serial);
    // A hub port of -1, absent or written out, is left off: "123:-1:0" gives "123".
    if (hubPort >= 0) key += ":" + std::to_string(hubPort);
    return key;
}
