// Every channel accessor that has a gateway form, called on the registry's wrapper of a channel
// behind a simulated gateway: the request it sends (function, selector and argument lines after
// the channel header) and what it makes of the gateway's reply (result code, delivered value).
#include "channels/wrappers.h"
#include "gateway_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using gatewayfx::headerOf;
using gatewayfx::Lines;

// The function numbers of request line 13.
constexpr int kRead = 0;
// The function number is stated per row because it does not follow from an accessor's name. Most
// setters go out as kSet, but CurrentInput::set_power_supply is expected as kRead and
// CapacitiveTouch::set_sensitivity as kGet.
constexpr int kWrite = 1;
constexpr int kSet = 2;
constexpr int kGet = 3;

// What one accessor call came to: its result code and the value it delivered, as text
// (empty for setters; array elements joined by commas).
struct Outcome {
    // The code is passed through as the accessor returned it, except for kWrongWrapper, which is
    // put here when the accessor was not called at all.
    int code = 0;
    // One text field serves results of every type, so a single string comparison can check a
    // double, an enum, an array or a tag.
    std::string value;
};
using Call = std::function<Outcome(PhidgetHandlers&)>;

// Marks a row whose wrapper is not of the class the row expects.
constexpr int kWrongWrapper = -9999;

// Enough digits to tell every value of the tables apart, and no more, so that the expected
// texts read as the gateway wrote them.
std::string text(double v) {
    // The longest output of "%.12g" is about twenty characters (sign, point, twelve digits,
    // exponent), so 64 bytes cannot be overrun.
    char buffer[64];
    // The g format drops trailing zeros, so 180.0 becomes "180" and 0.00025 stays "0.00025".
    // Expected values are therefore written in this short form, while the argument lines of a
    // request keep six decimals, as in "180.000000".
    std::snprintf(buffer, sizeof buffer, "%.12g", v);
    return buffer;
}
// Integers and enums match this template exactly and so do not fall into the double overload. The
// type of the accessor's output decides which one runs: an Encoder position answered with "1234.9"
// is expected as "1234", and would read "1234.9" if the accessor delivered a double.
template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
std::string text(T v) {
    // The cast gives enums, scoped or not, and all integer widths one printable type. A position
    // of 5000000000 needs more than 32 bits, so a narrower target would spoil that row.
    return std::to_string(static_cast<long long>(v));
}

// Puts the separator between elements only, with none at the end: {"1", "3"} with "|" gives "1|3",
// a single line gives itself, and an empty list gives "". Callers that need a closing separator
// add it themselves, as headerText does.
std::string join(const Lines& lines, const char* separator) {
    std::string out;
    // The first element gets an empty prefix. The conditional yields a C string, and adding the
    // std::string to it makes the sum a std::string.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? separator : "") + lines[i];
    return out;
}

// A getter of one value.
template <class W, class T>
Call get(int (W::*accessor)(T*)) {
    // Both W and T are deduced from the member pointer, so a table row names just the accessor.
    // The lambda holds that pointer and no object; the wrapper arrives when the test runs the row.
    return [accessor](PhidgetHandlers& h) -> Outcome {
        W* w = dynamic_cast<W*>(&h);
        // A wrapper of another class is reported through the result code, so the row fails with
        // -9999 against its expected code instead of calling through a null pointer.
        if (!w) return {kWrongWrapper, ""};
        // Starting from zero keeps the outcome defined when an accessor returns without writing
        // its output: the row then shows "0" rather than an indeterminate value.
        T v{};
        // The call is finished before v is turned into text. Its code does not decide whether the
        // value is reported, since some rows expect a nonzero code together with a value, such as
        // 51 with "-3.5".
        const int code = (w->*accessor)(&v);
        return {code, text(v)};
    };
}

// A getter of N values.
template <std::size_t N, class W>
Call getArray(int (W::*accessor)(double*)) {
    // N cannot be deduced from a double*, so a row has to give it, as in getArray<3>. It must be
    // no smaller than the number of values the accessor writes, because the accessor sees a bare
    // pointer and would otherwise write past the array.
    return [accessor](PhidgetHandlers& h) -> Outcome {
        W* w = dynamic_cast<W*>(&h);
        if (!w) return {kWrongWrapper, ""};
        // All elements start at zero, so an element the accessor leaves alone shows up as "0" in
        // the joined text and the comparison reveals it.
        double v[N] = {};
        const int code = (w->*accessor)(v);
        // The elements are joined in index order, which makes a swapped axis visible: the reply
        // "0.1", "0.2", "9.8" must come out as "0.1,0.2,9.8".
        Lines parts;
        for (double x : v) parts.push_back(text(x));
        return {code, join(parts, ",")};
    };
}

// A setter or write of one value.
template <class W, class A, class V>
Call set(int (W::*accessor)(A), V value) {
    // The parameter type A and the value type V are deduced separately, so a plain literal can be
    // given even where the accessor takes another arithmetic type; it is converted when the
    // accessor is called. The value is captured by copy, since the row runs long after this
    // function has returned.
    return [accessor, value](PhidgetHandlers& h) -> Outcome {
        W* w = dynamic_cast<W*>(&h);
        if (!w) return {kWrongWrapper, ""};
        // A setter has nothing to deliver, so the value stays empty and matches the "" in the
        // setters' rows.
        return {(w->*accessor)(value), ""};
    };
}

// Any other call shape.
template <class W>
Call with(std::function<Outcome(W&)> body) {
    // W has to be named by the caller, as in with<RFID>(...), because it cannot be deduced from a
    // lambda on its way into a std::function. The cast and the null check stay here, so a body may
    // rely on getting a wrapper of the right class.
    return [body](PhidgetHandlers& h) -> Outcome {
        W* w = dynamic_cast<W*>(&h);
        if (!w) return {kWrongWrapper, ""};
        return body(*w);
    };
}

// Rows are filled by position, so the order of the fields is part of the table. func and selector
// are both int, and args and reply are both Lines: swapping either pair still compiles and shows
// only as a failing row.
struct Row {
    const char* accessor;  // shown when the row fails
    int channelClass;
    // The call is bound to an accessor and its arguments but not to a channel; the test finds the
    // channel through channelClass and passes its wrapper in.
    Call call;
    int func;         // request line 13
    // The number is not unique in the table. Several classes share one, such as 42 for
    // SetIsHubPortDevice, and get_dBA and get_octaves both use 14, so each row scripts its own
    // reply before its call.
    int selector;     // request line 14
    // The lines are compared as exact text. Floating values carry six decimals ("90.500000"),
    // integers and enums none ("7"), and a display's backlight of 0.5 goes out multiplied by 255,
    // as "127.500000".
    Lines args;       // request lines 15 onward
    // The first line is the result code and the rest are values, one per line. A setter's reply
    // holds the code alone.
    Lines reply;      // the gateway's reply lines, before its closing "responding" line
    int code;         // the accessor's result
    // This is the text after the accessor's own conversion, which may differ from the reply. Where
    // the output is integral the fraction is cut toward zero: "-7.9" gives "-7" and "0.99" gives
    // "0".
    std::string value;  // the value delivered
};

