// Phidget_Read( device ; valueID { ; index { ; extra } } ): one live value of a channel as
// text. The value words are one table; the words that walk the channel list their own way
// (inputValue, sensorValue, tag) are written out below it.
#include "functions/device_args.h"
#include "functions/functions.h"
#include "functions/tables_support.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace {

using namespace orvanta;

struct ReadOptions {
    bool rawTag = false;  // "tag" gives the tag text as read instead of its hexadecimal form
};

using Special = int (*)(const ChannelList&, const ReadOptions&, std::string&);

struct ReadWord {
    const char* word;
    Rule rule;
    ClassCall<Reader> calls[2];
    int noChannel;
    Special special = nullptr;  // instead of rule and calls
};

enum WordNo : int {
    kInputValue, kInputState, kSensorValue, kSensorRawValue, kOutputState, kTag, kMotorPosition,
    kBridgeValue, kVoltage, kPh, kTemperature, kHumidity, kIlluminance, kNone,
};

int RunWord(int no, const ChannelList& list, const ReadOptions& options, std::string& text);

// ---- Readers with more to them than one getter ----

// Millivolts. The library reports a reading beyond the input's range as an unknown value; a
// value left above 5 V or below 0 V then reads as the range's end.
int ReadMillivolts(PhidgetHandlers& wrapper, std::string& text) {
    auto* input = &AsMatched<VoltageInput>(wrapper);
    double millivolts = std::numeric_limits<double>::quiet_NaN();  // no value left: stays 51
    int code = input->get_raw_value(&millivolts);
    if (code == EPHIDGET_UNKNOWNVAL && millivolts > 4999.999999) {
        millivolts = 5000;
        code = EPHIDGET_OK;
    } else if (code == EPHIDGET_UNKNOWNVAL && millivolts < 0.000001) {
        millivolts = 0;
        code = EPHIDGET_OK;
    }
    if (code == EPHIDGET_OK) text = DecimalText(millivolts);
    return code;
}

// A read asks for every change from now on, so later pH events are not held back.
int ReadPh(PhidgetHandlers& wrapper, std::string& text) {
    auto* sensor = &AsMatched<PHSensor>(wrapper);
    sensor->set_PH_change_trigger(0);
    double ph = 0;
    const int code = sensor->get_PH(&ph);
    if (code == EPHIDGET_OK) text = DecimalText(ph);
    return code;
}

std::string ServoPositionText(double position) { return DecimalText(RoundedHalfAway(position)); }
std::string StepperPositionText(double position) { return IntegerText(truncateTo<std::int32_t>(position)); }

// ---- Words that walk the list their own way ----

struct ClassWord {
    int channelClass;
    int word;
};

// The value word that "inputValue" reads for each class.
constexpr ClassWord kInputValueWords[] = {
    {kClassOf<DigitalInput>, kInputState},        {kClassOf<DigitalOutput>, kOutputState},
    {kClassOf<HumiditySensor>, kHumidity},        {kClassOf<LightSensor>, kIlluminance},
    {kClassOf<AdvancedServo>, kMotorPosition},    {kClassOf<Stepper>, kMotorPosition},
    {kClassOf<TemperatureSensor>, kTemperature},  {kClassOf<VoltageOutput>, kVoltage},
    {kClassOf<VoltageRatioInput>, kBridgeValue},  {kClassOf<PHSensor>, kPh},
};

// The first open channel of a class that has a value word answers with that word, which then
// reads the first channel of that class in the list.
int ReadInputValue(const ChannelList& list, const ReadOptions& options, std::string& text) {
    for (const auto& wrapper : list) {
        if (!CountsAsOpen(*wrapper)) continue;
        for (const auto& [channelClass, word] : kInputValueWords)
            if (channelClass == wrapper->channelClass()) return RunWord(word, list, options, text);
    }
    return EPHIDGET_NOTATTACHED;
}

// The sensor classes whose readings "sensorValue" gathers, one line each.
constexpr ClassWord kSensorValueWords[] = {
    {kClassOf<LightSensor>, kIlluminance},
    {kClassOf<PHSensor>, kPh},
    {kClassOf<TemperatureSensor>, kTemperature},
    {kClassOf<HumiditySensor>, kHumidity},
};

// Every sensor channel of the list adds its reading as a line; a bridge input's reading
// replaces what was gathered. The last reading's code counts.
int ReadSensorValue(const ChannelList& list, const ReadOptions& options, std::string& text) {
    std::string gathered;
    int code = EPHIDGET_NOTATTACHED;
    for (const auto& wrapper : list) {
        if (auto* bridge = As<VoltageRatioInput>(*wrapper)) {
            if (!CountsAsOpen(*wrapper)) continue;
            double value = 0;
            code = bridge->get_value(&value);
            gathered = DecimalText(value);
            continue;
        }
        for (const auto& [channelClass, word] : kSensorValueWords) {
            if (channelClass != wrapper->channelClass()) continue;
            std::string reading;
            code = RunWord(word, list, options, reading);
            if (!gathered.empty()) gathered += '\r';
            gathered += reading;
            break;
        }
    }
    text = gathered;
    return code;
}

