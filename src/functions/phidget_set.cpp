// Phidget_Set( what ; value { ; device ; index } ): changes the configuration of a channel. The
// selector words are one table; the words that walk the channel list their own way (ratiometric,
// gain, controlMode, portMode, activeScreen, screenSize) are written out above it. On success the
// result is the value as it was applied.
#include "functions/device_args.h"
#include "functions/functions.h"
#include "functions/tables_support.h"
#include "channels/gateway_record.h"
#include "registry/manager.h"

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

using namespace orvanta;

// A setter gets the value text (commas already turned into points) and reads it as it needs.
using Setter = int (*)(PhidgetHandlers&, const std::string&);
// Selectors that walk the list their own way; they may rewrite the value to the text applied.
using Special = int (*)(const ChannelList&, std::string& value);
// Selectors that need no channel.
using Direct = void (*)(CalcCall&);

// The channel number a selector looks up.
enum class Lookup {
    Index,         // the index argument
    LedChannel,    // 2: the LED of an RFID reader is its digital output 2
    ActiveScreen,  // with a device, the active screen of its serial number; else the index
    ValueScreen,   // with a device, the screen the value names; else the index
};

struct SetWord {
    const char* word;
    Direct direct = nullptr;
    Lookup lookup = Lookup::Index;
    ClassCall<Setter> calls[2] = {};  // the first wrapper of an accepted class is set
    int noChannel = EPHIDGET_NOENT;
    Special special = nullptr;
};

// ---- Setters made from one accessor ----

template <class>
struct SetterOf;
template <class W, class T>
struct SetterOf<int (W::*)(T)> {
    using Wrapper = W;
    using Value = std::remove_cvref_t<T>;
};

template <class T>
T ValueAs(const std::string& value) {
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(ReadDouble(value));
    else
        return static_cast<T>(ReadInt(value));
}

template <auto Fn>
int SetWith(PhidgetHandlers& wrapper, const std::string& value) {
    using S = SetterOf<decltype(Fn)>;
    return (AsMatched<typename S::Wrapper>(wrapper).*Fn)(ValueAs<typename S::Value>(value));
}

// A setter row for the accessor `Fn`; the value is read as the accessor's argument type.
template <auto Fn>
constexpr ClassCall<Setter> Sets() {
    return {kClassOf<typename SetterOf<decltype(Fn)>::Wrapper>, &SetWith<Fn>};
}

// Display levels run from 0 to 255 here and from 0 to 1 in the library.
template <int (TextLCD::*Fn)(double)>
int SetLevel(PhidgetHandlers& wrapper, const std::string& value) {
    return (AsMatched<TextLCD>(wrapper).*Fn)(ReadInt(value) / 255.0);
}

// ---- Selectors that walk the list their own way ----

// Only remembered, for Phidget_Get "ratiometric"; interface kits are the devices that have it.
int SetRatiometric(const ChannelList& list, std::string& value) {
    const int flag = ReadInt(value);
    if (flag != 0 && flag != 1) return kErrWrongParameter;
    for (const auto& wrapper : list) {
        if (wrapper->deviceClass() != PHIDCLASS_INTERFACEKIT) continue;
        Manager::GetManager()->setRatiometric(std::to_string(wrapper->SerialNumber()), flag);
        return EPHIDGET_OK;
    }
    return EPHIDGET_UNSUPPORTED;
}

// Gains 1, 2, 4 ... 128 are the library's gain codes 1 to 8.
int SetGain(const ChannelList& list, std::string& value) {
    const int gain = ReadInt(value);
    int code = 0;
    for (int g = 1, c = BRIDGE_GAIN_1; g <= 128; g *= 2, ++c)
        if (g == gain) code = c;
    if (code == 0) return EPHIDGET_INVALIDARG;
    for (const auto& wrapper : list)
        if (auto* bridge = As<VoltageRatioInput>(*wrapper))
            return bridge->set_gain(static_cast<PhidgetVoltageRatioInput_BridgeGain>(code));
    return EPHIDGET_NOENT;
}

