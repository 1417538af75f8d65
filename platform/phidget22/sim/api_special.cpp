// The channel functions whose shape the interface table does not cover: the asynchronous
// digital output write, display text, RFID tag read and write, magnetometer corrections.
#include "channel_effects.h"
#include "class_table.h"
#include "simulator.h"
#include "value_codec.h"

#include <phidget22.h>

#include <cstring>

// Functions of the same kind that the plug-in never calls: only the simulator declares them.
extern "C" {
// The definitions further down repeat these signatures and take their C linkage from here. A
// definition whose parameters differed would become a separate C++ overload, and the C symbol
// would stay undefined.
PhidgetReturnCode PhidgetRFID_writeWithChipset(PhidgetRFIDHandle ch, const char* tagString, PhidgetRFID_Protocol protocol,
                                               int lockTag, int chipset);
void PhidgetLCD_writeText_async(PhidgetLCDHandle ch, PhidgetLCD_Font font, int xPosition, int yPosition,
                                const char* text, Phidget_AsyncCallback fptr, void* ctx);
PhidgetReturnCode PhidgetLCD_getFontSize(PhidgetLCDHandle ch, PhidgetLCD_Font font, int* width, int* height);
PhidgetReturnCode PhidgetLCD_getMaxCharacters(PhidgetLCDHandle ch, PhidgetLCD_Font font, int* maxCharacters);
PhidgetReturnCode PhidgetVoltageInput_getSensorUnit(PhidgetVoltageInputHandle ch, Phidget_UnitInfo* sensorUnit);
PhidgetReturnCode PhidgetVoltageRatioInput_getSensorUnit(PhidgetVoltageRatioInputHandle ch, Phidget_UnitInfo* sensorUnit);
PhidgetReturnCode PhidgetDistanceSensor_getSonarReflections(PhidgetDistanceSensorHandle ch, uint32_t (*distances)[8],
                                                            uint32_t (*amplitudes)[8], uint32_t* count);
}

namespace {

using phidsim::callArg;
using phidsim::SimChannel;
using phidsim::SimHandle;

// Shorthand for the one simulator instance. The functions here reach a channel by handing a lambda
// to its onHandle or onHandleAsync, and that lambda reads or changes the channel's string
// properties.
phidsim::Simulator& sim() { return phidsim::Simulator::instance(); }

// Turns the numbers into argument texts in the order given, for the call's argument list. The
// stored property is encoded separately in setCorrection.
std::vector<std::string> correctionArgs(std::initializer_list<double> values) {
    std::vector<std::string> args;
    for (double v : values) args.push_back(callArg(v));
    return args;
}

// Shared body of the two magnetometer correction setters, which differ only in channel class and
// function name. The lambda holds values by reference, and the array behind an initializer_list
// lives only until the caller's full expression ends, so the lambda must run before onHandle
// returns.
PhidgetReturnCode setCorrection(const void* ch, int cls, const char* function, std::initializer_list<double> values) {
    return sim().onHandle(ch, cls, function, correctionArgs(values), true, [&](SimHandle&, SimChannel* c) {
        std::vector<std::string> stored;
        for (double v : values) stored.push_back(phidsim::encodeDouble(v));
        // All values go into a single property as one list, so each call replaces the whole set
        // and a reader has to pick values out by position.
        c->props["CorrectionParameters"] = phidsim::joinList(stored);
        return EPHIDGET_OK;
    });
}

}  // namespace