// Readers and writers of the RFID tag and the display text, which take more than one value.
const Call kReadTag = with<RFID>([](RFID& r) {
    PhidgetRFID_Protocol protocol{};
    std::string tag;
    // The tag and the protocol are read only after the call, because both are its outputs.
    const int code = r.read_tag(&protocol, tag);
    // One blank separates the protocol from the tag, and any blanks of the tag itself follow
    // unchanged. Protocol 3 with the tag " tag 42 " thus gives "3  tag 42 ", with two blanks after
    // the number.
    return Outcome{code, text(protocol) + " " + tag};
});
// The capture copies the pointer and not the characters, so the text must outlive the stored call.
// The tables pass string literals, which last for the whole program.
Call writeTag(const char* tag, PhidgetRFID_Protocol protocol, int lock) {
    // The length leaves out the terminator and counts a line feed like any other character:
    // "E2003412" gives 8 and "E2\n1" gives 4. It is passed to the accessor but is not among the
    // expected argument lines, which are tag, protocol and lock.
    return with<RFID>([=](RFID& r) { return Outcome{r.write_tag(tag, std::char_traits<char>::length(tag), protocol, lock), ""}; });
}
// The column comes before the row, here and in the request: writeText(2, 1, ...) is expected to
// send "2", then "1", then the text. As in writeTag, only the pointer is kept, so the text has to
// be a literal or otherwise outlive the call.
Call writeText(int column, int row, const char* line) {
    return with<TextLCD>([=](TextLCD& lcd) { return Outcome{lcd.write_text(column, row, line), ""}; });
}
// The tables copy kReadTag and this call while they are being built. Objects at namespace scope
// are initialised in the order of their definitions within a file, so both calls must stay above
// the tables.
const Call kInitialize = with<TextLCD>([](TextLCD& lcd) { return Outcome{lcd.initialize(), ""}; });

