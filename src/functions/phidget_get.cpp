// Phidget_Get( what { ; device ; index } ): answers questions about the session, the device
// library, the attached devices and the configuration of a channel. The selector words are
// one table; the words that walk the channel list their own way are written out above it.
#include "channels/shared_forms.h"
#include "functions/device_args.h"
#include "functions/functions.h"
#include "functions/tables.h"
#include "functions/tables_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace orvanta;

// Selectors that need no channel: they get the call and the device argument.
using Direct = void (*)(CalcCall&, const DeviceArg&);
// Selectors that walk the channel list their own way.
using Special = int (*)(const ChannelList&, std::string&);

// The channel number a selector looks up.
enum class Lookup {
    Index,         // the index argument
    DeviceWide,    // 0: a property of the whole device
    LedChannel,    // 2: the LED of an RFID reader is its digital output 2
    ActiveScreen,  // with a device, the active screen of its serial number; else the index
};

struct GetWord {
    const char* word;
    Direct direct = nullptr;
    Lookup lookup = Lookup::Index;
    Rule rule = Rule::First;
    ClassCall<Reader> calls[2] = {};
    int noChannel = EPHIDGET_NODEV;
    Special special = nullptr;
    bool trim = true;  // numbers lose trailing zeros; names and words are given as they are
};

// ---- Selectors without a channel ----

// Both leave the session's last error as it is: they only read it back.
void LastErrorCode(CalcCall& call, const DeviceArg&) { getLastErrorCode(call.env(), call.result()); }
void LastErrorMessage(CalcCall& call, const DeviceArg&) { getLastErrorMessage(call.env(), call.result()); }

void LibraryVersion(CalcCall& call, const DeviceArg&) {
    const char* version = nullptr;
    const int code = Phidget_getLibraryVersion(&version);
    if (code != EPHIDGET_OK) return call.fail(static_cast<short>(code));
    call.succeed(version ? version : "");
}

void AttachedDevices(CalcCall& call, const DeviceArg&) {
    call.succeed(IntegerText(Manager::GetManager()->getNumOfAttachedDevices()));
}

// The device argument is a position in the attached-device list here.
void SerialNumberAt(CalcCall& call, const DeviceArg& position) {
    const std::string key = Manager::GetManager()->getDeviceSNVintAt(position.serial);
    if (key.empty()) return call.fail(kErrWrongParameter, "Invalid phidgetSN position");
    call.succeed(key);
}

// Every registered channel, one line each: its device key (the serial number, with ":" and the
// hub port for a VINT device), channel class, channel, and where it is reached: "local",
// "remote" (on a network server) or the name of its gateway. Sorted by device, class and
// channel, so the same channels give the same text whatever order they attached in.
void AttachedChannels(CalcCall& call, const DeviceArg&) {
    struct Row {
        int serial, hubPort, channel;
        std::string key, className, where;
        auto order() const { return std::tie(serial, hubPort, className, channel, where); }
    };
    std::vector<Row> rows;
    for (const auto& wrapper : Manager::GetManager()->GetAllChannels()) {
        const chProperties& r = wrapper->record();
        std::string key = std::to_string(r.serialNumber);
        if (Manager::IsVINTDevice(*wrapper)) key += ":" + std::to_string(r.hubPort);
        std::string where = wrapper->connectionType != CONNECTION_LOCAL ? wrapper->connectionName
                            : r.isRemote != 0                           ? "remote"
                                                                        : "local";
        rows.push_back({r.serialNumber, r.hubPort, r.channel, std::move(key), tables::ClassName(r.channelClass),
                        std::move(where)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.order() < b.order(); });
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows)
        lines.push_back(row.key + " " + row.className + " " + std::to_string(row.channel) + " " + row.where);
    call.succeed(joinList(lines, "\r"));
}

template <int (Manager::*Count)(int)>
void CountForSerial(CalcCall& call, const DeviceArg& device) {
    call.succeed(IntegerText((Manager::GetManager()->*Count)(device.serial)));
}

// ---- Device properties ----

