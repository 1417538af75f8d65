// One simulated channel: its identity, the values the library reports for it, and the
// text a display channel shows.
#pragma once

#include "phidsim/control.h"

#include <compare>
#include <map>
#include <string>
#include <vector>

namespace phidsim {

// Serial number, hub port, channel and class: what tests name a channel by.
struct ChannelKey {
    int serial = -1;
    int hubPort = -1;
    int channel = -1;
    int channelClass = 0;
    auto operator<=>(const ChannelKey&) const = default;
};

struct SimChannel {
    ChannelSpec channelSpec;
    std::string server;   // network server that attached it; empty for a local channel
    bool attached = true;
    std::map<std::string, std::string> props;
    // Text display: rows as written, and rows as shown since the last flush.
    std::vector<std::string> frame;
    std::vector<std::string> shown;

    ChannelKey key() const { return {channelSpec.serialNumber, channelSpec.hubPort, channelSpec.channel, channelSpec.channelClass}; }
};

}  // namespace phidsim
