// Phidget_Connect and Phidget_Disconnect with network servers on the device simulator: the
// port argument, the one-second wait for a first channel, the retries while a name is still
// registered, removal, and the lock that serialises them.
#include "functions_fixture.h"

#include <algorithm>
#include <mutex>

namespace functions_test {
namespace {

using Strings = std::vector<std::string>;

class ServerConnect : public FunctionsTest {
protected:
    void SetUp() override {
        FunctionsTest::SetUp();
        open = channelSpec(PHIDCHCLASS_VOLTAGEINPUT, 900, 0, 0);
        guarded = channelSpec(PHIDCHCLASS_DIGITALINPUT, 901, 0, 0);
        sim->declareServer("10.0.0.5", 5661, {open});
        sim->declareServer("10.0.0.6", 5662, "pw", {guarded});
        sim->declareServer("10.0.0.8", 5661, {});  // answers, but has no device
        sim->takeLibraryCalls();
    }
    void TearDown() override {
        // Whatever path a test took, no call may have left the lock held.
        {
            std::unique_lock lock(Manager::connectDisconnect_mutex, std::try_to_lock);
            EXPECT_TRUE(lock.owns_lock());
        }
        FunctionsTest::TearDown();
    }

    // The PhidgetNet_ calls made since the last look.
    Strings netCalls() {
        Strings lines;
        for (const auto& call : sim->takeLibraryCalls())
            if (call.function.starts_with("PhidgetNet_")) lines.push_back(call.line());
        return lines;
    }
    static std::string added(const std::string& address, int port, const char* password = "\"\"") {
        return "PhidgetNet_addServer \"" + address + "\" \"" + address + "\" " + std::to_string(port) + " " +
               password + " 0";
    }
    static std::string removed(const std::string& address) { return "PhidgetNet_removeServer \"" + address + "\""; }
    static std::string disabled(const std::string& address) {
        return "PhidgetNet_disableServer \"" + address + "\" 0";
    }

    ChannelSpec open, guarded;
};

TEST_F(ServerConnect, PortPasswordAndTheFirstChannel) {
    const struct {
        Args args;
        Outcome expected;
        Strings calls;
    } cases[] = {
        {{"10.0.0.5", ""}, ok("0"), {added("10.0.0.5", 5661)}},
        {{"10.0.0.5", "", ""}, ok("0"), {added("10.0.0.5", 5661)}},
        {{"10.0.0.6", "pw", "5662"}, ok("0"), {added("10.0.0.6", 5662, "\"***\"")}},
        {{"10.0.0.6", "pw", " +5662 tail"}, ok("0"), {added("10.0.0.6", 5662, "\"***\"")}},
        // The library takes any password at once; only no channel arriving tells.
        {{"10.0.0.6", "wrong", "5662"}, err(35), {added("10.0.0.6", 5662, "\"***\""), removed("10.0.0.6")}},
        {{"10.0.0.6", "pw"}, err(35), {added("10.0.0.6", 5661, "\"***\""), removed("10.0.0.6")}},
        {{"10.0.0.8", ""}, err(35), {added("10.0.0.8", 5661), removed("10.0.0.8")}},
        {{"nohost", ""}, err(35), {added("nohost", 5661), removed("nohost")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " port " + (c.args.size() > 2 ? c.args[2] : "(none)"));
        clock.resetCounts();
        EXPECT_EQ(run(Phidget_Connect, c.args), c.expected);
        EXPECT_EQ(netCalls(), c.calls);
        EXPECT_EQ(clock.slept(), std::chrono::seconds(1));
        // Remembered even when refused; a later connect leaves the entry as it is.
        EXPECT_EQ(Manager::GetManager()->ServerNames().count(c.args[0]), 1u);
        if (c.expected.code == "0") {
            EXPECT_EQ(run(Phidget_Disconnect, {c.args[0]}), ok("0"));
            netCalls();
        }
    }
}

TEST_F(ServerConnect, AServersChannelIsUsedLikeALocalOne) {
    ASSERT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), ok("0"));
    set(open, "Voltage", "3.25");
    EXPECT_EQ(run(Phidget_Read, {"900", "sensorRawValue"}), ok("3250"));
    EXPECT_EQ(registered<VoltageInput>(open)->record().isRemote, 1);

    EXPECT_EQ(run(Phidget_Disconnect, {"10.0.0.5"}), ok("0"));
    EXPECT_EQ(netCalls(), (Strings{added("10.0.0.5", 5661), disabled("10.0.0.5"), removed("10.0.0.5")}));
    EXPECT_EQ(run(Phidget_Read, {"900", "sensorRawValue"}).result, "?");
    EXPECT_TRUE(Manager::GetManager()->ServerNames().empty());
}

TEST_F(ServerConnect, AnUnreadablePortIsAnExceptionAndFreesTheLock) {
    for (const char* port : {"abc", "99999999999", " "}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(run(Phidget_Connect, {"10.0.0.5", "", port}), err(-80));
        EXPECT_EQ(lastMessage(), "stoi");
        EXPECT_TRUE(netCalls().empty());
    }
    // The next connect is not blocked.
    EXPECT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), ok("0"));
}

