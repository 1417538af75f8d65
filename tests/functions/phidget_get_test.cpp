// Phidget_Get over simulated devices: the selectors without a channel, every channel selector
// through its main path and without a channel of its class, and the special walks.
#include "functions_fixture.h"

#include <set>

namespace functions_test {
namespace {

struct GetCase {
    Args args;
    Outcome expected;
};

using PhidgetGet = FunctionsTest;

TEST_F(PhidgetGet, EveryChannelSelector) {
    const GetCase cases[] = {
        {{"deviceType", "12345"}, ok("PhidgetInterfaceKit")},
        {{"deviceName", "12345", "2"}, ok("PhidgetInterfaceKit 8/8/8")},  // channel 0 whatever the index
        {{"deviceVersion", "600:3"}, ok("100")},
        {{"deviceLabel", "12345"}, ok("")},
        {{"ratiometric", "12345"}, ok("0")},
        {{"ratiometric", "505"}, err(EPHIDGET_UNSUPPORTED)},
        {{"ratiometric", "400"}, err(EPHIDGET_UNSUPPORTED)},  // the reader, last in the entry, is no interface kit
        {{"antennaOn", "400"}, ok("1")},
        {{"antennaOn", "505"}, err(EPHIDGET_NODEV)},
        {{"ledOn", "400", "0"}, ok("1")},  // output 2 whatever the index
        {{"backlight", "300"}, ok("255")},
        {{"brightness", "300"}, ok("255")},
        {{"contrast", "300"}, ok("128")},
        {{"numRows", "300"}, ok("2")},
        {{"numColumns", "300"}, ok("20")},
        {{"cursorOn", "300"}, ok("0")},
        {{"cursorBlink", "300"}, ok("0")},
        {{"backlight", "505"}, err(EPHIDGET_NODEV)},
        {{"numRows", "505"}, err(EPHIDGET_NODEV)},
        {{"enabled", "502"}, ok("1")},
        {{"enabled", "503"}, ok("0")},  // the bridge starts disabled
        {{"enabled", "505"}, err(EPHIDGET_NODEV)},
        {{"dataRateMin", "503"}, ok("1")},
        {{"dataRateMax", "503"}, ok("1000")},
        {{"dataRate", "503"}, ok("8")},
        {{"dataRate", "502"}, err(EPHIDGET_NODEV)},
        {{"gain", "503"}, ok("128")},
        {{"gain", "502"}, err(EPHIDGET_UNEXPECTED)},
        {{"bridgeMin", "503"}, ok("-1")},
        {{"bridgeMax", "503"}, ok("1")},
        {{"voltageMin", "502"}, ok("-10")},
        {{"voltageMax", "502"}, ok("10")},
        {{"voltageMax", "505"}, err(EPHIDGET_NODEV)},
        {{"bridgeMin", "505"}, err(EPHIDGET_NODEV)},
        {{"servoMin", "501"}, ok("0")},
        {{"servoMax", "501"}, ok("180")},
        {{"servoMax", "500"}, err(EPHIDGET_NODEV)},
        {{"engaged", "501"}, ok("0")},
        {{"engaged", "500"}, ok("0")},  // released after the stepper was prepared
        {{"engaged", "505"}, err(EPHIDGET_NODEV)},
        {{"acceleration", "500"}, ok("10000")},
        {{"velocity", "500"}, ok("5000")},  // the limit the stepper was prepared with
        {{"minAcceleration", "500"}, ok("2")},
        {{"maxAcceleration", "500"}, ok("10000000")},
        {{"controlMode", "500"}, ok("run")},
        {{"targetPosition", "500"}, ok("0")},
        {{"currentLimit", "500"}, ok("1")},
        {{"acceleration", "501"}, err(EPHIDGET_NODEV)},
        {{"maxAcceleration", "501"}, err(EPHIDGET_NOTATTACHED)},
        {{"currentLimit", "501"}, err(EPHIDGET_NOTATTACHED)},
        {{"correctionTemperature", "504"}, ok("25")},
        {{"minPH", "504"}, ok("0")},
        {{"maxPH", "504"}, ok("14")},
        {{"changePHTrigger", "504"}, ok("0")},
        {{"minPH", "505"}, err(EPHIDGET_NODEV)},
        {{"minTemperature", "505"}, ok("-200")},
        {{"maxTemperature", "505"}, ok("1372")},
        {{"changeTemperatureTrigger", "505"}, ok("0")},
        {{"maxTemperature", "504"}, err(EPHIDGET_NODEV)},
        {{"minIlluminance", "601"}, ok("0")},
        {{"maxIlluminance", "601"}, ok("188000")},
        {{"changeIlluminanceTrigger", "601"}, ok("0")},
        {{"maxIlluminance", "505"}, err(EPHIDGET_NODEV)},
        {{"minHumidity", "600:3"}, ok("0")},
        {{"maxHumidity", "600:3"}, ok("100")},
        {{"changeHumidityTrigger", "600:3"}, ok("0")},
        {{"maxHumidity", "505"}, err(EPHIDGET_NODEV)},
        {{"tagProtocol", "505"}, err(EPHIDGET_NODEV)},
        {{"tagProtocol", "400"}, err(kErrMissingTag)},
        {{"portmode", "600:3"}, ok("vintDevice")},
        {{"PortMode", "700:2"}, ok("vintDevice")},  // nothing open on the port
        {{"portmode", "12345"}, err(EPHIDGET_NOTATTACHED)},
        // No word, or none that is known: after the lookup.
        {{"none", "12345"}, err(kErrWrongParameter)},
        {{"backlights", "12345"}, err(kErrWrongParameter)},
        {{"backlights", "99999"}, err(EPHIDGET_NODEV)},
        {{"backlights"}, err(kErrWrongParameter)},  // the any-device form finds channel 0 somewhere
        {{"backlight", "300", "x"}, err(kErrUnknown)},
        {{"backlight", "x"}, err(kErrUnknown)},
        {{}, err(kErrWrongParameter)},
        {{"backlight", "300", "0", "0"}, err(kErrWrongParameter)},
    };
    set(rfidOutput[2], "State", "1");
    for (const auto& c : cases)
        EXPECT_EQ(run(Phidget_Get, c.args), c.expected) << (c.args.empty() ? "" : c.args[0] + " " + c.args.back());
}

TEST_F(PhidgetGet, ValueForms) {
    const struct {
        SimValue value;
        Args args;
        Outcome expected;
    } cases[] = {
        {{&lcd[0], "Backlight", "0.5"}, {"backlight", "300"}, ok("127")},  // truncated
        {{&lcd[0], "Contrast", "0.2"}, {"contrast", "300"}, ok("51")},     // rounded
        {{&lcd[0], "Contrast", "0.002"}, {"contrast", "300"}, ok("1")},
        {{&bridge, "BridgeGain", "1"}, {"gain", "503"}, ok("1")},
        {{&bridge, "BridgeGain", "4"}, {"gain", "503"}, ok("8")},
        {{&servo, "MaxPosition", "179.9"}, {"servoMax", "501"}, ok("179")},
        {{&stepper, "ControlMode", "0"}, {"controlMode", "500"}, ok("step")},
        {{&stepper, "TargetPosition", "-2.5"}, {"targetPosition", "500"}, ok("-2.5")},
        {{&rfid, "TagPresent", "1"}, {"tagProtocol", "400"}, ok("EM4100")},
        {{&rfid, "LastTagProtocol", "2"}, {"tagProtocol", "400"}, ok("ISO11785_FDX_B")},
        {{&rfid, "LastTagProtocol", "3"}, {"tagProtocol", "400"}, ok("PHIDGETS")},
        // A code the protocol enumeration does not name is read safely, as any other protocol.
        {{&rfid, "LastTagProtocol", "7"}, {"tagProtocol", "400"}, ok("PHIDGETS")},
        {{&rfid, "LastTagProtocol", "-1"}, {"tagProtocol", "400"}, ok("PHIDGETS")},
        {{&phProbe, "CorrectionTemperature", "21.125"}, {"correctionTemperature", "504"}, ok("21.125")},
    };
    set(rfid, "LastTag", "abc");
    for (const auto& c : cases) {
        set(*c.value.channel, c.value.property, c.value.value);
        EXPECT_EQ(run(Phidget_Get, c.args), c.expected) << c.value.property << " " << c.value.value;
    }
}

TEST_F(PhidgetGet, SelectorsWithoutAChannel) {
    const std::vector<std::string> keys{"12345", "400", "300", "600", "600:3", "601", "601:0",
                                        "500",   "501", "502", "503", "504", "505",   "700"};
    EXPECT_EQ(run(Phidget_Get, {"attachedDevices"}), ok(std::to_string(keys.size())));
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(run(Phidget_Get, {"serialNumber", std::to_string(i)}), ok(keys[i]));
    for (const Args& args : {Args{"serialNumber"}, Args{"serialNumber", std::to_string(keys.size())}}) {
        EXPECT_EQ(run(Phidget_Get, args), err(kErrWrongParameter));
        EXPECT_EQ(lastMessage(), "Invalid phidgetSN position");
    }

    const GetCase counts[] = {
        {{"numInputs", "700:2"}, ok("1")},  {{"numOutputs", "700"}, ok("1")}, {{"numSensors", "700"}, ok("1")},
        {{"numInputs", "12345"}, ok("8")},  {{"numOutputs", "505"}, ok("0")}, {{"numSensors"}, ok("0")},
        {{"NUMINPUTS", "99999"}, ok("0")},  // no lookup: an absent device has none
    };
    for (const auto& c : counts) EXPECT_EQ(run(Phidget_Get, c.args), c.expected) << c.args[0];

    const char* version = nullptr;
    ASSERT_EQ(Phidget_getLibraryVersion(&version), EPHIDGET_OK);
    run(Phidget_Read, {"99999", "inputState"});
    EXPECT_EQ(run(Phidget_Get, {"libraryVersion"}), ok(version));  // and the last error is reset
}

TEST_F(PhidgetGet, LastErrorIsReadBackUnchanged) {
    run(Phidget_Read, {"99999", "inputState"});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(host.call(Phidget_Get, {"lastError"}, session), "40");
        EXPECT_EQ(host.call(Phidget_Get, {"LastErrorMessage"}, session), "No Such Device");
    }
}

TEST_F(PhidgetGet, DeviceNamesWithoutADeviceAreListedOnce) {
    const Outcome names = run(Phidget_Get, {"deviceName"});
    ASSERT_EQ(names.code, "0");
    std::vector<std::string> lines = split(names.result, "\r");
    const std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), lines.size()) << names;
    EXPECT_TRUE(distinct.count("PhidgetInterfaceKit 8/8/8")) << names;
    EXPECT_TRUE(distinct.count("Humidity Phidget")) << names;
    EXPECT_EQ(lines.front(), "PhidgetInterfaceKit 8/8/8");  // 12345:0:0 comes first
}