// clang-format off
const std::vector<Row> kRows = {
    // Live values.
    {"DigitalInput::get_current_state", PHIDCHCLASS_DIGITALINPUT, get(&DigitalInput::get_current_state), kRead, 1, {}, {"0", "1"}, 0, "1"},
    {"VoltageInput::get_value", PHIDCHCLASS_VOLTAGEINPUT, get(&VoltageInput::get_value), kRead, 2, {}, {"0", "512.5"}, 0, "512.5"},
    {"VoltageInput::get_raw_value", PHIDCHCLASS_VOLTAGEINPUT, get(&VoltageInput::get_raw_value), kRead, 3, {}, {"0", "2562.5"}, 0, "2562.5"},
    {"DigitalOutput::get_current_state", PHIDCHCLASS_DIGITALOUTPUT, get(&DigitalOutput::get_current_state), kRead, 4, {}, {"0", "1"}, 0, "1"},
    {"RFID::read_tag", PHIDCHCLASS_RFID, kReadTag, kRead, 5, {}, {"0", "1", "0102a3b4c5"}, 0, "1 0102a3b4c5"},
    {"RFID::read_tag, tag text unchanged", PHIDCHCLASS_RFID, kReadTag, kRead, 5, {}, {"0", "3", " tag 42 "}, 0, "3  tag 42 "},
    {"AdvancedServo::get_position", PHIDCHCLASS_RCSERVO, get(&AdvancedServo::get_position), kRead, 6, {}, {"0", "97.25"}, 0, "97.25"},
    {"Encoder::get_position", PHIDCHCLASS_ENCODER, get(&Encoder::get_position), kRead, 6, {}, {"0", "1234.9"}, 0, "1234"},
    {"Encoder::get_position, negative", PHIDCHCLASS_ENCODER, get(&Encoder::get_position), kRead, 6, {}, {"0", "-7.9"}, 0, "-7"},
    {"Encoder::get_position, beyond 32 bits", PHIDCHCLASS_ENCODER, get(&Encoder::get_position), kRead, 6, {}, {"0", "5000000000"}, 0, "5000000000"},
    {"Stepper::read_position", PHIDCHCLASS_STEPPER, get(&Stepper::read_position), kRead, 6, {}, {"0", "-1600"}, 0, "-1600"},
    {"VoltageRatioInput::get_value", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_value), kRead, 7, {}, {"0", "0.125"}, 0, "0.125"},
    {"VoltageOutput::get_current_value", PHIDCHCLASS_VOLTAGEOUTPUT, get(&VoltageOutput::get_current_value), kRead, 8, {}, {"0", "3.3"}, 0, "3.3"},
    {"VoltageRatioInput::get_current_value", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_current_value), kRead, 8, {}, {"0", "0.00025"}, 0, "0.00025"},
    {"PHSensor::get_PH", PHIDCHCLASS_PHSENSOR, get(&PHSensor::get_PH), kRead, 9, {}, {"0", "6.85"}, 0, "6.85"},
    {"TemperatureSensor::get_temperature", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature), kRead, 10, {}, {"0", "17.25"}, 0, "17.25"},
    // A code other than 0 is returned and the value still delivered.
    {"TemperatureSensor::get_temperature, code 52", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature), kRead, 10, {}, {"52", "0"}, 52, "0"},
    {"TemperatureSensor::get_temperature, code 51", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature), kRead, 10, {}, {"51", "-3.5"}, 51, "-3.5"},
    {"LightSensor::get_illuminance", PHIDCHCLASS_LIGHTSENSOR, get(&LightSensor::get_illuminance), kRead, 11, {}, {"0", "412.8"}, 0, "412.8"},
    {"HumiditySensor::get_humidity", PHIDCHCLASS_HUMIDITYSENSOR, get(&HumiditySensor::get_humidity), kRead, 12, {}, {"0", "45.5"}, 0, "45.5"},
    {"SoundSensor::get_dB", PHIDCHCLASS_SOUNDSENSOR, get(&SoundSensor::get_dB), kRead, 13, {}, {"0", "62.1"}, 0, "62.1"},
    {"SoundSensor::get_dBA", PHIDCHCLASS_SOUNDSENSOR, get(&SoundSensor::get_dBA), kRead, 14, {}, {"0", "58.4"}, 0, "58.4"},
    // The octave bands share the request of dBA and read ten values.
    {"SoundSensor::get_octaves", PHIDCHCLASS_SOUNDSENSOR, getArray<10>(&SoundSensor::get_octaves), kRead, 14, {},
     {"0", "31", "32", "33", "34", "35", "36", "37", "38", "39", "40.5"}, 0, "31,32,33,34,35,36,37,38,39,40.5"},
    {"SoundSensor::get_dBC", PHIDCHCLASS_SOUNDSENSOR, get(&SoundSensor::get_dBC), kRead, 15, {}, {"0", "64.9"}, 0, "64.9"},
    {"Accelerometer::get_acceleration", PHIDCHCLASS_ACCELEROMETER, getArray<3>(&Accelerometer::get_acceleration), kRead, 17, {}, {"0", "0.1", "0.2", "9.8"}, 0, "0.1,0.2,9.8"},
    {"ResistanceInput::get_resistance", PHIDCHCLASS_RESISTANCEINPUT, get(&ResistanceInput::get_resistance), kRead, 18, {}, {"0", "108.7"}, 0, "108.7"},
    {"Gyroscope::get_angular_rate", PHIDCHCLASS_GYROSCOPE, getArray<3>(&Gyroscope::get_angular_rate), kRead, 19, {}, {"0", "-1.5", "0", "2.25"}, 0, "-1.5,0,2.25"},
    {"Magnetometer::get_magnetic_field", PHIDCHCLASS_MAGNETOMETER, getArray<3>(&Magnetometer::get_magnetic_field), kRead, 20, {}, {"0", "0.21", "-0.04", "0.43"}, 0, "0.21,-0.04,0.43"},
    {"CurrentInput::get_current", PHIDCHCLASS_CURRENTINPUT, get(&CurrentInput::get_current), kRead, 21, {}, {"0", "0.075"}, 0, "0.075"},
    {"CapacitiveTouch::get_touch_value", PHIDCHCLASS_CAPACITIVETOUCH, get(&CapacitiveTouch::get_touch_value), kRead, 22, {}, {"0", "0.62"}, 0, "0.62"},

    // Writes.
    {"DigitalOutput::set_new_state", PHIDCHCLASS_DIGITALOUTPUT, set(&DigitalOutput::set_new_state, 1), kWrite, 23, {"1"}, {"0"}, 0, ""},
    {"RFID::write_tag", PHIDCHCLASS_RFID, writeTag("E2003412", PROTOCOL_PHIDGETS, 1), kWrite, 24, {"E2003412", "3", "1"}, {"0"}, 0, ""},
    {"AdvancedServo::write_motor_position", PHIDCHCLASS_RCSERVO, set(&AdvancedServo::write_motor_position, 90.5), kWrite, 25, {"90.500000"}, {"0"}, 0, ""},
    {"Stepper::write_target_position", PHIDCHCLASS_STEPPER, set(&Stepper::write_target_position, -3200.0), kWrite, 25, {"-3200.000000"}, {"0"}, 0, ""},
    {"Encoder::set_position", PHIDCHCLASS_ENCODER, set(&Encoder::set_position, 5000000000LL), kWrite, 25, {"5000000000"}, {"0"}, 0, ""},
    {"TextLCD::write_text", PHIDCHCLASS_LCD, writeText(2, 1, "Hello, world"), kWrite, 26, {"2", "1", "Hello, world"}, {"0"}, 0, ""},
    {"VoltageOutput::set_value", PHIDCHCLASS_VOLTAGEOUTPUT, set(&VoltageOutput::set_value, 2.5), kWrite, 27, {"2.500000"}, {"0"}, 0, ""},
    // A setter's result is the reply's code.
    {"VoltageOutput::set_value, code 52", PHIDCHCLASS_VOLTAGEOUTPUT, set(&VoltageOutput::set_value, 0.0), kWrite, 27, {"0.000000"}, {"52"}, 52, ""},

    // Settings.
    {"RFID::set_antenna_enabled", PHIDCHCLASS_RFID, set(&RFID::set_antenna_enabled, 1), kSet, 29, {"1"}, {"0"}, 0, ""},
    {"TextLCD::set_backlight", PHIDCHCLASS_LCD, set(&TextLCD::set_backlight, 0.5), kSet, 31, {"127.500000"}, {"0"}, 0, ""},
    {"TextLCD::set_contrast", PHIDCHCLASS_LCD, set(&TextLCD::set_contrast, 0.2), kSet, 33, {"51.000000"}, {"0"}, 0, ""},
    {"TextLCD::set_cursor_on", PHIDCHCLASS_LCD, set(&TextLCD::set_cursor_on, 1), kSet, 34, {"1"}, {"0"}, 0, ""},
    {"TextLCD::set_cursor_blink", PHIDCHCLASS_LCD, set(&TextLCD::set_cursor_blink, 1), kSet, 35, {"1"}, {"0"}, 0, ""},
    {"Encoder::set_enabled", PHIDCHCLASS_ENCODER, set(&Encoder::set_enabled, 1), kSet, 36, {"1"}, {"0"}, 0, ""},
    {"VoltageOutput::set_enabled", PHIDCHCLASS_VOLTAGEOUTPUT, set(&VoltageOutput::set_enabled, 0), kSet, 36, {"0"}, {"0"}, 0, ""},
    {"VoltageRatioInput::set_bridge_enabled", PHIDCHCLASS_VOLTAGERATIOINPUT, set(&VoltageRatioInput::set_bridge_enabled, 1), kSet, 36, {"1"}, {"0"}, 0, ""},
    {"VoltageRatioInput::set_enabled", PHIDCHCLASS_VOLTAGERATIOINPUT, set(&VoltageRatioInput::set_enabled, 0), kSet, 36, {"0"}, {"0"}, 0, ""},
    {"VoltageRatioInput::set_gain", PHIDCHCLASS_VOLTAGERATIOINPUT, set(&VoltageRatioInput::set_gain, BRIDGE_GAIN_64), kSet, 37, {"7"}, {"0"}, 0, ""},
    {"VoltageRatioInput::set_data_rate", PHIDCHCLASS_VOLTAGERATIOINPUT, set(&VoltageRatioInput::set_data_rate, 250), kSet, 38, {"250"}, {"0"}, 0, ""},
    {"AdvancedServo::set_motor_on", PHIDCHCLASS_RCSERVO, set(&AdvancedServo::set_motor_on, 1), kSet, 39, {"1"}, {"0"}, 0, ""},
    {"Stepper::set_stepper_on", PHIDCHCLASS_STEPPER, set(&Stepper::set_stepper_on, 1), kSet, 39, {"1"}, {"0"}, 0, ""},
    {"AdvancedServo::set_servo_max", PHIDCHCLASS_RCSERVO, set(&AdvancedServo::set_servo_max, 180.0), kSet, 40, {"180.000000"}, {"0"}, 0, ""},
    {"AdvancedServo::set_servo_min", PHIDCHCLASS_RCSERVO, set(&AdvancedServo::set_servo_min, 0.75), kSet, 41, {"0.750000"}, {"0"}, 0, ""},
    {"DigitalInput::SetIsHubPortDevice", PHIDCHCLASS_DIGITALINPUT, set(&DigitalInput::SetIsHubPortDevice, 1), kSet, 42, {"1"}, {"0"}, 0, ""},
    {"DigitalOutput::SetIsHubPortDevice", PHIDCHCLASS_DIGITALOUTPUT, set(&DigitalOutput::SetIsHubPortDevice, 0), kSet, 42, {"0"}, {"0"}, 0, ""},
    {"VoltageInput::SetIsHubPortDevice", PHIDCHCLASS_VOLTAGEINPUT, set(&VoltageInput::SetIsHubPortDevice, 1), kSet, 42, {"1"}, {"0"}, 0, ""},
    {"VoltageOutput::SetIsHubPortDevice", PHIDCHCLASS_VOLTAGEOUTPUT, set(&VoltageOutput::SetIsHubPortDevice, 1), kSet, 42, {"1"}, {"0"}, 0, ""},
    {"VoltageRatioInput::SetIsHubPortDevice", PHIDCHCLASS_VOLTAGERATIOINPUT, set(&VoltageRatioInput::SetIsHubPortDevice, 1), kSet, 42, {"1"}, {"3"}, 3, ""},
    {"Stepper::set_control_mode", PHIDCHCLASS_STEPPER, set(&Stepper::set_control_mode, CONTROL_MODE_RUN), kSet, 43, {"1"}, {"0"}, 0, ""},
    {"Stepper::set_acceleration", PHIDCHCLASS_STEPPER, set(&Stepper::set_acceleration, 20000.0), kSet, 44, {"20000.000000"}, {"0"}, 0, ""},
    {"Stepper::set_velocity_limit", PHIDCHCLASS_STEPPER, set(&Stepper::set_velocity_limit, 1500.25), kSet, 45, {"1500.250000"}, {"0"}, 0, ""},
    {"Stepper::set_current_limit", PHIDCHCLASS_STEPPER, set(&Stepper::set_current_limit, 0.6), kSet, 46, {"0.600000"}, {"0"}, 0, ""},
    {"PHSensor::set_correction_temperature", PHIDCHCLASS_PHSENSOR, set(&PHSensor::set_correction_temperature, 25.0), kSet, 47, {"25.000000"}, {"0"}, 0, ""},
    {"PHSensor::set_PH_change_trigger", PHIDCHCLASS_PHSENSOR, set(&PHSensor::set_PH_change_trigger, 0.1), kSet, 49, {"0.100000"}, {"0"}, 0, ""},
    {"TemperatureSensor::set_temperature_change_trigger", PHIDCHCLASS_TEMPERATURESENSOR, set(&TemperatureSensor::set_temperature_change_trigger, 0.5), kSet, 50, {"0.500000"}, {"0"}, 0, ""},
    {"LightSensor::set_illuminance_change_trigger", PHIDCHCLASS_LIGHTSENSOR, set(&LightSensor::set_illuminance_change_trigger, 12.5), kSet, 51, {"12.500000"}, {"0"}, 0, ""},
    {"VoltageInput::set_sensor_value_change_trigger", PHIDCHCLASS_VOLTAGEINPUT, set(&VoltageInput::set_sensor_value_change_trigger, 10.0), kSet, 55, {"10.000000"}, {"0"}, 0, ""},
    {"VoltageInput::set_voltage_change_trigger", PHIDCHCLASS_VOLTAGEINPUT, set(&VoltageInput::set_voltage_change_trigger, 0.05), kSet, 56, {"0.050000"}, {"0"}, 0, ""},
    {"TextLCD::set_screen_size", PHIDCHCLASS_LCD, set(&TextLCD::set_screen_size, SCREEN_SIZE_4x20), kSet, 57, {"8"}, {"0"}, 0, ""},
    // A gateway display's stored size is never set, so the library's "no size" goes out.
    {"TextLCD::initialize", PHIDCHCLASS_LCD, kInitialize, kSet, 58, {"1"}, {"0"}, 0, ""},
    {"HumiditySensor::set_humidity_change_trigger", PHIDCHCLASS_HUMIDITYSENSOR, set(&HumiditySensor::set_humidity_change_trigger, 2.0), kSet, 59, {"2.000000"}, {"0"}, 0, ""},
    {"SoundSensor::set_SPL_change_trigger", PHIDCHCLASS_SOUNDSENSOR, set(&SoundSensor::set_SPL_change_trigger, 3.0), kSet, 60, {"3.000000"}, {"0"}, 0, ""},
    {"ResistanceInput::set_resistance_change_trigger", PHIDCHCLASS_RESISTANCEINPUT, set(&ResistanceInput::set_resistance_change_trigger, 1.25), kSet, 61, {"1.250000"}, {"0"}, 0, ""},
    {"Accelerometer::set_acceleration_change_trigger", PHIDCHCLASS_ACCELEROMETER, set(&Accelerometer::set_acceleration_change_trigger, 0.005), kSet, 62, {"0.005000"}, {"0"}, 0, ""},
    {"Magnetometer::set_magnetic_field_change_trigger", PHIDCHCLASS_MAGNETOMETER, set(&Magnetometer::set_magnetic_field_change_trigger, 0.01), kSet, 63, {"0.010000"}, {"0"}, 0, ""},
    {"CurrentInput::set_power_supply", PHIDCHCLASS_CURRENTINPUT, set(&CurrentInput::set_power_supply, POWER_SUPPLY_12V), kRead, 64, {"2"}, {"0"}, 0, ""},
    {"CurrentInput::set_current_change_trigger", PHIDCHCLASS_CURRENTINPUT, set(&CurrentInput::set_current_change_trigger, 0.02), kSet, 65, {"0.020000"}, {"0"}, 0, ""},
    {"CapacitiveTouch::set_touch_value_change_trigger", PHIDCHCLASS_CAPACITIVETOUCH, set(&CapacitiveTouch::set_touch_value_change_trigger, 0.15), kSet, 66, {"0.150000"}, {"0"}, 0, ""},
    {"CapacitiveTouch::set_sensitivity", PHIDCHCLASS_CAPACITIVETOUCH, set(&CapacitiveTouch::set_sensitivity, 0.35), kGet, 67, {"0.350000"}, {"0"}, 0, ""},

    // Settings and limits read back.
    {"RFID::get_antenna_enabled", PHIDCHCLASS_RFID, get(&RFID::get_antenna_enabled), kGet, 68, {}, {"0", "1"}, 0, "1"},
    // The gateway's number comes as it is, not divided by 255.
    {"TextLCD::get_backlight", PHIDCHCLASS_LCD, get(&TextLCD::get_backlight), kGet, 71, {}, {"0", "127.5"}, 0, "127.5"},
    {"TextLCD::get_contrast", PHIDCHCLASS_LCD, get(&TextLCD::get_contrast), kGet, 73, {}, {"0", "51"}, 0, "51"},
    {"TextLCD::get_rows", PHIDCHCLASS_LCD, get(&TextLCD::get_rows), kGet, 74, {}, {"0", "4"}, 0, "4"},
    // Numbers are read from the start of the line, past leading blanks, up to the first stray character.
    {"TextLCD::get_columns", PHIDCHCLASS_LCD, get(&TextLCD::get_columns), kGet, 75, {}, {" 0", "  20 columns"}, 0, "20"},
    {"TextLCD::get_cursor_on", PHIDCHCLASS_LCD, get(&TextLCD::get_cursor_on), kGet, 76, {}, {"0", "1"}, 0, "1"},
    {"TextLCD::get_cursor_blink", PHIDCHCLASS_LCD, get(&TextLCD::get_cursor_blink), kGet, 77, {}, {"0", "1"}, 0, "1"},
    {"Encoder::get_enabled", PHIDCHCLASS_ENCODER, get(&Encoder::get_enabled), kRead, 78, {}, {"0", "1"}, 0, "1"},
    {"Stepper::is_engaged", PHIDCHCLASS_STEPPER, get(&Stepper::is_engaged), kGet, 78, {}, {"0", "1"}, 0, "1"},
    {"VoltageRatioInput::get_bridge_enabled", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_bridge_enabled), kGet, 78, {}, {"0", "1"}, 0, "1"},
    {"VoltageRatioInput::get_enabled", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_enabled), kGet, 78, {}, {"0", "1"}, 0, "1"},
    {"VoltageOutput::get_enabled", PHIDCHCLASS_VOLTAGEOUTPUT, get(&VoltageOutput::get_enabled), kGet, 78, {}, {"0", "1.000000"}, 0, "1"},
    {"VoltageOutput::get_enabled, truncated", PHIDCHCLASS_VOLTAGEOUTPUT, get(&VoltageOutput::get_enabled), kGet, 78, {}, {"0", "0.99"}, 0, "0"},
    {"VoltageRatioInput::get_data_rate_min", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_data_rate_min), kGet, 79, {}, {"0", "8"}, 0, "8"},
    {"VoltageRatioInput::get_data_rate_max", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_data_rate_max), kGet, 80, {}, {"0", "60000"}, 0, "60000"},
    {"VoltageRatioInput::get_data_rate", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_data_rate), kGet, 81, {}, {"0", "250"}, 0, "250"},
    {"VoltageRatioInput::get_gain", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_gain), kGet, 82, {}, {"0", "8"}, 0, "8"},
    {"VoltageRatioInput::get_value_min", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_value_min), kGet, 83, {}, {"0", "-0.5"}, 0, "-0.5"},
    {"VoltageRatioInput::get_value_max", PHIDCHCLASS_VOLTAGERATIOINPUT, get(&VoltageRatioInput::get_value_max), kGet, 84, {}, {"0", "0.5"}, 0, "0.5"},
    {"VoltageInput::get_min_value", PHIDCHCLASS_VOLTAGEINPUT, get(&VoltageInput::get_min_value), kGet, 85, {}, {"0", "-40"}, 0, "-40"},
    {"VoltageOutput::get_min_value", PHIDCHCLASS_VOLTAGEOUTPUT, get(&VoltageOutput::get_min_value), kGet, 85, {}, {"0", "-10"}, 0, "-10"},
    {"VoltageInput::get_max_value", PHIDCHCLASS_VOLTAGEINPUT, get(&VoltageInput::get_max_value), kGet, 86, {}, {"0", "40"}, 0, "40"},
    {"VoltageOutput::get_max_value", PHIDCHCLASS_VOLTAGEOUTPUT, get(&VoltageOutput::get_max_value), kGet, 86, {}, {"0", "10"}, 0, "10"},
    {"AdvancedServo::get_servo_min", PHIDCHCLASS_RCSERVO, get(&AdvancedServo::get_servo_min), kGet, 87, {}, {"0", "0.5"}, 0, "0.5"},
    {"AdvancedServo::get_servo_max", PHIDCHCLASS_RCSERVO, get(&AdvancedServo::get_servo_max), kGet, 88, {}, {"0", "179.5"}, 0, "179.5"},
    {"AdvancedServo::is_engaged", PHIDCHCLASS_RCSERVO, get(&AdvancedServo::is_engaged), kGet, 89, {}, {"0", "1"}, 0, "1"},
    {"AdvancedServo::get_acceleration", PHIDCHCLASS_RCSERVO, get(&AdvancedServo::get_acceleration), kGet, 90, {}, {"0", "3000"}, 0, "3000"},
    {"Stepper::get_acceleration", PHIDCHCLASS_STEPPER, get(&Stepper::get_acceleration), kGet, 90, {}, {"0", "20000.5"}, 0, "20000.5"},
    {"AdvancedServo::get_velocity", PHIDCHCLASS_RCSERVO, get(&AdvancedServo::get_velocity), kGet, 91, {}, {"0", "-45.5"}, 0, "-45.5"},
    {"Stepper::get_velocity", PHIDCHCLASS_STEPPER, get(&Stepper::get_velocity), kGet, 91, {}, {"0", "1500.25"}, 0, "1500.25"},
    {"Accelerometer::get_min_acceleration", PHIDCHCLASS_ACCELEROMETER, getArray<3>(&Accelerometer::get_min_acceleration), kGet, 92, {}, {"0", "-8", "-8.5", "-9"}, 0, "-8,-8.5,-9"},
    {"Stepper::get_min_acceleration", PHIDCHCLASS_STEPPER, get(&Stepper::get_min_acceleration), kGet, 92, {}, {"0", "2"}, 0, "2"},
    {"Accelerometer::get_max_acceleration", PHIDCHCLASS_ACCELEROMETER, getArray<3>(&Accelerometer::get_max_acceleration), kGet, 93, {}, {"0", "8", "8.5", "9"}, 0, "8,8.5,9"},
    {"Stepper::get_max_acceleration", PHIDCHCLASS_STEPPER, get(&Stepper::get_max_acceleration), kGet, 93, {}, {"0", "100000"}, 0, "100000"},
    {"Stepper::get_control_mode", PHIDCHCLASS_STEPPER, get(&Stepper::get_control_mode), kGet, 94, {}, {"0", "1"}, 0, "1"},
    {"Stepper::read_target_position", PHIDCHCLASS_STEPPER, get(&Stepper::read_target_position), kGet, 95, {}, {"0", "-3200"}, 0, "-3200"},
    {"Stepper::get_current_limit", PHIDCHCLASS_STEPPER, get(&Stepper::get_current_limit), kGet, 96, {}, {"0", "0.6"}, 0, "0.6"},
    {"PHSensor::get_correction_temperature", PHIDCHCLASS_PHSENSOR, get(&PHSensor::get_correction_temperature), kGet, 97, {}, {"0", "25"}, 0, "25"},
    {"PHSensor::get_min_PH", PHIDCHCLASS_PHSENSOR, get(&PHSensor::get_min_PH), kGet, 99, {}, {"0", "0"}, 0, "0"},
    {"PHSensor::get_max_PH", PHIDCHCLASS_PHSENSOR, get(&PHSensor::get_max_PH), kGet, 100, {}, {"0", "14"}, 0, "14"},
    {"PHSensor::get_PH_change_trigger", PHIDCHCLASS_PHSENSOR, get(&PHSensor::get_PH_change_trigger), kGet, 101, {}, {"0", "0.1"}, 0, "0.1"},
    {"TemperatureSensor::get_min_temperature", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_min_temperature), kGet, 102, {}, {"0", "-40"}, 0, "-40"},
    {"TemperatureSensor::get_max_temperature", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_max_temperature), kGet, 103, {}, {"0", "85"}, 0, "85"},
    {"TemperatureSensor::get_temperature_change_trigger", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature_change_trigger), kGet, 104, {}, {"0", "0.5"}, 0, "0.5"},
    {"LightSensor::get_min_illuminance", PHIDCHCLASS_LIGHTSENSOR, get(&LightSensor::get_min_illuminance), kGet, 105, {}, {"0", "0.01"}, 0, "0.01"},
    {"LightSensor::get_max_illuminance", PHIDCHCLASS_LIGHTSENSOR, get(&LightSensor::get_max_illuminance), kGet, 106, {}, {"0", "131072"}, 0, "131072"},
    {"LightSensor::get_illuminance_change_trigger", PHIDCHCLASS_LIGHTSENSOR, get(&LightSensor::get_illuminance_change_trigger), kGet, 107, {}, {"0", "12.5"}, 0, "12.5"},
    {"VoltageInput::get_sensor_value_change_trigger", PHIDCHCLASS_VOLTAGEINPUT, get(&VoltageInput::get_sensor_value_change_trigger), kRead, 108, {}, {"0", "10"}, 0, "10"},
    {"VoltageInput::get_voltage_change_trigger", PHIDCHCLASS_VOLTAGEINPUT, get(&VoltageInput::get_voltage_change_trigger), kRead, 109, {}, {"0", "0.05"}, 0, "0.05"},
    {"HumiditySensor::get_min_humidity", PHIDCHCLASS_HUMIDITYSENSOR, get(&HumiditySensor::get_min_humidity), kGet, 111, {}, {"0", "0"}, 0, "0"},
    {"HumiditySensor::get_max_humidity", PHIDCHCLASS_HUMIDITYSENSOR, get(&HumiditySensor::get_max_humidity), kGet, 112, {}, {"0", "100"}, 0, "100"},
    {"HumiditySensor::get_humidity_change_trigger", PHIDCHCLASS_HUMIDITYSENSOR, get(&HumiditySensor::get_humidity_change_trigger), kGet, 113, {}, {"0", "2"}, 0, "2"},
    {"SoundSensor::get_max_dB", PHIDCHCLASS_SOUNDSENSOR, get(&SoundSensor::get_max_dB), kGet, 114, {}, {"0", "102"}, 0, "102"},
    {"SoundSensor::get_SPL_change_trigger", PHIDCHCLASS_SOUNDSENSOR, get(&SoundSensor::get_SPL_change_trigger), kGet, 115, {}, {"0", "3"}, 0, "3"},
    {"ResistanceInput::get_min_resistance", PHIDCHCLASS_RESISTANCEINPUT, get(&ResistanceInput::get_min_resistance), kGet, 116, {}, {"0", "0"}, 0, "0"},
    {"ResistanceInput::get_max_resistance", PHIDCHCLASS_RESISTANCEINPUT, get(&ResistanceInput::get_max_resistance), kGet, 117, {}, {"0", "50000"}, 0, "50000"},
    {"ResistanceInput::get_resistance_change_trigger", PHIDCHCLASS_RESISTANCEINPUT, get(&ResistanceInput::get_resistance_change_trigger), kGet, 118, {}, {"0", "1.25"}, 0, "1.25"},
    {"Accelerometer::get_acceleration_change_trigger", PHIDCHCLASS_ACCELEROMETER, get(&Accelerometer::get_acceleration_change_trigger), kGet, 119, {}, {"0", "0.005"}, 0, "0.005"},
    // The maximum has the lower number of the pair.
    {"Gyroscope::get_max_angular_rate", PHIDCHCLASS_GYROSCOPE, getArray<3>(&Gyroscope::get_max_angular_rate), kGet, 120, {}, {"0", "2000", "2000", "1999.5"}, 0, "2000,2000,1999.5"},
    {"Gyroscope::get_min_angular_rate", PHIDCHCLASS_GYROSCOPE, getArray<3>(&Gyroscope::get_min_angular_rate), kGet, 121, {}, {"0", "-2000", "-2000", "-1999.5"}, 0, "-2000,-2000,-1999.5"},
    {"Magnetometer::get_min_magnetic_field", PHIDCHCLASS_MAGNETOMETER, getArray<3>(&Magnetometer::get_min_magnetic_field), kGet, 122, {}, {"0", "-5.5", "-5.6", "-5.7"}, 0, "-5.5,-5.6,-5.7"},
    {"Magnetometer::get_max_magnetic_field", PHIDCHCLASS_MAGNETOMETER, getArray<3>(&Magnetometer::get_max_magnetic_field), kGet, 123, {}, {"0", "5.5", "5.6", "5.7"}, 0, "5.5,5.6,5.7"},
    {"Magnetometer::get_magnetic_field_change_trigger", PHIDCHCLASS_MAGNETOMETER, get(&Magnetometer::get_magnetic_field_change_trigger), kGet, 124, {}, {"0", "0.01"}, 0, "0.01"},
    {"CurrentInput::get_min_current", PHIDCHCLASS_CURRENTINPUT, get(&CurrentInput::get_min_current), kGet, 125, {}, {"0", "-20"}, 0, "-20"},
    {"CurrentInput::get_max_current", PHIDCHCLASS_CURRENTINPUT, get(&CurrentInput::get_max_current), kGet, 126, {}, {"0", "20"}, 0, "20"},
    {"CurrentInput::get_power_supply", PHIDCHCLASS_CURRENTINPUT, get(&CurrentInput::get_power_supply), kRead, 127, {}, {"0", "3"}, 0, "3"},
    {"CurrentInput::get_current_change_trigger", PHIDCHCLASS_CURRENTINPUT, get(&CurrentInput::get_current_change_trigger), kGet, 128, {}, {"0", "0.02"}, 0, "0.02"},
    {"CapacitiveTouch::get_min_touch_value", PHIDCHCLASS_CAPACITIVETOUCH, get(&CapacitiveTouch::get_min_touch_value), kGet, 129, {}, {"0", "0"}, 0, "0"},
    {"CapacitiveTouch::get_max_touch_value", PHIDCHCLASS_CAPACITIVETOUCH, get(&CapacitiveTouch::get_max_touch_value), kGet, 130, {}, {"0", "1"}, 0, "1"},
    {"CapacitiveTouch::get_touch_value_change_trigger", PHIDCHCLASS_CAPACITIVETOUCH, get(&CapacitiveTouch::get_touch_value_change_trigger), kGet, 131, {}, {"0", "0.15"}, 0, "0.15"},
    {"CapacitiveTouch::get_is_touched", PHIDCHCLASS_CAPACITIVETOUCH, get(&CapacitiveTouch::get_is_touched), kGet, 132, {}, {"0", "1"}, 0, "1"},
    {"CapacitiveTouch::get_sensitivity", PHIDCHCLASS_CAPACITIVETOUCH, get(&CapacitiveTouch::get_sensitivity), kGet, 133, {}, {"0", "0.35"}, 0, "0.35"},
};
// clang-format on