// "run" (exactly) selects run mode, anything else step mode. A stepper put into step mode
// holds where it is: its position becomes its target.
int SetControlMode(const ChannelList& list, std::string& value) {
    const PhidgetStepper_ControlMode mode = value == "run" ? CONTROL_MODE_RUN : CONTROL_MODE_STEP;
    int code = EPHIDGET_NOTATTACHED;
    for (const auto& wrapper : list) {
        auto* stepper = As<Stepper>(*wrapper);
        if (!stepper) continue;
        code = stepper->set_control_mode(mode);
        if (mode == CONTROL_MODE_STEP) {
            double position = 0;
            // Without a position to hold, writing a target would move the motor.
            if (stepper->read_position(&position) == EPHIDGET_OK) {
                stepper->write_target_position(position);
                std::fprintf(stderr, "[DEBUG] motorPosition = %s\n", DecimalText(position).c_str());
            }
        }
        if (code == EPHIDGET_OK) break;
    }
    return code;
}

struct PortMode {
    const char* word;
    int deviceID;  // 0: no port-mode device, the port returns to VINT mode
};
constexpr PortMode kPortModes[] = {
    {"digitaloutput", PHIDID_DIGITALOUTPUT_PORT}, {"digitalinput", PHIDID_DIGITALINPUT_PORT},
    {"voltage", PHIDID_VOLTAGEINPUT_PORT},        {"voltageratio", PHIDID_VOLTAGERATIOINPUT_PORT},
    {"vintdevice", 0},
};

// Every port-mode device of the port is released and closed, then the chosen one is taken and
// opened. The devices' own answers do not change the outcome.
int SetPortMode(const ChannelList& list, std::string& value) {
    value = AsciiLower(value);
    const PortMode* chosen = nullptr;
    for (const auto& m : kPortModes)
        if (value == m.word) chosen = &m;
    if (!chosen) return kErrWrongParameter;
    for (const auto& wrapper : list) {
        if (!IsPortModeDevice(wrapper->deviceID())) continue;
        wrapper->SetIsHubPortDevice(0);
        wrapper->Close();
    }
    for (const auto& wrapper : list) {
        if (!IsPortModeDevice(wrapper->deviceID()) || wrapper->deviceID() != chosen->deviceID) continue;
        wrapper->SetIsHubPortDevice(1);
        wrapper->Open();
    }
    return EPHIDGET_OK;
}

// The screen is initialised and becomes the one its serial number addresses from now on.
int SetActiveScreen(const ChannelList& list, std::string& value) {
    int screen = 0;
    if (!TryReadInt(value, screen)) return EPHIDGET_NODEV;
    for (const auto& wrapper : list) {
        auto* display = As<TextLCD>(*wrapper);
        if (!display) continue;
        display->initialize();
        Manager::GetManager()->setActiveLCDScreen(wrapper->SerialNumber(), screen);
    }
    return EPHIDGET_OK;
}

struct ScreenSize {
    const char* word;  // compared exactly, case included
    PhidgetLCD_ScreenSize size;
};
constexpr ScreenSize kScreenSizes[] = {
    {"1x8", SCREEN_SIZE_1x8},   {"2x8", SCREEN_SIZE_2x8},   {"1x16", SCREEN_SIZE_1x16}, {"2x16", SCREEN_SIZE_2x16},
    {"4x16", SCREEN_SIZE_4x16}, {"2x20", SCREEN_SIZE_2x20}, {"4x20", SCREEN_SIZE_4x20}, {"1x40", SCREEN_SIZE_1x40},
    {"2x40", SCREEN_SIZE_2x40}, {"4x40", SCREEN_SIZE_4x40},
};

// The size is remembered by the display whatever it answers now.
int SetScreenSize(const ChannelList& list, std::string& value) {
    for (const auto& wrapper : list) {
        auto* display = As<TextLCD>(*wrapper);
        if (!display) continue;
        for (const auto& s : kScreenSizes) {
            if (value != s.word) continue;
            // A size the display refuses (a 20-column display asked for 16) is an error, not
            // a success with the old size still showing.
            return display->set_screen_size(s.size);
        }
        return EPHIDGET_INVALID;
    }
    return EPHIDGET_NODEV;
}

constexpr std::size_t kLongestBluetoothName = 10;

