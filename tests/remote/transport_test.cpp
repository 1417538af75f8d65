// The gateway transport on the simulated radio: finding and connecting a gateway, requests
// and their replies, time-outs on the test clock, and the loss of a link.
#include "channels/gateway_call.h"
#include "gateway_fixture.h"
#include "remote/bluetooth_manager.h"
#include "remote/communication_protocol.h"
#include "remote/uuid_text.h"

#include <ble/central.h>
#include <ble/framing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using namespace std::chrono_literals;
using gatewayfx::eventOf;
using gatewayfx::Lines;
using gatewayfx::seen;

class TransportTest : public gatewayfx::GatewayFixture {
protected:
    // A request about no channel with that selector.
    static std::string request(int selector) {
        return CommunicationProtocol::sharedInstance().prepareData(nullptr, FUNC_GET, selector, {});
    }
    // Whether `wanted` appear in `lines` in this order (others may lie between).
    static bool inOrder(const Lines& lines, const Lines& wanted) {
        auto at = lines.begin();
        for (const auto& w : wanted) {
            at = std::find(at, lines.end(), w);
            if (at == lines.end()) return false;
            ++at;
        }
        return true;
    }
    phidsim::ChannelSpec input = channelSpec(PHIDCHCLASS_DIGITALINPUT, 12345, 0, 2);
};

TEST(UuidText, IsTheBytesInLowercaseHexWithDashesAfterBytesThreeFiveSevenAndNine) {
    EXPECT_EQ(representativeString(ble::Uuid::fromString("00000002-1E3C-FAD4-74E2-97A033F1BFAA")),
              "00000002-1e3c-fad4-74e2-97a033f1bfaa");
    EXPECT_EQ(representativeString(ble::Uuid::fromString("180A")), "180a");
    EXPECT_EQ(representativeString(ble::Uuid()), "");
}

TEST_F(TransportTest, AGatewayIsFoundByItsGattOrItsAdvertisedNameAndConnectedOnItsCharacteristic) {
    addGateway("GW-7f3a", "door");
    blesim::GatewaySpec elsewhere;
    elsewhere.name = "kitchen";
    elsewhere.characteristicService = "180F";  // the characteristic counts whatever service carries it
    ASSERT_TRUE(radio.addGateway(elsewhere));

    clock.resetCounts();
    ASSERT_NE(connect("door"), nullptr);
    EXPECT_EQ(clock.slept(), BluetoothManager::kPauseAfterConnect);
    EXPECT_TRUE(radio.connected("GW-7f3a"));
    EXPECT_TRUE(inOrder(logLines(), {"Local: name: door", "Peripheral Discovered", "Peripheral Connected",
                                     "Services Discovered", "Characteristic Discovered", "Connected"}));
    ASSERT_NE(connect("kitchen"), nullptr);
    EXPECT_TRUE(radio.connected("kitchen"));
}

TEST_F(TransportTest, AConnectWithoutGatewayOrRadioTimesOutAfterThirtySeconds) {
    addGateway("gw");
    clock.resetCounts();
    EXPECT_EQ(connect("nobody"), nullptr);
    EXPECT_EQ(clock.slept(), BluetoothManager::kConnectTimeout);
    const Lines log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Connection Timeout"), log.end());
    EXPECT_TRUE(Manager::GetManager()->gatewayConnection("nobody") == nullptr);

    radio.setRadio(false);
    settle();
    auto transport = BluetoothManager::create("gw", &CommunicationProtocol::isReply);
    EXPECT_FALSE(transport->connect());
    EXPECT_EQ(transport->lastError(), "Bluetooth is not ready");
    EXPECT_FALSE(radio.connected("gw"));
}

TEST_F(TransportTest, ARequestGetsTheNotificationThatSaysResponding) {
    addGateway("gw");
    auto connection = connect("gw");
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(radio.setReply("gw", 10, {"0", "17.25", "responding"}));
    ASSERT_TRUE(radio.setSilent("gw", 11));

    EXPECT_EQ(seen(connection->exchange(request(10))), (Lines{"0", "17.25", "responding"}));
    EXPECT_EQ(seen(connection->exchange(request(12))), (Lines{"0 responding"}));
    EXPECT_EQ(requests("gw").size(), 2u);

    // No answer: a time-out once 15 s have passed on the test clock.
    clock.resetCounts();
    EXPECT_EQ(seen(connection->exchange(request(11))), (Lines{"<timed out>"}));
    EXPECT_EQ(clock.slept(), BluetoothManager::kReplyTimeout);
}