// The ways an exchange goes wrong, each once.
struct FailureRow {
    // There is no field for an expected value: after a failed exchange only the code, the request
    // and the time waited are checked. What the accessor left in its output is not compared.
    const char* situation;
    int channelClass;
    Call call;
    // A row that expects nothing to be sent has a selector too. Its gateway is ready to answer "0
    // responding", so a request that did go out would be served and would show up as a wrong code.
    int selector;                // the request the gateway is scripted for
    // Unlike Row::reply, these lines are not completed by the test, so each answered row includes
    // the closing word itself. It may share the last line, as in "0 responding", and it then
    // follows the reply's last item directly.
    std::optional<Lines> reply;  // exactly these lines; none: the gateway never answers
    // Three codes occur: 4 when a reply came but lacks a line or holds letters where a number
    // belongs, -1 when no reply came, and -50 when the text was refused before sending.
    int code;
    bool sent;                          // whether a request reached the gateway
    // The time is compared exactly. Silence costs the full 15 seconds, while a malformed reply or
    // a refused text fails at once, with no waiting.
    std::chrono::milliseconds waited;  // virtual time spent waiting for the reply
};

// clang-format off
const std::vector<FailureRow> kFailures = {
    {"a getter's reply without a value line", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature), 10, Lines{"0 responding"}, 4, true, 0ms},
    {"letters as the result line", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature), 10, Lines{"ok", "17.25", "responding"}, 4, true, 0ms},
    {"letters as a setter's result line", PHIDCHCLASS_TEMPERATURESENSOR, set(&TemperatureSensor::set_temperature_change_trigger, 0.5), 50, Lines{"done responding"}, 4, true, 0ms},
    {"letters as the value line", PHIDCHCLASS_HUMIDITYSENSOR, get(&HumiditySensor::get_humidity), 12, Lines{"0", "n/a", "responding"}, 4, true, 0ms},
    {"an array getter's reply one value short", PHIDCHCLASS_ACCELEROMETER, getArray<3>(&Accelerometer::get_acceleration), 17, Lines{"0", "0.1", "0.2 responding"}, 4, true, 0ms},
    {"the octave bands answered with one value", PHIDCHCLASS_SOUNDSENSOR, getArray<10>(&SoundSensor::get_octaves), 14, Lines{"0", "58.4 responding"}, 4, true, 0ms},
    {"a tag reply without the tag line", PHIDCHCLASS_RFID, kReadTag, 5, Lines{"0", "1 responding"}, 4, true, 0ms},
    {"no reply to a getter", PHIDCHCLASS_TEMPERATURESENSOR, get(&TemperatureSensor::get_temperature), 10, std::nullopt, -1, true, 15s},
    {"no reply to a setter", PHIDCHCLASS_DIGITALOUTPUT, set(&DigitalOutput::set_new_state, 1), 23, std::nullopt, -1, true, 15s},
    // A line feed inside a text would forge request lines: nothing is sent.
    {"a display text holding a line feed", PHIDCHCLASS_LCD, writeText(0, 0, "top\nbottom"), 26, Lines{"0 responding"}, -50, false, 0ms},
    {"a tag holding a line feed", PHIDCHCLASS_RFID, writeTag("E2\n1", PROTOCOL_EM4100, 0), 24, Lines{"0 responding"}, -50, false, 0ms},
};
// clang-format on