// Sends the gateway's new Bluetooth name (at most 10 lowercase letters) to the first open
// gateway connection: the reply's code, as any setter's, or -50 when the name is refused or no
// gateway connection is open (nothing is sent then).
int setBluetoothName(const std::string& name) {
    if (name.size() > kLongestBluetoothName) return kErrWrongParameter;
    for (unsigned char c : name)
        if (c < 'a' || c > 'z') return kErrWrongParameter;
    // The name goes to a gateway: with none connected there is nobody to tell.
    const std::shared_ptr<GatewayLink> link = Manager::GetManager()->firstGatewayConnection();
    if (!link) return kErrWrongParameter;
    return noteResult(link->exchange(gatewayMessage(nullptr, FUNC_SET, SEL_SET_BLUETOOTH_NAME, {name}))).code;
}

// The gateway's Bluetooth name: sent to the first open gateway connection.
void SetBluetoothName(CalcCall& call) {
    const std::string name = CommasToPoints(call.text(1));
    const int code = setBluetoothName(name);
    if (code != 0) return call.fail(static_cast<short>(code));
    call.succeed(name);
}

constexpr SetWord kWords[] = {
    {.word = "ratiometric", .special = SetRatiometric},
    {.word = "antennaOn", .calls = {Sets<&RFID::set_antenna_enabled>()}},
    {.word = "ledOn", .lookup = Lookup::LedChannel, .calls = {Sets<&DigitalOutput::set_new_state>()}},
    {.word = "backlight", .lookup = Lookup::ActiveScreen, .calls = {{kClassOf<TextLCD>, SetLevel<&TextLCD::set_backlight>}}},
    {.word = "brightness", .lookup = Lookup::ActiveScreen, .calls = {{kClassOf<TextLCD>, SetLevel<&TextLCD::set_backlight>}}},
    {.word = "contrast", .lookup = Lookup::ActiveScreen, .calls = {{kClassOf<TextLCD>, SetLevel<&TextLCD::set_contrast>}}},
    {.word = "cursorOn", .lookup = Lookup::ActiveScreen, .calls = {Sets<&TextLCD::set_cursor_on>()}},
    {.word = "cursorBlink", .lookup = Lookup::ActiveScreen, .calls = {Sets<&TextLCD::set_cursor_blink>()}},
    {.word = "enabled", .calls = {Sets<&VoltageOutput::set_enabled>(), Sets<&VoltageRatioInput::set_bridge_enabled>()}},
    {.word = "gain", .special = SetGain},
    {.word = "dataRate", .calls = {Sets<&VoltageRatioInput::set_data_rate>()}},
    {.word = "engaged", .calls = {Sets<&AdvancedServo::set_motor_on>(), Sets<&Stepper::set_stepper_on>()}},
    {.word = "motorOn", .calls = {Sets<&AdvancedServo::set_motor_on>(), Sets<&Stepper::set_stepper_on>()}},
    {.word = "servoMax", .calls = {Sets<&AdvancedServo::set_servo_max>()}},
    {.word = "servoMin", .calls = {Sets<&AdvancedServo::set_servo_min>()}},
    {.word = "minAcceleration"},  // limits of the device: not settable
    {.word = "maxAcceleration"},
    {.word = "controlMode", .special = SetControlMode},
    {.word = "acceleration", .calls = {Sets<&Stepper::set_acceleration>()}},
    {.word = "velocity", .calls = {Sets<&Stepper::set_velocity_limit>()}},
    {.word = "currentLimit", .calls = {Sets<&Stepper::set_current_limit>()}},
    {.word = "correctionTemperature", .calls = {Sets<&PHSensor::set_correction_temperature>()}, .noChannel = EPHIDGET_OK},
    {.word = "changePHTrigger", .calls = {Sets<&PHSensor::set_PH_change_trigger>()}},
    {.word = "changeTemperatureTrigger", .calls = {Sets<&TemperatureSensor::set_temperature_change_trigger>()}},
    {.word = "changeIlluminanceTrigger", .calls = {Sets<&LightSensor::set_illuminance_change_trigger>()}},
    {.word = "portMode", .special = SetPortMode},
    {.word = "activeScreen", .lookup = Lookup::ValueScreen, .special = SetActiveScreen},
    {.word = "screenSize", .lookup = Lookup::ActiveScreen, .special = SetScreenSize},
    {.word = "bluetoothName", .direct = SetBluetoothName},
    {.word = "changeHumidityTrigger", .calls = {Sets<&HumiditySensor::set_humidity_change_trigger>()}},
    {.word = "none"},
};