int ReadTagOf(PhidgetHandlers& wrapper, const ReadOptions& options, std::string& text) {
    auto* reader = &AsMatched<RFID>(wrapper);
    PhidgetRFID_Protocol protocol = PROTOCOL_PHIDGETS;
    std::string tag;
    const int code = reader->read_tag(&protocol, tag);
    if (code != EPHIDGET_OK) return code;
    if (options.rawTag) {
        text = tag;
    } else {
        // Always ten hexadecimal digits: the first five bytes, "00" for each one missing.
        text = ConvertToBackwardCompatible(tag);
        text.resize(10, '0');
    }
    return code;
}

int ReadTag(const ChannelList& list, const ReadOptions& options, std::string& text) {
    for (const auto& wrapper : list)
        if (wrapper->channelClass() == kClassOf<RFID>) return ReadTagOf(*wrapper, options, text);
    return EPHIDGET_NOTATTACHED;
}

// In the order of the word numbers above.
constexpr ReadWord kWords[] = {
    {"inputValue", Rule::OpenFirst, {}, EPHIDGET_NOTATTACHED, ReadInputValue},
    {"inputState", Rule::First, {Reads<&DigitalInput::get_current_state>()}, EPHIDGET_NOENT},
    {"sensorValue", Rule::First, {}, EPHIDGET_NOTATTACHED, ReadSensorValue},
    {"sensorRawValue", Rule::First, {{kClassOf<VoltageInput>, ReadMillivolts}}, EPHIDGET_NOTATTACHED},
    {"outputState", Rule::First, {Reads<&DigitalOutput::get_current_state>()}, EPHIDGET_NOTATTACHED},
    {"tag", Rule::First, {}, EPHIDGET_NOTATTACHED, ReadTag},
    {"motorPosition", Rule::First,
     {Reads<&AdvancedServo::get_position, ServoPositionText>(), Reads<&Stepper::read_position, StepperPositionText>()},
     EPHIDGET_NOTATTACHED},
    {"bridgeValue", Rule::First, {Reads<&VoltageRatioInput::get_value>()}, EPHIDGET_NOTATTACHED},
    {"voltage", Rule::First, {Reads<&VoltageOutput::get_current_value>()}, EPHIDGET_NOENT},
    {"ph", Rule::First, {{kClassOf<PHSensor>, ReadPh}}, EPHIDGET_NOENT},
    {"temperature", Rule::First, {Reads<&TemperatureSensor::get_temperature>()}, EPHIDGET_NOENT},
    {"humidity", Rule::First, {Reads<&HumiditySensor::get_humidity>()}, EPHIDGET_NOENT},
    {"illuminance", Rule::First, {Reads<&LightSensor::get_illuminance>()}, EPHIDGET_NOENT},
    {"none", Rule::First, {}, kErrWrongParameter},
};
static_assert(std::size(kWords) == kNone + 1);

int RunWord(int no, const ChannelList& list, const ReadOptions& options, std::string& text) {
    const ReadWord& w = kWords[no];
    if (w.special) return w.special(list, options, text);
    return Choose(list, w.rule, w.calls, w.noChannel, text);
}

}  // namespace

fmx::errcode Phidget_Read(short, const fmx::ExprEnv& environment, const fmx::DataVect& arguments, fmx::Data& result) {
    return CalcBoundary(environment, arguments, result, [](CalcCall& call) {
        if (!call.checkCount(2, 4)) return;
        const int index = call.integerOr(2, 0);
        const ReadOptions options{.rawTag = call.count() == 4};
        const DeviceArg device = ReadDevice(call, 0);
        const int word = call.findWord(1, kWords);

        const ChannelList list = LookupChannels(device, index);
        if (list.empty()) return call.fail(EPHIDGET_NODEV);
        if (word < 0 || word == kNone) return call.fail(kErrWrongParameter);

        std::string text;
        const int code = RunWord(word, list, options, text);
        if (code != EPHIDGET_OK) return call.fail(static_cast<short>(MapUnexpected(code)));
        // Numbers lose their trailing zeros; a tag read as text is handed back exactly as read.
        call.succeed(word == kTag && options.rawTag ? text : Trimmed(text));
    });
}

std::vector<orvanta::tables::Word> orvanta::tables::ReadWords() {
    std::vector<Word> words;
    for (const auto& w : kWords) {
        Word d{.word = w.word, .classes = ClassesOf(w.calls), .rule = RuleText(w.rule), .channel = "index",
               .noChannel = w.noChannel};
        if (w.special == ReadInputValue) {
            for (const auto& c : kInputValueWords) d.classes.push_back(c.channelClass);
            d.rule = "the first open channel of these classes; read as that class's own word";
        } else if (w.special == ReadSensorValue) {
            for (const auto& c : kSensorValueWords) d.classes.push_back(c.channelClass);
            d.classes.push_back(kClassOf<VoltageRatioInput>);
            d.rule = "every channel of these classes, one line each (an open bridge input replaces them)";
        } else if (w.special == ReadTag) {
            d.classes.push_back(kClassOf<RFID>);
        } else if (w.special) {
            d.rule = "its own rule";
        } else if (d.classes.empty()) {
            d.rule = "reserved: fails with -50";
            d.noChannel = 0;
        }
        words.push_back(std::move(d));
    }
    return words;
}