class GatewayAccessorTest : public gatewayfx::GatewayFixture {
protected:
    // The base fixture is set up first, then the gateway is made known, then it is connected. A
    // failed assertion here is fatal, so GoogleTest skips the test body and no row runs without a
    // link.
    void SetUp() override {
        GatewayFixture::SetUp();
        addGateway("gw");
        ASSERT_NE(connect("gw"), nullptr);
    }
    // GoogleTest calls this even after a fatal failure in SetUp. The map may then still be empty,
    // and clearing it does nothing.
    void TearDown() override {
        channels_.clear();  // the wrappers go before the registry and the simulator are reset
        GatewayFixture::TearDown();
    }

    // The description is kept beside the wrapper because it is needed twice more: reconnect()
    // looks up a new wrapper with it, and the tests build the expected request header from it.
    struct Channel {
        phidsim::ChannelSpec description;
        // The pointer can be null if no wrapper was found, so both tests check it before passing
        // the channel to run().
        Manager::WrapperPtr wrapper;
    };

    // The gateway's channel of that class and the registry's wrapper for it, added on first
    // use; each class has a device of its own so that no two channels share an address.
    // Connects again and finds the channels anew, as a solution does after its link closed.
    void reconnect() {
        // A fatal assertion returns from this function only. If connecting fails, the failure is
        // recorded, the old wrappers stay in place and the calling test carries on.
        ASSERT_NE(connect("gw"), nullptr);
        // The binding is by reference, so the new wrapper replaces the old one inside the map. All
        // channels are renewed, not just the one whose request went unanswered, since later rows
        // take theirs from the same map.
        for (auto& [channelClass, channel] : channels_) channel.wrapper = remoteWrapper(channel.description);
    }

