// Local attach and detach as the device library reports them: what gets registered, which
// device keys and events result, and which channels are opened.
#include "registry_fixture.h"


namespace registry_test {
namespace {

bool openCalled(phidsim::Control* sim, const phidsim::ChannelSpec& s) {
    for (const auto& call : sim->takeCalls(s.serialNumber, s.hubPort, s.channel, s.channelClass))
        if (call.function == "Phidget_open") return true;
    return false;
}

using Attach = RegistryTest;

TEST_F(Attach, TwoChannelsOfOnePlainDeviceFireOneAttach) {
    watchAttachDetach();
    attach(plain(500, 0, 1, PHIDCHCLASS_DIGITALINPUT));
    attach(plain(500, 0, 0, PHIDCHCLASS_DIGITALINPUT));

    EXPECT_EQ(queued(), (Strings{"Attached:500"}));
    EXPECT_EQ(puids(m->GetAllChannels()), (Strings{"500:0:0", "500:0:1"}));
    EXPECT_EQ(m->getNumOfAttachedDevices(), 1);
    EXPECT_EQ(m->getDeviceSNVintAt(0), "500");
    for (const auto& w : m->GetAllChannels()) EXPECT_TRUE(w->IsOpen());
}

TEST_F(Attach, VintDeviceOnHubPortFiresForHubAndPort) {
    watchAttachDetach();
    const auto temperature = vint(600, 3, 0, PHIDCHCLASS_TEMPERATURESENSOR, PHIDID_TMP1000);
    attach(temperature);
    attach(vint(600, 3, 1, PHIDCHCLASS_TEMPERATURESENSOR, PHIDID_TMP1000));

    EXPECT_EQ(queued(), (Strings{"Attached:600", "Attached:600:3"}));
    EXPECT_EQ(m->getDeviceSNVintAt(0), "600");
    EXPECT_EQ(m->getDeviceSNVintAt(1), "600:3");
    auto w = find(temperature);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Manager::IsVINTDevice(*w));
    EXPECT_TRUE(w->IsOpen());
}

TEST_F(Attach, OpenRuleByDeviceAndClass) {
    struct Case {
        const char* what;
        phidsim::ChannelSpec channelSpec;
        bool opened;
        bool isVint;
    };
    auto bridge = [](phidsim::ChannelSpec s) {
        s.channelSubclass = PHIDCHSUBCLASS_VOLTAGERATIOINPUT_BRIDGE;
        return s;
    };
    auto sensorPort = [](phidsim::ChannelSpec s) {
        s.channelSubclass = PHIDCHSUBCLASS_NONE;
        return s;
    };
    const Case cases[] = {
        {"plain digital input", plain(700, 0, 0, PHIDCHCLASS_DIGITALINPUT), true, false},
        {"plain stepper", plain(701, 0, 0, PHIDCHCLASS_STEPPER), true, false},
        {"sensor-port voltage ratio", sensorPort(plain(702, 0, 0, PHIDCHCLASS_VOLTAGERATIOINPUT)), false, false},
        {"bridge voltage ratio", bridge(plain(703, 0, 0, PHIDCHCLASS_VOLTAGERATIOINPUT)), true, false},
        {"port in digital input mode", portMode(704, 0, PHIDCHCLASS_DIGITALINPUT, PHIDID_DIGITALINPUT_PORT), false, false},
        {"port in digital output mode", portMode(704, 1, PHIDCHCLASS_DIGITALOUTPUT, PHIDID_DIGITALOUTPUT_PORT), false, false},
        {"port in voltage input mode", portMode(704, 2, PHIDCHCLASS_VOLTAGEINPUT, PHIDID_VOLTAGEINPUT_PORT), false, false},
        {"port in voltage ratio mode", sensorPort(portMode(704, 3, PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDID_VOLTAGERATIOINPUT_PORT)), false, false},
        {"port in bridge mode", bridge(portMode(704, 4, PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDID_VOLTAGERATIOINPUT_PORT)), true, false},
        {"VINT humidity", vint(705, 0, 0, PHIDCHCLASS_HUMIDITYSENSOR, PHIDID_HUM1000), true, true},
        {"VINT voltage ratio", sensorPort(vint(705, 1, 0, PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDID_DAQ1000)), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        attach(c.channelSpec);
        auto w = find(c.channelSpec);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->IsOpen(), c.opened);
        EXPECT_EQ(openCalled(sim, c.channelSpec), c.opened);
        EXPECT_EQ(Manager::IsVINTDevice(*w), c.isVint);
    }
}

TEST_F(Attach, ClassWithoutWrapperRegistersNothing) {
    watchAttachDetach();
    attach(plain(710, 0, 0, PHIDCHCLASS_DCMOTOR));
    attach(plain(711, 0, 0, PHIDCHCLASS_HUB));
    EXPECT_TRUE((m->GetAllChannels()).empty());
    EXPECT_EQ(m->getNumOfAttachedDevices(), 0);
    EXPECT_TRUE((queued()).empty());

    detach(plain(710, 0, 0, PHIDCHCLASS_DCMOTOR));  // a detach that matches no wrapper
    EXPECT_TRUE((queued()).empty());
}

TEST_F(Attach, RemoteChannelSetsServerFlag) {
    auto channelSpec = plain(720, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    attach(channelSpec);
    EXPECT_FALSE(m->serverChannelAttached.load());
    channelSpec.channel = 1;
    channelSpec.isRemote = 1;
    attach(channelSpec);
    EXPECT_TRUE(m->serverChannelAttached.load());
    auto w = find(channelSpec);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getProperty(PROP_IS_REMOTE), "1");
}

TEST_F(Attach, SameChannelTwiceUnderOnePUIDIsRefused) {
    auto record = [](int channelClass, int deviceID) {
        auto r = std::make_unique<chProperties>();
        r->serialNumber = 730;
        r->channelClass = channelClass;
        r->deviceID = deviceID;
        return Manager::CreatePhidget(std::move(r));
    };
    const std::string puid = Manager::CreatePUID(730, 0, 0);
    EXPECT_TRUE(m->AddConnectedPhidget(puid, record(PHIDCHCLASS_DIGITALINPUT, 37)));
    EXPECT_FALSE(m->AddConnectedPhidget(puid, record(PHIDCHCLASS_DIGITALINPUT, 37)));
    EXPECT_TRUE(m->AddConnectedPhidget(puid, record(PHIDCHCLASS_DIGITALINPUT, PHIDID_DIGITALINPUT_PORT)));
    EXPECT_TRUE(m->AddConnectedPhidget(puid, record(PHIDCHCLASS_DIGITALOUTPUT, 37)));
    EXPECT_FALSE(m->AddConnectedPhidget(puid, nullptr));
    EXPECT_EQ(m->GetAllChannels().size(), 3u);
}

TEST_F(Attach, SameChannelReportedAgainRegistersNothing) {
    watchAttachDetach();
    const auto channelSpec = plain(731, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    attach(channelSpec);
    ASSERT_EQ(m->GetAllChannels().size(), 1u);
    const auto first = m->GetAllChannels()[0];

    // A second report of the same channel, made with a handle of our own on it.
    PhidgetDigitalInputHandle raw = nullptr;
    ASSERT_EQ(PhidgetDigitalInput_create(&raw), EPHIDGET_OK);
    std::unique_ptr<_PhidgetDigitalInput, void (*)(PhidgetDigitalInputHandle)> handle(
        raw, [](PhidgetDigitalInputHandle h) { PhidgetDigitalInput_delete(&h); });
    auto ph = reinterpret_cast<PhidgetHandle>(raw);
    Phidget_setDeviceSerialNumber(ph, 731);
    Phidget_setHubPort(ph, 0);
    Phidget_setChannel(ph, 0);
    ASSERT_EQ(Phidget_open(ph), EPHIDGET_OK);
    sim->waitIdle();
    Manager::AttachHandler(nullptr, m, ph);
    Phidget_close(ph);

    EXPECT_EQ(m->GetAllChannels(), (Manager::ChannelList{first}));
    EXPECT_EQ(queued(), (Strings{"Attached:731"}));
}

TEST_F(Attach, CodesOutsideTheLibraryEnumerationsAreKeptAsNumbers) {
    // A newer library may report device IDs, device classes and subclasses our enumerations
    // do not name; they are ordinary numbers to the registry.
    watchAttachDetach();
    auto channelSpec = plain(750, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    channelSpec.deviceID = 300;
    channelSpec.deviceClass = 40;
    channelSpec.channelSubclass = 300;
    attach(channelSpec);
    auto w = find(channelSpec);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getProperty(PROP_DEVICE_ID), "300");
    EXPECT_EQ(w->getProperty(PROP_DEVICE_CLASS), "40");
    EXPECT_EQ(w->getProperty(PROP_CHANNEL_SUBCLASS), "300");
    EXPECT_TRUE(w->IsOpen());

    detach(channelSpec);
    EXPECT_TRUE((m->GetAllChannels()).empty());
    EXPECT_EQ(queued(), (Strings{"Attached:750", "Detached:750"}));
}

TEST(Factory, EveryTableClassMakesItsWrapperAndOthersNone) {
    for (int cls = 0; cls <= 40; ++cls) {
        auto r = std::make_unique<chProperties>();
        r->serialNumber = 740;
        r->channelClass = cls;
        auto w = Manager::CreatePhidget(std::move(r));
        const bool inTable = (cls >= 1 && cls <= 2) || (cls >= 5 && cls <= 9) || (cls >= 11 && cls <= 12) ||
                             (cls >= 14 && cls <= 15) || (cls >= 17 && cls <= 18) || (cls >= 21 && cls <= 31) ||
                             cls == 37;
        EXPECT_EQ(w != nullptr, inTable) << "class " << cls;
        if (w) {
            EXPECT_EQ(w->channelClass(), cls);
        }
    }
    EXPECT_EQ(Manager::CreatePhidget(nullptr), nullptr);
}

using Detach = RegistryTest;

TEST_F(Detach, LastWrapperOfAPUIDEndsThePlainDevice) {
    watchAttachDetach();
    const auto ch0 = plain(500, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    const auto ch1 = plain(500, 0, 1, PHIDCHCLASS_DIGITALINPUT);
    attach(ch0);
    attach(ch1);
    detach(ch1);
    EXPECT_EQ(queued(), (Strings{"Attached:500", "Detached:500"}));
    EXPECT_EQ(m->getNumOfAttachedDevices(), 0);
    EXPECT_EQ(puids(m->GetAllChannels()), (Strings{"500:0:0"}));

    detach(ch0);
    EXPECT_EQ(queued(), (Strings{"Attached:500", "Detached:500"}));
    EXPECT_TRUE((m->GetAllChannels()).empty());
}

TEST_F(Detach, AnotherClassOnThePUIDKeepsTheDevice) {
    watchAttachDetach();
    const auto input = plain(501, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    const auto output = plain(501, 0, 0, PHIDCHCLASS_DIGITALOUTPUT);
    attach(input);
    attach(output);
    detach(output);
    EXPECT_EQ(queued(), (Strings{"Attached:501"}));
    ASSERT_EQ(m->GetAllChannels().size(), 1u);
    EXPECT_EQ(m->GetAllChannels()[0]->channelClass(), PHIDCHCLASS_DIGITALINPUT);
    detach(input);
    EXPECT_EQ(queued(), (Strings{"Attached:501", "Detached:501"}));
}

TEST_F(Detach, VintDeviceEndsItsPortKeyOnly) {
    watchAttachDetach();
    const auto sensor = vint(600, 3, 0, PHIDCHCLASS_HUMIDITYSENSOR, PHIDID_HUM1000);
    attach(sensor);
    detach(sensor);
    EXPECT_EQ(queued(), (Strings{"Attached:600", "Attached:600:3", "Detached:600:3"}));
    EXPECT_EQ(m->getNumOfAttachedDevices(), 1);
    EXPECT_EQ(m->getDeviceSNVintAt(0), "600");
    EXPECT_TRUE((m->GetAllChannels()).empty());
}

TEST_F(Detach, PortModeChannelBesideAVintDeviceIsFound) {
    // A hub port's own digital-input channel shares its PUID with the digital input of the VINT
    // device on that port; lookups show only the VINT one, yet the port's detach must remove
    // the port's wrapper and leave the device's alone.
    const auto port = portMode(610, 2, PHIDCHCLASS_DIGITALINPUT, PHIDID_DIGITALINPUT_PORT);
    attach(port);
    auto record = std::make_unique<chProperties>();
    record->serialNumber = 610;
    record->hubPort = 2;
    record->channelClass = PHIDCHCLASS_DIGITALINPUT;
    record->deviceClassName = "PhidgetVINT";
    record->deviceID = PHIDID_HUM1000;
    auto device = Manager::CreatePhidget(std::move(record));
    ASSERT_TRUE(m->AddConnectedPhidget("610:2:0", device));
    const auto visible = m->SearchForConnectedPhidgetFromAll(610, 2, 0, false);
    ASSERT_EQ(visible.size(), 1u);
    ASSERT_EQ(visible[0], device);

    detach(port);
    EXPECT_EQ(find(port), nullptr);
    EXPECT_EQ(m->GetAllChannels(), (Manager::ChannelList{device}));
}

TEST_F(Detach, WrapperTakenFromALookupOutlivesItsDetach) {
    const auto channelSpec = plain(620, 0, 0, PHIDCHCLASS_VOLTAGEINPUT);
    attach(channelSpec);
    auto held = m->SearchForConnectedPhidgetFromAll(620, 0, 0, false);
    ASSERT_EQ(held.size(), 1u);
    detach(channelSpec);
    EXPECT_TRUE((m->GetAllChannels()).empty());
    EXPECT_EQ(held[0]->SerialNumber(), 620);  // still a live object
    EXPECT_FALSE(held[0]->IsAttached());
}

}  // namespace
}  // namespace registry_test
