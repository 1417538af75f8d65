// Phidget_Read over simulated devices: every value word through its main path and without a
// channel of its class, the device and index forms, and the edge cases of the special words.
#include "functions_fixture.h"

namespace functions_test {
namespace {

struct ReadCase {
    Args args;
    Outcome expected;
};

using PhidgetRead = FunctionsTest;

TEST_F(PhidgetRead, EveryValueWord) {
    const ReadCase cases[] = {
        // Each word on a device that has its class, then on one that has not.
        {{"12345", "inputState", "1"}, ok("1")},
        {{"12345", "inputState"}, ok("0")},
        {{"502", "inputState"}, err(EPHIDGET_NOENT)},
        {{"12345", "sensorRawValue", "0"}, ok("2500")},
        {{"12345", "sensorRawValue", "1"}, ok("1250")},
        {{"502", "sensorRawValue"}, err(EPHIDGET_NOTATTACHED)},
        {{"12345", "outputState", "2"}, ok("0")},
        {{"600:3", "outputState"}, err(EPHIDGET_NOTATTACHED)},
        {{"501", "motorPosition"}, ok("90")},      // a servo rounds
        {{"500", "motorPosition"}, ok("1234")},    // a stepper truncates
        {{"502", "motorPosition"}, err(EPHIDGET_NOTATTACHED)},
        {{"503", "bridgeValue"}, ok("12.3")},
        {{"502", "bridgeValue"}, err(EPHIDGET_NOTATTACHED)},
        {{"502", "voltage"}, ok("2.5")},
        {{"503", "voltage"}, err(EPHIDGET_NOENT)},
        {{"504", "ph"}, ok("7.25")},
        {{"505", "ph"}, err(EPHIDGET_NOENT)},
        {{"505", "temperature"}, ok("100.125")},
        {{"600:3", "Temperature"}, ok("21.5")},  // any case
        {{"504", "TEMPERATURE"}, err(EPHIDGET_NOENT)},
        {{"600:3", "humidity"}, ok("45")},
        {{"505", "humidity"}, err(EPHIDGET_NOENT)},
        {{"601", "illuminance"}, ok("250.25")},
        {{"505", "illuminance"}, err(EPHIDGET_NOENT)},
        {{"400", "tag"}, err(kErrMissingTag)},
        {{"505", "tag"}, err(EPHIDGET_NOTATTACHED)},
        // inputValue reads with the word of the first open channel's class.
        {{"12345", "inputValue", "1"}, ok("1")},
        {{"502", "inputValue"}, ok("2.5")},
        {{"503", "inputValue"}, ok("12.3")},
        {{"500", "inputValue"}, ok("1234")},
        {{"600:3", "inputValue"}, ok("45")},
        {{"700:2", "inputValue"}, err(EPHIDGET_NOTATTACHED)},  // the port-mode channels are closed
        {{"400", "inputValue"}, ok("0")},                      // the reader is passed over, its output read
        // sensorValue gathers every sensor of the entry; only the last line loses its zeros.
        {{"600:3", "sensorValue"}, ok("45.000000\r21.5")},
        {{"503", "sensorValue"}, ok("12.3")},
        {{"601", "sensorValue"}, ok("250.25")},
        {{"12345", "sensorValue"}, err(EPHIDGET_NOTATTACHED)},
        // No word, or none that is known: after the lookup.
        {{"12345", "none"}, err(kErrWrongParameter)},
        {{"12345", "inputStates"}, err(kErrWrongParameter)},
        {{"99999", "inputStates"}, err(EPHIDGET_NODEV)},
        {{"99999", "inputState"}, err(EPHIDGET_NODEV)},
        {{"12345", "inputState", "7"}, err(EPHIDGET_NODEV)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(Phidget_Read, c.args), c.expected) << c.args[0] << " " << c.args[1];
}

TEST_F(PhidgetRead, DeviceAndIndexArguments) {
    const ReadCase cases[] = {
        {{"12345:0", "inputState", "1"}, ok("1")},
        {{"12345abc", "inputState", "1"}, ok("1")},  // digits followed by letters: serial 12345
        {{" 12345", "inputState", "1"}, ok("1")},
        {{"12345", "inputState", "1.9"}, ok("1")},   // the index is an integer
        {{"12345:3", "inputState", "1"}, err(EPHIDGET_NODEV)},
        {{"600", "humidity"}, err(EPHIDGET_NODEV)},  // hub port 0 when none is given
        {{"600:3", "humidity", "0", "extra"}, ok("45")},
        // The any-device form: channel 1 of every device, in key order; channel 0 likewise.
        {{"-1", "inputState", "1"}, ok("1")},
        {{"-1", "illuminance"}, ok("250.25")},
        {{"-1", "ph"}, ok("7.25")},
        {{"-1", "inputState", "9"}, err(EPHIDGET_NODEV)},
        // Unreadable numbers end the call.
        {{"abc", "inputState"}, err(kErrUnknown)},
        {{"", "inputState"}, err(kErrUnknown)},
        {{"12345", "inputState", "x"}, err(kErrUnknown)},
        {{"99999999999", "inputState"}, err(kErrUnknown)},
        // Argument counts.
        {{"12345"}, err(kErrWrongParameter)},
        {{"12345", "inputState", "0", "x", "y"}, err(kErrWrongParameter)},
        {{"12345", "inputState", "0", "x", "y", "z"}, err(kErrWrongParameter)},
    };
    for (const auto& c : cases) EXPECT_EQ(run(Phidget_Read, c.args), c.expected) << c.args.size() << " " << c.args[0];
    run(Phidget_Read, {"12345"});
    EXPECT_EQ(lastMessage(), "Wrong parameters count");
}

TEST_F(PhidgetRead, AccessorCodesPassThroughAndUnexpectedBecomesWrongParameter) {
    sim->fail(12345, 0, 0, PHIDCHCLASS_DIGITALINPUT, "PhidgetDigitalInput_getState", EPHIDGET_UNEXPECTED);
    EXPECT_EQ(run(Phidget_Read, {"12345", "inputState"}), err(kErrWrongParameter));
    sim->fail(12345, 0, 0, PHIDCHCLASS_DIGITALINPUT, "PhidgetDigitalInput_getState", EPHIDGET_NOTATTACHED);
    EXPECT_EQ(run(Phidget_Read, {"12345", "inputState"}), err(EPHIDGET_NOTATTACHED));
    // A temperature not known yet is reported as it came.
    sim->fail(505, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "PhidgetTemperatureSensor_getTemperature", EPHIDGET_UNKNOWNVAL);
    EXPECT_EQ(run(Phidget_Read, {"505", "temperature"}), err(EPHIDGET_UNKNOWNVAL));
}

TEST_F(PhidgetRead, RawValueWithoutAReadingStaysUnknown) {
    sim->fail(12345, 0, 0, PHIDCHCLASS_VOLTAGEINPUT, "PhidgetVoltageInput_getVoltage", EPHIDGET_UNKNOWNVAL);
    EXPECT_EQ(run(Phidget_Read, {"12345", "sensorRawValue"}), err(EPHIDGET_UNKNOWNVAL));
}

TEST_F(PhidgetRead, InputValuePassesOverChannelsThatAreNotOpen) {
    registered<DigitalInput>(kitInput[1])->SetIsOpen(0);
    set(kitOutput[1], "State", "1");
    set(kitInput[1], "State", "0");
    EXPECT_EQ(run(Phidget_Read, {"12345", "inputValue", "1"}), ok("1"));  // the output's state

    // A channel behind a gateway counts as open: it answers (here: no gateway replies).
    registered<DigitalInput>(kitInput[1])->connectionType = CONNECTION_BLUETOOTH;
    EXPECT_EQ(run(Phidget_Read, {"12345", "inputValue", "1"}), err(4));
}

TEST_F(PhidgetRead, InputValueOfAVoltageInputAloneHasNoChannel) {
    const auto sensorOnly = channelSpec(PHIDCHCLASS_VOLTAGEINPUT, 800);
    attach(sensorOnly);
    set(sensorOnly, "Voltage", "3.3");
    EXPECT_EQ(run(Phidget_Read, {"800", "inputValue"}), err(EPHIDGET_NOTATTACHED));
    EXPECT_EQ(run(Phidget_Read, {"800", "sensorRawValue"}), ok("3300"));
}

TEST_F(PhidgetRead, SensorValueKeepsTheEntryOrder) {
    const auto temperature = vint(PHIDCHCLASS_TEMPERATURESENSOR, 610, 1, 0, PHIDID_HUM1000);
    const auto moisture = vint(PHIDCHCLASS_HUMIDITYSENSOR, 610, 1, 0, PHIDID_HUM1000);
    attach(temperature);
    attach(moisture);
    set(temperature, "Temperature", "21.5");
    set(moisture, "Humidity", "45");
    EXPECT_EQ(run(Phidget_Read, {"610:1", "sensorValue"}), ok("21.500000\r45"));
}

TEST_F(PhidgetRead, PhReadingAsksForEveryChange) {
    set(phProbe, "PHChangeTrigger", "0.5");
    ASSERT_EQ(run(Phidget_Read, {"504", "ph"}), ok("7.25"));
    EXPECT_EQ(get(phProbe, "PHChangeTrigger"), "0");
}

TEST_F(PhidgetRead, MotorPositionRoundsServoHalvesAwayFromZero) {
    const struct {
        const ChannelSpec* motor;
        const char* position;
        const char* expected;
    } cases[] = {
        {&servo, "89.5", "90"}, {&servo, "-89.5", "-90"}, {&servo, "12.4", "12"},
        {&stepper, "-12.7", "-12"}, {&stepper, "12.7", "12"}, {&stepper, "0", "0"},
    };
    for (const auto& c : cases) {
        set(*c.motor, "Position", c.position);
        EXPECT_EQ(run(Phidget_Read, {std::to_string(c.motor->serialNumber), "motorPosition"}), ok(c.expected))
            << c.position;
    }
}

TEST_F(PhidgetRead, TagAsTenHexDigitsOrAsRead) {
    set(rfid, "TagPresent", "1");
    const struct {
        const char* tag;
        bool raw;
        const char* expected;
    } cases[] = {
        {"0107ee0d2e", false, "3031303765"},
        {"abc", false, "6162630000"},
        {"", false, "0000000000"},
        {"0107ee0d2e", true, "0107ee0d2e"},
        // As read: a tag is text, not a number, so nothing is trimmed from it.
        {"v1.500", true, "v1.500"},
    };
    for (const auto& c : cases) {
        set(rfid, "LastTag", c.tag);
        Args args{"400", "tag", "0"};
        if (c.raw) args.push_back("");
        EXPECT_EQ(run(Phidget_Read, args), ok(c.expected)) << c.tag;
    }
    set(rfid, "AntennaEnabled", "0");
    EXPECT_EQ(run(Phidget_Read, {"400", "tag"}), err(kErrAntennaOff));
    EXPECT_EQ(lastMessage(), "Antenna is off");
}

}  // namespace
}  // namespace functions_test
