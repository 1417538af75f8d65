/*
 * Translates typed words and a JSON devices file into calls on the simulator, and its world back
 * into lines of text. Both inputs meet in setSpecField, so a field obeys the same rules wherever
 * it comes from: JSON scalars are first turned into the text a user would type. The commands parse
 * the address first, then act, and add the simulator's own reason when it refuses. Nothing is kept
 * between calls; the state is all in the Control passed in.
 */
#include "sim_control.h"

#include <nlohmann/json.hpp>
#include <phidget22.h>

#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <tuple>
#include <stdexcept>
#include <variant>

namespace console {
namespace {

using phidsim::ChannelSpec;
using Json = nlohmann::ordered_json;  // keeps "values" in file order

// The identity fields that may be given by name, on :attach and in the devices file.
struct SpecField {
    const char* name;
    // The type of the member pointer held here decides whether a value is parsed as a number or
    // stored as text.
    std::variant<int ChannelSpec::*, std::string ChannelSpec::*> member;
};

// setSpecField and applyFields both walk this table, so a new row serves both; the array size must
// grow with it.
const std::array<SpecField, 9> kSpecFields{{
    {"deviceID", &ChannelSpec::deviceID},
    {"deviceClass", &ChannelSpec::deviceClass},
    {"deviceClassName", &ChannelSpec::deviceClassName},
    {"deviceName", &ChannelSpec::deviceName},
    {"deviceLabel", &ChannelSpec::deviceLabel},
    {"deviceVersion", &ChannelSpec::deviceVersion},
    {"channelSubclass", &ChannelSpec::channelSubclass},
    {"isHubPortDevice", &ChannelSpec::isHubPortDevice},
    {"isRemote", &ChannelSpec::isRemote},
}};

// A JSON scalar as the text a command line would carry.
std::string scalarText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Flags are int members, so true must become "1": parseInt would reject the word "true".
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    // A fraction passes here: 1.5 becomes "1.5", which suits a channel value but is refused later
    // for an int field.
    if (v.is_number()) return v.dump();
    throw std::runtime_error("expected a text or a number, not " + v.dump());
}

int intField(const Json& object, const char* key, int fallback) {
    // Only an absent key gets the fallback; an explicit null is present and fails the integer test
    // below.
    if (!object.contains(key)) return fallback;
    const Json& v = object.at(key);
    if (!v.is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" must be a whole number");
    return v.get<int>();
}

void applyFields(ChannelSpec& channelSpec, const Json& object) {
    // Walks the table, not the object, so keys such as "class" or "channels" are passed over
    // without an error.
    for (const auto& f : kSpecFields)
        if (object.contains(f.name)) setSpecField(channelSpec, f.name, scalarText(object.at(f.name)));
}

std::string where(const ChannelSpec& s, phidsim::Control& control) {
    return std::to_string(s.serialNumber) + " " + std::to_string(s.hubPort) + " " + std::to_string(s.channel) +
           " " + control.className(s.channelClass);
}

}  // namespace

int parseInt(const std::string& word) {
    int v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // The whole word must be used up: "12x" yields 12 but stops at the x, so it is refused. A
    // leading plus or space, or a value too large for int, is refused too.
    if (ec != std::errc() || end != word.data() + word.size() || word.empty())
        throw std::runtime_error("not a whole number: " + word);
    return v;
}

ChannelAddress parseAddress(phidsim::Control& control, const std::vector<std::string>& words, std::size_t first) {
    // With first = 1, as the commands here use it, five words are needed: the command name and the
    // address at indexes 1 to 4.
    if (words.size() < first + 4) throw std::runtime_error("expected SERIAL HUBPORT CHANNEL CLASS");
    ChannelAddress a{parseInt(words[first]), parseInt(words[first + 1]), parseInt(words[first + 2]),
                     control.classFromName(words[first + 3])};
    if (a.channelClass < 0) throw std::runtime_error("unknown channel class " + words[first + 3]);
    return a;
}

void setSpecField(ChannelSpec& channelSpec, const std::string& name, const std::string& value) {
    for (const auto& f : kSpecFields) {
        if (name != f.name) continue;
        // "7" becomes the number 7 for deviceID but stays the text "7" for deviceLabel.
        if (auto* m = std::get_if<int ChannelSpec::*>(&f.member))
            channelSpec.*(*m) = parseInt(value);
        else
            channelSpec.*std::get<std::string ChannelSpec::*>(f.member) = value;
        return;
    }
    throw std::runtime_error("unknown field " + name);
}

namespace {

// Call it only after parseAddress(control, w, 1) has succeeded, which proves that w[4] exists.
std::string addressWords(const std::vector<std::string>& w) { return w[1] + " " + w[2] + " " + w[3] + " " + w[4]; }

}  // namespace

void changeCommand(phidsim::Control& control, const std::vector<std::string>& words) {
    const ChannelAddress a = parseAddress(control, words, 1);
    // Everything after the address is handed over unread; with exactly five words the list is
    // empty and the simulator decides.
    if (!control.change(a.serial, a.hubPort, a.channel, a.channelClass,
                        std::vector<std::string>(words.begin() + 5, words.end())))
        throw std::runtime_error("cannot change " + addressWords(words) + ": " + control.refusal());
}

void setCommand(phidsim::Control& control, const std::vector<std::string>& words) {
    const ChannelAddress a = parseAddress(control, words, 1);
    if (!control.set(a.serial, a.hubPort, a.channel, a.channelClass, words[5], words[6]))
        throw std::runtime_error("cannot set " + words[5] + " of " + addressWords(words) + ": " + control.refusal());
}

