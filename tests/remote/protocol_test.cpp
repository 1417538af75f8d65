// The gateway message protocol: how requests are built, and how received messages reach the
// registry and the script events.
#include "channels/gateway_call.h"
#include "gateway_fixture.h"
#include "remote/communication_protocol.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using gatewayfx::eventOf;
using gatewayfx::headerOf;
using gatewayfx::Lines;

CommunicationProtocol& protocol() { return CommunicationProtocol::sharedInstance(); }

class ProtocolTest : public gatewayfx::GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        addGateway("gw");
        ASSERT_NE(connect("gw"), nullptr);
        watchEvents({"onattach", "ondetach", "oninputchange", "onsensorchange", "onoutputchange", "ontag",
                     "ontaglost", "onmotorposchange", "onbridgedata", "onstepperstop"});
    }
    // Hands `lines` to the protocol as a message of connection "gw".
    void receive(const Lines& lines) { protocol().messageReceived("gw", lines); }

    phidsim::ChannelSpec input = channelSpec(PHIDCHCLASS_DIGITALINPUT, 12345, 0, 2);
};

TEST_F(ProtocolTest, ARequestIsHeaderFunctionSelectorAndArguments) {
    auto thermometer = channelSpec(PHIDCHCLASS_TEMPERATURESENSOR, 12345, 0, 1);
    thermometer.deviceLabel = "";
    auto wrapper = make(thermometer, false);
    ASSERT_NE(wrapper, nullptr);
    const std::string header = "12345\n0\n1\n" + std::to_string(PHIDCHCLASS_TEMPERATURESENSOR) + "\n1\n" +
                               thermometer.deviceClassName + "\n" + thermometer.deviceName + "\n\n" + std::to_string(thermometer.deviceVersion) + "\n" +
                               std::to_string(thermometer.deviceID) + "\n0\n0\n";
    EXPECT_EQ(protocol().prepareData(wrapper.get(), FUNC_READ, 10, {}), header + "0\n10\n");
    EXPECT_EQ(protocol().prepareData(wrapper.get(), FUNC_SET, 50, {gatewayReal(2.5)}), header + "2\n50\n2.500000");
    EXPECT_EQ(protocol().prepareData(wrapper.get(), FUNC_WRITE, 26, {"1", "0", "Hi"}), header + "1\n26\n1\n0\nHi");
    EXPECT_EQ(protocol().prepareData(nullptr, FUNC_GET, 110, {}), std::string(12, '\n') + "3\n110\n");
    EXPECT_EQ(protocol().prepareData(nullptr, FUNC_SET, 48, {"abc"}), std::string(12, '\n') + "2\n48\nabc");
}

TEST_F(ProtocolTest, ValueEventsReachTheScriptEventsWithTheirValueTexts) {
    auto rfid = channelSpec(PHIDCHCLASS_RFID, 12345, 3, 5);
    struct Row {
        Lines message;
        std::string fired;  // "" when nothing may fire
    };
    const Row rows[] = {
        {eventOf(input, 136, {"1"}), "oninputchange 12345:0|2|1"},
        {eventOf(input, 137, {"2.5"}), "onsensorchange 12345:0|2|2.500000"},
        {eventOf(input, 138, {"0"}), "onoutputchange 12345:0|2|0"},
        {eventOf(input, 141, {"-40"}), "onmotorposchange 12345:0|2|-40"},
        {eventOf(input, 142, {"0.25"}), "onbridgedata 12345:0|2|250.000000"},
        {eventOf(input, 143, {"7x"}), "onstepperstop 12345:0|2|7"},
        // A tag names the device with its hub port, and always channel 0.
        {eventOf(rfid, 139, {"0108a3b2c4", "2"}), "ontag 12345:3|0|0108a3b2c4|2"},
        {eventOf(rfid, 140, {"0108a3b2c4", "2"}), "ontaglost 12345:3|0|0108a3b2c4|2"},
        {eventOf(rfid, 139, {"T\u00fcr \u4e00", "3"}), "ontag 12345:3|0|T\u00fcr \u4e00|3"},  // UTF-8 as sent
        // Not understood: dropped without effect.
        {eventOf(input, 150, {"1"}), ""},
        {eventOf(input, 136), ""},             // no value line
        {eventOf(input, 136, {"on"}), ""},     // value is no number
        {eventOf(rfid, 139, {"only one"}), ""},
        {[&] { auto m = eventOf(input, 136, {"1"}); m[12] = "2"; return m; }(), ""},  // not an event
        {[&] { auto m = eventOf(input, 136, {"1"}); m[0] = "serial"; return m; }(), ""},
        {Lines(13, "6"), ""},
        {{}, ""},
    };
    std::vector<std::string> expected;  // the queue keeps every script fired so far
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.message));
        receive(row.message);
        settle();
        if (!row.fired.empty()) expected.push_back(row.fired);
        EXPECT_EQ(firedEvents(), expected);
    }
}

