// Text forms of channel identifiers (serial:hubPort:channel) and device keys (serial or
// serial:hubPort). Numbers are read like std::stoi, so text that does not begin with a number
// throws std::invalid_argument (or std::out_of_range).
#pragma once

#include <string>

namespace registry_ids {
std::string createPUID(int serial, int hubPort, int channel);
int serialOf(const std::string& puid);
int hubPortOf(const std::string& puid);   // -1 without one
int channelOf(const std::string& puid);   // -1 without one
// serial, or serial:hubPort when the identifier has a hub port; empty for a negative serial.
std::string deviceKeyOf(const std::string& puid);
}  // namespace registry_ids