void waitCommand(phidsim::Control& control, const std::vector<std::string>& words) {
    const int ms = parseInt(words.at(1));
    if (ms < 0) throw std::runtime_error("not a number of milliseconds: " + words[1]);
    if (!control.advanceTime(ms)) throw std::runtime_error("the simulator's time is not under control");
}

void attachDevices(phidsim::Control& control, const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Json doc;
    try {
        doc = Json::parse(in);
    } catch (const Json::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    if (!doc.is_object() || !doc.contains("devices") || !doc.at("devices").is_array())
        throw std::runtime_error(path + ": expected {\"devices\": [...]}");
    try {
        for (const Json& device : doc.at("devices")) {
            if (!device.is_object()) throw std::runtime_error("a device must be an object");
            // The fallback -1 lets one test refuse both a missing serial number and a negative
            // one.
            const int serial = intField(device, "serialNumber", -1);
            if (serial < 0) throw std::runtime_error("a device needs a \"serialNumber\"");
            const int hubPort = intField(device, "hubPort", 0);
            // A device without channels is accepted and attaches nothing, since only channels are
            // attached.
            if (!device.contains("channels")) continue;
            for (const Json& ch : device.at("channels")) {
                if (!ch.is_object() || !ch.contains("class") || !ch.at("class").is_string())
                    throw std::runtime_error("a channel needs a \"class\"");
                const std::string className = ch.at("class").get<std::string>();
                const int cls = control.classFromName(className);
                if (cls < 0) throw std::runtime_error("unknown channel class " + className);
                // Defaults of the class, then the device's fields, then the channel's own.
                ChannelSpec channelSpec = control.defaults(intField(ch, "serialNumber", serial),
                                                    intField(ch, "hubPort", hubPort), intField(ch, "channel", 0), cls);
                // Later writes win: deviceVersion 100 on the device and 200 on the channel
                // attaches the channel with 200. A channel without the field keeps the device's
                // 100.
                applyFields(channelSpec, device);
                applyFields(channelSpec, ch);
                // There is no rollback: when a later entry fails, the channels attached before it
                // stay attached.
                if (!control.attach(channelSpec)) throw std::runtime_error("cannot attach " + where(channelSpec, control));
                if (!ch.contains("values")) continue;
                if (!ch.at("values").is_object()) throw std::runtime_error("\"values\" must be an object");
                for (const auto& [property, value] : ch.at("values").items())
                    if (!control.set(channelSpec.serialNumber, channelSpec.hubPort, channelSpec.channel, channelSpec.channelClass, property,
                                     scalarText(value)))
                        throw std::runtime_error("cannot set " + property + " of " + where(channelSpec, control) + ": " +
                                                 control.refusal());
            }
        }
    } catch (const Json::exception& e) {
        // The JSON library's exceptions do not derive from std::runtime_error, so they need this
        // handler of their own to get the path in front.
        throw std::runtime_error(path + ": " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

std::vector<std::string> deviceListing(phidsim::Control& control) {
    // A VINT device is one per hub port; a hub port in one of its port modes belongs to the hub.
    const auto vintDevice = [](const ChannelSpec& c) {
        // Both ends of the port-mode range are excluded, so a port in one of those modes is listed
        // under its hub.
        return c.deviceClassName == "PhidgetVINT" &&
               (c.deviceID < PHIDID_DIGITALINPUT_PORT || c.deviceID > PHIDID_VOLTAGERATIOINPUT_PORT);
    };
    struct Device {
        std::string heading;
        std::map<std::tuple<int, std::string, int>, std::string> channels;  // by hub port, class, channel
    };
    // By serial number, hub port of a VINT device (-1 otherwise), then where it is.
    std::map<std::tuple<int, int, bool, std::string>, Device> devices;
    for (const auto& w : control.world()) {
        const ChannelSpec& c = w.channelSpec;
        const bool vint = vintDevice(c);
        // Serial 1000 with VINT devices on ports 0 and 2 gives keys (1000, -1), (1000, 0) and
        // (1000, 2), so the hub's own channels come first. The same serial seen locally and
        // through a server makes two devices, the local one first because false sorts before true.
        Device& d = devices[{c.serialNumber, vint ? c.hubPort : -1, !w.server.empty(), w.server}];
        // The first channel met writes the heading for the whole device; it is never empty
        // afterwards, so later channels leave it alone.
        if (d.heading.empty()) {
            std::string key = std::to_string(c.serialNumber);
            if (vint) key += ":" + std::to_string(c.hubPort);
            std::string where = w.server.empty() ? "local" : "server " + w.server;
            if (!w.attached) where += ", not connected";
            d.heading = key + " " + c.deviceName + " (" + where + ")";
        }
        const std::string className = control.className(c.channelClass);
        // The channel number is kept as an int in the key so that channel 2 sorts before channel
        // 10, which text would reverse.
        d.channels[{c.hubPort, className, c.channel}] = "  " + std::to_string(c.serialNumber) + " " +
                                                        std::to_string(c.hubPort) + " " + std::to_string(c.channel) +
                                                        " " + className;
    }
    std::vector<std::string> lines;
    // The maps' key order is the listing's order; no separate sort follows.
    for (const auto& [key, d] : devices) {
        lines.push_back(d.heading);
        for (const auto& [order, line] : d.channels) lines.push_back(line);
    }
    return lines;
}

}  // namespace console