TEST_F(ProtocolTest, ASensorsOwnQuantityAlsoRaisesTheEventOfItsName) {
    watchEvents({"onsensorchange", "ontemperaturechange", "onphchange", "onilluminancechange"});
    struct Row {
        int channelClass;
        std::vector<std::string> fired;
    };
    const Row rows[] = {
        {PHIDCHCLASS_TEMPERATURESENSOR, {"onsensorchange 700:0|1|21.500000", "ontemperaturechange 700:0|1|21.500000"}},
        {PHIDCHCLASS_PHSENSOR, {"onsensorchange 700:0|1|21.500000", "onphchange 700:0|1|21.500000"}},
        {PHIDCHCLASS_LIGHTSENSOR, {"onsensorchange 700:0|1|21.500000", "onilluminancechange 700:0|1|21.500000"}},
        {PHIDCHCLASS_VOLTAGEINPUT, {"onsensorchange 700:0|1|21.500000"}},
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channelClass);
        receive(eventOf(channelSpec(row.channelClass, 700, 0, 1), 137, {"21.5"}));
        settle();
        expected.insert(expected.end(), row.fired.begin(), row.fired.end());
        EXPECT_EQ(firedEvents(), expected);
    }
}

TEST_F(ProtocolTest, AnAttachedChannelListGivesOneRecordPerFourteenLines) {
    Lines list{CommunicationProtocol::kAttachedListMarker};
    EXPECT_TRUE(protocol().phidgetStatesFromVector(Lines(14, "x")).empty());
    for (int channel = 0; channel < 2; ++channel) {
        const auto record = eventOf(channelSpec(PHIDCHCLASS_DIGITALINPUT, 777, 0, channel), 134);
        list.insert(list.end(), record.begin(), record.end());
    }
    ASSERT_EQ(list.size(), 29u);
    EXPECT_EQ(protocol().phidgetStatesFromVector(list).size(), 2u);
    Lines partial = list;
    partial.pop_back();
    EXPECT_EQ(protocol().phidgetStatesFromVector(partial).size(), 1u);
    EXPECT_EQ(protocol().phidgetStatesFromVector(Lines(list.begin(), list.begin() + 15)).size(), 1u);

    // The records register under the connection that delivered the list.
    receive(list);
    settle();
    for (int channel = 0; channel < 2; ++channel) {
        auto w = remoteWrapper(channelSpec(PHIDCHCLASS_DIGITALINPUT, 777, 0, channel));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->connectionName, "gw");
    }
    EXPECT_EQ(firedEvents(), std::vector<std::string>{"onattach 777"});
}

TEST(GatewayNumbers, AreTheSameInACommaDecimalLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    double value = 0;
    const bool read = readGatewayReal("17.25", value);
    const std::string written = gatewayReal(-1234.5);
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_TRUE(read);
    EXPECT_DOUBLE_EQ(value, 17.25);
    EXPECT_EQ(written, "-1234.500000");
}

}  // namespace