bool IsNone(const SetWord& w) { return !w.direct && !w.special && w.calls[0].channelClass == 0; }

}  // namespace

fmx::errcode Phidget_Set(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                         fmx::Data& result) {
    return CalcBoundary(funcId, environment, arguments, result, [](CalcCall& call) {
        if (!call.checkCount(2, 4)) return;
        int index = 0;
        if (call.has(3) && !TryReadInt(call.text(3), index)) index = 0;
        const DeviceArg device = ReadDevice(call, 2);
        std::string value = CommasToPoints(call.text(1));

        const int found = call.findWord(0, kWords);
        if (found < 0) return call.fail(kErrWrongParameter, "Parameter not supported");
        const SetWord& word = kWords[found];
        if (word.direct) return word.direct(call);

        int lookupIndex = index;
        switch (word.lookup) {
            case Lookup::Index: break;
            case Lookup::LedChannel: lookupIndex = 2; break;
            case Lookup::ActiveScreen: lookupIndex = ActiveScreenOr(device, index); break;
            case Lookup::ValueScreen:
                if (!device.any() && !TryReadInt(value, lookupIndex)) return call.fail(EPHIDGET_NODEV);
                break;
        }
        const ChannelList list = LookupChannels(device, lookupIndex);
        if (list.empty()) return call.fail(EPHIDGET_NODEV);
        if (IsNone(word)) return call.fail(kErrWrongParameter);

        const int code = word.special ? word.special(list, value) : Choose(list, Rule::First, word.calls, word.noChannel, value);
        if (code != EPHIDGET_OK) return call.fail(static_cast<short>(code));
        call.succeed(value);
    });
}

std::vector<orvanta::tables::Word> orvanta::tables::SetWords() {
    std::vector<Word> words;
    for (const auto& w : kWords) {
        Word d{.word = w.word, .classes = ClassesOf(w.calls), .rule = RuleText(Rule::First), .noChannel = w.noChannel};
        switch (w.lookup) {
            case Lookup::Index: d.channel = "index"; break;
            case Lookup::LedChannel: d.channel = "2"; break;
            case Lookup::ActiveScreen: d.channel = "the active screen (the index without a device)"; break;
            case Lookup::ValueScreen: d.channel = "the value (the index without a device)"; break;
        }
        if (w.direct) {
            d = Word{.word = w.word, .rule = "needs no channel: sent to the first gateway connection", .needsChannel = false};
        } else if (w.special == SetRatiometric) {
            d.rule = "remembered for the first interface kit";
            d.noChannel = EPHIDGET_UNSUPPORTED;
        } else if (w.special == SetGain) {
            d.classes = {kClassOf<VoltageRatioInput>};
            d.noChannel = EPHIDGET_NOENT;
        } else if (w.special == SetControlMode) {
            d.classes = {kClassOf<Stepper>};
            d.rule = "every stepper until one accepts";
            d.noChannel = EPHIDGET_NOTATTACHED;
        } else if (w.special == SetPortMode) {
            d.rule = "the port-mode devices of a VINT hub port";
            d.noChannel = 0;
        } else if (w.special == SetActiveScreen) {
            d.classes = {kClassOf<TextLCD>};
            d.rule = "every display channel is initialised";
            d.noChannel = 0;
        } else if (w.special == SetScreenSize) {
            d.classes = {kClassOf<TextLCD>};
            d.noChannel = EPHIDGET_NODEV;
        } else if (w.special) {
            d.rule = "its own rule";
        } else if (IsNone(w)) {
            d.rule = "not settable: fails with -50";
            d.noChannel = 0;
        }
        words.push_back(std::move(d));
    }
    return words;
}

std::vector<std::string> orvanta::tables::PortModeWords() {
    std::vector<std::string> words;
    for (const auto& m : kPortModes) words.emplace_back(m.word);
    return words;
}

std::vector<std::string> orvanta::tables::ScreenSizeWords() {
    std::vector<std::string> words;
    for (const auto& s : kScreenSizes) words.emplace_back(s.word);
    return words;
}