// As the vendor's library: no result; every outcome, refusals included, reaches the
// completion callback.
void PhidgetDigitalOutput_setState_async(PhidgetDigitalOutputHandle ch, int state, Phidget_AsyncCallback fptr,
                                         void* ctx) {
    // The argument text is built before any check, so a state of 2 is passed on as "2" even though
    // the lambda then refuses it. The lambda captures state by reference, so it has to run before
    // this function returns.
    sim().onHandleAsync(ch, PHIDCHCLASS_DIGITALOUTPUT, "PhidgetDigitalOutput_setState_async",
                        {std::to_string(state)}, fptr, ctx, [&](SimHandle&, SimChannel* c) {
                            // Here the channel may be null, so this test must come before the
                            // property write below, which dereferences it.
                            if (!c) return EPHIDGET_NOTATTACHED;
                            // Only 0 and 1 get through, so this function stores either "0" or "1"
                            // in State. A refused value leaves the previous state in place.
                            if (state != 0 && state != 1) return EPHIDGET_INVALIDARG;
                            c->props["State"] = std::to_string(state);
                            return EPHIDGET_OK;
                        });
}

namespace {
// Builds the argument texts for both the synchronous and the asynchronous write, so the two list
// font, x, y and text in the same order.
std::vector<std::string> textArgs(long long font, int x, int y, const char* text) {
    return {std::to_string(font), std::to_string(x), std::to_string(y), callArg(text)};
}
// Common effect of both text writes. It checks the channel first, then the arguments, and only
// then lets phidsim::writeText touch the channel, so a refused call changes nothing.
PhidgetReturnCode writeTextLocked(SimChannel* c, long long font, int x, int y, const char* text) {
    if (!c) return EPHIDGET_NOTATTACHED;
    // The range includes the user fonts as well as the built-in ones. The font comes in as a raw
    // long long, so a number outside the enum is compared as it was passed.
    if (!text || font < FONT_User1 || font > FONT_6x12) return EPHIDGET_INVALIDARG;
    return static_cast<PhidgetReturnCode>(phidsim::writeText(*c, x, y, text));
}
}  // namespace

PhidgetReturnCode PhidgetLCD_writeText(PhidgetLCDHandle ch, PhidgetLCD_Font font, int xPosition, int yPosition,
                                       const char* text) {
    // The raw number is taken once and used for both the argument text and the range check, so the
    // two cannot disagree.
    const long long f = phidsim::rawEnum(font);
    return sim().onHandle(ch, PHIDCHCLASS_LCD, "PhidgetLCD_writeText", textArgs(f, xPosition, yPosition, text), true,
                          [&](SimHandle&, SimChannel* c) { return writeTextLocked(c, f, xPosition, yPosition, text); });
}

// Gives the same checks and effect as PhidgetLCD_writeText, but the result goes to fptr instead of
// being returned.
void PhidgetLCD_writeText_async(PhidgetLCDHandle ch, PhidgetLCD_Font font, int xPosition, int yPosition,
                                const char* text, Phidget_AsyncCallback fptr, void* ctx) {
    const long long f = phidsim::rawEnum(font);
    sim().onHandleAsync(ch, PHIDCHCLASS_LCD, "PhidgetLCD_writeText_async", textArgs(f, xPosition, yPosition, text),
                        fptr, ctx,
                        [&](SimHandle&, SimChannel* c) { return writeTextLocked(c, f, xPosition, yPosition, text); });
}

namespace {
// Character cell sizes of the display fonts.
struct FontCell {
    int font;
    int width;
    int height;
};
// Only fonts with a fixed cell size are listed. A user font is accepted for writing text but is
// not found here, so the size queries answer EPHIDGET_INVALIDARG for it.
constexpr FontCell kFontCells[] = {{FONT_6x10, 6, 10}, {FONT_5x8, 5, 8}, {FONT_6x12, 6, 12}};

// Frame for the two font queries: it finds the cell of the font and passes it, with the channel,
// to answer, whose return value becomes the result. When no cell matches, answer is not called and
// the caller's outputs stay as they were.
template <class Answer>
PhidgetReturnCode fontQuery(PhidgetLCDHandle ch, const char* function, const char* what, PhidgetLCD_Font font,
                            Answer answer) {
    const long long f = phidsim::rawEnum(font);
    return sim().onHandle(ch, PHIDCHCLASS_LCD, function, {std::to_string(f)}, true, [&](SimHandle&, SimChannel* c) {
        // Support is tested before the font, so a channel without this query reports
        // EPHIDGET_UNSUPPORTED even for a bad font. The key is what, for example "FontSize", not
        // the full function name.
        if (phidsim::isUnsupported(c->channelSpec, what)) return EPHIDGET_UNSUPPORTED;
        for (const auto& cell : kFontCells)
            if (cell.font == f) return answer(cell, *c);
        return EPHIDGET_INVALIDARG;
    });
}
}  // namespace

