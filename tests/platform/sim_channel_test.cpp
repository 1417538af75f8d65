// Channel handles on the simulator: asynchronous attach after open, the address match,
// detach and close, shared values, getters before attach.
#include <ostream>
#include "sim_test_support.h"

#include <string>
#include <tuple>

using namespace simtest;

namespace {

class SimChannelTest : public SimTest {};

TEST_F(SimChannelTest, OpenAttachesWhenTheChannelIsPresentOrArrivesLater) {
    attachDefault(500, 0, 1, PHIDCHCLASS_DIGITALINPUT);
    auto present = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    openAt(ph(present), 500, 0, 1);
    EXPECT_EQ(attachedFlag(ph(present)), 1);

    auto later = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    openAt(ph(later), 501, 0, 0);
    EXPECT_EQ(attachedFlag(ph(later)), 0);
    attachDefault(501, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    EXPECT_EQ(attachedFlag(ph(later)), 1);
    int32_t serial = 0;
    EXPECT_EQ(Phidget_getDeviceSerialNumber(ph(later), &serial), EPHIDGET_OK);
    EXPECT_EQ(serial, 501);
}

struct MatchCase {
    const char* name;
    int serial, hubPort, channel, isRemote;  // handle address; isRemote -1: never set
    int channelClass;
    bool attaches;
};
// ctest lists cases by their names, not by their bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }


class SimMatchTest : public SimTest, public ::testing::WithParamInterface<MatchCase> {};

// The simulated channel is always 700:2:3, a local DigitalInput.
TEST_P(SimMatchTest, HandleAttachesOnlyToAMatchingChannel) {
    const MatchCase& c = GetParam();
    attachDefault(700, 2, 3, PHIDCHCLASS_DIGITALINPUT);
    attachDefault(700, 2, 3, PHIDCHCLASS_DIGITALOUTPUT);
    PhidgetHandle h = nullptr;
    Owned<_PhidgetDigitalInput> input;
    Owned<_PhidgetVoltageInput> voltage;
    if (c.channelClass == PHIDCHCLASS_DIGITALINPUT) {
        input = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
        h = ph(input);
    } else {
        voltage = make(PhidgetVoltageInput_create, PhidgetVoltageInput_delete);
        h = ph(voltage);
    }
    if (c.isRemote >= 0) {
        ASSERT_EQ(Phidget_setIsRemote(h, c.isRemote), EPHIDGET_OK);
    }
    openAt(h, c.serial, c.hubPort, c.channel);
    EXPECT_EQ(attachedFlag(h), c.attaches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SimMatchTest,
    ::testing::Values(MatchCase{"exact", 700, 2, 3, -1, PHIDCHCLASS_DIGITALINPUT, true},
                      MatchCase{"any_serial", -1, 2, 3, -1, PHIDCHCLASS_DIGITALINPUT, true},
                      MatchCase{"any_everything", -1, -1, -1, -1, PHIDCHCLASS_DIGITALINPUT, true},
                      MatchCase{"local_asked", 700, 2, 3, 0, PHIDCHCLASS_DIGITALINPUT, true},
                      MatchCase{"remote_asked", 700, 2, 3, 1, PHIDCHCLASS_DIGITALINPUT, false},
                      MatchCase{"other_serial", 701, 2, 3, -1, PHIDCHCLASS_DIGITALINPUT, false},
                      MatchCase{"other_port", 700, 1, 3, -1, PHIDCHCLASS_DIGITALINPUT, false},
                      MatchCase{"other_channel", 700, 2, 0, -1, PHIDCHCLASS_DIGITALINPUT, false},
                      MatchCase{"other_class", 700, 2, 3, -1, PHIDCHCLASS_VOLTAGEINPUT, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimChannelTest, GettersBeforeAttachAnswerTheAddressOr52) {
    auto h = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    address(ph(h), 42, 3, 1);
    int32_t serial = 0;
    int hubPort = 0, channel = 0, state = 0;
    Phidget_ChannelClass cls = PHIDCHCLASS_NOTHING;
    Phidget_DeviceID id = PHIDID_NOTHING;
    const char* name = nullptr;
    EXPECT_EQ(Phidget_getDeviceSerialNumber(ph(h), &serial), EPHIDGET_OK);
    EXPECT_EQ(Phidget_getHubPort(ph(h), &hubPort), EPHIDGET_OK);
    EXPECT_EQ(Phidget_getChannel(ph(h), &channel), EPHIDGET_OK);
    EXPECT_EQ(Phidget_getChannelClass(ph(h), &cls), EPHIDGET_OK);
    EXPECT_EQ((std::tuple{serial, hubPort, channel, cls}), (std::tuple{42, 3, 1, PHIDCHCLASS_DIGITALINPUT}));
    EXPECT_EQ(Phidget_getDeviceID(ph(h), &id), EPHIDGET_NOTATTACHED);
    EXPECT_EQ(Phidget_getDeviceName(ph(h), &name), EPHIDGET_NOTATTACHED);
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_NOTATTACHED);
}

TEST_F(SimChannelTest, BadArgumentsAnswer21And50) {
    auto input = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    auto output = make(PhidgetDigitalOutput_create, PhidgetDigitalOutput_delete);
    int v = 0;
    EXPECT_EQ(Phidget_getAttached(nullptr, &v), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_getAttached(ph(input), nullptr), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_setHubPort(ph(input), -2), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_setHubPort(ph(input), 7), EPHIDGET_INVALIDARG);
    EXPECT_EQ(Phidget_setChannel(ph(input), -2), EPHIDGET_INVALIDARG);
    EXPECT_EQ(PhidgetDigitalInput_create(nullptr), EPHIDGET_INVALIDARG);
    // A handle of another class given to a class function.
    EXPECT_EQ(PhidgetDigitalInput_getState(reinterpret_cast<PhidgetDigitalInputHandle>(output.get()), &v),
              EPHIDGET_WRONGDEVICE);
}

TEST_F(SimChannelTest, DeleteClearsTheCallersHandle) {
    PhidgetStepperHandle h = nullptr;
    ASSERT_EQ(PhidgetStepper_create(&h), EPHIDGET_OK);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ctl->liveHandles(), handlesBefore + 1);
    EXPECT_EQ(PhidgetStepper_delete(&h), EPHIDGET_OK);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(PhidgetStepper_delete(&h), EPHIDGET_OK);  // deleting nothing is harmless
    EXPECT_EQ(ctl->liveHandles(), handlesBefore);
}

TEST_F(SimChannelTest, DetachAndCloseUnattachTheHandle) {
    attachDefault(800, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    auto h = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
    openAt(ph(h), 800, 0, 0);
    ASSERT_EQ(attachedFlag(ph(h)), 1);

    ASSERT_TRUE(ctl->detach(800, 0, 0, PHIDCHCLASS_DIGITALINPUT));
    EXPECT_FALSE(ctl->detach(800, 0, 0, PHIDCHCLASS_DIGITALINPUT));
    int state = 0;
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_NOTATTACHED);

    // Still open: it attaches again when the channel comes back, with fresh values.
    attachDefault(800, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    EXPECT_EQ(attachedFlag(ph(h)), 1);
    EXPECT_EQ(PhidgetDigitalInput_getState(h.get(), &state), EPHIDGET_OK);
    EXPECT_EQ(state, 0);

    EXPECT_EQ(Phidget_close(ph(h)), EPHIDGET_OK);
    EXPECT_EQ(attachedFlag(ph(h)), 0);
    ctl->detach(800, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    attachDefault(800, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    EXPECT_EQ(attachedFlag(ph(h)), 0) << "a closed handle does not attach again";
}

TEST_F(SimChannelTest, TwoHandlesOnOneChannelSeeTheSameValues) {
    attachDefault(900, 0, 0, PHIDCHCLASS_VOLTAGEOUTPUT);
    auto a = make(PhidgetVoltageOutput_create, PhidgetVoltageOutput_delete);
    auto b = make(PhidgetVoltageOutput_create, PhidgetVoltageOutput_delete);
    openAt(ph(a), 900, 0, 0);
    openAt(ph(b), 900, 0, 0);
    ASSERT_EQ(PhidgetVoltageOutput_setVoltage(a.get(), 2.5), EPHIDGET_OK);
    double v = 0;
    EXPECT_EQ(PhidgetVoltageOutput_getVoltage(b.get(), &v), EPHIDGET_OK);
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_EQ(ctl->get(900, 0, 0, PHIDCHCLASS_VOLTAGEOUTPUT, "Voltage"), "2.5");
}

TEST_F(SimChannelTest, HubPortDeviceFlagPicksTheHubPortModeChannel) {
    // A hub port in digital-input mode and a VINT digital input on the same port can only
    // be told apart by the hub-port-device flag. The key must differ for both to be
    // present, so the port-mode one is on channel 0 and the flag decides for a handle
    // asking for any channel.
    phidsim::ChannelSpec device = ctl->defaults(600, 3, 1, PHIDCHCLASS_DIGITALINPUT);
    device.deviceClassName = "PhidgetVINT";
    phidsim::ChannelSpec port = ctl->defaults(600, 3, 0, PHIDCHCLASS_DIGITALINPUT);
    port.deviceID = PHIDID_DIGITALINPUT_PORT;
    port.isHubPortDevice = 1;
    ASSERT_TRUE(ctl->attach(device));
    ASSERT_TRUE(ctl->attach(port));
    for (int flag : {0, 1}) {
        auto h = make(PhidgetDigitalInput_create, PhidgetDigitalInput_delete);
        ASSERT_EQ(Phidget_setIsHubPortDevice(ph(h), flag), EPHIDGET_OK);
        openAt(ph(h), 600, 3, -1);
        int channel = -2;
        EXPECT_EQ(Phidget_getChannel(ph(h), &channel), EPHIDGET_OK);
        EXPECT_EQ(channel, flag == 1 ? 0 : 1) << "flag " << flag;
    }
}

TEST_F(SimChannelTest, AttachRefusesADuplicateChannel) {
    attachDefault(1000, 0, 0, PHIDCHCLASS_RFID);
    EXPECT_FALSE(ctl->attach(ctl->defaults(1000, 0, 0, PHIDCHCLASS_RFID)));
    EXPECT_TRUE(ctl->attach(ctl->defaults(1000, 0, 0, PHIDCHCLASS_DIGITALOUTPUT)));
}

}  // namespace
