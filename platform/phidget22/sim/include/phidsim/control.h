// Control interface of the device simulator: tests and the console use it to attach,
// detach and change simulated channels, script what the library answers, and read back
// the calls the plug-in made. Nothing in the plug-in uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phidsim {

// The full identity of one simulated channel.
// The value `Control::set` takes for "no value yet".
inline constexpr const char* kUnknownValue = "unknown";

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

// One channel of the simulated device world, for listings.
struct WorldChannel {
    ChannelSpec channelSpec;
    std::string server;     // the network server it is on (the name it was added under, or the
                            // declared address while not attached); empty for a local channel
    bool attached = true;   // false: on a declared server the library has not reached
};

class Control {
public:
    virtual ~Control() = default;

    // A local channel of that class with a realistic identity (device class, class name,
    // device name, device ID, version), not remote, not a hub port mode; the identity fields
    // can be overridden afterwards. The devices:
    //   Accelerometer 1059, CurrentInput 1064, DigitalInput/DigitalOutput/VoltageInput 1018
    //   (PhidgetInterfaceKit 8/8/8), Encoder 1047, FrequencyCounter 1054, LCD 1202
    //   (PhidgetTextLCD 20x2), Gyroscope/Magnetometer/Spatial 1042, CapacitiveTouch 1015,
    //   RCServo 1061, RFID 1024, Stepper 1063, TemperatureSensor 1048, VoltageOutput 1002,
    //   VoltageRatioInput 1046 (PhidgetBridge; bridge subclass 65), PHSensor 1058, DCMotor 1065,
    //   Hub HUB0000. Classes that exist only as VINT devices give that VINT device
    //   ("PhidgetVINT" on the given hub port): DistanceSensor DST1200, HumiditySensor HUM1000,
    //   LightSensor LUX1000, PressureSensor PRE1000, SoundSensor SND1000,
    //   ResistanceInput TMP1200. Any other class: only the addressing fields are filled.
    virtual ChannelSpec defaults(int serial, int hubPort, int channel, int channelClass) = 0;
    // Channel class value for a class name without prefix ("DigitalInput", any letter case),
    // or -1. Every Phidget_ChannelClass of phidget22.h has a name.
    virtual int classFromName(const std::string& name) = 0;
    // The name classFromName accepts for that value ("" for an unknown value).
    virtual std::string className(int channelClass) = 0;

    // Attach and detach: managers and matching open handles are told on the simulator's
    // threads. Returns false for a channel already attached / not attached.
    virtual bool attach(const ChannelSpec& channelSpec) = 0;
    virtual bool detach(int serial, int hubPort, int channel, int channelClass) = 0;
    virtual void detachAll() = 0;

    // Values the class's change handler receives, in the library's argument order, arrays
    // flattened (AccelerationChange: x, y, z, timestamp); later getters report them. When
    // the first value names an event of the class ("TagLost") it selects that event,
    // otherwise the class's first event is fired (events() lists them, first one first).
    // Returns false when the channel, the event or the values are unknown.
    virtual bool change(int serial, int hubPort, int channel, int channelClass,
                        const std::vector<std::string>& values) = 0;
    // The same with the event named separately ("StateChange", "Tag", "Stopped", ...).
    virtual bool change(int serial, int hubPort, int channel, int channelClass, const std::string& event,
                        const std::vector<std::string>& values) = 0;
    // The events `change` can fire for a class (library names: "StateChange", ...).
    virtual std::vector<std::string> events(int channelClass) = 0;
    // What the getter of `property` (library name without "get", e.g. "TagPresent")
    // reports from now on, without an event. Arrays are written "x,y,z". A value not of the
    // property's form (a number, a whole number, 0 or 1 for a flag) is refused with the reason
    // in refusal(); kUnknownValue makes the getter answer 51, as before a first measurement.
    virtual bool set(int serial, int hubPort, int channel, int channelClass, const std::string& property,
                     const std::string& value) = 0;
    // The value the library now holds for `property`, as text ("" when unknown). Besides the
    // getter names: "LastTag" and "LastTagProtocol" (RFID), "Row0", "Row1", ... (the text a
    // display shows on that row after its last flush, trailing blanks removed),
    // "CorrectionParameters" (13 reals, comma-separated), "TargetPosition" (RCServo).
    virtual std::string get(int serial, int hubPort, int channel, int channelClass, const std::string& property) = 0;
    // `function` (full library name) returns `code` for that channel from now on; 0 restores.
    // Returns false when `function` is no function of the library or `code` is outside 0..127.
    virtual bool fail(int serial, int hubPort, int channel, int channelClass, const std::string& function,
                      int code) = 0;
    // The same for the next `times` calls only (then the function works again).
    virtual bool failTimes(int serial, int hubPort, int channel, int channelClass, const std::string& function,
                           int code, int times) = 0;
    // For calls not made on a channel (PhidgetManager_*, PhidgetNet_*, Phidget<C>_create):
    // `function` returns `code` for the next `times` calls (0: until restored with code 0).
    virtual bool failLibrary(const std::string& function, int code, int times = 0) = 0;
    // The calls made on that channel since the last takeCalls of it. A call counts for the
    // channel the handle was attached to (or last attached to) when asked, otherwise for the
    // handle's address; calls on the handles a manager passes to its callbacks are not kept.
    virtual std::vector<Call> takeCalls(int serial, int hubPort, int channel, int channelClass) = 0;
    // The calls not made on a channel (manager, network servers, create), since the last take.
    virtual std::vector<Call> takeLibraryCalls() = 0;
    // Forgets every recorded call, of every channel and of the library (a long run's record would
    // otherwise only grow).
    virtual void forgetCalls() = 0;