PhidgetReturnCode PhidgetLCD_getFontSize(PhidgetLCDHandle ch, PhidgetLCD_Font font, int* width, int* height) {
    // Null outputs are refused before onHandle is entered, because the lambda writes through both
    // pointers without testing them.
    if (!width || !height) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return fontQuery(ch, "PhidgetLCD_getFontSize", "FontSize", font, [&](const FontCell& cell, SimChannel&) {
        *width = cell.width;
        *height = cell.height;
        return EPHIDGET_OK;
    });
}

// Counts the whole character cells that fit on the display. With Width 128, Height 64 and the 6x10
// font, 128 / 6 gives 21 columns and 64 / 10 gives 6 rows, so the answer is 126. Each division
// rounds down before the product, so partly visible cells do not count.
PhidgetReturnCode PhidgetLCD_getMaxCharacters(PhidgetLCDHandle ch, PhidgetLCD_Font font, int* maxCharacters) {
    if (!maxCharacters) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return fontQuery(ch, "PhidgetLCD_getMaxCharacters", "MaxCharacters", font, [&](const FontCell& cell, SimChannel& c) {
        int width = 0, height = 0;
        phidsim::parseInteger(c.props["Width"], width);
        phidsim::parseInteger(c.props["Height"], height);
        *maxCharacters = (width / cell.width) * (height / cell.height);
        return EPHIDGET_OK;
    });
}

namespace {
// The unit of a sensor value: a sensor type of 0 reads the plain voltage or ratio.
PhidgetReturnCode sensorUnit(const void* ch, int cls, const char* function, Phidget_UnitInfo* unit, int plainUnit,
                             const char* plainName, const char* plainSymbol) {
    if (!unit) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(ch, cls, function, {}, true, [&](SimHandle&, SimChannel* c) {
        int type = 0;
        auto it = c->props.find("SensorType");
        // A channel without the SensorType property has no sensor unit at all, which is a
        // different answer from a sensor whose unit is unknown.
        if (it == c->props.end()) return EPHIDGET_UNSUPPORTED;
        phidsim::parseInteger(it->second, type);
        // For any other sensor type no unit is made up: the call reports an unknown value and
        // leaves *unit untouched.
        if (type != 0) return EPHIDGET_UNKNOWNVAL;
        *unit = Phidget_UnitInfo{plainUnit, plainName, plainSymbol};
        return EPHIDGET_OK;
    });
}
}  // namespace

PhidgetReturnCode PhidgetVoltageInput_getSensorUnit(PhidgetVoltageInputHandle ch, Phidget_UnitInfo* sensorUnit) {
    // The leading :: is needed because the parameter sensorUnit hides the function of the same
    // name.
    return ::sensorUnit(ch, PHIDCHCLASS_VOLTAGEINPUT, "PhidgetVoltageInput_getSensorUnit", sensorUnit, 12, "volt", "V");
}

PhidgetReturnCode PhidgetVoltageRatioInput_getSensorUnit(PhidgetVoltageRatioInputHandle ch,
                                                         Phidget_UnitInfo* sensorUnit) {
    // A ratio has no dimension, so its plain unit is named "none" and has an empty symbol.
    return ::sensorUnit(ch, PHIDCHCLASS_VOLTAGERATIOINPUT, "PhidgetVoltageRatioInput_getSensorUnit", sensorUnit, 0,
                        "none", "");
}

