// What the control interface refuses, and the reason it gives: properties a class does not
// have, events it does not raise, values that do not fit an event, channels that are not
// there. Names it does know are taken.
#include "sim_test_support.h"

#include <ostream>
#include <string>
#include <vector>

using namespace simtest;

namespace {

constexpr int kSerial = 66;

struct RefusalCase {
    const char* name;
    // "set" (PROPERTY VALUE), "change" (VALUE ...), "event" (EVENT VALUE ...), "start" (PROPERTY
    // VALUE: what it reads right after attach)
    const char* verb;
    int channelClass;
    int channel;       // channel 0 is attached, channel 1 is not
    std::vector<std::string> words;
    const char* reason;  // "" for a request that is taken
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SimRefusalTest : public SimTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SimRefusalTest, RefusesWhatItDoesNotKnowAndSaysWhy) {
    const RefusalCase& c = GetParam();
    attachDefault(kSerial, 0, 0, c.channelClass);
    const std::vector<std::string>& w = c.words;
    bool done = false;
    const std::string verb = c.verb;
    if (verb == "start") {
        // What the property reads right after attach ("" for no value yet).
        EXPECT_EQ(ctl->get(kSerial, 0, c.channel, c.channelClass, w.at(0)), w.at(1));
        return;
    }
    if (verb == "set")
        done = ctl->set(kSerial, 0, c.channel, c.channelClass, w.at(0), w.at(1));
    else if (verb == "change")
        done = ctl->change(kSerial, 0, c.channel, c.channelClass, w);
    else
        done = ctl->change(kSerial, 0, c.channel, c.channelClass, w.at(0), std::vector<std::string>(w.begin() + 1, w.end()));
    EXPECT_EQ(done, std::string(c.reason).empty());
    EXPECT_EQ(ctl->refusal(), c.reason);
}

const int kDI = PHIDCHCLASS_DIGITALINPUT;
const int kRFID = PHIDCHCLASS_RFID;
const int kAcc = PHIDCHCLASS_ACCELEROMETER;

INSTANTIATE_TEST_SUITE_P(
    Control, SimRefusalTest,
    ::testing::Values(
        RefusalCase{"SetMisspeltProperty", "set", kDI, 0, {"Sate", "1"}, "DigitalInput has no property Sate"},
        RefusalCase{"SetPropertyOfAnotherClass", "set", kDI, 0, {"Voltage", "1"},
                    "DigitalInput has no property Voltage"},
        RefusalCase{"SetMisspeltVoltage", "set", PHIDCHCLASS_VOLTAGEINPUT, 0, {"Voltge", "2.5"},
                    "VoltageInput has no property Voltge"},
        RefusalCase{"SetEmptyName", "set", kDI, 0, {"", "1"}, "DigitalInput has no property \"\""},
        RefusalCase{"SetOnChannelNotAttached", "set", kDI, 1, {"State", "1"}, "not attached"},
        RefusalCase{"SetGetterProperty", "set", kDI, 0, {"State", "1"}, ""},
        RefusalCase{"SetPropertyMeasuredLater", "set", PHIDCHCLASS_VOLTAGEINPUT, 0, {"SensorValue", "3"}, ""},
        RefusalCase{"SetValueKeptByEvents", "set", kRFID, 0, {"LastTag", "0107ee0d2e"}, ""},
        RefusalCase{"ChangeTooFewValues", "change", kAcc, 0, {"1", "2", "3"},
                    "AccelerationChange takes 4 values, not 3"},
        RefusalCase{"ChangeNotANumber", "change", kAcc, 0, {"1", "x", "3", "4"}, "AccelerationChange: not a number: x"},
        RefusalCase{"ChangeNotAWholeNumber", "change", kDI, 0, {"1.5"}, "StateChange: not a whole number: 1.5"},
        RefusalCase{"ChangeNoSuchProtocol", "change", kRFID, 0, {"0108a3b2c4", "7"},
                    "Tag: not a tag protocol (1 to 3): 7"},
        RefusalCase{"ChangeMisspeltEvent", "change", kRFID, 0, {"TagLst", "0108a3b2c4", "1"},
                    "Tag takes 2 values, not 3 (TagLst is no event of RFID; its events are Tag, TagLost)"},
        RefusalCase{"ChangeWordForAState", "change", kDI, 0, {"On"},
                    "StateChange: not a whole number: On (On is no event of DigitalInput; its events are "
                    "StateChange)"},
        RefusalCase{"ChangeClassWithoutEvents", "change", PHIDCHCLASS_DIGITALOUTPUT, 0, {"1"},
                    "DigitalOutput has no events"},
        RefusalCase{"ChangeOnChannelNotAttached", "change", kDI, 1, {"1"}, "not attached"},
        RefusalCase{"ChangeNamedEvent", "change", kRFID, 0, {"TagLost", "0108a3b2c4", "1"}, ""},
        RefusalCase{"EventUnknown", "event", kAcc, 0, {"NoSuchEvent"},
                    "Accelerometer has no event NoSuchEvent; its events are AccelerationChange"},
        RefusalCase{"EventWithTooManyValues", "event", PHIDCHCLASS_STEPPER, 0, {"Stopped", "1"},
                    "Stopped takes 0 values, not 1"},
        RefusalCase{"EventOfTheStepper", "event", PHIDCHCLASS_STEPPER, 0, {"VelocityChange", "-250"}, ""},
        // A sensor starts with a reading of its kind, as a device does at attach.
        RefusalCase{"StartHumidity", "start", PHIDCHCLASS_HUMIDITYSENSOR, 0, {"Humidity", "45"}, ""},
        RefusalCase{"StartIlluminance", "start", PHIDCHCLASS_LIGHTSENSOR, 0, {"Illuminance", "250"}, ""},
        RefusalCase{"StartPH", "start", PHIDCHCLASS_PHSENSOR, 0, {"PH", "7"}, ""},
        RefusalCase{"StartAcceleration", "start", kAcc, 0, {"Acceleration", "0,0,-1"}, ""},
        RefusalCase{"StartDistance", "start", PHIDCHCLASS_DISTANCESENSOR, 0, {"Distance", "500"}, ""},
        RefusalCase{"StartInputState", "start", kDI, 0, {"State", "0"}, ""},
        RefusalCase{"StartNoTagSeenYet", "start", kRFID, 0, {"LastTag", ""}, ""},
        // Values must have the property's form; "unknown" is the form of no value yet.
        RefusalCase{"SetWordForANumber", "set", PHIDCHCLASS_VOLTAGEINPUT, 0, {"Voltage", "abc"},
                    "Voltage takes a number, not abc"},
        RefusalCase{"SetEmptyNumber", "set", PHIDCHCLASS_TEMPERATURESENSOR, 0, {"Temperature", ""},
                    "Temperature takes a number, not \"\""},
        RefusalCase{"SetStateOutOfRange", "set", kDI, 0, {"State", "7"}, "State takes 0 or 1, not 7"},
        RefusalCase{"SetNegativeCount", "set", PHIDCHCLASS_DISTANCESENSOR, 0, {"Distance", "-5"},
                    "Distance takes a whole number of 0 or more, not -5"},
        RefusalCase{"SetTooFewAxes", "set", kAcc, 0, {"Acceleration", "0,1"},
                    "Acceleration takes 3 numbers separated by commas, not 0,1"},
        RefusalCase{"SetFractionForAWholeNumber", "set", PHIDCHCLASS_LCD, 0, {"Width", "2.5"},
                    "Width takes a whole number, not 2.5"},
        RefusalCase{"SetUnknown", "set", PHIDCHCLASS_VOLTAGEINPUT, 0, {"Voltage", "unknown"}, ""},
        RefusalCase{"SetAxes", "set", kAcc, 0, {"Acceleration", "0.1, 0.2, 9.8"}, ""},
        RefusalCase{"ChangeStateOutOfRange", "change", kDI, 0, {"7"}, "State takes 0 or 1, not 7"},
        RefusalCase{"ChangeStateBack", "change", kDI, 0, {"0"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, UnknownMakesTheGetterAnswer51AndARefusedValueLeavesTheOldOne) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_VOLTAGEINPUT);
    PhidgetVoltageInputHandle h = nullptr;
    ASSERT_EQ(PhidgetVoltageInput_create(&h), EPHIDGET_OK);
    openAt(reinterpret_cast<PhidgetHandle>(h), kSerial, 0, 0);
    double v = 0;
    EXPECT_EQ(PhidgetVoltageInput_getVoltage(h, &v), EPHIDGET_OK);
    EXPECT_EQ(v, 2.5);
    EXPECT_FALSE(ctl->set(kSerial, 0, 0, PHIDCHCLASS_VOLTAGEINPUT, "Voltage", "abc"));
    EXPECT_EQ(PhidgetVoltageInput_getVoltage(h, &v), EPHIDGET_OK);
    EXPECT_EQ(v, 2.5);
    ASSERT_TRUE(ctl->set(kSerial, 0, 0, PHIDCHCLASS_VOLTAGEINPUT, "Voltage", "unknown"));
    EXPECT_EQ(PhidgetVoltageInput_getVoltage(h, &v), EPHIDGET_UNKNOWNVAL);
    PhidgetVoltageInput_delete(&h);
}

}  // namespace