// A reply names no request, so one that comes after its request ended would be taken for the
// next request's: a request that ends without its reply closes the link.
TEST_F(TransportTest, ARequestThatEndsWithoutItsReplyClosesTheLink) {
    addGateway("gw");
    auto connection = connect("gw");
    ASSERT_NE(connection, nullptr);
    addChannel("gw", input);
    watchEvents({"oninputchange", "ondetach"});
    // The gateway answers 11 with an event that does not say "responding": no reply, but the
    // event still reaches the protocol.
    ASSERT_TRUE(radio.setReply("gw", 11, eventOf(input, 136, {"1"})));
    EXPECT_EQ(seen(connection->exchange(request(11))), (Lines{"<timed out>"}));
    // Gone from the registry before the caller hears of it: a connect right after may begin.
    EXPECT_FALSE(connection->connected());
    EXPECT_TRUE(Manager::GetManager()->gatewayConnection("gw") == nullptr);
    settle();
    EXPECT_EQ(firedEvents(), (std::vector<std::string>{"oninputchange 12345:0|2|1", "ondetach 12345"}));
    EXPECT_FALSE(radio.connected("gw"));
    EXPECT_TRUE(Manager::GetManager()->gatewayConnection("gw") == nullptr);
    const Lines log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "A request ended without its reply: the link is closed"), log.end());

    // The late reply finds no link; the next request on that connection ends at once, unsent.
    EXPECT_EQ(requests("gw").size(), 1u);
    EXPECT_FALSE(radio.send("gw", {"0", "21.5", "responding"}));
    clock.resetCounts();
    EXPECT_EQ(seen(connection->exchange(request(12))), (Lines{"<link lost>"}));
    EXPECT_EQ(clock.slept().count(), 0);
    EXPECT_TRUE(requests("gw").empty());

    // Connected again, a request gets its own reply.
    auto again = connect("gw");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(seen(again->exchange(request(12))), (Lines{"0 responding"}));
}

// A clock that really waits, and tells when a wait has begun.
class GateClock final : public orvanta::Clock {
public:
    void sleep_for(std::chrono::milliseconds) override {}
    std::int64_t now_seconds() override { return 0; }
    bool wait_until_ready(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds,
                          const std::function<bool()>& ready) override {
        {
            std::lock_guard g(m);
            waiting = true;
        }
        began.notify_all();
        return cv.wait_for(lock, 10s, ready);
    }
    void awaitWaiting() {
        std::unique_lock g(m);
        began.wait_for(g, 10s, [this] { return waiting; });
    }
    std::mutex m;
    std::condition_variable began;
    bool waiting = false;
};

TEST_F(TransportTest, AMessageAfterTheReplyCannotReplaceIt) {
    addGateway("gw");
    auto transport = BluetoothManager::create("gw", &CommunicationProtocol::isReply);
    ASSERT_TRUE(transport->connect());
    ASSERT_TRUE(radio.setSilent("gw", 10));
    GateClock gate;
    orvanta::set_clock(&gate);
    std::string reply;
    std::thread sender([&] { reply = transport->exchange(request(10)).reply; });
    gate.awaitWaiting();
    const ble::Characteristic characteristic{"c", ble::Uuid::fromString(BluetoothManager::kCharacteristicUuid)};
    const std::string first = "0\nresponding";
    const std::string second = "unsolicited, also responding";
    transport->didUpdateValue("p", characteristic, ble::Bytes(first.begin(), first.end()), "");
    transport->didUpdateValue("p", characteristic, ble::Bytes(second.begin(), second.end()), "");
    sender.join();
    orvanta::set_clock(&clock);
    EXPECT_EQ(reply, first);
}

TEST_F(TransportTest, TwoRequestsAtOnceAreSentOneAfterTheOtherAndGetTheirOwnReplies) {
    addGateway("gw");
    auto connection = connect("gw");
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(radio.setReply("gw", 10, {"0", "10 responding"}));
    ASSERT_TRUE(radio.setReply("gw", 11, {"0", "11 responding"}));
    Lines a, b;
    std::thread first([&] { a = seen(connection->exchange(request(10))); });
    std::thread second([&] { b = seen(connection->exchange(request(11))); });
    first.join();
    second.join();
    EXPECT_EQ(a, (Lines{"0", "10 responding"}));
    EXPECT_EQ(b, (Lines{"0", "11 responding"}));
    EXPECT_EQ(requests("gw").size(), 2u);
}