// The echoes as "distance:amplitude" items; none known before the first reading.
PhidgetReturnCode PhidgetDistanceSensor_getSonarReflections(PhidgetDistanceSensorHandle ch, uint32_t (*distances)[8],
                                                            uint32_t (*amplitudes)[8], uint32_t* count) {
    // Each of the first two outputs points to a whole array of 8, so one null test per pointer
    // covers all its elements.
    if (!distances || !amplitudes || !count) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(ch, PHIDCHCLASS_DISTANCESENSOR, "PhidgetDistanceSensor_getSonarReflections", {}, true,
                          [&](SimHandle&, SimChannel* c) {
                              auto it = c->props.find("SonarReflections");
                              if (it == c->props.end()) return EPHIDGET_UNKNOWNVAL;
                              const auto items = phidsim::splitList(it->second);
                              // Must come before the loop, since the local arrays have 8 slots and
                              // the loop indexes them by item number.
                              if (items.size() > 8) return EPHIDGET_UNEXPECTED;
                              // Parsing goes into local arrays so that a malformed item halfway
                              // through leaves the caller's arrays and count unchanged. They start
                              // at zero, which also fills the slots past the last item.
                              uint32_t d[8] = {}, a[8] = {};
                              for (std::size_t i = 0; i < items.size(); ++i) {
                                  const auto colon = items[i].find(':');
                                  // An item needs a colon and a valid number on each side.
                                  // "120:35" gives distance 120 and amplitude 35, while "120" is
                                  // refused. The colon test comes first because the substr calls
                                  // rely on its position.
                                  if (colon == std::string_view::npos ||
                                      !phidsim::parseInteger(items[i].substr(0, colon), d[i]) ||
                                      !phidsim::parseInteger(items[i].substr(colon + 1), a[i]))
                                      return EPHIDGET_UNEXPECTED;
                              }
                              // Copies all 8 slots whatever the number of items. With two echoes
                              // the caller gets two values, six zeros and a count of 2.
                              std::memcpy(*distances, d, sizeof d);
                              std::memcpy(*amplitudes, a, sizeof a);
                              *count = static_cast<uint32_t>(items.size());
                              return EPHIDGET_OK;
                          });
}

PhidgetReturnCode PhidgetRFID_getLastTag(PhidgetRFIDHandle ch, char* tagString, size_t tagStringLen,
                                         PhidgetRFID_Protocol* protocol) {
    if (!tagString || !protocol) return EPHIDGET_INVALIDARG;
    return sim().onHandle(ch, PHIDCHCLASS_RFID, "PhidgetRFID_getLastTag", {std::to_string(tagStringLen)}, true,
                          [&](SimHandle&, SimChannel* c) {
                              auto tag = c->props.find("LastTag");
                              // With no LastTag stored, neither output is written. The property
                              // stays after a tag has been written by writeTag, so the answer does
                              // not depend on TagPresent.
                              if (tag == c->props.end()) return EPHIDGET_UNKNOWNVAL;
                              // Guards the subtraction further down: size_t is unsigned, so 0 - 1
                              // would wrap to a huge length and the copy would no longer be
                              // bounded. There is also no room for the terminator.
                              if (tagStringLen == 0) return EPHIDGET_NOSPC;
                              // The protocol falls back to EM4100 when a tag is stored without
                              // one.
                              int proto = PROTOCOL_EM4100;
                              auto p = c->props.find("LastTagProtocol");
                              if (p != c->props.end()) phidsim::parseInteger(p->second, proto);
                              // The protocol is stored before the text is measured, so the caller
                              // receives it even when the tag is cut short.
                              phidsim::storeEnum(protocol, proto);
                              // Never more than the buffer holds, always terminated.
                              const std::string& text = tag->second;
                              // One byte is kept for the terminator. A 10-character tag in an
                              // 8-byte buffer gives n = 7 and EPHIDGET_NOSPC with the first 7
                              // characters; an 11-byte buffer gives n = 10 and EPHIDGET_OK.
                              const std::size_t n = std::min(text.size(), tagStringLen - 1);
                              std::memcpy(tagString, text.data(), n);
                              tagString[n] = '\0';
                              return n < text.size() ? EPHIDGET_NOSPC : EPHIDGET_OK;
                          });
}