// The distinct values of one property over the list, in first-seen order, one per line.
std::string getDeviceProperty(const ChannelList& list, PhidgetProperty property) {
    if (list.empty()) {
        Manager::GetManager()->SetLastError(EPHIDGET_NOTATTACHED);
        return "?";
    }
    std::vector<std::string> values;
    for (const auto& wrapper : list) {
        std::string value = wrapper->getProperty(property);
        if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
    }
    return joinList(values, "\r");
}

template <PhidgetProperty Property>
int DeviceProperty(const ChannelList& list, std::string& text) {
    text = getDeviceProperty(list, Property);
    if constexpr (Property == PROP_DEVICE_CLASS_NAME) std::fprintf(stderr, "[DEBUG] device type = %s\n", text.c_str());
    return EPHIDGET_OK;
}

// ---- Value forms ----

// Display levels run from 0 to 1 in the library and from 0 to 255 here.
std::string BacklightText(double level) { return IntegerText(truncateTo<std::int32_t>(level * 255)); }
std::string ContrastText(double level) { return DecimalText(RoundedHalfAway(level * 255)); }
std::string TruncatedText(double value) { return IntegerText(truncateTo<std::int32_t>(value)); }

// Enumeration codes as delivered (detail::DeliveredValue): any code may arrive.
using ControlModeCode = detail::Delivered<PhidgetStepper_ControlMode>::type;
using GainCode = detail::Delivered<PhidgetVoltageRatioInput_BridgeGain>::type;
using ProtocolCode = detail::Delivered<PhidgetRFID_Protocol>::type;

std::string ControlModeText(ControlModeCode mode) {
    if (mode == static_cast<ControlModeCode>(CONTROL_MODE_STEP)) return "step";
    if (mode == static_cast<ControlModeCode>(CONTROL_MODE_RUN)) return "run";
    return "?";
}

int ReadGain(PhidgetHandlers& wrapper, std::string& text) {
    PhidgetVoltageRatioInput_BridgeGain delivered{};
    const int code = AsMatched<VoltageRatioInput>(wrapper).get_gain(&delivered);
    if (code != EPHIDGET_OK) return code;
    const GainCode gain = detail::DeliveredValue(delivered);
    if (gain < static_cast<GainCode>(BRIDGE_GAIN_1) || gain > static_cast<GainCode>(BRIDGE_GAIN_128))
        return EPHIDGET_UNEXPECTED;
    text = IntegerText(1LL << (gain - static_cast<GainCode>(BRIDGE_GAIN_1)));  // codes 1..8 are gains 1..128
    return code;
}

const char* ProtocolWord(ProtocolCode protocol) {
    if (protocol == static_cast<ProtocolCode>(PROTOCOL_EM4100)) return "EM4100";
    if (protocol == static_cast<ProtocolCode>(PROTOCOL_ISO11785_FDX_B)) return "ISO11785_FDX_B";
    return "PHIDGETS";
}

int ReadTagProtocol(PhidgetHandlers& wrapper, std::string& text) {
    PhidgetRFID_Protocol protocol = PROTOCOL_PHIDGETS;
    std::string tag;
    const int code = AsMatched<RFID>(wrapper).read_tag(&protocol, tag);
    if (code == EPHIDGET_OK) text = ProtocolWord(detail::DeliveredValue(protocol));
    return code;
}

// ---- Selectors that walk the list their own way ----

// The flag "ratiometric" remembered per serial number; the device is not asked. Only interface
// kits have one: another device's channel last in the list gives 20.
int GetRatiometric(const ChannelList& list, std::string& text) {
    int pending = EPHIDGET_UNSUPPORTED;
    for (const auto& wrapper : list) {
        if (wrapper->deviceClass() != PHIDCLASS_INTERFACEKIT) {
            pending = EPHIDGET_UNSUPPORTED;
            continue;
        }
        int value = 0;
        if (Manager::GetManager()->findRatiometric(std::to_string(wrapper->SerialNumber()), value)) {
            text = IntegerText(value);
            return EPHIDGET_OK;
        }
        pending = EPHIDGET_OK;
    }
    text = "0";
    return pending;
}

