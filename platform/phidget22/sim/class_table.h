// What the simulator knows per channel class: names, a realistic device for each, the
// properties a fresh channel starts with, which properties bound a setter, and what a
// device cannot do.
#pragma once

#include "phidsim/control.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace phidsim {

int classFromName(std::string_view name);      // -1 when unknown
std::string classNameOf(int channelClass);     // "" when unknown
std::string channelNameOf(int channelClass);   // "Digital Input"
std::string skuOf(int deviceID);               // "1018"; "" when unknown

// A realistic local device for the class (see Control::defaults).
ChannelSpec defaultSpec(int serial, int hubPort, int channel, int channelClass);

// The properties a freshly attached channel of the class reports.
std::map<std::string, std::string> defaultProperties(int channelClass);

// Properties holding the lowest and highest value the setter of `property` accepts ("-P":
// minus P), given the channel's other properties.
struct LimitNames {
    std::string min, max;
};
LimitNames limitNames(int channelClass, std::string_view property, const std::map<std::string, std::string>& props);

// True when `value` has the form the library reports `property` in (a number, a whole number,
// 0 or 1 for a flag, N numbers for an axis array); otherwise false with the reason in `why`
// ("Voltage takes a number, not abc"). Properties without a getter take any text.
bool checkForm(int channelClass, std::string_view property, std::string_view value, std::string* why);

// True when the class's table lists `property` (with or without a value).
bool isListed(int channelClass, std::string_view property);
// True when the library reports `property` for the class: it has a getter, the table lists
// it, or it is one of the values only the control interface reads (an RFID's LastTag).
bool isKnownProperty(int channelClass, std::string_view property);
// False when the channel's device refuses `value` for `property` (a 1202 takes 2x20 only).
bool accepts(const ChannelSpec& channelSpec, std::string_view property, long long value);
// True for the classes a VINT hub port can act as.
bool hasHubPortMode(int channelClass);

// True when the channel's device lacks `what` (a property or action name): the library
// answers 20 for it.
bool isUnsupported(const ChannelSpec& channelSpec, std::string_view what);

}  // namespace phidsim
