// Text forms of channel identifiers and device keys, the attached-device list and the
// per-device settings.
#include "registry_fixture.h"

#include <stdexcept>

namespace registry_test {
namespace {

TEST(Identifiers, CreatePUIDJoinsDecimalParts) {
    EXPECT_EQ(Manager::CreatePUID(12345, 0, 2), "12345:0:2");
    EXPECT_EQ(Manager::CreatePUID(12345, -1, 0), "12345:-1:0");
    EXPECT_EQ(Manager::CreatePUID(-1, -1, -1), "-1:-1:-1");
}

struct ParseCase {
    const char* text;
    int serial;
    int hubPort;
    int channel;
    const char* deviceKey;
};

TEST(Identifiers, PartsAndDeviceKeyOfEachForm) {
    const ParseCase cases[] = {
        {"12345", 12345, -1, -1, "12345"},
        {"12345:3", 12345, 3, 3, "12345:3"},
        {"12345:3:1", 12345, 3, 1, "12345:3"},
        {"12345:0:0", 12345, 0, 0, "12345:0"},
        {"12345:-1:0", 12345, -1, 0, "12345"},
        {"-1:0:0", -1, 0, 0, ""},
        {"600:12:7", 600, 12, 7, "600:12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Manager::getSnFromPUID(c.text), c.serial);
        EXPECT_EQ(Manager::getPortHubFromPUID(c.text), c.hubPort);
        EXPECT_EQ(Manager::getChannelFromPUID(c.text), c.channel);
        EXPECT_EQ(Manager::getSNVintFromPUID(c.text), c.deviceKey);
    }
}

TEST(Identifiers, TextThatIsNotANumberThrows) {
    EXPECT_THROW(Manager::getSnFromPUID("abc:0:0"), std::invalid_argument);
    EXPECT_THROW(Manager::getSnFromPUID(""), std::invalid_argument);
    EXPECT_THROW(Manager::getPortHubFromPUID("1:x:0"), std::invalid_argument);
    EXPECT_THROW(Manager::getChannelFromPUID("1:0:"), std::invalid_argument);
    EXPECT_THROW(Manager::getSNVintFromPUID("99999999999:0:0"), std::out_of_range);
}

using AttachedDevices = RegistryTest;

TEST_F(AttachedDevices, ListKeepsOrderWithoutDuplicates) {
    EXPECT_TRUE(m->addAttachedDevice("111"));
    EXPECT_TRUE(m->addAttachedDevice("222"));
    EXPECT_FALSE(m->addAttachedDevice("111"));
    EXPECT_TRUE(m->addAttachedDevice("111:0"));  // exact text comparison
    EXPECT_EQ(m->getNumOfAttachedDevices(), 3);
    EXPECT_EQ(m->getDeviceSNVintAt(0), "111");
    EXPECT_EQ(m->getDeviceSNVintAt(1), "222");
    EXPECT_EQ(m->getDeviceSNVintAt(2), "111:0");
    EXPECT_EQ(m->getDeviceSNVintAt(3), "");
    EXPECT_EQ(m->getDeviceSNVintAt(-1), "");

    EXPECT_FALSE(m->removeAttachedDevice("333"));
    EXPECT_TRUE(m->removeAttachedDevice("111"));
    EXPECT_FALSE(m->removeAttachedDevice("111"));
    EXPECT_EQ(m->getNumOfAttachedDevices(), 2);
    EXPECT_EQ(m->getDeviceSNVintAt(0), "222");
    EXPECT_EQ(m->getDeviceSNVintAt(1), "111:0");
}

using Settings = RegistryTest;

TEST_F(Settings, ActiveScreenAndRatiometricPerDevice) {
    EXPECT_EQ(m->getActiveLCDScreen(4242), 0);
    m->setActiveLCDScreen(4242, 1);
    m->setActiveLCDScreen(4243, 3);
    m->setActiveLCDScreen(4242, 2);
    EXPECT_EQ(m->getActiveLCDScreen(4242), 2);
    EXPECT_EQ(m->getActiveLCDScreen(4243), 3);

    int value = -7;
    EXPECT_FALSE(m->findRatiometric("4242", value));
    EXPECT_EQ(value, -7);
    m->setRatiometric("4242", 1);
    ASSERT_TRUE(m->findRatiometric("4242", value));
    EXPECT_EQ(value, 1);
    m->setRatiometric("4242", 0);
    ASSERT_TRUE(m->findRatiometric("4242", value));
    EXPECT_EQ(value, 0);
}

TEST_F(Settings, LastDeviceErrorReadsBackAsDecimalText) {
    EXPECT_EQ(m->LastError(), "0");
    m->SetLastError(52);
    EXPECT_EQ(m->LastError(), "52");
    m->SetLastError(-3);
    EXPECT_EQ(m->LastError(), "-3");
}

}  // namespace
}  // namespace registry_test
