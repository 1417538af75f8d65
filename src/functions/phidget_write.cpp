// Phidget_Write( device ; valueID ; data { ; index { ; tagProtocol { ; tagLocking } } } ): drives
// an output. The value words are one table; "outputState", which hands over to the other words
// by the class it meets first, is written out below it.
#include "functions/device_args.h"
#include "functions/functions.h"
#include "functions/tables_support.h"

#include <exception>
#include <iterator>
#include <type_traits>
#include <string>
#include <vector>

namespace {

using namespace orvanta;

struct WriteData {
    std::string text;  // "displayString": one byte per character (display codes)
    int row = 0;       // "displayString": the row the index argument names
    PhidgetRFID_Protocol protocol = PROTOCOL_PHIDGETS;
    bool protocolKnown = true;
    int lock = 0;
};

using Writer = int (*)(PhidgetHandlers&, const WriteData&);
using Special = int (*)(const ChannelList&, const WriteData&);

struct WriteWord {
    const char* word;
    ClassCall<Writer> calls[2];  // the first wrapper of an accepted class is written
    int noChannel;
    Special special = nullptr;   // instead of calls
};

enum WordNo : int { kOutputState, kTag, kMotorPosition, kDisplayString, kVoltage, kNone };

// Tag protocols by word, numbered as the library's PhidgetRFID_Protocol less one.
constexpr const char* kProtocolWords[] = {"EM4100", "ISO11785_FDX_B", "PHIDGETS"};

// The data as display codes: each UTF-16 unit of the text becomes one byte, its low eight
// bits, up to the first zero unit; no other translation. A unit whose low byte is 0 (U+0100,
// U+4E00, ...) is written "?": a zero byte would end the line at the library, unreported.
std::string lcdCodesString(const fmx::Text& text) {
    std::string codes;
    try {
        const fmx::uint32 size = text.GetSize();
        std::vector<fmx::unichar16> units(size + 1u, 0);
        text.GetUnicode(units.data(), 0, size);
        for (fmx::uint32 i = 0; i < size && units[i] != 0; ++i) {
            const auto code = static_cast<char>(units[i] & 0xff);
            codes += code == '\0' ? '?' : code;
        }
    } catch (const std::exception&) {
        codes.clear();  // a text the host cannot deliver writes an empty line
    }
    return codes;
}

int RunWord(int no, const ChannelList& list, const WriteData& data);

template <class W>
int WriteMotor(PhidgetHandlers& wrapper, const WriteData& data) {
    const double position = ReadDouble(data.text);
    if constexpr (std::is_same_v<W, AdvancedServo>)
        return AsMatched<AdvancedServo>(wrapper).write_motor_position(position);
    else
        return AsMatched<Stepper>(wrapper).write_target_position(position);
}

int WriteTag(PhidgetHandlers& wrapper, const WriteData& data) {
    return AsMatched<RFID>(wrapper).write_tag(data.text.c_str(), 0, data.protocol, data.lock);
}

int WriteDisplayRow(PhidgetHandlers& wrapper, const WriteData& data) {
    return AsMatched<TextLCD>(wrapper).write_text(0, data.row, data.text.c_str());
}

int WriteVoltage(PhidgetHandlers& wrapper, const WriteData& data) {
    return AsMatched<VoltageOutput>(wrapper).set_value(ReadDouble(data.text));
}

// The first channel that can take the value decides: an open digital output is set to the
// data as an integer; a motor or a voltage output is written as by its own word.
int WriteOutputState(const ChannelList& list, const WriteData& data) {
    for (const auto& wrapper : list) {
        if (auto* output = As<DigitalOutput>(*wrapper)) {
            if (!CountsAsOpen(*wrapper)) continue;
            return output->set_new_state(ReadInt(data.text));
        }
        switch (wrapper->channelClass()) {
            case kClassOf<AdvancedServo>:
            case kClassOf<Stepper>: return RunWord(kMotorPosition, list, data);
            case kClassOf<VoltageOutput>: return RunWord(kVoltage, list, data);
            default: break;
        }
    }
    return EPHIDGET_NOENT;
}

// In the order of the word numbers above.
constexpr WriteWord kWords[] = {
    {"outputState", {}, EPHIDGET_NOENT, WriteOutputState},
    {"tag", {{kClassOf<RFID>, WriteTag}}, EPHIDGET_NOENT},
    {"motorPosition",
     {{kClassOf<AdvancedServo>, WriteMotor<AdvancedServo>}, {kClassOf<Stepper>, WriteMotor<Stepper>}},
     EPHIDGET_NOENT},
    {"displayString", {{kClassOf<TextLCD>, WriteDisplayRow}}, EPHIDGET_NOENT},
    {"voltage", {{kClassOf<VoltageOutput>, WriteVoltage}}, EPHIDGET_NOENT},
    {"none", {}, kErrWrongParameter},
};
static_assert(std::size(kWords) == kNone + 1);

int RunWord(int no, const ChannelList& list, const WriteData& data) {
    const WriteWord& w = kWords[no];
    if (w.special) return w.special(list, data);
    return Choose(list, Rule::First, w.calls, w.noChannel, data);
}

}  // namespace

