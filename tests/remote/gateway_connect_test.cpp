// Connecting to a gateway with Phidget_Connect( name ), closing it with Phidget_Disconnect,
// naming it with Phidget_Set( "bluetoothName" ), and using its channels from the functions.
#include "channels/gateway_call.h"
#include "functions/functions.h"
#include "gateway_fixture.h"
#include "host_env.h"
#include "remote/bluetooth_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using gatewayfx::eventOf;
using gatewayfx::Lines;

// Each test starts with one gateway in range, not yet connected, that is linked under two names:
// the radio controls call it "GW-01", the functions connect to its advertised name "porch". Its
// channels are 4242 (hub port 0, channel 0) and 4243 (hub port 0, channel 1).
class GatewayConnectTest : public gatewayfx::GatewayFixture {
protected:
    void SetUp() override {
        // The base class resets the radio, so it has to run before the gateway is added; the other
        // way round the gateway would be wiped.
        GatewayFixture::SetUp();
        addGateway("GW-01", "porch");
        addChannel("GW-01", thermometer);
        addChannel("GW-01", button);
    }
    // The result, then the session's last error code and message.
    std::vector<std::string> run(fmx::ExtPluginType fn, const std::vector<std::string>& args) {
        // The result is taken before settling, and the error is read afterwards in the same
        // session 3, because the last error is kept per session. Tests that care about the moment
        // the call returns use host.call directly.
        std::vector<std::string> out{host.call(fn, args, 3)};
        settle();
        out.push_back(host.call(Phidget_Get, {"lastError"}, 3));
        out.push_back(host.call(Phidget_Get, {"lastErrorMessage"}, 3));
        return out;
    }
    // The text of a request as requests() shows it, with line feeds turned into "|". The 12 bars
    // are 12 empty header lines, so request(3, 110) is "||||||||||||3|110|", and arguments follow
    // the last bar without a closing one.
    static std::string request(int func, int selector, const std::string& args = "") {
        return std::string(12, '|') + std::to_string(func) + "|" + std::to_string(selector) + "|" + args;
    }

    TestHost host;
    phidsim::ChannelSpec thermometer = channelSpec(PHIDCHCLASS_TEMPERATURESENSOR, 4242, 0, 0);
    phidsim::ChannelSpec button = channelSpec(PHIDCHCLASS_DIGITALINPUT, 4243, 0, 1);
};

TEST_F(GatewayConnectTest, ConnectingAsksForTheChannelsAndTheyServeTheFunctions) {
    EXPECT_EQ(run(Phidget_Connect, {"porch"}), (Lines{"0", "0", "No error"}));
    // requests() empties the gateway's list as it reads it, so this also clears the way for the
    // count of one after the read below.
    EXPECT_EQ(requests("GW-01"), Lines{request(3, 110)});
    EXPECT_NE(remoteWrapper(thermometer), nullptr);
    EXPECT_EQ(host.call(Phidget_Get, {"attachedDevices"}, 3), "2");

    // This reply holds the result code, then the value, then the word that marks a reply. The
    // function hands back the middle line as its text.
    ASSERT_TRUE(radio.setReply("GW-01", 10, {"0", "17.25", "responding"}));
    EXPECT_EQ(host.call(Phidget_Read, {"4242", "temperature"}, 3), "17.25");
    ASSERT_EQ(requests("GW-01").size(), 1u);

    // The same name again is refused without touching the radio (the read's own log lines,
    // written on the Bluetooth queue after its reply was handed over, are let through first).
    settle();
    // Called for its effect: it throws away the lines logged so far, so that the empty log below
    // speaks for the second connect alone.
    logLines();
    EXPECT_EQ(run(Phidget_Connect, {"porch"}),
              (Lines{"?", "-50", "Bluetooth device with this name is already connected"}));
    EXPECT_TRUE(logLines().empty());

    // An unanswered request ends after 15 s with -1, and closes the link.
    ASSERT_TRUE(radio.setSilent("GW-01", 10));
    // Without this the virtual time of the connect would be added to that of the read, and the
    // exact comparison with the time-out would fail.
    clock.resetCounts();
    EXPECT_EQ(run(Phidget_Read, {"4242", "temperature"}), (Lines{"?", "-1", "The gateway did not answer in time"}));
    EXPECT_EQ(clock.slept(), BluetoothManager::kReplyTimeout);
    EXPECT_EQ(Manager::GetManager()->gatewayConnection("porch"), nullptr);
    // Connecting under the same name was refused while the link was open, so success here confirms
    // that the time-out freed the name.
    EXPECT_EQ(run(Phidget_Connect, {"porch"}), (Lines{"0", "0", "No error"}));
}

