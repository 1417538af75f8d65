// The control interface: injected result codes, the record of calls, class names and the
// default devices, and the library-wide answers.
#include "sim_test_support.h"

#include <phidsim/api_names.h>

#include <set>
#include <tuple>
#include <string>
#include <vector>

using namespace simtest;

namespace {

constexpr int kSerial = 99;

std::vector<std::string> lines(const std::vector<phidsim::Call>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.line());
    return out;
}

class SimControlTest : public SimTest {};

TEST_F(SimControlTest, InjectedCodesForEverCountedOrRestored) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    auto h = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    openAt(ph(h), kSerial, 0, 0);
    int state = 0;
    const int di = PHIDCHCLASS_DIGITALINPUT;

    ASSERT_TRUE(ctl->fail(kSerial, 0, 0, di, "PhidgetDigitalInput_getState", EPHIDGET_UNEXPECTED));
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_UNEXPECTED);
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_UNEXPECTED);
    ASSERT_TRUE(ctl->fail(kSerial, 0, 0, di, "PhidgetDigitalInput_getState", 0));
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_OK);

    ASSERT_TRUE(ctl->failTimes(kSerial, 0, 0, di, "PhidgetDigitalInput_getState", EPHIDGET_INTERRUPTED, 2));
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_INTERRUPTED);
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_INTERRUPTED);
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_OK);

    // Other channels and functions are not touched; unknown functions are refused.
    ASSERT_TRUE(ctl->fail(kSerial, 0, 1, di, "PhidgetDigitalInput_getState", EPHIDGET_UNEXPECTED));
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_OK);
    EXPECT_FALSE(ctl->fail(kSerial, 0, 0, di, "PhidgetDigitalInput_getColour", 28));
    EXPECT_FALSE(ctl->fail(kSerial, 0, 0, di, "PhidgetDigitalInput_getState", -4)) << "not a library code";
}

TEST_F(SimControlTest, AnInjectedOpenFailureLeavesTheHandleClosed) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_STEPPER);
    auto h = make(PhidgetStepper_create, PhidgetStepper_delete);
    address(ph(h), kSerial, 0, 0);
    ASSERT_TRUE(ctl->fail(kSerial, 0, 0, PHIDCHCLASS_STEPPER, "Phidget_open", EPHIDGET_BUSY));
    EXPECT_EQ(Phidget_open(ph(h)), EPHIDGET_BUSY);
    ctl->waitIdle();
    EXPECT_EQ(attachedFlag(ph(h)), 0);
}

TEST_F(SimControlTest, CallsAreRecordedForTheirChannelWithTheirArguments) {
    attachDefault(kSerial, 0, 2, PHIDCHCLASS_LCD);
    PhidgetLCDHandle h = nullptr;
    ASSERT_EQ(PhidgetLCD_create(&h), EPHIDGET_OK);
    auto p = reinterpret_cast<PhidgetHandle>(h);
    address(p, kSerial, 0, 2);
    ASSERT_EQ(Phidget_open(p), EPHIDGET_OK);
    ctl->waitIdle();
    double backlight = 0;
    PhidgetLCD_setBacklight(h, 0.25);
    PhidgetLCD_getBacklight(h, &backlight);
    PhidgetLCD_writeText(h, FONT_5x8, 0, 1, "Hi there");
    PhidgetLCD_setScreenSize(h, SCREEN_SIZE_4x20);
    Phidget_close(p);
    PhidgetLCD_delete(&h);

    EXPECT_EQ(lines(ctl->takeCalls(kSerial, 0, 2, PHIDCHCLASS_LCD)),
              (std::vector<std::string>{"Phidget_setDeviceSerialNumber 99", "Phidget_setHubPort 0",
                                        "Phidget_setChannel 2", "Phidget_open", "PhidgetLCD_setBacklight 0.25",
                                        "PhidgetLCD_getBacklight", "PhidgetLCD_writeText 4 0 1 \"Hi there\"",
                                        "PhidgetLCD_setScreenSize 8", "Phidget_close", "PhidgetLCD_delete"}));
    EXPECT_TRUE(ctl->takeCalls(kSerial, 0, 2, PHIDCHCLASS_LCD).empty()) << "taken calls are gone";
}

TEST_F(SimControlTest, CallsOnAnUnattachedHandleCountForItsAddress) {
    auto h = make(PhidgetVoltageOutput_create, PhidgetVoltageOutput_delete);
    address(ph(h), 5, 1, 0);
    PhidgetVoltageOutput_setVoltage(h.get(), -1.5);
    EXPECT_EQ(lines(ctl->takeCalls(5, 1, 0, PHIDCHCLASS_VOLTAGEOUTPUT)),
              (std::vector<std::string>{"Phidget_setDeviceSerialNumber 5", "Phidget_setHubPort 1",
                                        "Phidget_setChannel 0", "PhidgetVoltageOutput_setVoltage -1.5"}));
}

