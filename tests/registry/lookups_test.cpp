// Channel lookups over a registry filled through the simulator.
#include "registry_fixture.h"

#include <tuple>


namespace registry_test {
namespace {

using Lookups = RegistryTest;

TEST_F(Lookups, ExactChannelOrFirstKeyInByteOrder) {
    attach(plain(999, 0, 5, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(1000, 0, 1, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(1000, 0, 1, PHIDCHCLASS_DIGITALOUTPUT));

    // "1000:0:1" sorts before "999:0:5" byte by byte.
    EXPECT_EQ(puids(m->SearchForConnectedPhidgetFromAll(-1, 7, 7, false)), (Strings{"1000:0:1", "1000:0:1"}));
    EXPECT_EQ(puids(m->SearchForConnectedPhidgetFromAll(999, 0, 5, false)), (Strings{"999:0:5"}));
    EXPECT_TRUE((m->SearchForConnectedPhidgetFromAll(999, 0, 4, false)).empty());

    Manager::ChannelList out = m->GetAllChannels();
    EXPECT_EQ(m->SearchForAllowedConnectedPhidget(out, 999, 1, 5, true), EPHIDGET_NODEV);
    EXPECT_TRUE((out).empty());
    EXPECT_EQ(m->SearchForAllowedConnectedPhidget(out, 1000, 0, 1, false), EPHIDGET_OK);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->channelClass(), PHIDCHCLASS_DIGITALINPUT);  // stored order
    EXPECT_EQ(out[1]->channelClass(), PHIDCHCLASS_DIGITALOUTPUT);
}

TEST_F(Lookups, VintWrappersHidePortModeWrappersOfTheSamePUID) {
    attach(portMode(600, 1, PHIDCHCLASS_VOLTAGEINPUT, PHIDID_VOLTAGEINPUT_PORT));
    attach(portMode(600, 1, PHIDCHCLASS_DIGITALINPUT, PHIDID_DIGITALINPUT_PORT));
    auto list = m->SearchForConnectedPhidgetFromAll(600, 1, 0, false);
    ASSERT_EQ(list.size(), 2u);

    attach(vint(600, 1, 0, PHIDCHCLASS_TEMPERATURESENSOR, PHIDID_TMP1000));
    list = m->SearchForConnectedPhidgetFromAll(600, 1, 0, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->channelClass(), PHIDCHCLASS_TEMPERATURESENSOR);
    EXPECT_EQ(m->GetAllChannels().size(), 3u);
}

TEST_F(Lookups, AllChannelsAndByChannelInKeyOrder) {
    attach(plain(300, 0, 2, PHIDCHCLASS_VOLTAGEINPUT));
    attach(plain(200, 0, 1, PHIDCHCLASS_VOLTAGEINPUT));
    attach(plain(100, 0, 2, PHIDCHCLASS_VOLTAGEINPUT));
    attach(plain(100, 0, 2, PHIDCHCLASS_DIGITALINPUT));

    EXPECT_EQ(puids(m->GetAllWithChannel(2)), (Strings{"100:0:2", "100:0:2", "300:0:2"}));
    EXPECT_EQ(puids(m->GetAllWithChannel(1)), (Strings{"200:0:1"}));
    EXPECT_TRUE((m->GetAllWithChannel(0)).empty());
    EXPECT_EQ(puids(m->GetAllWithChannel(-1)), (Strings{"100:0:2", "100:0:2", "200:0:1", "300:0:2"}));
    EXPECT_EQ(puids(m->GetAllChannels()), puids(m->GetAllWithChannel(-1)));
}

TEST_F(Lookups, FindAllowedDeviceMatchesPatterns) {
    attach(plain(100, 0, 0, PHIDCHCLASS_DIGITALOUTPUT));
    attach(plain(100, 0, 0, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(100, 0, 10, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(200, 0, 0, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(200, 0, 1, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(300, -1, 0, PHIDCHCLASS_DIGITALINPUT));
    attach(vint(400, 3, 0, PHIDCHCLASS_DIGITALINPUT, PHIDID_HUM1000));
    attach(plain(500, 0, 0, PHIDCHCLASS_VOLTAGEINPUT));

    struct Case {
        int serial, hubPort, channel, channelClass;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {-1, -1, 0, PHIDCHCLASS_DIGITALINPUT, {"100:0:0", "200:0:0", "300:-1:0", "400:3:0"}},
        {-1, 0, 0, PHIDCHCLASS_DIGITALINPUT, {"100:0:0", "200:0:0"}},
        {-1, -1, 1, PHIDCHCLASS_DIGITALINPUT, {"200:0:1"}},  // 1 does not match 10
        {100, -1, -1, PHIDCHCLASS_DIGITALINPUT, {"100:0:0", "100:0:10"}},
        {100, 0, 0, PHIDCHCLASS_DIGITALOUTPUT, {"100:0:0"}},
        {-1, 3, -1, PHIDCHCLASS_DIGITALINPUT, {"400:3:0"}},
        {10, -1, -1, PHIDCHCLASS_DIGITALINPUT, {}},  // 10 does not match 100
        {-1, -1, -1, PHIDCHCLASS_RFID, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.serial << ":" << c.hubPort << ":" << c.channel << " class "
                                        << c.channelClass);
        auto found = m->FindAllowedDevice(c.serial, c.hubPort, c.channel, c.channelClass);
        EXPECT_EQ(puids(found), c.expected);
        for (const auto& w : found) EXPECT_EQ(w->channelClass(), c.channelClass);
    }
}

TEST_F(Lookups, CountsPerSerialNumberAndClass) {
    auto plainWithID = [&](int serial, int channel, int channelClass, int deviceID) {
        auto s = plain(serial, 0, channel, channelClass);
        s.deviceID = deviceID;
        return s;
    };
    attach(plainWithID(700, 0, PHIDCHCLASS_DIGITALINPUT, PHIDID_1061));
    attach(plainWithID(700, 1, PHIDCHCLASS_DIGITALINPUT, PHIDID_1061));
    attach(plainWithID(700, 2, PHIDCHCLASS_DIGITALINPUT, PHIDID_1061));
    attach(plainWithID(700, 0, PHIDCHCLASS_DIGITALOUTPUT, PHIDID_1061));
    EXPECT_EQ(m->NumberOfDigitalInputsForSN(700), 3);
    EXPECT_EQ(m->NumberOfDigitalOutputsForSN(700), 1);
    EXPECT_EQ(m->NumberOfAnalogSensorsForSN(700), 0);
    EXPECT_EQ(m->NumberOfDigitalInputsForSN(701), 0);

    // The 1018 interface kit counts eight of each; other devices keep their own counts.
    attach(plainWithID(69, 0, PHIDCHCLASS_DIGITALINPUT, PHIDID_1010_1013_1018_1019));
    attach(plainWithID(69, 1, PHIDCHCLASS_DIGITALINPUT, PHIDID_1010_1013_1018_1019));
    testing::internal::CaptureStderr();
    EXPECT_EQ(m->NumberOfDigitalInputsForSN(69), 8);
    EXPECT_EQ(m->NumberOfAnalogSensorsForSN(69), 8);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagnostics.rfind("[DEBUG]", 0), 0u) << diagnostics;
    EXPECT_EQ(m->NumberOfDigitalInputsForSN(700), 3);
    EXPECT_EQ(m->NumberOfDigitalOutputsForSN(700), 1);
}

}  // namespace
}  // namespace registry_test