TEST_F(GatewayConnectTest, ALateReplyNeverAnswersTheNextRequest) {
    const auto other = channelSpec(PHIDCHCLASS_TEMPERATURESENSOR, 4343, 0, 0);
    // Added before connecting, so that 4343 is in the channel list and is served by the same link
    // as 4242.
    addChannel("GW-01", other);
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    watchEvents({"ondetach"});
    ASSERT_TRUE(radio.setSilent("GW-01", SEL_TEMPERATURE));
    EXPECT_EQ(run(Phidget_Read, {"4242", "temperature"})[1], "-1");
    // 4242's reply comes late, while the read of 4343 would wait for its own.
    bool late = false;
    // The hook runs when the plug-in waits with nothing else pending, and its result says whether
    // it made something happen. The flag limits it to one late reply; after that it returns false
    // and the wait can run out.
    clock.onIdleWait = [&] {
        if (late) return false;
        late = true;
        return radio.send("GW-01", {"0", "21.5", "responding"});
    };
    const Lines next = run(Phidget_Read, {"4343", "temperature"});
    // The hook refers to local variables of this test, so it must be gone before they are.
    clock.onIdleWait = nullptr;
    EXPECT_NE(next[0], "21.5");
    // A reply matched merely by arrival would give 4343 the 21.5 degrees that belong to 4242. The
    // read fails instead, because its channel went away with the link.
    EXPECT_EQ(next[0], "?");
    // The link closed with the first read: the gateway's devices detached.
    const auto fired = firedEvents();
    EXPECT_NE(std::find(fired.begin(), fired.end(), "ondetach 4242"), fired.end());
    EXPECT_NE(std::find(fired.begin(), fired.end(), "ondetach 4343"), fired.end());
}

// An MTU of 23 leaves 20 bytes for each notification, so a list of 1,900 bytes needs at least 95
// of them and has to be put together again. At 517 a handful is enough.
TEST_F(GatewayConnectTest, AllTwentyFourChannelsOfABoardAreListedAtTheSmallestAndTheLargestMtu) {
    // An interface kit's 8 inputs, 8 outputs and 8 voltage inputs: a list of about 1,900 bytes.
    std::vector<phidsim::ChannelSpec> board;
    for (const int cls : {PHIDCHCLASS_DIGITALINPUT, PHIDCHCLASS_DIGITALOUTPUT, PHIDCHCLASS_VOLTAGEINPUT})
        for (int channel = 0; channel < 8; ++channel) board.push_back(channelSpec(cls, 101800, 0, channel));
    for (const int mtu : {23, 517}) {
        blesim::GatewaySpec gateway;
        gateway.name = "kit" + std::to_string(mtu);
        gateway.mtu = mtu;
        ASSERT_TRUE(radio.addGateway(gateway));
        for (const auto& channel : board) addChannel(gateway.name, channel);
        ASSERT_EQ(host.call(Phidget_Connect, {gateway.name}, 3), "0") << mtu;
        settle();
        for (const auto& channel : board)
            EXPECT_NE(remoteWrapper(channel), nullptr) << "MTU " << mtu << ", class " << channel.channelClass
                                                       << " channel " << channel.channel;
        // Both gateways carry the same board with the same serial number. Disconnecting here keeps
        // the wrappers of the first round from satisfying the checks of the second.
        ASSERT_EQ(host.call(Phidget_Disconnect, {gateway.name}, 3), "0");
        settle();
    }
}