// Every bridge input is read; the first voltage output met answers and ends the walk.
int GetUpperLimit(const ChannelList& list, std::string& text) {
    int code = EPHIDGET_NODEV;
    double value = 0;
    for (const auto& wrapper : list) {
        if (auto* bridge = As<VoltageRatioInput>(*wrapper)) {
            code = bridge->get_value_max(&value);
        } else if (auto* output = As<VoltageOutput>(*wrapper)) {
            code = output->get_max_value(&value);
            break;
        }
    }
    if (code == EPHIDGET_OK) text = DecimalText(value);
    return code;
}

// The mode of a VINT hub port: the open port-mode device answers; a gateway is asked for its
// port's mode. A port with nothing open is in VINT mode.
int GetPortMode(const ChannelList& list, std::string& text) {
    bool considered = false;
    for (const auto& wrapper : list) {
        if (wrapper->deviceClass() != PHIDCLASS_VINT && wrapper->DeviceClassName() != "PhidgetVINT") continue;
        considered = true;
        if (wrapper->connectionType != CONNECTION_LOCAL) {
            const GatewayReply r = gatewayRequest(*wrapper, {FUNC_GET, SEL_GET_PORT_MODE}, {});
            // No reply (a time-out's -1 among them), or one that is only an error code, names no mode.
            if (r.lines.empty()) return r.ok && r.code != 0 ? r.code : kGatewayExchangeFailed;
            if (r.lines.size() == 1 && r.ok && r.code != 0) return r.code;
            if (r.lines.back() != "vintDevice") {
                text = r.lines.back();
                return EPHIDGET_OK;
            }
        } else if (wrapper->IsOpen()) {
            text = PortModeWord(wrapper->deviceID());
            return EPHIDGET_OK;
        }
    }
    if (!considered) return EPHIDGET_NOTATTACHED;
    text = "vintDevice";
    return EPHIDGET_OK;
}

constexpr int kNotAttached = EPHIDGET_NOTATTACHED;

