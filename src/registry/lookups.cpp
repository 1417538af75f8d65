// Channel lookups and the attached-device list. Lookups copy shared pointers out under a
// shared lock on channelsMutex and release it before the caller touches any wrapper, so a
// wrapper stays usable even if its channel detaches meanwhile.
#include "registry/manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace {

// One ":"-separated part of a PUID against one part of a FindAllowedDevice pattern: -1 is
// "any run of digits, possibly empty" (for the hub port also with a leading "-").
bool partMatches(std::string_view part, int wanted, bool minusAllowed) {
    if (wanted != -1) return part == std::to_string(wanted);
    if (minusAllowed && !part.empty() && part.front() == '-') part.remove_prefix(1);
    return std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool keyMatches(std::string_view key, int serial, int hubPort, int channel) {
    const auto first = key.find(':');
    if (first == std::string_view::npos) return false;
    const auto second = key.find(':', first + 1);
    if (second == std::string_view::npos || key.find(':', second + 1) != std::string_view::npos) return false;
    return partMatches(key.substr(0, first), serial, false) &&
           partMatches(key.substr(first + 1, second - first - 1), hubPort, true) &&
           partMatches(key.substr(second + 1), channel, false);
}

}  // namespace

// ---- Lookups ----

Manager::ChannelList Manager::SearchForConnectedPhidgetFromAll(int serial, int hubPort, int channel, bool /*flag*/) {
    std::shared_lock lock(channelsMutex);
    auto entry = serial == -1 ? connectedPhidgets.begin() : connectedPhidgets.find(CreatePUID(serial, hubPort, channel));
    if (entry == connectedPhidgets.end()) return {};
    ChannelList vint;
    for (const auto& w : entry->second)
        if (IsVINTDevice(*w)) vint.push_back(w);
    return vint.empty() ? entry->second : vint;
}

int Manager::SearchForAllowedConnectedPhidget(ChannelList& out, int serial, int hubPort, int channel, bool /*flag*/) {
    out = SearchForConnectedPhidgetFromAll(serial, hubPort, channel, false);
    return out.empty() ? EPHIDGET_NODEV : EPHIDGET_OK;
}

Manager::ChannelList Manager::FindAllowedDevice(int serial, int hubPort, int channel, int channelClass) {
    ChannelList found;
    std::shared_lock lock(channelsMutex);
    for (const auto& [puid, wrappers] : connectedPhidgets) {
        if (!keyMatches(puid, serial, hubPort, channel)) continue;
        auto w = std::find_if(wrappers.begin(), wrappers.end(),
                              [&](const WrapperPtr& p) { return p->channelClass() == channelClass; });
        if (w != wrappers.end()) found.push_back(*w);
    }
    return found;
}

Manager::ChannelList Manager::GetAllChannels() { return GetAllWithChannel(-1); }

Manager::ChannelList Manager::GetAllWithChannel(int channel) {
    ChannelList all;
    std::shared_lock lock(channelsMutex);
    for (const auto& [puid, wrappers] : connectedPhidgets)
        if (channel == -1 || getChannelFromPUID(puid) == channel) all.insert(all.end(), wrappers.begin(), wrappers.end());
    return all;
}

int Manager::CountOccurenceOfGivenType(int serial, int channelClass) {
    int count = 0;
    std::shared_lock lock(channelsMutex);
    for (const auto& [puid, wrappers] : connectedPhidgets) {
        const auto& first = *wrappers.front();
        // The 1010/1013/1018/1019 interface kit always has eight of each, whether or not all of
        // its channels have attached yet. Only its own serial number gets that answer.
        if (first.deviceID() == PHIDID_1010_1013_1018_1019 && first.SerialNumber() == serial) {
            std::fprintf(stderr, "[DEBUG] interface kit %d: 8 channels of class %d\n", serial, channelClass);
            return 8;
        }
        count += static_cast<int>(std::count_if(wrappers.begin(), wrappers.end(), [&](const WrapperPtr& w) {
            return w->SerialNumber() == serial && w->channelClass() == channelClass;
        }));
    }
    return count;
}

int Manager::NumberOfDigitalInputsForSN(int serial) { return CountOccurenceOfGivenType(serial, PHIDCHCLASS_DIGITALINPUT); }
int Manager::NumberOfDigitalOutputsForSN(int serial) { return CountOccurenceOfGivenType(serial, PHIDCHCLASS_DIGITALOUTPUT); }
int Manager::NumberOfAnalogSensorsForSN(int serial) { return CountOccurenceOfGivenType(serial, PHIDCHCLASS_VOLTAGEINPUT); }

// ---- Attached device keys ----

bool Manager::addAttachedDevice(const std::string& key) {
    std::lock_guard lock(attachedDevicesMutex);
    if (std::find(attachedDeviceKeys.begin(), attachedDeviceKeys.end(), key) != attachedDeviceKeys.end()) return false;
    attachedDeviceKeys.push_back(key);
    return true;
}

bool Manager::removeAttachedDevice(const std::string& key) {
    std::lock_guard lock(attachedDevicesMutex);
    auto it = std::find(attachedDeviceKeys.begin(), attachedDeviceKeys.end(), key);
    if (it == attachedDeviceKeys.end()) return false;
    attachedDeviceKeys.erase(it);
    return true;
}

int Manager::getNumOfAttachedDevices() {
    std::lock_guard lock(attachedDevicesMutex);
    return static_cast<int>(attachedDeviceKeys.size());
}

std::string Manager::getDeviceSNVintAt(int index) {
    std::lock_guard lock(attachedDevicesMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= attachedDeviceKeys.size()) return {};
    return attachedDeviceKeys[static_cast<std::size_t>(index)];
}