TEST_F(GatewayConnectTest, GatewayEventsRunScripts) {
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    host.setScripts({"Bell"});
    ASSERT_EQ(host.call(Phidget_SetScriptEvent, {"4243", "oninputchange", "Bell", "1"}, 3), "0");
    // Selector 136 reports an input change. The script's parameter is then made of serial number
    // 4243, hub port 0, channel 1 and the new state 1.
    ASSERT_TRUE(radio.send("GW-01", eventOf(button, 136, {"1"})));
    settle();
    EXPECT_EQ(firedEvents(), std::vector<std::string>{"Bell 4243:0|1|1"});
}

TEST_F(GatewayConnectTest, DisconnectingClosesTheLinkAndDetachesTheChannels) {
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    // Watching starts after the connect, so the events collected below come from the disconnect.
    watchEvents({"ondetach"});
    EXPECT_EQ(run(Phidget_Disconnect, {"porch"}), (Lines{"0", "0", "No error"}));
    EXPECT_FALSE(radio.connected("GW-01"));
    EXPECT_EQ(remoteWrapper(thermometer), nullptr);
    EXPECT_EQ(firedEvents(), (std::vector<std::string>{"ondetach 4242", "ondetach 4243"}));
    EXPECT_EQ(run(Phidget_Disconnect, {"porch"}),
              (Lines{"?", "-50", "Connection with this name doesn't exists"}));

    // After a lost link there is nothing left to disconnect either.
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    ASSERT_TRUE(radio.drop("GW-01"));
    // The loss reaches the plug-in through callbacks. They have to run first, or the disconnect
    // could still find the connection.
    settle();
    EXPECT_EQ(run(Phidget_Disconnect, {"porch"}),
              (Lines{"?", "-50", "Connection with this name doesn't exists"}));
}

TEST_F(GatewayConnectTest, AGatewayThatCannotBeFoundIsReportedAfterThirtySeconds) {
    clock.resetCounts();
    EXPECT_EQ(run(Phidget_Connect, {"garage"}), (Lines{"?", "-50", "Could not connect to the device"}));
    // The clock is simulated: the whole time-out is counted as slept without the test really
    // waiting for it.
    EXPECT_EQ(clock.slept(), BluetoothManager::kConnectTimeout);
    EXPECT_TRUE(Manager::GetManager()->gatewayConnection("garage") == nullptr);
    // The next connect is not blocked.
    EXPECT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
}

TEST_F(GatewayConnectTest, AConnectTheStackFailsEndsAtOnceWithTheStacksError) {
    // The gateway takes one link: under its device name it is linked already, so the stack fails
    // the connect to its advertised name.
    ASSERT_NE(connect("GW-01"), nullptr);
    clock.resetCounts();
    EXPECT_EQ(run(Phidget_Connect, {"porch"}),
              (Lines{"?", "-50",
                     "The Bluetooth stack could not connect to the gateway: The peripheral is connected to another central."}));
    EXPECT_LT(clock.slept(), BluetoothManager::kConnectTimeout);
    EXPECT_EQ(Manager::GetManager()->gatewayConnection("porch"), nullptr);
    // The failed attempt must not take down the link that was there before it.
    EXPECT_TRUE(radio.connected("GW-01"));
}

