// The simulator as a drop-in for the vendor's library: it exports every function the vendor's
// library has for the generic interface, networking and the channel classes the plug-in wraps, refuses
// what a device refuses with the library's codes, and keeps handles a client retained.
#include <ostream>
#include "sim_test_support.h"

#include <orvanta/build_paths.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace simtest;

extern "C" {
// Declared by the simulator only: the plug-in never calls them.
PhidgetReturnCode Phidget_retain(PhidgetHandle phid);
PhidgetReturnCode Phidget_release(PhidgetHandle* phid);
PhidgetReturnCode PhidgetLCD_getScreenSize(PhidgetLCDHandle ch, PhidgetLCD_ScreenSize* size);
}

namespace {

const std::string kRealLibrary = orvanta::build::kRealPhidget22;
const std::string kSimLibrary = orvanta::build::kSimPath;

// "name@@version" for each function a library defines (nm -D), so the two libraries, which
// share a soname, are never loaded into one process.
std::set<std::string> exports(const std::string& library) {
    std::set<std::string> names;
    FILE* nm = popen(("nm -D --defined-only '" + library + "' 2>/dev/null").c_str(), "r");
    if (!nm) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        const auto space = l.rfind(' ');
        if (space != std::string::npos) names.insert(l.substr(space + 1));
    }
    pclose(nm);
    return names;
}

std::string nameOf(const std::string& symbol) { return symbol.substr(0, symbol.find('@')); }

// The prefixes of the generic interface, networking and every class the plug-in wraps.
std::vector<std::string> wrappedPrefixes() {
    std::vector<std::string> prefixes = {"Phidget_", "PhidgetManager_", "PhidgetNet_"};
#define PHID_CLASS(C) prefixes.push_back("Phidget" #C "_");
#include "phidget22_api.def"
    return prefixes;
}