TEST_F(SimControlTest, ClassNamesCoverTheInterfaceAndRoundTrip) {
    std::vector<std::string> names = {"Hub", "DCMotor"};
#define PHID_CLASS(C) names.push_back(#C);
#include "phidget22_api.def"
    EXPECT_EQ(names.size(), 27u);
    for (const auto& n : names) {
        const int cls = ctl->classFromName(n);
        EXPECT_GT(cls, 0) << n;
        EXPECT_EQ(ctl->className(cls), n);
    }
    EXPECT_EQ(ctl->classFromName("DigitalInput"), PHIDCHCLASS_DIGITALINPUT);
    EXPECT_EQ(ctl->classFromName("digitalinput"), PHIDCHCLASS_DIGITALINPUT);
    EXPECT_EQ(ctl->classFromName("PHSensor"), PHIDCHCLASS_PHSENSOR);
    EXPECT_EQ(ctl->classFromName("Toaster"), -1);
    EXPECT_EQ(ctl->className(38), "");
}

struct DeviceCase {
    int channelClass;
    int deviceID;
    const char* deviceClassName;
};

TEST_F(SimControlTest, DefaultsAreRealisticLocalDevices) {
    const DeviceCase cases[] = {
        {PHIDCHCLASS_DIGITALINPUT, PHIDID_1010_1013_1018_1019, "PhidgetInterfaceKit"},
        {PHIDCHCLASS_LCD, PHIDID_1202_1203, "PhidgetTextLCD"},
        {PHIDCHCLASS_RFID, PHIDID_1024, "PhidgetRFID"},
        {PHIDCHCLASS_STEPPER, PHIDID_1063, "PhidgetStepper"},
        {PHIDCHCLASS_RCSERVO, PHIDID_1061, "PhidgetAdvancedServo"},
        {PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDID_1046, "PhidgetBridge"},
        {PHIDCHCLASS_TEMPERATURESENSOR, PHIDID_1048, "PhidgetTemperatureSensor"},
        {PHIDCHCLASS_HUMIDITYSENSOR, PHIDID_HUM1000, "PhidgetVINT"},
        {PHIDCHCLASS_DCMOTOR, PHIDID_1065, "PhidgetMotorControl"},
        {PHIDCHCLASS_HUB, PHIDID_HUB0000, "PhidgetHub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channelClass);
        const phidsim::ChannelSpec s = ctl->defaults(12, 3, 1, c.channelClass);
        EXPECT_EQ(std::tie(s.serialNumber, s.hubPort, s.channel, s.channelClass), std::make_tuple(12, 3, 1, c.channelClass));
        EXPECT_EQ(s.deviceID, c.deviceID);
        EXPECT_EQ(s.deviceClassName, c.deviceClassName);
        EXPECT_FALSE(s.deviceName.empty());
        EXPECT_EQ(s.isRemote, 0);
        EXPECT_EQ(s.isHubPortDevice, 0);
    }
    EXPECT_EQ(ctl->defaults(1, 0, 0, PHIDCHCLASS_VOLTAGERATIOINPUT).channelSubclass,
              PHIDCHSUBCLASS_VOLTAGERATIOINPUT_BRIDGE);
}

TEST_F(SimControlTest, LibraryTextsAndVersion) {
    const std::pair<int, const char*> texts[] = {
        {0, "Success"}, {20, "Operation Not Supported"}, {27, "Duplicate"}, {35, "Connection Refused"},
        {51, "Unknown or Invalid Value"}, {52, "Device not Attached"}, {23, "Invalid return code"},
        {70, "Invalid return code"}};
    for (const auto& [code, text] : texts) {
        const char* s = nullptr;
        EXPECT_EQ(Phidget_getErrorDescription(static_cast<PhidgetReturnCode>(code), &s), EPHIDGET_OK);
        EXPECT_STREQ(s, text) << code;
    }
    const char* version = nullptr;
    EXPECT_EQ(Phidget_getLibraryVersion(&version), EPHIDGET_OK);
    EXPECT_STREQ(version, "Phidget22 device simulator (Orvanta) - API 1.26");
    EXPECT_EQ(Phidget_getLibraryVersion(nullptr), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_finalize(0), EPHIDGET_OK);
}

TEST_F(SimControlTest, ResetDetachesEverythingAndForgets) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    auto h = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    openAt(ph(h), kSerial, 0, 0);
    ASSERT_TRUE(ctl->fail(kSerial, 0, 0, PHIDCHCLASS_DIGITALINPUT, "Phidget_close", 28));
    ctl->reset();
    ctl->waitIdle();
    EXPECT_TRUE(ctl->takeCalls(kSerial, 0, 0, PHIDCHCLASS_DIGITALINPUT).empty());
    EXPECT_EQ(attachedFlag(ph(h)), 0);
    EXPECT_EQ(Phidget_close(ph(h)), EPHIDGET_OK);
}

}  // namespace