TEST_F(GatewayConnectTest, TheBluetoothNameIsCheckedThenSentToTheFirstGateway) {
    // No gateway connected: nobody to tell.
    EXPECT_EQ(run(Phidget_Set, {"bluetoothName", "abc"})[1], "-50");
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    // Drops the request for the channel list, so that the emptiness checked after the loop
    // concerns the refused names.
    requests("GW-01");
    // One name for each rule: a digit, a capital, 11 letters, a space and a line feed. The 10
    // letters accepted below are the longest length allowed.
    for (const char* refused : {"abc1", "Abc", "abcdefghijk", "a b", "ab\ncd"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(run(Phidget_Set, {"bluetoothName", refused})[1], "-50");
    }
    EXPECT_TRUE(requests("GW-01").empty());
    EXPECT_EQ(run(Phidget_Set, {"bluetoothName", "abcdefghij"}), (Lines{"abcdefghij", "0", "No error"}));
    EXPECT_EQ(requests("GW-01"), Lines{request(2, 48, "abcdefghij")});
}

TEST_F(GatewayConnectTest, TheGatewaysAnswerToTheBluetoothNameIsReportedAsAnySettersIs) {
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    // The reply stays set for later requests too, which is why both calls below meet code 13: the
    // first is checked for its result, the second for the error code.
    ASSERT_TRUE(radio.setReply("GW-01", 48, {"13 responding"}));
    EXPECT_EQ(run(Phidget_Set, {"bluetoothName", "abc"})[0], "?");
    EXPECT_EQ(run(Phidget_Set, {"bluetoothName", "abc"})[1], "13");
    ASSERT_TRUE(radio.setSilent("GW-01", 48));
    EXPECT_EQ(run(Phidget_Set, {"bluetoothName", "abc"}), (Lines{"?", "-1", "The gateway did not answer in time"}));
    // That closed the link: no gateway is left to tell.
    EXPECT_EQ(run(Phidget_Set, {"bluetoothName", "abc"})[1], "-50");
}

// A request without a reply keeps its code -1, and its message says why there was none.
TEST_F(GatewayConnectTest, ARequestWithoutAReplySaysWhyThereWasNone) {
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    ASSERT_TRUE(radio.setSilent("GW-01", SEL_TEMPERATURE));
    EXPECT_EQ(run(Phidget_Read, {"4242", "temperature"}), (Lines{"?", "-1", "The gateway did not answer in time"}));
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");  // the time-out closed the link
    // The link is open by now, so the refusal hits the write of the read request and not the
    // connect.
    ASSERT_TRUE(radio.refuseHost("GW-01", true));
    const Lines refused = run(Phidget_Read, {"4242", "temperature"});
    EXPECT_EQ(refused[1], "-1");
    // Just the beginning is compared, since the rest is the Bluetooth stack's own wording.
    EXPECT_TRUE(refused[2].starts_with("The Bluetooth stack refused the write to the gateway: ")) << refused[2];
}

// Line feeds separate the fields of a request, so one inside a text would start a new field and
// shift those after it. Both writes must therefore fail with -50 before anything is sent.
TEST_F(GatewayConnectTest, ATextHoldingALineFeedIsNeverSent) {
    addChannel("GW-01", channelSpec(PHIDCHCLASS_LCD, 4244, 0, 0));
    addChannel("GW-01", channelSpec(PHIDCHCLASS_RFID, 4245, 0, 0));
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    requests("GW-01");
    EXPECT_EQ(run(Phidget_Write, {"4244", "displayString", "line\n3|0|forged"})[1], "-50");
    EXPECT_EQ(run(Phidget_Write, {"4245", "tag", "0107ee\n5\n1", "0"})[1], "-50");
    EXPECT_TRUE(requests("GW-01").empty());
}

TEST_F(GatewayConnectTest, ALinkLostDuringThePauseAfterConnectingIsAFailedConnect) {
    clock.onSleep = [this] {  // the pause is the connect's only sleep
        // Settling inside the sleep lets the loss be handled before the pause ends, so the connect
        // finds it on waking. Drop is tested first, so nothing is settled when there was no link
        // to lose.
        if (radio.drop("GW-01")) settle();
    };
    EXPECT_EQ(run(Phidget_Connect, {"porch"}), (Lines{"?", "-50", "The link to the gateway was lost while connecting"}));
    // Left in place, the hook would drop the link of the second connect as well.
    clock.onSleep = nullptr;
    EXPECT_EQ(Manager::GetManager()->gatewayConnection("porch"), nullptr);
    EXPECT_EQ(run(Phidget_Connect, {"porch"}), (Lines{"0", "0", "No error"}));
}

TEST_F(GatewayConnectTest, ConnectingWaitsForAChannelListThatComesAfterTheReply) {
    // The gateway answers the request for its channels at once and sends the list only once
    // the plug-in has nothing else left to wait for.
    ASSERT_TRUE(radio.setReply("GW-01", 110, {"0 responding"}));
    Lines list{"SENDING ATTACHED PHIDGETS"};
    for (const auto& channel : {thermometer, button}) {
        const Lines record = gatewayfx::eventOf(channel, 134);
        list.insert(list.end(), record.begin(), record.end());
    }
    bool sent = false;
    clock.onIdleWait = [&] {
        // Reading the requests also removes them, so this comparison can succeed once: on the idle
        // wait that follows the request for the channels. Earlier waits return false and send
        // nothing.
        if (sent || requests("GW-01") != Lines{request(3, 110)}) return false;
        return sent = radio.send("GW-01", list);
    };
    // Called directly and not through run(), which would settle and let a late list be handled
    // after the function had returned. That would hide a connect that did not wait.
    EXPECT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    // Read before anything else may run.
    EXPECT_NE(remoteWrapper(thermometer), nullptr);
    EXPECT_NE(remoteWrapper(button), nullptr);
    EXPECT_TRUE(sent);
}

TEST_F(GatewayConnectTest, TheConnectionLeavesTheRegistryBeforeItsChannelsAreDetached) {
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    ASSERT_NE(remoteWrapper(thermometer), nullptr);
    // With the attach and detach lock held, Phidget_Disconnect stops where it detaches the
    // channels. An attach record handled from then on would register a channel nobody removes
    // unless the connection is gone from the registry by then.
    std::unique_lock held(Manager::attachDetach_mutex);
    std::string result;
    std::thread disconnecting([&] { result = host.call(Phidget_Disconnect, {"porch"}, 3); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The disconnect runs in a thread of its own and blocks on the held lock, so the registry is
    // polled from here. The limit of 5 real seconds turns a wrong order into a failed check and
    // not an endless loop.
    while (Manager::GetManager()->gatewayConnection("porch") && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Noted while the lock is still held. After the release the connection would be gone in either
    // order, and the check would prove nothing.
    const bool stored = Manager::GetManager()->gatewayConnection("porch") != nullptr;
    // Must come before the join: the other thread needs this lock to finish, so joining first
    // would deadlock.
    held.unlock();
    disconnecting.join();
    EXPECT_FALSE(stored);
    EXPECT_EQ(result, "0");
    EXPECT_EQ(remoteWrapper(thermometer), nullptr);
}

TEST_F(GatewayConnectTest, ADetachScriptOfASerialNumberAloneRunsForAGatewayDevice) {
    host.setScripts({"Gone"});
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    // No channel is given, so the script is tied to the serial number, and its parameter is the
    // bare "4242" without hub port or channel.
    ASSERT_EQ(host.call(Phidget_SetScriptEvent, {"4242", "ondetach", "Gone"}, 3), "0");
    ASSERT_TRUE(radio.send("GW-01", gatewayfx::eventOf(thermometer, 135)));
    settle();
    EXPECT_EQ(firedEvents(), std::vector<std::string>{"Gone 4242"});
}

TEST_F(GatewayConnectTest, AConnectThatFailsSaysWhyAtOnceAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
        // An upper bound. A refused host may cost the pause after connecting, a missing list that
        // pause plus the reply time-out, and a radio that is off no time at all.
        std::chrono::milliseconds longest;  // virtual time the connect may take
    };
    const auto pause = BluetoothManager::kPauseAfterConnect;
    const Case cases[] = {
        {"the gateway serves another host", [this] { radio.refuseHost("GW-01", true); },
         "The gateway refused the connection: it serves another host", pause},
        {"the link drops while the channel list is awaited",
         [this] {
             radio.setSilent("GW-01", 110);
             // Silence keeps the connect waiting for its list, and the first idle wait then drops
             // the link, so the loss falls within that wait.
             clock.onIdleWait = [this] { return radio.drop("GW-01"); };
         },
         "The link to the gateway was lost while connecting", pause},
        {"the channel list never comes", [this] { radio.setSilent("GW-01", 110); },
         "The gateway did not send its channel list", pause + BluetoothManager::kReplyTimeout},
        {"the radio is off", [this] { radio.setRadio(false); },
         "Bluetooth is unavailable: the Bluetooth adapter is off", std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        settle();
        // Comes after the arrangement has settled, so that the time counted is the connect's own.
        clock.resetCounts();
        EXPECT_EQ(run(Phidget_Connect, {"porch"}), (Lines{"?", "-50", c.message}));
        EXPECT_LE(clock.slept(), c.longest);
        // The hook that drops the link has to go before the retry, which would otherwise fail in
        // the same way.
        clock.onIdleWait = nullptr;
        EXPECT_EQ(Manager::GetManager()->gatewayConnection("porch"), nullptr);
        EXPECT_EQ(remoteWrapper(thermometer), nullptr);
        EXPECT_FALSE(radio.connected("GW-01"));
        // The same gateway, once it answers, connects.
        radio.setRadio(true);
        radio.refuseHost("GW-01", false);
        // Ends the silence of two of the cases, but with a bare success. The channel list
        // therefore has to be sent by the hook below in every case.
        ASSERT_TRUE(radio.setReply("GW-01", 110, {"0 responding"}));
        Lines list{"SENDING ATTACHED PHIDGETS"};
        for (const auto& channel : {thermometer, button}) {
            const Lines record = gatewayfx::eventOf(channel, 134);
            list.insert(list.end(), record.begin(), record.end());
        }
        // The flag lives inside the hook, so each case starts with a fresh one and sends its list
        // once, as soon as a link exists.
        clock.onIdleWait = [&, sent = false]() mutable {
            if (sent || !radio.connected("GW-01")) return false;
            return sent = radio.send("GW-01", list);
        };
        EXPECT_EQ(run(Phidget_Connect, {"porch"}), (Lines{"0", "0", "No error"}));
        clock.onIdleWait = nullptr;
        // Leaves the name and the gateway free for the next case, which expects its connect to
        // fail for its own reason.
        ASSERT_EQ(host.call(Phidget_Disconnect, {"porch"}, 3), "0");
        settle();
    }
}

TEST_F(GatewayConnectTest, ARequestEndsAsSoonAsItsLinkIsLost) {
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    ASSERT_TRUE(radio.setSilent("GW-01", 10));
    // The drop comes at the first idle wait, when the request has gone out and its answer is
    // awaited.
    clock.onIdleWait = [this] { return radio.drop("GW-01"); };
    clock.resetCounts();
    EXPECT_EQ(run(Phidget_Read, {"4242", "temperature"}),
              (Lines{"?", "-1", "The link to the gateway was lost before it answered"}));
    clock.onIdleWait = nullptr;
    EXPECT_LT(clock.slept(), BluetoothManager::kReplyTimeout);
}

TEST_F(GatewayConnectTest, AnEventThatSaysRespondingIsNoReply) {
    auto labelled = channelSpec(PHIDCHCLASS_DIGITALINPUT, 4250, 0, 0);
    // The label is the eighth header line, so every event of this device contains a line equal to
    // the word that marks a reply.
    labelled.deviceLabel = "responding";
    addChannel("GW-01", labelled);
    ASSERT_EQ(host.call(Phidget_Connect, {"porch"}, 3), "0");
    // While the read waits, the device labelled "responding" reports an input change, and
    // only then does the reply come.
    ASSERT_TRUE(radio.setSilent("GW-01", 10));
    int step = 0;
    clock.onIdleWait = [&] {
        // The step is advanced first, and the comma expression then returns whether the radio sent
        // the message. The event goes out on the first idle wait and the real reply on the second.
        if (step == 0) return ++step, radio.send("GW-01", eventOf(labelled, 136, {"1"}));
        if (step == 1) return ++step, radio.send("GW-01", {"0", "17.25", "responding"});
        return false;
    };
    EXPECT_EQ(run(Phidget_Read, {"4242", "temperature"}), (Lines{"17.25", "0", "No error"}));
    clock.onIdleWait = nullptr;
    // Two steps mean that the read was still waiting after the event and went on to the true
    // reply.
    EXPECT_EQ(step, 2);
}

TEST_F(GatewayConnectTest, LongDisplayTextsCrossTheSmallestLinkWhole) {
    const auto display = channelSpec(PHIDCHCLASS_LCD, 4244, 0, 0);
    for (const int mtu : {23, 517}) {
        SCOPED_TRACE(mtu);
        blesim::GatewaySpec gateway;
        gateway.name = "lcd" + std::to_string(mtu);
        gateway.mtu = mtu;
        ASSERT_TRUE(radio.addGateway(gateway));
        addChannel(gateway.name, display);
        ASSERT_EQ(host.call(Phidget_Connect, {gateway.name}, 3), "0");
        requests(gateway.name);
        // With 20 bytes to a write at the smallest MTU, 3,000 characters take at least 150 writes
        // and 5,000 at least 250. The gateway must still see one request.
        for (const std::size_t length : {3000u, 5000u}) {
            const std::string text(length, 'x');
            EXPECT_EQ(run(Phidget_Write, {"4244", "displayString", text})[1], "0") << length;
            const Lines sent = requests(gateway.name);
            ASSERT_EQ(sent.size(), 1u);
            // The text is the last field and nothing follows it, so comparing the tail finds any
            // lost, doubled or reordered piece.
            EXPECT_EQ(sent[0].substr(sent[0].size() - length), text);
        }
        // The next request is whole too.
        ASSERT_TRUE(radio.setReply(gateway.name, 74, {"0 responding", "2"}));
        EXPECT_EQ(run(Phidget_Get, {"numRows", "4244"}), (Lines{"2", "0", "No error"}));
        ASSERT_EQ(host.call(Phidget_Disconnect, {gateway.name}, 3), "0");
        settle();
    }
}

TEST_F(GatewayConnectTest, AGatewayWhoseChannelListIsCutByTheLinkFailsToConnect) {
    blesim::GatewaySpec gateway;
    gateway.name = "plain";
    gateway.mtu = 517;
    gateway.framing = false;
    ASSERT_TRUE(radio.addGateway(gateway));
    // At roughly 80 bytes a record, ten channels make about 800 bytes, more than the 514 that one
    // notification carries at this MTU. Without framing the list cannot arrive whole.
    for (int channel = 0; channel < 10; ++channel)
        addChannel("plain", channelSpec(PHIDCHCLASS_DIGITALINPUT, 5000, 0, channel));
    logLines();
    EXPECT_EQ(run(Phidget_Connect, {"plain"}),
              (Lines{"?", "-50", "The gateway's messages are cut by the link: it does not frame them"}));
    EXPECT_EQ(Manager::GetManager()->gatewayConnection("plain"), nullptr);
    // A partly received list must not leave channels registered for a connection that failed.
    EXPECT_EQ(remoteWrapper(channelSpec(PHIDCHCLASS_DIGITALINPUT, 5000, 0, 0)), nullptr);
    const Lines log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "A message filled the link's notification and is taken as cut: the gateway does not frame"),
              log.end());
}

}  // namespace