constexpr GetWord kWords[] = {
    {.word = "lastError", .direct = LastErrorCode},
    {.word = "libraryVersion", .direct = LibraryVersion},
    {.word = "attachedDevices", .direct = AttachedDevices},
    {.word = "serialNumber", .direct = SerialNumberAt},
    {.word = "attachedChannels", .direct = AttachedChannels},
    {.word = "deviceType", .lookup = Lookup::DeviceWide, .special = DeviceProperty<PROP_DEVICE_CLASS_NAME>, .trim = false},
    {.word = "deviceName", .lookup = Lookup::DeviceWide, .special = DeviceProperty<PROP_DEVICE_NAME>, .trim = false},
    {.word = "deviceVersion", .lookup = Lookup::DeviceWide, .special = DeviceProperty<PROP_DEVICE_VERSION>, .trim = false},
    {.word = "deviceLabel", .lookup = Lookup::DeviceWide, .special = DeviceProperty<PROP_DEVICE_LABEL>, .trim = false},
    {.word = "numInputs", .direct = CountForSerial<&Manager::NumberOfDigitalInputsForSN>},
    {.word = "numOutputs", .direct = CountForSerial<&Manager::NumberOfDigitalOutputsForSN>},
    {.word = "numSensors", .direct = CountForSerial<&Manager::NumberOfAnalogSensorsForSN>},
    {.word = "ratiometric", .special = GetRatiometric},
    {.word = "antennaOn", .rule = Rule::Last, .calls = {Reads<&RFID::get_antenna_enabled>()}},
    {.word = "ledOn", .lookup = Lookup::LedChannel, .rule = Rule::Last, .calls = {Reads<&DigitalOutput::get_current_state>()}},
    {.word = "tagProtocol", .rule = Rule::Last, .calls = {{kClassOf<RFID>, ReadTagProtocol}}, .trim = false},
    {.word = "backlight", .lookup = Lookup::ActiveScreen, .calls = {Reads<&TextLCD::get_backlight, BacklightText>()}},
    {.word = "brightness", .lookup = Lookup::ActiveScreen, .calls = {Reads<&TextLCD::get_backlight, BacklightText>()}},
    {.word = "contrast", .lookup = Lookup::ActiveScreen, .calls = {Reads<&TextLCD::get_contrast, ContrastText>()}},
    {.word = "numRows", .lookup = Lookup::ActiveScreen, .rule = Rule::Last, .calls = {Reads<&TextLCD::get_rows>()}},
    {.word = "numColumns", .lookup = Lookup::ActiveScreen, .rule = Rule::Last, .calls = {Reads<&TextLCD::get_columns>()}},
    {.word = "cursorOn", .lookup = Lookup::ActiveScreen, .rule = Rule::Last, .calls = {Reads<&TextLCD::get_cursor_on>()}},
    {.word = "cursorBlink", .lookup = Lookup::ActiveScreen, .rule = Rule::Last, .calls = {Reads<&TextLCD::get_cursor_blink>()}},
    {.word = "enabled", .calls = {Reads<&VoltageOutput::get_enabled>(), Reads<&VoltageRatioInput::get_bridge_enabled>()}},
    {.word = "dataRateMin", .rule = Rule::Last, .calls = {Reads<&VoltageRatioInput::get_data_rate_min>()}},
    {.word = "dataRateMax", .rule = Rule::Last, .calls = {Reads<&VoltageRatioInput::get_data_rate_max>()}},
    {.word = "dataRate", .rule = Rule::Last, .calls = {Reads<&VoltageRatioInput::get_data_rate>()}},
    {.word = "gain", .rule = Rule::Last, .calls = {{kClassOf<VoltageRatioInput>, ReadGain}}, .noChannel = EPHIDGET_UNEXPECTED},
    {.word = "bridgeMin", .calls = {Reads<&VoltageRatioInput::get_value_min>(), Reads<&VoltageOutput::get_min_value>()}},
    {.word = "bridgeMax", .special = GetUpperLimit},
    {.word = "voltageMin", .calls = {Reads<&VoltageRatioInput::get_value_min>(), Reads<&VoltageOutput::get_min_value>()}},
    {.word = "voltageMax", .special = GetUpperLimit},
    {.word = "servoMin", .rule = Rule::Last, .calls = {Reads<&AdvancedServo::get_servo_min, TruncatedText>()}},
    {.word = "servoMax", .rule = Rule::Last, .calls = {Reads<&AdvancedServo::get_servo_max, TruncatedText>()}},
    {.word = "engaged", .calls = {Reads<&AdvancedServo::is_engaged>(), Reads<&Stepper::is_engaged>()}},
    {.word = "acceleration", .calls = {Reads<&Stepper::get_acceleration>()}},
    {.word = "velocity", .calls = {Reads<&Stepper::get_velocity>()}},
    {.word = "minAcceleration", .calls = {Reads<&Stepper::get_min_acceleration>()}},
    {.word = "maxAcceleration", .calls = {Reads<&Stepper::get_max_acceleration>()}, .noChannel = kNotAttached},
    {.word = "controlMode", .calls = {Reads<&Stepper::get_control_mode, ControlModeText>()}},
    {.word = "targetPosition", .calls = {Reads<&Stepper::read_target_position>()}},
    {.word = "currentLimit", .calls = {Reads<&Stepper::get_current_limit>()}, .noChannel = kNotAttached},
    {.word = "correctionTemperature", .rule = Rule::Last, .calls = {Reads<&PHSensor::get_correction_temperature>()}},
    {.word = "minPH", .rule = Rule::Last, .calls = {Reads<&PHSensor::get_min_PH>()}},
    {.word = "maxPH", .rule = Rule::Last, .calls = {Reads<&PHSensor::get_max_PH>()}},
    {.word = "changePHTrigger", .rule = Rule::Last, .calls = {Reads<&PHSensor::get_PH_change_trigger>()}},
    {.word = "minTemperature", .rule = Rule::Last, .calls = {Reads<&TemperatureSensor::get_min_temperature>()}},
    {.word = "maxTemperature", .rule = Rule::Last, .calls = {Reads<&TemperatureSensor::get_max_temperature>()}},
    {.word = "changeTemperatureTrigger", .rule = Rule::Last, .calls = {Reads<&TemperatureSensor::get_temperature_change_trigger>()}},
    {.word = "minIlluminance", .rule = Rule::Last, .calls = {Reads<&LightSensor::get_min_illuminance>()}},
    {.word = "maxIlluminance", .rule = Rule::Last, .calls = {Reads<&LightSensor::get_max_illuminance>()}},
    {.word = "changeIlluminanceTrigger", .rule = Rule::Last, .calls = {Reads<&LightSensor::get_illuminance_change_trigger>()}},
    {.word = "portmode", .noChannel = kNotAttached, .special = GetPortMode},
    {.word = "lasterrormessage", .direct = LastErrorMessage},
    {.word = "minHumidity", .rule = Rule::Last, .calls = {Reads<&HumiditySensor::get_min_humidity>()}},
    {.word = "maxHumidity", .rule = Rule::Last, .calls = {Reads<&HumiditySensor::get_max_humidity>()}},
    {.word = "changeHumidityTrigger", .rule = Rule::Last, .calls = {Reads<&HumiditySensor::get_humidity_change_trigger>()}},
    {.word = "none", .noChannel = kErrWrongParameter},
};

