// Control interface of the device simulator: tests and the console use it to attach,
// detach and change simulated channels, script what the library answers, and read back
// the calls the plug-in made. Nothing in the plug-in uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phidsim {

// The full identity of one simulated channel.
struct ChannelSpec {
    int serialNumber = 0;
    int hubPort = 0;
    int channel = 0;
    int channelClass = 0;          // Phidget_ChannelClass value
    int channelSubclass = 1;       // PHIDCHSUBCLASS_NONE
    int deviceClass = 0;           // Phidget_DeviceClass value
    std::string deviceClassName;
    std::string deviceName;
    std::string deviceLabel;
    int deviceVersion = 100;
    int deviceID = 0;              // Phidget_DeviceID value
    int isHubPortDevice = 0;
    int isRemote = 0;
};

// One library call made on a channel: the function's name, then its arguments other than
// the handle and out-parameters, as text (texts in double quotes).
struct Call {
    std::string function;
    std::vector<std::string> args;
    std::string line() const;  // "name arg arg ..."
};

class Control {
public:
    virtual ~Control() = default;

    // A plain local channel of that class with realistic defaults (device class, names, IDs),
    // identity fields then overridable.
    virtual ChannelSpec defaults(int serial, int hubPort, int channel, int channelClass) = 0;
    // Channel class value for a class name without prefix ("DigitalInput"), or -1.
    virtual int classFromName(const std::string& name) = 0;
    virtual std::string className(int channelClass) = 0;

    // Attach and detach: managers and matching open handles are told on the simulator's
    // threads. Returns false for a channel already attached / not attached.
    virtual bool attach(const ChannelSpec& spec) = 0;
    virtual bool detach(int serial, int hubPort, int channel, int channelClass) = 0;
    virtual void detachAll() = 0;

    // Values the class's change handler receives, in the library's argument order; later
    // getters report them. Returns false when the channel or the values are unknown.
    virtual bool change(int serial, int hubPort, int channel, int channelClass,
                        const std::vector<std::string>& values) = 0;
    // What the getter of `property` (library name without "get", e.g. "TagPresent")
    // reports from now on, without an event.
    virtual bool set(int serial, int hubPort, int channel, int channelClass, const std::string& property,
                     const std::string& value) = 0;
    // The value the library now holds for `property`, as text ("" when unknown).
    virtual std::string get(int serial, int hubPort, int channel, int channelClass, const std::string& property) = 0;
    // `function` (full library name) returns `code` for that channel from now on; 0 restores.
    virtual bool fail(int serial, int hubPort, int channel, int channelClass, const std::string& function,
                      int code) = 0;
    // The calls made on that channel since the last takeCalls of it.
    virtual std::vector<Call> takeCalls(int serial, int hubPort, int channel, int channelClass) = 0;

    // Network servers the test declares: adding a server with this address attaches these
    // channels as remote channels.
    virtual void declareServer(const std::string& address, int port, const std::vector<ChannelSpec>& channels) = 0;

    // Blocks until every callback caused so far has run (attach, detach, change handlers,
    // asynchronous write completions).
    virtual void waitIdle() = 0;
};

}  // namespace phidsim

// The simulator's control interface; the console looks it up with dlsym.
extern "C" phidsim::Control* phidsim_control();