TEST_F(PhidgetGet, DisplaySettingsFollowTheActiveScreen) {
    set(lcd[1], "Contrast", "0.2");
    EXPECT_EQ(run(Phidget_Get, {"contrast", "300", "1"}), ok("128"));  // screen 0: the index plays no part
    Manager::GetManager()->setActiveLCDScreen(300, 1);
    EXPECT_EQ(run(Phidget_Get, {"contrast", "300", "0"}), ok("51"));
    // Without a device the index names the channel.
    EXPECT_EQ(run(Phidget_Get, {"contrast", "-1", "1"}), ok("51"));
    EXPECT_EQ(run(Phidget_Get, {"contrast", "-1", "0"}), ok("128"));
}

TEST_F(PhidgetGet, GainCodeOutsideTheTableIsUnexpected) {
    sim->fail(503, 0, 0, PHIDCHCLASS_VOLTAGERATIOINPUT, "PhidgetVoltageRatioInput_getBridgeGain", EPHIDGET_UNEXPECTED);
    EXPECT_EQ(run(Phidget_Get, {"gain", "503"}), err(EPHIDGET_UNEXPECTED));  // not turned into -50 here
}

TEST_F(PhidgetGet, UpperLimitReadsEveryBridgeUntilAnOutput) {
    const auto out = channelSpec(PHIDCHCLASS_VOLTAGEOUTPUT, 503, 0, 0);
    attach(out);
    set(bridge, "MaxVoltageRatio", "0.5");
    // The entry holds the bridge, then the output: the output answers last.
    EXPECT_EQ(run(Phidget_Get, {"bridgeMax", "503"}), ok("10"));
    EXPECT_EQ(run(Phidget_Get, {"bridgeMin", "503"}), ok("-1"));  // first of either class: the bridge
    sim->fail(503, 0, 0, PHIDCHCLASS_VOLTAGEOUTPUT, "PhidgetVoltageOutput_getMaxVoltage", EPHIDGET_NOTATTACHED);
    EXPECT_EQ(run(Phidget_Get, {"voltageMax", "503"}), err(EPHIDGET_NOTATTACHED));
}

TEST_F(PhidgetGet, PortModeOfASwitchedPort) {
    const struct {
        const char* mode;
        const char* reported;
    } cases[] = {
        {"digitalInput", "digitalInput"}, {"DigitalOutput", "digitalOuput"}, {"voltage", "voltage"},
        {"voltageRatio", "voltageRatio"}, {"vintDevice", "vintDevice"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(Phidget_Set, {"portMode", c.mode, "700:2"}).code, "0") << c.mode;
        EXPECT_EQ(run(Phidget_Get, {"portmode", "700:2"}), ok(c.reported)) << c.mode;
    }
}

TEST_F(PhidgetGet, AnUnknownSelectorWithoutChannelZeroAnywhereIsNoDevice) {
    sim->detachAll();
    sim->waitIdle();
    EXPECT_EQ(run(Phidget_Get, {"backlights"}), err(EPHIDGET_NODEV));
}

}  // namespace
}  // namespace functions_test