    // The returned reference stays valid while other classes are added, because a std::map does
    // not move its elements. It also sees the new wrapper after reconnect(), which assigns in
    // place.
    const Channel& channelOf(int channelClass) {
        auto it = channels_.find(channelClass);
        if (it == channels_.end()) {
            // The sum differs for each class, while the two arguments after it are 0 for all of
            // them, so it alone keeps the channels' addresses apart.
            const auto description = channelSpec(channelClass, 20000 + channelClass, 0, 0);
            // The channel is placed behind the gateway first, and only then is its wrapper
            // requested on the next line.
            addChannel("gw", description);
            // The result is stored even when the wrapper is null, and the caller's assertion
            // reports that. emplace returns an iterator and a flag; only the iterator is needed,
            // as the key is known to be absent.
            it = channels_.emplace(channelClass, Channel{description, remoteWrapper(description)}).first;
        }
        return it->second;
    }

    // Calls the accessor; the request the gateway received is left in `request` (empty when
    // none, "several" when more than one).
    Outcome run(const Call& call, const Channel& channel, std::string& request) {
        // Reading the requests also takes them out, so the second reading below holds just what
        // this call caused. Without this line, a leftover request would turn a good row into
        // "several".
        requests("gw");  // forget earlier ones
        // The wrapper is dereferenced without a check, so callers must have made sure that it is
        // not null.
        const Outcome outcome = call(*channel.wrapper);
        settle();
        const Lines sent = requests("gw");
        // The word "several" cannot pass for a request: it does not begin with the channel header,
        // and it differs from the empty text expected when nothing is sent. A repeated request
        // therefore fails the row even if each copy was right.
        request = sent.empty() ? "" : sent.size() == 1 ? sent.front() : "several";
        return outcome;
    }