TEST_F(ServerConnect, AChannelOfAnotherServerArrivingInThatSecondCounts) {
    ASSERT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), ok("0"));
    // While the connect to the empty server waits, a device shows up on the first one.
    const ChannelSpec arriving = channelSpec(PHIDCHCLASS_DIGITALINPUT, 902, 0, 0);
    clock.onSleep = [&] { sim->addServerChannel("10.0.0.5", arriving); };
    EXPECT_EQ(run(Phidget_Connect, {"10.0.0.8", ""}), ok("0"));
    clock.onSleep = nullptr;
    EXPECT_EQ(registered<DigitalInput>(arriving)->record().isRemote, 1);
    // Without such an arrival the same server is refused.
    ASSERT_EQ(run(Phidget_Disconnect, {"10.0.0.8"}), ok("0"));
    EXPECT_EQ(run(Phidget_Connect, {"10.0.0.8", ""}), err(35));
}

TEST_F(ServerConnect, RetriesWhileTheNameIsStillRegistered) {
    constexpr int kAlways = 0;
    const struct {
        const char* name;
        int stillRegisteredTimes;  // kAlways: every call
        int lastAnswer;            // injected into the 101st call when not 0
        Outcome expected;
        int calls;
        std::chrono::milliseconds slept;
    } cases[] = {
        {"always 27", kAlways, 0, err(27), 101, std::chrono::milliseconds(10'000)},
        {"27, then 13 at the end", kAlways, 13, err(13), 101, std::chrono::milliseconds(10'000)},
        {"27 three times", 3, 0, ok("0"), 4, std::chrono::milliseconds(300 + 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.resetCounts();
        ASSERT_TRUE(sim->failLibrary("PhidgetNet_addServer", EPHIDGET_DUPLICATE, c.stillRegisteredTimes));
        if (c.lastAnswer != 0) {
            clock.onSleep = [&] {
                if (clock.sleeps() == 100) sim->failLibrary("PhidgetNet_addServer", c.lastAnswer, 1);
            };
        }
        EXPECT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), c.expected);
        clock.onSleep = nullptr;
        sim->failLibrary("PhidgetNet_addServer", 0);
        const Strings calls = netCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), added("10.0.0.5", 5661)), c.calls);
        EXPECT_EQ(clock.slept(), c.slept);
        if (c.expected.code == "0") {
            ASSERT_EQ(run(Phidget_Disconnect, {"10.0.0.5"}), ok("0"));
        }
    }
}

TEST_F(ServerConnect, AnotherFirstFailureIsAnsweredAtOnce) {
    ASSERT_TRUE(sim->failLibrary("PhidgetNet_addServer", EPHIDGET_INVALIDARG, 1));
    EXPECT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), err(EPHIDGET_INVALIDARG));
    EXPECT_EQ(netCalls(), Strings{added("10.0.0.5", 5661)});
    EXPECT_EQ(clock.slept(), std::chrono::milliseconds(0));
    EXPECT_TRUE(Manager::GetManager()->ServerNames().empty());
}

TEST_F(ServerConnect, DisconnectFailures) {
    const struct {
        Args args;
        const char* message;
    } cases[] = {
        {{"10.0.0.5", "extra"}, "Wrong parameters count"},
        {{"never.connected"}, "Connection with this name doesn't exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(run(Phidget_Disconnect, c.args), err(-50));
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_TRUE(netCalls().empty());
    }
}

TEST_F(ServerConnect, DisconnectingTwice) {
    ASSERT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), ok("0"));
    netCalls();
    EXPECT_EQ(run(Phidget_Disconnect, {"10.0.0.5"}), ok("0"));
    EXPECT_EQ(netCalls(), (Strings{disabled("10.0.0.5"), removed("10.0.0.5")}));
    EXPECT_EQ(run(Phidget_Disconnect, {"10.0.0.5"}), err(-50));
    EXPECT_EQ(lastMessage(), "Connection with this name doesn't exists");
    EXPECT_TRUE(netCalls().empty());
}

TEST_F(ServerConnect, AFailedRemovalIsRememberedAndForgetsTheServer) {
    ASSERT_EQ(run(Phidget_Connect, {"10.0.0.5", ""}), ok("0"));
    ASSERT_TRUE(sim->failLibrary("PhidgetNet_removeServer", EPHIDGET_UNEXPECTED, 1));
    // The text is then tried as a gateway name, whose answer is what the caller sees.
    EXPECT_EQ(run(Phidget_Disconnect, {"10.0.0.5"}), err(-50));
    EXPECT_EQ(Manager::GetManager()->LastError(), "28");
    EXPECT_TRUE(Manager::GetManager()->ServerNames().empty());
}

TEST_F(ServerConnect, SetServerEventIsNotImplemented) {
    EXPECT_EQ(run(Phidget_SetServerEvent, {"login", "pw", "12345", "onattach", "1", "Layout", "Door"}), err(-4));
    EXPECT_EQ(lastMessage(), "Not Implemented");
}

}  // namespace
}  // namespace functions_test