bool wrapped(const std::string& name, const std::vector<std::string>& prefixes) {
    for (const auto& p : prefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

TEST(SimulatorExports, EveryVendorFunctionOfTheWrappedClassesUnderTheVendorsVersion) {
    if (access(kRealLibrary.c_str(), R_OK) != 0) GTEST_SKIP() << "vendor library not found: " << kRealLibrary;
    const auto prefixes = wrappedPrefixes();
    ASSERT_EQ(prefixes.size(), 28u);
    std::set<std::string> ours;
    for (const auto& s : exports(kSimLibrary)) ours.insert(s);
    int compared = 0;
    std::vector<std::string> gaps;
    for (const auto& symbol : exports(kRealLibrary)) {
        const std::string name = nameOf(symbol);
        if (!wrapped(name, prefixes)) continue;
        ++compared;
        if (!ours.count(name + "@@phid22_1.0")) gaps.push_back(name);
    }
    EXPECT_GT(compared, 700);
    EXPECT_TRUE(gaps.empty()) << gaps.size() << " missing, first: " << gaps.front();
}

// ---------------------------------------------------------------------------------------
// What a device refuses: the library's codes for the device IDs of our defaults.

class DeviceLimitTest : public ::testing::Test {
protected:
    void SetUp() override { phidsim_control()->reset(); }
    void TearDown() override { phidsim_control()->reset(); }

    // Attaches the class's default device, with `deviceID` when > 0, and opens a handle on it.
    template <class H>
    void attachAndOpen(H h, int channelClass, int deviceID, int hubPort = 0) {
        auto wanted = phidsim_control()->defaults(kSerial, hubPort, 0, channelClass);
        if (deviceID > 0) wanted.deviceID = deviceID;
        ASSERT_TRUE(phidsim_control()->attach(wanted));
        auto p = reinterpret_cast<PhidgetHandle>(h);
        address(p, kSerial, hubPort, 0);
        ASSERT_EQ(Phidget_open(p), EPHIDGET_OK);
        phidsim_control()->waitIdle();
        int attached = 0;
        ASSERT_EQ(Phidget_getAttached(p, &attached), EPHIDGET_OK);
        ASSERT_EQ(attached, 1);
    }
    static constexpr int kSerial = 4100;
};

TEST_F(DeviceLimitTest, DisplaysTakeOnlyTheirScreenSizes) {
    struct Row {
        int deviceID;
        PhidgetLCD_ScreenSize size;
        int code;
        int width;  // after the call
    };
    const Row rows[] = {
        {PHIDID_1202_1203, SCREEN_SIZE_2x16, EPHIDGET_INVALIDARG, 20},
        {PHIDID_1202_1203, SCREEN_SIZE_NONE, EPHIDGET_INVALIDARG, 20},
        {PHIDID_1202_1203, SCREEN_SIZE_4x40, EPHIDGET_INVALIDARG, 20},
        {PHIDID_1202_1203, SCREEN_SIZE_2x20, EPHIDGET_OK, 20},
        {PHIDID_1204, SCREEN_SIZE_2x16, EPHIDGET_OK, 16},
        {PHIDID_1204, SCREEN_SIZE_4x40, EPHIDGET_OK, 40},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "device " << r.deviceID << " size " << r.size);
        auto lcd = make(PhidgetLCD_create, PhidgetLCD_delete);
        attachAndOpen(lcd.get(), PHIDCHCLASS_LCD, r.deviceID);
        EXPECT_EQ(PhidgetLCD_setScreenSize(lcd.get(), r.size), r.code);
        int width = 0;
        EXPECT_EQ(PhidgetLCD_getWidth(lcd.get(), &width), EPHIDGET_OK);
        EXPECT_EQ(width, r.width);
        PhidgetLCD_ScreenSize size{};
        EXPECT_EQ(PhidgetLCD_getScreenSize(lcd.get(), &size), EPHIDGET_OK);
        EXPECT_EQ(size, r.code == EPHIDGET_OK ? r.size : SCREEN_SIZE_2x20);
        phidsim_control()->reset();
    }
}

TEST_F(DeviceLimitTest, The1046TakesItsSixBridgeGains) {
    auto ratio = make(PhidgetVoltageRatioInput_create, PhidgetVoltageRatioInput_delete);
    attachAndOpen(ratio.get(), PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDID_1046);
    const std::set<int> accepted = {BRIDGE_GAIN_1, BRIDGE_GAIN_8, BRIDGE_GAIN_16, BRIDGE_GAIN_32, BRIDGE_GAIN_64,
                                    BRIDGE_GAIN_128};
    for (int gain = BRIDGE_GAIN_1; gain <= BRIDGE_GAIN_128; ++gain) {
        SCOPED_TRACE(gain);
        const auto g = static_cast<PhidgetVoltageRatioInput_BridgeGain>(gain);
        EXPECT_EQ(PhidgetVoltageRatioInput_setBridgeGain(ratio.get(), g),
                  accepted.count(gain) ? EPHIDGET_OK : EPHIDGET_INVALIDARG);
    }
    PhidgetVoltageRatioInput_BridgeGain gain{};
    EXPECT_EQ(PhidgetVoltageRatioInput_getBridgeGain(ratio.get(), &gain), EPHIDGET_OK);
    EXPECT_EQ(gain, BRIDGE_GAIN_128);
}

TEST_F(DeviceLimitTest, AStepperInRunModeTakesVelocityLimitsOfEitherSign) {
    auto stepper = make(PhidgetStepper_create, PhidgetStepper_delete);
    attachAndOpen(stepper.get(), PHIDCHCLASS_STEPPER, 0);
    struct Row {
        PhidgetStepper_ControlMode mode;
        double limit;
        int code;
    };
    const Row rows[] = {
        {CONTROL_MODE_STEP, -1000, EPHIDGET_INVALIDARG}, {CONTROL_MODE_STEP, 1000, EPHIDGET_OK},
        {CONTROL_MODE_RUN, -1000, EPHIDGET_OK},          {CONTROL_MODE_RUN, -250000, EPHIDGET_OK},
        {CONTROL_MODE_RUN, -250001, EPHIDGET_INVALIDARG}, {CONTROL_MODE_RUN, 250001, EPHIDGET_INVALIDARG},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " limit " << r.limit);
        ASSERT_EQ(PhidgetStepper_setControlMode(stepper.get(), r.mode), EPHIDGET_OK);
        EXPECT_EQ(PhidgetStepper_setVelocityLimit(stepper.get(), r.limit), r.code);
    }
}

