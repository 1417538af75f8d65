// Phidget_Set over simulated devices: every selector through its main path and without a
// channel of its class, and the selectors that walk the channel list their own way.
#include "functions_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace functions_test {
namespace {

using PhidgetSet = FunctionsTest;

// The last three members default to null, so a row of two values checks the outcome alone. A row
// that names a channel must also give a property and a value, because both are used without a
// further test.
struct SetCase {
    Args args;
    Outcome expected;
    const ChannelSpec* channel = nullptr;  // where the value lands (null: nowhere to look)
    const char* property = nullptr;
    const char* value = nullptr;
};

TEST_F(PhidgetSet, EverySelector) {
    // Arguments run selector, value, device, index. The rows share the simulated devices and run
    // in order, so some depend on earlier ones: the refused "4x20" expects the screen size 7 that
    // the "2x20" row set. Bridge gains are read back as the library's codes, not factors: gain 128
    // is code 8, gain 8 is code 4. A decimal comma is accepted and returned as a point: "170,5"
    // gives "170.5".
    const SetCase cases[] = {
        {{"antennaOn", "0", "400"}, ok("0"), &rfid, "AntennaEnabled", "0"},
        {{"antennaOn", "1", "505"}, err(EPHIDGET_NOENT)},
        {{"ledOn", "1", "400", "0"}, ok("1"), &rfidOutput[2], "State", "1"},  // output 2 whatever the index
        {{"cursorOn", "1", "300"}, ok("1"), &lcd[0], "CursorOn", "1"},
        {{"cursorBlink", "1", "300"}, ok("1"), &lcd[0], "CursorBlink", "1"},
        {{"cursorBlink", "1", "505"}, err(EPHIDGET_NOENT)},
        {{"backlight", "255", "300"}, ok("255"), &lcd[0], "Backlight", "1"},
        {{"brightness", "0", "300"}, ok("0"), &lcd[0], "Backlight", "0"},
        {{"contrast", "255", "300"}, ok("255"), &lcd[0], "Contrast", "1"},
        {{"backlight", "1", "505"}, err(EPHIDGET_NOENT)},
        {{"enabled", "0", "502"}, ok("0"), &analogOut, "Enabled", "0"},
        {{"enabled", "1", "503"}, ok("1"), &bridge, "BridgeEnabled", "1"},
        {{"enabled", "1", "505"}, err(EPHIDGET_NOENT)},
        {{"gain", "128", "503"}, ok("128"), &bridge, "BridgeGain", "8"},
        {{"gain", "8", "503"}, ok("8"), &bridge, "BridgeGain", "4"},
        {{"gain", "4", "503"}, err(EPHIDGET_INVALIDARG)},  // the 1046 has no gain 4
        {{"gain", "1", "503"}, ok("1"), &bridge, "BridgeGain", "1"},
        {{"gain", "3", "503"}, err(EPHIDGET_INVALIDARG)},
        {{"gain", "256", "503"}, err(EPHIDGET_INVALIDARG)},
        {{"gain", "2", "502"}, err(EPHIDGET_NOENT)},
        {{"dataRate", "100", "503"}, ok("100"), &bridge, "DataInterval", "100"},
        {{"dataRate", "100", "502"}, err(EPHIDGET_NOENT)},
        {{"engaged", "1", "501"}, ok("1"), &servo, "Engaged", "1"},
        {{"motorOn", "1", "500"}, ok("1"), &stepper, "Engaged", "1"},
        {{"motorOn", "1", "505"}, err(EPHIDGET_NOENT)},
        {{"servoMax", "170,5", "501"}, ok("170.5"), &servo, "MaxPosition", "170.5"},
        {{"servoMin", "10", "501"}, ok("10"), &servo, "MinPosition", "10"},
        {{"servoMin", "10", "500"}, err(EPHIDGET_NOENT)},
        {{"acceleration", "5000", "500"}, ok("5000"), &stepper, "Acceleration", "5000"},
        {{"velocity", "2000,5", "500"}, ok("2000.5"), &stepper, "VelocityLimit", "2000.5"},
        {{"currentLimit", "1.5", "500"}, ok("1.5"), &stepper, "CurrentLimit", "1.5"},
        {{"currentLimit", "1.5", "501"}, err(EPHIDGET_NOENT)},
        {{"correctionTemperature", "30", "504"}, ok("30"), &phProbe, "CorrectionTemperature", "30"},
        {{"correctionTemperature", "30", "505"}, ok("30")},  // no pH sensor: nothing to set
        {{"changePHTrigger", "0.5", "504"}, ok("0.5"), &phProbe, "PHChangeTrigger", "0.5"},
        {{"changePHTrigger", "0.5", "505"}, err(EPHIDGET_NOENT)},
        {{"changeTemperatureTrigger", "2", "505"}, ok("2"), &thermocouple, "TemperatureChangeTrigger", "2"},
        {{"changeTemperatureTrigger", "2", "504"}, err(EPHIDGET_NOENT)},
        {{"changeIlluminanceTrigger", "10", "601"}, ok("10"), &light, "IlluminanceChangeTrigger", "10"},
        {{"changeIlluminanceTrigger", "10", "505"}, err(EPHIDGET_NOENT)},
        {{"changeHumidityTrigger", "1,5", "600:3"}, ok("1.5"), &humidity, "HumidityChangeTrigger", "1.5"},
        {{"changeHumidityTrigger", "1", "505"}, err(EPHIDGET_NOENT)},
        {{"screenSize", "2x20", "300"}, ok("2x20"), &lcd[0], "ScreenSize", "7"},
        // A 1202 is 2x20 only: the refusal is reported and the display keeps 2x20.
        {{"screenSize", "4x20", "300"}, err(EPHIDGET_INVALIDARG), &lcd[0], "ScreenSize", "7"},
        {{"screenSize", "2x24", "300"}, err(EPHIDGET_INVALID)},
        {{"screenSize", "4X20", "300"}, err(EPHIDGET_INVALID)},
        {{"screenSize", "4x20", "505"}, err(EPHIDGET_NODEV)},
        {{"minAcceleration", "1", "500"}, err(kErrWrongParameter)},
        {{"maxAcceleration", "1", "500"}, err(kErrWrongParameter)},
        {{"none", "1", "500"}, err(kErrWrongParameter)},
        {{"minAcceleration", "1", "99999"}, err(EPHIDGET_NODEV)},
        {{"bluetoothName", "Gate"}, err(kErrWrongParameter)},  // upper case; and no gateway connected
        // Unreadable values end the call; an unreadable index is 0.
        {{"servoMax", "high", "501"}, err(kErrUnknown)},
        {{"servoMax", "100", "501", "x"}, ok("100"), &servo, "MaxPosition", "100"},
        {{"servoMax", "100", "x"}, err(kErrUnknown)},
        // Argument counts.
        {{"servoMax"}, err(kErrWrongParameter)},
        {{"servoMax", "100", "501", "0", "0"}, err(kErrWrongParameter)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(Phidget_Set, c.args), c.expected) << c.args[0] << " " << c.args[1];
        // The property is checked after refusals too, where a row names a channel; this shows that
        // the refused value did not reach the device.
        if (c.channel) {
            EXPECT_EQ(get(*c.channel, c.property), c.value) << c.args[0];
        }
    }
}

TEST_F(PhidgetSet, UnknownSelectorIsRefusedBeforeAnyLookup) {
    // With a known selector, serial number 99999 gives EPHIDGET_NODEV, as the "minAcceleration"
    // row above shows. Getting the parameter error here proves that the selector is checked before
    // the device is looked up.
    EXPECT_EQ(run(Phidget_Set, {"backlights", "1", "99999"}), err(kErrWrongParameter));
    EXPECT_EQ(lastMessage(), "Parameter not supported");
    // This selector is recognised but cannot be set. The code is the same as for an unknown one,
    // so only the message tells the two apart.
    EXPECT_EQ(run(Phidget_Set, {"minAcceleration", "1", "500"}), err(kErrWrongParameter));
    EXPECT_EQ(lastMessage(), "Wrong Parameter");
}

// Levels are given as 0 to 255 and stored as a fraction from 0 to 1. The call returns the level as
// it was passed, not the fraction.
TEST_F(PhidgetSet, DisplayLevelsAreFractionsOf255) {
    ASSERT_EQ(run(Phidget_Set, {"backlight", "128", "300"}), ok("128"));
    EXPECT_NEAR(std::atof(get(lcd[0], "Backlight").c_str()), 128 / 255.0, 1e-9);
    // Reading scales the fraction back: 128 / 255 is about 0.502, and it must come back as the
    // whole number 128.
    EXPECT_EQ(run(Phidget_Get, {"backlight", "300"}), ok("128"));
    // Without a device the index names the display channel.
    ASSERT_EQ(run(Phidget_Set, {"contrast", "51", "-1", "1"}), ok("51"));
    // 51 / 255 = 0.2, found on channel 1 because the device was "-1" and the index 1.
    EXPECT_NEAR(std::atof(get(lcd[1], "Contrast").c_str()), 0.2, 1e-9);
    // With neither device nor index the call falls to channel 0 of the display.
    ASSERT_EQ(run(Phidget_Set, {"backlight", "0"}), ok("0"));
    EXPECT_EQ(get(lcd[0], "Backlight"), "0");
}

TEST_F(PhidgetSet, SetterCodesPassThrough) {
    for (int code : {EPHIDGET_INVALIDARG, EPHIDGET_UNEXPECTED}) {
        // The failure is set for one channel and one library function, so the code can only come
        // from the backlight setter. Two codes are tried to show that neither is translated on the
        // way out.
        sim->fail(300, 0, 0, PHIDCHCLASS_LCD, "PhidgetLCD_setBacklight", code);
        EXPECT_EQ(run(Phidget_Set, {"backlight", "10", "300"}), err(code));
    }
}

// The setting belongs to the kit, not to one of its channels: it is set without an index and read
// back with index 1. Before it is first set it reads 0.
TEST_F(PhidgetSet, RatiometricIsRememberedPerInterfaceKit) {
    EXPECT_EQ(run(Phidget_Get, {"ratiometric", "12345"}), ok("0"));
    EXPECT_EQ(run(Phidget_Set, {"ratiometric", "1", "12345"}), ok("1"));
    EXPECT_EQ(run(Phidget_Get, {"ratiometric", "12345", "1"}), ok("1"));
    // Both are readable numbers outside 0 and 1, so they are wrong parameters. The "x" below
    // cannot be read as a number and gives a different code.
    for (const char* value : {"2", "-1"}) EXPECT_EQ(run(Phidget_Set, {"ratiometric", value, "12345"}), err(kErrWrongParameter));
    EXPECT_EQ(run(Phidget_Set, {"ratiometric", "x", "12345"}), err(kErrUnknown));
    // Serial number 505 is attached but is no interface kit, hence "unsupported" and not a missing
    // device.
    EXPECT_EQ(run(Phidget_Set, {"ratiometric", "1", "505"}), err(EPHIDGET_UNSUPPORTED));
    EXPECT_EQ(run(Phidget_Set, {"ratiometric", "0", "12345"}), ok("0"));
    EXPECT_EQ(run(Phidget_Get, {"ratiometric", "12345"}), ok("0"));
}

// The property reads 1 in run mode and 0 in step mode.
TEST_F(PhidgetSet, ControlMode) {
    EXPECT_EQ(run(Phidget_Set, {"controlMode", "run", "500"}), ok("run"));
    EXPECT_EQ(get(stepper, "ControlMode"), "1");
    // Only "run" exactly selects run mode; step mode holds the motor where it is.
    for (const char* word : {"Run", "step", "anything"}) {
        set(stepper, "ControlMode", "1");
        set(stepper, "TargetPosition", "0");
        // The word is returned as it was typed, even where it merely stands for step mode: "Run"
        // gives back "Run" although run mode was not selected.
        EXPECT_EQ(run(Phidget_Set, {"controlMode", word, "500"}), ok(word));
        EXPECT_EQ(get(stepper, "ControlMode"), "0") << word;
        // The target was 0 before the call, so 1234.9 shows that the current position was copied
        // into it. A stepper left with target 0 would travel there once in step mode.
        EXPECT_EQ(get(stepper, "TargetPosition"), "1234.9") << word;
    }
    // A device without a stepper gives "not attached" here, unlike "motorOn", which gives
    // EPHIDGET_NOENT in the table above.
    EXPECT_EQ(run(Phidget_Set, {"controlMode", "run", "501"}), err(EPHIDGET_NOTATTACHED));

    // Without a position to hold, no target is written: a made-up one would move the motor.
    set(stepper, "TargetPosition", "5");
    // Makes reading the position fail. The mode change still succeeds, and the target keeps the 5
    // written just before.
    sim->fail(500, 0, 0, PHIDCHCLASS_STEPPER, "PhidgetStepper_getPosition", EPHIDGET_NOTATTACHED);
    EXPECT_EQ(run(Phidget_Set, {"controlMode", "step", "500"}), ok("step"));
    EXPECT_EQ(get(stepper, "TargetPosition"), "5");

    // A failure to set the mode itself is reported, in contrast to the failed position read above.
    sim->fail(500, 0, 0, PHIDCHCLASS_STEPPER, "PhidgetStepper_setControlMode", EPHIDGET_INVALIDARG);
    EXPECT_EQ(run(Phidget_Set, {"controlMode", "run", "500"}), err(EPHIDGET_INVALIDARG));
}

TEST_F(PhidgetSet, PortModeSwitchesTheHubPort) {
    struct Expect {
        const char* mode;
        Outcome outcome;
        // Points at one of the fixture's port channels, so the test can compare addresses. Null
        // equals none of them and therefore demands that all four are closed.
        const ChannelSpec* open;  // the one port-mode channel open afterwards, or none
    };
    // The rows run one after another on the same port, so each switch must also close the channel
    // that the row before opened. The result is the mode name in lower case, whatever case was
    // passed.
    const Expect cases[] = {
        {"DigitalInput", ok("digitalinput"), &portInput},
        {"VOLTAGERATIO", ok("voltageratio"), &portRatio},
        {"voltage", ok("voltage"), &portVoltage},
        {"digitalOutput", ok("digitaloutput"), &portOutput},
        {"vintDevice", ok("vintdevice"), nullptr},
    };
    const ChannelSpec* ports[] = {&portInput, &portOutput, &portVoltage, &portRatio};
    for (const auto& c : cases) {
        EXPECT_EQ(run(Phidget_Set, {"portMode", c.mode, "700:2"}), c.outcome);
        for (const auto* port : ports) {
            // The channels are looked up again after each switch. A port class with no entry in
            // the result leaves isOpen false and counts as closed.
            const auto wrapper = Manager::GetManager()->SearchForConnectedPhidgetFromAll(700, 2, 0, false);
            bool isOpen = false;
            for (const auto& w : wrapper)
                if (w->channelClass() == port->channelClass) isOpen = w->IsOpen();
            EXPECT_EQ(isOpen, port == c.open) << c.mode << " class " << port->channelClass;
        }
    }
    // Only the listed mode names are accepted; another word is refused even on a port that can
    // switch.
    EXPECT_EQ(run(Phidget_Set, {"portMode", "analog", "700:2"}), err(kErrWrongParameter));
    // An entry without port-mode channels: nothing to switch.
    EXPECT_EQ(run(Phidget_Set, {"portMode", "digitalInput", "600:3"}), ok("digitalinput"));
}

TEST_F(PhidgetSet, PortModeOpensTheChosenChannelForReading) {
    set(portInput, "State", "1");
    // The state is already 1 in the simulator, yet it cannot be read: the input channel stays
    // closed until the port is switched to it.
    EXPECT_EQ(run(Phidget_Read, {"700:2", "inputValue"}), err(EPHIDGET_NOTATTACHED));
    ASSERT_EQ(run(Phidget_Set, {"portMode", "digitalInput", "700:2"}), ok("digitalinput"));
    EXPECT_EQ(run(Phidget_Read, {"700:2", "inputValue"}), ok("1"));
    // Reading the mode gives "digitalInput" with its capital, while setting it returned
    // "digitalinput". A script comparing the two has to allow for that.
    EXPECT_EQ(run(Phidget_Get, {"portmode", "700:2"}), ok("digitalInput"));
}

TEST_F(PhidgetSet, ActiveScreen) {
    // Attaching has already produced library calls. They are dropped so that the lists below hold
    // only what "activeScreen" itself causes.
    forgetCalls(lcd[0]);
    forgetCalls(lcd[1]);
    EXPECT_EQ(run(Phidget_Set, {"activeScreen", "1", "300"}), ok("1"));
    EXPECT_EQ(Manager::GetManager()->getActiveLCDScreen(300), 1);
    const auto called = calledFunctions(lcd[1]);
    EXPECT_NE(std::find(called.begin(), called.end(), "PhidgetLCD_initialize"), called.end());
    // Switching to screen 1 initializes that screen alone and sends nothing to screen 0.
    EXPECT_TRUE(calledFunctions(lcd[0]).empty());

    // Later display settings of the serial number reach screen 1.
    ASSERT_EQ(run(Phidget_Set, {"cursorOn", "1", "300"}), ok("1"));
    // The call gave no index, so reaching screen 1 shows that the remembered screen was used.
    EXPECT_EQ(get(lcd[1], "CursorOn"), "1");
    EXPECT_EQ(get(lcd[0], "CursorOn"), "0");

    // Screen 5 does not exist. "one" is refused with the same code instead of being read as 0, and
    // the check after both shows that screen 1 stays active.
    EXPECT_EQ(run(Phidget_Set, {"activeScreen", "5", "300"}), err(EPHIDGET_NODEV));
    EXPECT_EQ(run(Phidget_Set, {"activeScreen", "one", "300"}), err(EPHIDGET_NODEV));
    EXPECT_EQ(Manager::GetManager()->getActiveLCDScreen(300), 1);

    // Without a device the index names the channel; the value is remembered for its serial number.
    EXPECT_EQ(run(Phidget_Set, {"activeScreen", "0", "-1", "0"}), ok("0"));
    // The call named no device, so the serial number 300 comes from the display that was found;
    // its remembered screen moves from 1 back to 0.
    EXPECT_EQ(Manager::GetManager()->getActiveLCDScreen(300), 0);
}

}  // namespace
}  // namespace functions_test