fmx::errcode Phidget_Write(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                           fmx::Data& result) {
    return CalcBoundary(funcId, environment, arguments, result, [](CalcCall& call) {
        if (!call.checkCount(3, 6)) return;
        WriteData data;
        if (call.has(5)) data.lock = AsciiLower(call.text(5)) == "lock" ? 1 : 0;
        // An empty protocol is one left blank: it takes the default, as an omitted one does.
        if (call.has(4) && call.hostText(4).GetSize() > 0) {
            const int found = call.keyword(4, kProtocolWords);
            data.protocolKnown = found >= 0;
            if (found >= 0) data.protocol = static_cast<PhidgetRFID_Protocol>(found + 1);
        }
        int index = 0;
        if (call.has(3) && !TryReadInt(call.text(3), index)) index = 0;
        const DeviceArg device = ReadDevice(call, 0);
        const int word = call.findWord(1, kWords);

        switch (word) {
            case kDisplayString: data.text = lcdCodesString(call.hostText(2)); break;
            case kMotorPosition:
            case kVoltage: data.text = CommasToPoints(call.text(2)); break;
            default: data.text = call.text(2); break;
        }
        data.row = index;
        // A display is addressed through its active screen; the index then names the row.
        const int lookupIndex = word == kDisplayString ? ActiveScreenOr(device, 0) : index;

        const ChannelList list = LookupChannels(device, lookupIndex);
        if (list.empty()) return call.fail(EPHIDGET_NODEV);
        if (word < 0 || word == kNone) return call.fail(kErrWrongParameter, "Invalid actionType");
        // A tag written with a protocol nobody asked for may be locked for good: refuse it.
        if (word == kTag && !data.protocolKnown) return call.fail(kErrWrongParameter);

        const int code = RunWord(word, list, data);
        if (code != EPHIDGET_OK) return call.fail(static_cast<short>(MapUnexpected(code)));
        call.succeed("0");
    });
}

std::vector<orvanta::tables::Word> orvanta::tables::WriteWords() {
    std::vector<Word> words;
    for (const auto& w : kWords) {
        Word d{.word = w.word, .classes = ClassesOf(w.calls), .rule = RuleText(Rule::First), .channel = "index",
               .noChannel = w.noChannel};
        if (w.special == WriteOutputState) {
            d.classes = {kClassOf<DigitalOutput>, kClassOf<VoltageOutput>, kClassOf<AdvancedServo>, kClassOf<Stepper>};
            d.rule = "the first channel that can take the value decides, by its class";
        } else if (w.special) {
            d.rule = "its own rule";
        } else if (d.classes.empty()) {
            d.rule = "reserved: fails with -50";
            d.noChannel = 0;
        }
        if (std::string_view(w.word) == "displayString") d.channel = "the active screen (0 without a device); the index names the row";
        words.push_back(std::move(d));
    }
    return words;
}

std::vector<std::string> orvanta::tables::TagProtocolWords() { return {std::begin(kProtocolWords), std::end(kProtocolWords)}; }