    // Network servers the test declares. Adding a server (PhidgetNet_addServer, which answers
    // 0 at once) with this address, port and password attaches these channels as remote
    // channels (isRemote 1), later, on the simulator's threads; a wrong password or an unknown
    // address or port attaches nothing. Disabling or removing the server detaches them.
    // Declaring the same address and port again replaces the earlier declaration.
    virtual void declareServer(const std::string& address, int port, const std::string& password,
                               const std::vector<ChannelSpec>& channels) = 0;
    // A server without a password.
    void declareServer(const std::string& address, int port, const std::vector<ChannelSpec>& channels) {
        declareServer(address, port, "", channels);
    }
    // Puts one more channel on the server declared at `address` (the latest declaration of
    // that address); it attaches at once when that server is added and enabled. False when no
    // server is declared there or the channel is already attached or on that server.
    virtual bool addServerChannel(const std::string& address, const ChannelSpec& channel) = 0;

    // Why the last set or change made on this thread was refused, in words ("" after one
    // that was done): "DigitalInput has no property Sate", "StateChange takes 1 value, not 2".
    virtual std::string refusal() = 0;

    // The simulator's own time, on which motors move (an engaged RC servo toward its target
    // position, a stepper toward its target or at its velocity limit). By default it is the
    // real time, so that any client sees motors move; under control (tests, the console) it
    // stands still until advanceTime moves it. Taking control sets the time to 0, so that a
    // session's numbers never depend on when it started.
    virtual void controlTime(bool controlled) = 0;
    // Moves controlled time on by `ms` at once, raising the motion reports and arrivals this
    // causes in time order, each moment's callbacks run before the next moment's; returns
    // when they all ran. False (and nothing moves) when time is not under control or `ms`
    // is negative.
    virtual bool advanceTime(double ms) = 0;

    // Blocks until every callback caused so far has run (attach, detach, change handlers,
    // asynchronous write completions). Called on the simulator's own thread (from inside a
    // callback) it returns at once.
    virtual void waitIdle() = 0;

    // Back to a clean device world: every channel detached (managers are told), declared and
    // added servers, injected codes and recorded calls forgotten. Handles and managers the
    // caller created stay as they are.
    virtual void reset() = 0;
    // Channel handles created and not yet deleted (the handles a manager passes to its
    // callbacks are not counted).
    virtual int liveHandles() = 0;
    // Managers created and not yet deleted, open or not.
    virtual int liveManagers() = 0;

    // Every attached channel in attach order, then the channels of declared servers that are
    // not attached.
    virtual std::vector<WorldChannel> world() = 0;
};

}  // namespace phidsim

// The simulator's control interface; the console looks it up with dlsym.
extern "C" phidsim::Control* phidsim_control();