TEST_F(TransportTest, MessagesLongerThanTheLinkCrossAFramingGatewayWholeBothWays) {
    // A display write of 600 characters and a reply of 700: both far over one packet.
    const std::string message =
        CommunicationProtocol::sharedInstance().prepareData(nullptr, FUNC_SET, 26, {"0", "1", std::string(600, 'x')});
    const Lines reply{"0", std::string(700, '7'), "responding"};
    for (const int mtu : {23, 185, 517}) {
        const std::string name = "gw" + std::to_string(mtu);
        blesim::GatewaySpec gateway;
        gateway.name = name;
        gateway.mtu = mtu;
        ASSERT_TRUE(radio.addGateway(gateway));
        auto connection = connect(name);
        ASSERT_NE(connection, nullptr) << mtu;
        ASSERT_TRUE(radio.setReply(name, 26, reply));
        EXPECT_EQ(seen(connection->exchange(message)), reply) << "MTU " << mtu;
        EXPECT_EQ(radio.takeRequests(name), std::vector<std::string>{message}) << "MTU " << mtu;
    }
}

TEST_F(TransportTest, AGatewayThatDoesNotFrameTakesRequestsUpToOneAttributeValue) {
    blesim::GatewaySpec gateway;
    gateway.name = "plain";
    gateway.mtu = 30;  // its empty channel list (25 bytes) still fits one notification
    gateway.framing = false;
    ASSERT_TRUE(radio.addGateway(gateway));
    auto connection = connect("plain");
    ASSERT_NE(connection, nullptr);

    const std::string head = CommunicationProtocol::sharedInstance().prepareData(nullptr, FUNC_SET, 26, {"0", "1", ""});
    const std::string fits = head + std::string(512 - head.size(), 'x');
    // One long write, taken whole.
    EXPECT_EQ(seen(connection->exchange(fits)), Lines{"0 responding"});
    EXPECT_EQ(radio.takeRequests("plain"), std::vector<std::string>{fits});
    // One byte more would be cut by the stack: refused, and nothing goes out.
    EXPECT_EQ(seen(connection->exchange(fits + "x")), Lines{"<too long>"});
    settle();
    EXPECT_TRUE(radio.takeRequests("plain").empty());
    // Its messages come whole in one notification, so the link keeps only MTU - 3 bytes: a
    // reply that fills one is taken as cut, a malformed reply.
    ASSERT_TRUE(radio.setReply("plain", 10, {"0 responding", "12345678901234567"}));
    EXPECT_EQ(seen(connection->exchange(request(10))), Lines{"<malformed>"});
}

TEST_F(TransportTest, LosingTheLinkDetachesTheGatewaysChannelsAndForgetsTheConnection) {
    for (const bool modified : {false, true}) {
        SCOPED_TRACE(modified ? "services modified" : "link lost");
        Manager::GetManager()->ResetForTests();
        radio.reset();
        settle();
        const auto localOutput = channelSpec(PHIDCHCLASS_DIGITALOUTPUT, 12345, 0, 2);
        attach(localOutput);  // a local channel at the same address stays
        addGateway("gw");
        auto connection = connect("gw");
        ASSERT_NE(connection, nullptr);
        for (int channel : {0, 1, 2}) addChannel("gw", channelSpec(PHIDCHCLASS_DIGITALINPUT, 12345, 0, channel));
        watchEvents({"ondetach"});
        EXPECT_EQ(Manager::GetManager()->SearchForConnectedPhidgetFromAll(12345, 0, 2, false).size(), 2u);

        ASSERT_TRUE(modified ? radio.modifyServices("gw") : radio.drop("gw"));
        settle();
        EXPECT_TRUE(Manager::GetManager()->gatewayConnection("gw") == nullptr);
        EXPECT_TRUE(remoteWrapper(channelSpec(PHIDCHCLASS_DIGITALINPUT, 12345, 0, 0)) == nullptr);
        const auto left = Manager::GetManager()->SearchForConnectedPhidgetFromAll(12345, 0, 2, false);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0]->connectionType, CONNECTION_LOCAL);
        const Lines log = logLines();
        EXPECT_NE(std::find(log.begin(), log.end(), "Disconnected"), log.end());
        // The serial key left with the first PUID that emptied.
        EXPECT_EQ(firedEvents(), std::vector<std::string>{"ondetach 12345"});
        connection.reset();
        detach(localOutput);
    }
}