    static std::string headerText(const phidsim::ChannelSpec& description) {
        return join(headerOf(description), "|") + "|";
    }

private:
    // Keyed by channel class and filled as rows ask for one, so rows of the same class share a
    // channel. GoogleTest builds a new fixture for each test, so nothing here passes from one test
    // to the other.
    std::map<int, Channel> channels_;
};

TEST_F(GatewayAccessorTest, EachAccessorSendsItsRequestAndDeliversTheReply) {
    // All rows run over one gateway link. An EXPECT failure lets the remaining rows run, whereas
    // an ASSERT failure ends the whole test.
    for (const Row& row : kRows) {
        // The rows share the same assertion lines, so a failure message would not tell which row
        // it belongs to without this trace.
        SCOPED_TRACE(row.accessor);
        const Channel& channel = channelOf(row.channelClass);
        // This has to come before the next line and run(), which both dereference the wrapper.
        ASSERT_NE(channel.wrapper, nullptr);
        // Makes sure that the wrapper is the kind reached through the gateway, so that the result
        // below really comes from the simulated exchange.
        ASSERT_EQ(channel.wrapper->connectionType, CONNECTION_BLUETOOTH);
        // The table is const, so the closing line is added to a copy. A reply of {"0", "1"} is
        // scripted as "0", "1", "responding".
        Lines reply = row.reply;
        reply.push_back("responding");
        // The reply must be in place before the call. It is set again for each row, since the same
        // selector may need another answer: 10 is used with the codes 0, 52 and 51.
        ASSERT_TRUE(radio.setReply("gw", row.selector, reply));

        std::string request;
        const Outcome outcome = run(row.call, channel, request);

        // Line feeds show as "|": the header, then line 13, line 14 and the arguments, the
        // last one unterminated (a request without arguments ends with the selector's "|").
        const std::string header = headerText(channel.description);
        // Taking a prefix from position 0 is valid even when the request is empty or shorter than
        // the header; the comparison then fails instead of throwing.
        EXPECT_EQ(request.substr(0, header.size()), header);
        // substr throws when its start lies beyond the end, so a request shorter than the header
        // is compared whole. For RFID::write_tag the remainder is "1|24|E2003412|3|1"; for a
        // getter without arguments, such as the temperature, it is "0|10|".
        EXPECT_EQ(request.size() >= header.size() ? request.substr(header.size()) : request,
                  std::to_string(row.func) + "|" + std::to_string(row.selector) + "|" + join(row.args, "|"));
        EXPECT_EQ(outcome.code, row.code);
        // The value is checked whatever the code was, which holds the accessors to delivering the
        // value along with a nonzero code.
        EXPECT_EQ(outcome.value, row.value);
    }
}