bool IsNone(const GetWord& w) { return !w.direct && !w.special && w.calls[0].channelClass == 0; }

int LookupIndex(const GetWord* w, const DeviceArg& device, int index) {
    switch (w ? w->lookup : Lookup::Index) {
        case Lookup::DeviceWide: return 0;
        case Lookup::LedChannel: return 2;
        case Lookup::ActiveScreen: return ActiveScreenOr(device, index);
        case Lookup::Index: break;
    }
    return index;
}

}  // namespace

fmx::errcode Phidget_Get(short, const fmx::ExprEnv& environment, const fmx::DataVect& arguments, fmx::Data& result) {
    return CalcBoundary(environment, arguments, result, [](CalcCall& call) {
        if (!call.checkCount(1, 3)) return;
        const int index = call.integerOr(2, 0);
        const DeviceArg device = ReadDevice(call, 1);
        const int found = call.findWord(0, kWords);
        const GetWord* word = found >= 0 ? &kWords[found] : nullptr;
        if (word && word->direct) return word->direct(call, device);

        const ChannelList list = LookupChannels(device, LookupIndex(word, device, index));
        if (list.empty()) return call.fail(EPHIDGET_NODEV);
        if (!word || IsNone(*word)) return call.fail(kErrWrongParameter);

        std::string text;
        const int code = word->special ? word->special(list, text)
                                       : Choose(list, word->rule, word->calls, word->noChannel, text);
        if (code != EPHIDGET_OK) return call.fail(static_cast<short>(code));
        call.succeed(word->trim ? Trimmed(text) : text);
    });
}

std::vector<orvanta::tables::Word> orvanta::tables::GetWords() {
    std::vector<Word> words;
    for (const auto& w : kWords) {
        Word d{.word = w.word, .classes = ClassesOf(w.calls), .rule = RuleText(w.rule), .noChannel = w.noChannel};
        switch (w.lookup) {
            case Lookup::Index: d.channel = "index"; break;
            case Lookup::DeviceWide: d.channel = "0"; break;
            case Lookup::LedChannel: d.channel = "2"; break;
            case Lookup::ActiveScreen: d.channel = "the active screen (the index without a device)"; break;
        }
        if (w.direct) {
            d = Word{.word = w.word, .rule = "needs no channel", .needsChannel = false};
        } else if (w.special == GetRatiometric) {
            d.rule = "the remembered flag of the first interface kit";
            d.noChannel = EPHIDGET_UNSUPPORTED;
        } else if (w.special == GetUpperLimit) {
            d.classes = {kClassOf<VoltageRatioInput>, kClassOf<VoltageOutput>};
            d.rule = "a voltage output, else the last bridge input";
            d.noChannel = EPHIDGET_NODEV;
        } else if (w.special == GetPortMode) {
            d.rule = "the open port-mode device of a VINT hub port";
        } else if (w.special) {
            d.rule = "every channel of the device: its distinct values, one per line";
            d.noChannel = 0;
        } else if (d.classes.empty()) {
            d.rule = "reserved: fails with -50";
            d.noChannel = 0;
        }
        words.push_back(std::move(d));
    }
    return words;
}