namespace {
// Shared body of both tag writes. Only tagString and proto decide the outcome and what is stored;
// args is just the argument list of the call, which is where lockTag and chipset end up.
PhidgetReturnCode writeTag(PhidgetRFIDHandle ch, const char* function, const char* tagString, long long proto,
                           std::vector<std::string> args) {
    return sim().onHandle(ch, PHIDCHCLASS_RFID, function, std::move(args), true,
                          [&](SimHandle&, SimChannel* c) {
                              // Arguments are judged before the tag's presence, so a bad protocol
                              // gives EPHIDGET_INVALIDARG even with no tag in the field.
                              if (!tagString || proto < PROTOCOL_EM4100 || proto > PROTOCOL_PHIDGETS)
                                  return EPHIDGET_INVALIDARG;
                              // As the vendor's library: the write waits for a tag in the field
                              // and times out without one.
                              auto present = c->props.find("TagPresent");
                              // A missing property counts the same as one that is not "1". The
                              // timeout is returned at once, without any delay here, and the last
                              // tag stays as it was.
                              if (present == c->props.end() || present->second != "1") return EPHIDGET_TIMEOUT;
                              // Text and protocol are updated together, since
                              // PhidgetRFID_getLastTag reads them as a pair.
                              c->props["LastTag"] = tagString;
                              c->props["LastTagProtocol"] = std::to_string(proto);
                              c->props["TagPresent"] = "1";
                              return EPHIDGET_OK;
                          });
}
}  // namespace

PhidgetReturnCode PhidgetRFID_write(PhidgetRFIDHandle ch, const char* tagString, PhidgetRFID_Protocol protocol,
                                    int lockTag) {
    const long long proto = phidsim::rawEnum(protocol);
    return writeTag(ch, "PhidgetRFID_write", tagString, proto,
                    {callArg(tagString), std::to_string(proto), std::to_string(lockTag)});
}

// Differs from PhidgetRFID_write only in the function name and in the chipset added as a fourth
// argument.
PhidgetReturnCode PhidgetRFID_writeWithChipset(PhidgetRFIDHandle ch, const char* tagString, PhidgetRFID_Protocol protocol,
                                               int lockTag, int chipset) {
    const long long proto = phidsim::rawEnum(protocol);
    return writeTag(ch, "PhidgetRFID_writeWithChipset", tagString, proto,
                    {callArg(tagString), std::to_string(proto), std::to_string(lockTag), std::to_string(chipset)});
}

PhidgetReturnCode PhidgetMagnetometer_setCorrectionParameters(PhidgetMagnetometerHandle ch, double magneticField,
                                                              double offset0, double offset1, double offset2,
                                                              double gain0, double gain1, double gain2, double T0,
                                                              double T1, double T2, double T3, double T4, double T5) {
    // The order of these 13 values is also their order in the stored list: field, three offsets,
    // three gains, then T0 to T5. The spatial variant below must keep the same order for
    // CorrectionParameters to mean the same on both channel classes.
    return setCorrection(ch, PHIDCHCLASS_MAGNETOMETER, "PhidgetMagnetometer_setCorrectionParameters",
                         {magneticField, offset0, offset1, offset2, gain0, gain1, gain2, T0, T1, T2, T3, T4, T5});
}

PhidgetReturnCode PhidgetSpatial_setMagnetometerCorrectionParameters(PhidgetSpatialHandle ch, double magneticField,
                                                                     double offset0, double offset1, double offset2,
                                                                     double gain0, double gain1, double gain2,
                                                                     double T0, double T1, double T2, double T3,
                                                                     double T4, double T5) {
    return setCorrection(ch, PHIDCHCLASS_SPATIAL, "PhidgetSpatial_setMagnetometerCorrectionParameters",
                         {magneticField, offset0, offset1, offset2, gain0, gain1, gain2, T0, T1, T2, T3, T4, T5});
}