TEST_F(TransportTest, ADisconnectEndsTheLinkWithoutReportingItLost) {
    addGateway("gw");
    auto connection = connect("gw");
    ASSERT_NE(connection, nullptr);
    logLines();
    connection->disconnect();
    settle();
    EXPECT_FALSE(radio.connected("gw"));
    const Lines log = logLines();
    EXPECT_EQ(std::find(log.begin(), log.end(), "Disconnected"), log.end());
    EXPECT_TRUE(Manager::GetManager()->gatewayConnection("gw") != nullptr);
}

TEST_F(TransportTest, EveryRequestArrivesWholeAtEveryMtuWithoutOverrunningTheStack) {
    // Pieces go one at a time: a stack that takes no more than 128 writes awaiting their
    // answer (the simulated radio, as the system bus) never refuses one.
    const std::size_t lengths[] = {1, 19, 20, 21, 40, 600, 2600, 3000, 5000, ble::framing::kMessageLimit};
    for (const int mtu : {23, 24, 185, 517}) {
        const std::string name = "gw" + std::to_string(mtu);
        blesim::GatewaySpec gateway;
        gateway.name = name;
        gateway.mtu = mtu;
        ASSERT_TRUE(radio.addGateway(gateway));
        auto connection = connect(name);
        ASSERT_NE(connection, nullptr) << mtu;
        for (const std::size_t length : lengths) {
            std::string message(length, 'a');
            for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
            clock.resetCounts();
            EXPECT_EQ(seen(connection->exchange(message)), Lines{"0 responding"})
                << "MTU " << mtu << ", " << length << " bytes";
            EXPECT_EQ(clock.slept().count(), 0) << "MTU " << mtu << ", " << length << " bytes";
            EXPECT_EQ(radio.takeRequests(name), std::vector<std::string>{message})
                << "MTU " << mtu << ", " << length << " bytes";
        }
        // One byte over the limit both sides keep: refused before anything is sent.
        EXPECT_EQ(seen(connection->exchange(std::string(ble::framing::kMessageLimit + 1, 'x'))),
                  Lines{"<too long>"});
        settle();
        EXPECT_TRUE(radio.takeRequests(name).empty()) << mtu;
    }
}

TEST_F(TransportTest, AWriteTheStackRefusesEndsTheRequestAtOnce) {
    addGateway("gw");
    auto connection = connect("gw");
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(radio.refuseHost("gw", true));
    clock.resetCounts();
    const GatewayOutcome outcome = connection->exchange(request(10));
    EXPECT_EQ(outcome.kind, GatewayOutcome::Kind::WriteRefused);
    EXPECT_TRUE(BluetoothManager::isRefusal(outcome.detail)) << outcome.detail;
    EXPECT_EQ(clock.slept().count(), 0);
    settle();
    // The gateway dropped the link after refusing: the central saw it, and says so.
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(seen(connection->exchange(request(10))), Lines{"<link lost>"});
    EXPECT_EQ(clock.slept().count(), 0);
}

TEST_F(TransportTest, AReplyCutByALinkThatDoesNotFrameIsMalformed) {
    blesim::GatewaySpec gateway;
    gateway.name = "plain";
    gateway.mtu = 30;  // its empty channel list (25 bytes) still fits one notification
    gateway.framing = false;
    ASSERT_TRUE(radio.addGateway(gateway));
    auto connection = connect("plain");
    ASSERT_NE(connection, nullptr);
    // 27 bytes fill a notification at MTU 30: the reply is taken as cut.
    ASSERT_TRUE(radio.setReply("plain", 10, {"0 responding", std::string(30, '7')}));
    EXPECT_EQ(seen(connection->exchange(request(10))), Lines{"<malformed>"});
    // Also when the cut falls inside a character: malformed at once, not a time-out.
    ASSERT_TRUE(radio.setReply("plain", 12, {"0 responding", "x\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"}));
    clock.resetCounts();
    EXPECT_EQ(seen(connection->exchange(request(12))), Lines{"<malformed>"});
    EXPECT_EQ(clock.slept().count(), 0);
    // One that fits is read as it is.
    ASSERT_TRUE(radio.setReply("plain", 11, {"0 responding", "17"}));
    EXPECT_EQ(seen(connection->exchange(request(11))), (Lines{"0 responding", "17"}));
}

}  // namespace
