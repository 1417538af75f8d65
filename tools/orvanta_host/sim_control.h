// The console's access to the device simulator: channel addresses and identity fields as
// typed on a command line, and the devices file attached at start.
#pragma once

#include <phidsim/control.h>

#include <string>
#include <vector>

namespace console {

// SERIAL HUBPORT CHANNEL CLASS, the first four words of a simulator command.
struct ChannelAddress {
    int serial = 0;
    int hubPort = 0;
    int channel = 0;
    int channelClass = 0;
};

// Reads words[first..first+3]; throws std::runtime_error naming what is wrong.
ChannelAddress parseAddress(phidsim::Control& control, const std::vector<std::string>& words, std::size_t first);

// Sets the identity field `name` (deviceID, deviceClass, deviceClassName, deviceName,
// deviceLabel, deviceVersion, channelSubclass, isHubPortDevice, isRemote) from its text.
// Throws std::runtime_error for an unknown field or a value that is not a whole number.
void setSpecField(phidsim::ChannelSpec& channelSpec, const std::string& name, const std::string& value);

int parseInt(const std::string& word);

// The simulator commands that report the simulator's reason when it refuses; `words` is the
// whole command line, its name first.
//   :change SERIAL HUBPORT CHANNEL CLASS [EVENT] VALUE ...
void changeCommand(phidsim::Control& control, const std::vector<std::string>& words);
//   :set SERIAL HUBPORT CHANNEL CLASS PROPERTY VALUE
void setCommand(phidsim::Control& control, const std::vector<std::string>& words);
//   :wait MS: the simulator's time moves on by MS milliseconds at once.
void waitCommand(phidsim::Control& control, const std::vector<std::string>& words);

// The simulated devices, each with its channels, as lines for the console: a device line
// "KEY NAME (WHERE)" (KEY the serial number, with ":" and the hub port for a VINT device;
// WHERE "local", "server ADDRESS" or "server ADDRESS, not connected"), then one line per
// channel, indented, with the address the simulator commands take. Sorted by device, class and channel.
std::vector<std::string> deviceListing(phidsim::Control& control);

// Attaches the devices of a JSON devices file (format in docs/console.md) and applies their
// values. Throws std::runtime_error on a malformed file or a refused attach or value.
void attachDevices(phidsim::Control& control, const std::string& path);

}  // namespace console