TEST_F(DeviceLimitTest, OnlyHubPortModeClassesTakeTheHubPortFlag) {
    PhidgetRCServoHandle servo = nullptr;
    PhidgetStepperHandle stepper = nullptr;
    PhidgetDigitalInputHandle input = nullptr;
    PhidgetVoltageRatioInputHandle ratio = nullptr;
    ASSERT_EQ(PhidgetRCServo_create(&servo), EPHIDGET_OK);
    ASSERT_EQ(PhidgetStepper_create(&stepper), EPHIDGET_OK);
    ASSERT_EQ(PhidgetDigitalInput_create(&input), EPHIDGET_OK);
    ASSERT_EQ(PhidgetVoltageRatioInput_create(&ratio), EPHIDGET_OK);
    EXPECT_EQ(Phidget_setIsHubPortDevice(reinterpret_cast<PhidgetHandle>(servo), 1), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_setIsHubPortDevice(reinterpret_cast<PhidgetHandle>(stepper), 1), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_setIsHubPortDevice(reinterpret_cast<PhidgetHandle>(input), 1), EPHIDGET_OK);
    EXPECT_EQ(Phidget_setIsHubPortDevice(reinterpret_cast<PhidgetHandle>(ratio), 1), EPHIDGET_OK);
    PhidgetRCServo_delete(&servo);
    PhidgetStepper_delete(&stepper);
    PhidgetDigitalInput_delete(&input);
    PhidgetVoltageRatioInput_delete(&ratio);
}

TEST_F(DeviceLimitTest, HubPortHandlesAndPlainHandlesBindOnlyTheirKind) {
    // A USB digital input and, on another serial number, a hub port in digital input mode.
    auto usb = phidsim_control()->defaults(kSerial, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    ASSERT_TRUE(phidsim_control()->attach(usb));
    auto port = phidsim_control()->defaults(kSerial + 1, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    port.deviceID = PHIDID_DIGITALINPUT_PORT;
    port.deviceClass = PHIDCLASS_VINT;
    port.isHubPortDevice = 1;
    ASSERT_TRUE(phidsim_control()->attach(port));
    struct Row {
        int serial;
        int flag;
        int attached;
    };
    const Row rows[] = {{kSerial, 0, 1}, {kSerial, 1, 0}, {kSerial + 1, 0, 0}, {kSerial + 1, 1, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "serial " << r.serial << " flag " << r.flag);
        auto h = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
        address(ph(h), r.serial, 0, 0);
        ASSERT_EQ(Phidget_setIsHubPortDevice(ph(h), r.flag), EPHIDGET_OK);
        ASSERT_EQ(Phidget_open(ph(h)), EPHIDGET_OK);
        phidsim_control()->waitIdle();
        int attached = -1;
        EXPECT_EQ(Phidget_getAttached(ph(h), &attached), EPHIDGET_OK);
        EXPECT_EQ(attached, r.attached);
    }
}

// ---------------------------------------------------------------------------------------
// A manager's channel the client retained outlives the callback, until released.

std::vector<PhidgetHandle> g_retained;
void retainOnAttach(PhidgetManagerHandle, void*, PhidgetHandle ch) {
    if (Phidget_retain(ch) == EPHIDGET_OK) g_retained.push_back(ch);
}

TEST_F(DeviceLimitTest, RetainedManagerChannelsStayValidUntilReleased) {
    g_retained.clear();
    auto m = make(PhidgetManager_create, PhidgetManager_delete);
    ASSERT_EQ(PhidgetManager_setOnAttachHandler(m.get(), retainOnAttach, nullptr), EPHIDGET_OK);
    ASSERT_EQ(PhidgetManager_open(m.get()), EPHIDGET_OK);
    ASSERT_TRUE(phidsim_control()->attach(phidsim_control()->defaults(kSerial, 0, 3, PHIDCHCLASS_DIGITALINPUT)));
    phidsim_control()->waitIdle();
    ASSERT_EQ(g_retained.size(), 1u);
    PhidgetHandle ch = g_retained.front();
    int channel = -1;
    EXPECT_EQ(Phidget_getChannel(ch, &channel), EPHIDGET_OK);
    EXPECT_EQ(channel, 3);
    ASSERT_TRUE(phidsim_control()->detach(kSerial, 0, 3, PHIDCHCLASS_DIGITALINPUT));
    phidsim_control()->waitIdle();
    int state = 0;
    EXPECT_EQ(PhidgetDigitalInput_getState(reinterpret_cast<PhidgetDigitalInputHandle>(ch), &state),
              EPHIDGET_NOTATTACHED);
    EXPECT_EQ(Phidget_release(&ch), EPHIDGET_OK);
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(Phidget_getChannel(g_retained.front(), &channel), EPHIDGET_INVALIDARG);
    ASSERT_EQ(PhidgetManager_close(m.get()), EPHIDGET_OK);
}

}  // namespace