TEST_F(GatewayAccessorTest, AFailedExchangeGivesItsCode) {
    // The rows share one link and run in order. A malformed reply or a refused text leaves the
    // link in use for the next row; only an unanswered request makes the test connect again, at
    // the end of the loop.
    for (const FailureRow& row : kFailures) {
        SCOPED_TRACE(row.situation);
        const Channel& channel = channelOf(row.channelClass);
        ASSERT_NE(channel.wrapper, nullptr);
        // Tests whether a reply is given at all, not what it contains: an empty list of lines
        // would still count as a reply. GoogleTest's assertion macros are built to work in an
        // unbraced if and else.
        if (row.reply)
            ASSERT_TRUE(radio.setReply("gw", row.selector, *row.reply));
        else
            ASSERT_TRUE(radio.setSilent("gw", row.selector));

        // The counts are cleared after the channel has been found and the gateway scripted, so the
        // time checked below starts with the call itself.
        clock.resetCounts();
        std::string request;
        const Outcome outcome = run(row.call, channel, request);

        EXPECT_EQ(outcome.code, row.code);
        // When the check fails, the request is printed, which shows what was sent although nothing
        // should have been.
        EXPECT_EQ(!request.empty(), row.sent) << request;
        if (row.sent) {
            // Line 14, just after the header and line 13.
            const std::string header = headerText(channel.description);
            // The same guard as in the other test: a request too short to hold the header is
            // examined whole, so the selector check fails instead of substr throwing.
            const std::string tail = request.size() >= header.size() ? request.substr(header.size()) : request;
            // The "|" belongs to the text compared, so that the whole number has to match. Without
            // it, an expected 5 would also accept a request for 50.
            const std::string selector = std::to_string(row.selector) + "|";
            // Skips the function number and its separator. In "2|50|0.500000" the first "|" is at
            // index 1, so three characters from index 2 give "50|". If there is no "|" at all,
            // npos plus 1 wraps to 0 and the comparison starts at the beginning. The function
            // number and the arguments are left to the other test.
            EXPECT_EQ(tail.substr(tail.find('|') + 1, selector.size()), selector) << request;
        }
        EXPECT_EQ(clock.slept(), row.waited);
        // Only the two rows without a reply come here. Both had their request sent, and the link
        // is down afterwards.
        if (!row.reply && row.sent) {
            // Unanswered, the request closed its link: the gateway is connected again.
            settle();
            EXPECT_FALSE(radio.connected("gw"));
            // Without this, the following rows would call wrappers whose link is closed. It comes
            // after the check above, which needs to see the gateway disconnected.
            reconnect();
        }
    }
}

}  // namespace
