// Script events: which registrations fire for a reported event, with what parameter, and how
// registrations are merged and removed; the queue drained by idle calls.
#include "registry_fixture.h"

#include "host_env.h"

#include <clocale>
#include <limits>
#include <string>


namespace registry_test {
namespace {

const FileMakerScript::CFMScript kDoor{"Test.fmp12", "Door"};
const FileMakerScript::CFMScript kWindow{"Test.fmp12", "Window"};
const FileMakerScript::CFMScript kOtherFile{"Other.fmp12", "Door"};

class ScriptEvents : public RegistryTest {
protected:
    // Reports one event with one value.
    void report(const std::string& key, const std::string& name, int index, const std::string& value) {
        m->EventHandler(key, name, index, {value});
    }
};

TEST_F(ScriptEvents, MatchingByDeviceNameAndIndex) {
    struct Case {
        const char* device;
        const char* name;
        int index;
        const char* eventKey;
        const char* eventName;
        int eventIndex;
        bool fires;
    };
    const Case cases[] = {
        {"all", "oninputchange", -1, "12345:0", "oninputchange", 3, true},
        {"-1", "oninputchange", -1, "777:2", "oninputchange", 0, true},
        {"all", "oninputchange", -1, "12345:0", "onoutputchange", 3, false},
        {"12345:0", "oninputchange", 2, "12345:0", "oninputchange", 2, true},
        {"12345:0", "oninputchange", 2, "12345:0", "oninputchange", 1, false},
        {"12345:0", "oninputchange", -1, "12345:1", "oninputchange", 2, false},
        {"12345", "oninputchange", 2, "12345:0", "oninputchange", 2, false},  // keys compare byte for byte
        {"12345:0", "oninputchange", 2, "12345:0", "OnInputChange", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.name << " " << c.index << " <- " << c.eventKey
                                        << " " << c.eventName << " " << c.eventIndex);
        m->ResetForTests();
        m->AddScriptEventHandler(c.device, c.name, kDoor, c.index, 0, 0);
        report(c.eventKey, c.eventName, c.eventIndex, "1");
        EXPECT_EQ(m->ScriptQueueSize(), c.fires ? 1u : 0u);
    }
}

TEST_F(ScriptEvents, ParameterTextPerEventKind) {
    m->AddScriptEventHandler("all", "oninputchange", kDoor, -1, 0, 0);
    m->AddScriptEventHandler("all", "ontag", kDoor, -1, 0, 0);
    m->AddScriptEventHandler("all", "onattach", kDoor, -1, 0, 0);
    m->AddScriptEventHandler("all", "ondetach", kDoor, -1, 0, 0);
    report("12345:0", "oninputchange", 2, "1");
    m->EventHandler("12345:-1", "ontag", 0, {"0108a3b2c4", "1"});
    m->EventHandler("600:3", "onattach", 0, {});
    m->EventHandler("500", "ondetach", 1, {});
    EXPECT_EQ(queued(), (Strings{"Door:12345:0|2|1", "Door:12345|0|0108a3b2c4|1", "Door:600:3", "Door:500"}));
}

TEST_F(ScriptEvents, UnknownEventNameIsNotRegistered) {
    m->AddScriptEventHandler("12345:0", "ontouchstart", kDoor, -1, 0, 0);
    m->AddScriptEventHandler("12345:0", "", kDoor, -1, 0, 0);
    EXPECT_TRUE((m->ScriptEvents()).empty());

    m->AddScriptEventHandler("12345:0", 10.0, kWindow);  // a time event matches every name
    report("12345:0", "ontouchstart", 0, "1");
    EXPECT_EQ(queued(), (Strings{"Window:12345:0|0|1"}));
}

TEST_F(ScriptEvents, ATimeEventCountsASensorsChangeOnce) {
    m->AddScriptEventHandler("1:0", 0.0, kWindow);
    m->AddScriptEventHandler("1:0", "ontemperaturechange", kDoor, 0, 0, -100);
    report("1:0", "onsensorchange", 0, "21.5");
    report("1:0", "ontemperaturechange", 0, "21.5");
    EXPECT_EQ(queued(), (Strings{"Window:1:0|0|21.5", "Door:1:0|0|21.5"}));
}

TEST_F(ScriptEvents, ATouchEndIsRegisteredAndFires) {
    m->AddScriptEventHandler("12345:0", "ontouchend", kDoor, -1, 0, 0);
    report("12345:0", "ontouchend", 3, "0");
    EXPECT_EQ(queued(), (Strings{"Door:12345:0|3|0"}));
}

TEST_F(ScriptEvents, TimeEventFiresAtMostOncePerInterval) {
    m->AddScriptEventHandler("12345:0", 10.9, kWindow);  // truncated to 10 s
    ASSERT_EQ(m->ScriptEvents().at(0).interval, 10);
    clock.set_now(1'000'000);
    report("12345:0", "onsensorchange", 0, "1");  // first qualifying event fires at once
    clock.set_now(1'000'009);
    report("12345:0", "onsensorchange", 0, "2");
    report("12345:0", "onsensorchange", 1, "3");  // only channel 0
    clock.set_now(1'000'010);
    report("12345:0", "onsensorchange", 0, "4");
    clock.set_now(1'000'015);
    report("12345:0", "onsensorchange", 0, "5");
    m->EventHandler("12345:0", "onattach", 0, {});
    clock.set_now(1'000'020);
    report("12345:0", "oninputchange", 0, "-1");  // passes the time test, fails threshold 0
    clock.set_now(1'000'025);
    report("12345:0", "oninputchange", 0, "1");   // the window began at the previous report
    clock.set_now(1'000'030);
    m->EventHandler("12345:0", "onattach", 0, {});
    EXPECT_EQ(queued(), (Strings{"Window:12345:0|0|1", "Window:12345:0|0|4", "Window:12345:0"}));
}

TEST_F(ScriptEvents, IntervalIsTruncatedAndClamped) {
    const std::pair<double, std::int32_t> cases[] = {
        {2.9, 2}, {-2.9, -2}, {0.5, 0}, {1e20, std::numeric_limits<std::int32_t>::max()},
        {-1e20, std::numeric_limits<std::int32_t>::min()}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [seconds, stored] : cases) m->AddScriptEventHandler("1", seconds, kWindow);
    const auto events = m->ScriptEvents();
    ASSERT_EQ(events.size(), std::size(cases));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].interval, cases[i].second) << cases[i].first;
        EXPECT_EQ(events[i].eventName, "");
        EXPECT_EQ(events[i].index, 0);
    }
}

TEST_F(ScriptEvents, ChangeAmountSequence) {
    m->AddScriptEventHandler("12345:0", "onsensorchange", kDoor, 0, 5, -100);
    for (const char* v : {"0", "3", "6", "8", "12"}) report("12345:0", "onsensorchange", 0, v);
    EXPECT_EQ(queued(), (Strings{"Door:12345:0|0|0", "Door:12345:0|0|6", "Door:12345:0|0|12"}));
    EXPECT_EQ(m->ScriptEvents().at(0).lastValue, 12);
}

TEST_F(ScriptEvents, ChangeAmountAppliesOnlyToMeasuredEvents) {
    // Measured: after 0, a move of 1 is less than the change amount 5 and does not fire.
    for (const char* name : {"onmotorposchange", "onsensorchange", "ontemperaturechange", "onphchange",
                             "onilluminancechange"}) {
        m->ResetForTests();
        m->AddScriptEventHandler("1:0", name, kDoor, 0, 5, -100);
        for (const char* v : {"0", "1", "6"}) report("1:0", name, 0, v);
        EXPECT_EQ(queued(), (Strings{"Door:1:0|0|0", "Door:1:0|0|6"})) << name;
    }
    // Not measured: every report fires.
    for (const char* name : {"oninputchange", "onbridgedata", "ontouchend"}) {
        m->ResetForTests();
        m->AddScriptEventHandler("1:0", name, kWindow, 0, 5, -100);
        for (const char* v : {"0", "1", "6"}) report("1:0", name, 0, v);
        EXPECT_EQ(queued(), (Strings{"Window:1:0|0|0", "Window:1:0|0|1", "Window:1:0|0|6"})) << name;
    }
}

TEST_F(ScriptEvents, MeasuredEventWithoutANumberDoesNotFire) {
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 0, 0, 0);
    m->EventHandler("1:0", "onsensorchange", 0, {});
    report("1:0", "onsensorchange", 0, "n/a");
    EXPECT_EQ(m->ScriptQueueSize(), 0u);
}

TEST_F(ScriptEvents, ThresholdIsTheLeastValueThatFires) {
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 0, 0, 20);
    m->AddScriptEventHandler("1:0", "ontag", kWindow, 0, 0, 20);
    report("1:0", "onsensorchange", 0, "19.999999");
    report("1:0", "onsensorchange", 0, "20");
    report("1:0", "ontag", 0, "abc");       // not a number: passes
    report("1:0", "ontag", 0, "19abc");     // read as far as it is a number
    m->EventHandler("1:0", "ontag", 0, {"25", "3"});  // the last value counts
    EXPECT_EQ(queued(), (Strings{"Door:1:0|0|20", "Window:1:0|0|abc"}));
}

// A host process running with a decimal comma still reads event values, written with a point,
// as the numbers they are.
TEST_F(ScriptEvents, ValuesAreReadWithAPointInACommaDecimalLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 0, 0.5, 20.25);
    for (const char* v : {"20.100000", "20.900000", "21.200000", "21.500000"}) report("1:0", "onsensorchange", 0, v);
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(queued(), (Strings{"Door:1:0|0|20.900000", "Door:1:0|0|21.500000"}));
}

TEST_F(ScriptEvents, MatchThatDoesNotFireLeavesTheWalkGoing) {
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 0, 0, 100);
    m->AddScriptEventHandler("all", "onsensorchange", kWindow, -1, 0, 0);
    m->AddScriptEventHandler("1:0", "onsensorchange", kOtherFile, 0, 0, 0);
    report("1:0", "onsensorchange", 0, "50");
    EXPECT_EQ(queued(), (Strings{"Window:1:0|0|50", "Door:1:0|0|50"}));
    EXPECT_EQ(m->QueuedScripts().at(1).first, kOtherFile);
}

TEST_F(ScriptEvents, ReRegistrationRules) {
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 2, 1, 5);
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 2, 1, 5);  // identical: nothing changes
    ASSERT_EQ(m->ScriptEvents().size(), 1u);

    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 2, 3, 7);  // same script: new limits
    auto events = m->ScriptEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].changeAmount, 3);
    EXPECT_EQ(events[0].threshold, 7);

    m->AddScriptEventHandler("1:0", "onsensorchange", kWindow, 2, 0, 0);  // same file: script replaced
    events = m->ScriptEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].script, kWindow);
    EXPECT_EQ(events[0].threshold, 7);

    m->AddScriptEventHandler("1:0", "onsensorchange", kOtherFile, 2, 0, 0);  // another file
    m->AddScriptEventHandler("1:0", "onsensorchange", kWindow, 3, 0, 0);     // another index
    m->AddScriptEventHandler("1:1", "onsensorchange", kWindow, 2, 0, 0);     // another device
    m->AddScriptEventHandler("1:0", "ontag", kWindow, 2, 0, 0);              // another name
    EXPECT_EQ(m->ScriptEvents().size(), 5u);
}

TEST_F(ScriptEvents, DeleteOneEventOrEveryIndex) {
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 0, 0, 0);
    m->AddScriptEventHandler("1:0", "onsensorchange", kDoor, 1, 0, 0);
    m->AddScriptEventHandler("1:0", "onsensorchange", kOtherFile, 1, 0, 0);
    m->AddScriptEventHandler("1:0", "ontag", kDoor, 1, 0, 0);
    m->AddScriptEventHandler("1:1", "onsensorchange", kDoor, 1, 0, 0);

    m->DeleteScriptEventHandler("1:0", "onsensorchange", 1, "Test.fmp12");
    auto events = m->ScriptEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].index, 0);
    EXPECT_EQ(events[1].script, kOtherFile);

    m->AddScriptEventHandler("1:0", "onsensorchange", kWindow, 5, 0, 0);
    m->DeleteScriptEventHandler("1:0", "onsensorchange", -1, "Test.fmp12");
    events = m->ScriptEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].script, kOtherFile);
    EXPECT_EQ(events[1].eventName, "ontag");
    EXPECT_EQ(events[2].device, "1:1");
}

TEST_F(ScriptEvents, DeleteForADeviceAndItsPorts) {
    m->AddScriptEventHandler("12345", "onattach", kDoor, 0, 0, 0);
    m->AddScriptEventHandler("12345:3", "oninputchange", kDoor, 0, 0, 0);
    m->AddScriptEventHandler("12345:3", 5.0, kDoor);
    m->AddScriptEventHandler("123456", "onattach", kDoor, 0, 0, 0);
    m->AddScriptEventHandler("12345:3", "oninputchange", kDoor, 1, 0, 0);
    m->AddScriptEventHandler("12345", "onattach", kOtherFile, 0, 0, 0);

    m->DeleteAllScripteventsHandlersForDevice("12345", 0, "Test.fmp12");
    const auto events = m->ScriptEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].device, "123456");
    EXPECT_EQ(events[1].index, 1);
    EXPECT_EQ(events[2].script, kOtherFile);

    m->DeleteAllHandlers("Test.fmp12");
    ASSERT_EQ(m->ScriptEvents().size(), 1u);
    EXPECT_EQ(m->ScriptEvents()[0].script, kOtherFile);
}

TEST_F(ScriptEvents, IdleCallsRunTheQueueInOrderOneAtATime) {
    TestHost host;
    host.installCallRecord();
    m->AddScriptToQueue(kDoor, "a");
    m->AddScriptToQueue(kWindow, "b\rc");
    m->AddScriptToQueue(kOtherFile, "d");
    m->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    m->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    const std::vector<fmxhost::StartedScript> expected = {
        {"Test.fmp12", "Door", 0, "a"},
        {"Test.fmp12", "Window", 0, "b\rc"},
    };
    EXPECT_EQ(host.startedScripts(), expected);
    EXPECT_EQ(queued(), (Strings{"Door:d"}));

    m->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    m->PerformAndRemoveFirstScriptInQueue(host.callRecord());  // empty: nothing happens
    ASSERT_EQ(host.startedScripts().size(), 3u);
    EXPECT_EQ(host.startedScripts()[2].fileName, "Other.fmp12");
    EXPECT_EQ(m->ScriptQueueSize(), 0u);
}

TEST_F(ScriptEvents, ASessionQueuesAtMostItsBoundAndDropsItsOldest) {
    // Idle calls off the host's main thread start nothing, so a flood of events would grow the
    // queue for as long as the session lasts.
    constexpr std::size_t kBound = Manager::kMaxQueuedPerSession;
    const FileMakerScript::CFMScript session2{"Test.fmp12", "Door", 2, 1};
    const FileMakerScript::CFMScript session3{"Test.fmp12", "Door", 3, 1};
    testing::internal::CaptureStderr();
    m->AddScriptToQueue(session3, "other session");
    for (std::size_t i = 0; i < kBound + 5; ++i) m->AddScriptToQueue(session2, std::to_string(i));
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    const auto queue = m->QueuedScripts();
    ASSERT_EQ(queue.size(), kBound + 1);
    EXPECT_EQ(queue.front().second, "other session");
    EXPECT_EQ(queue[1].second, "5") << "the five oldest of session 2 go";
    EXPECT_EQ(queue.back().second, std::to_string(kBound + 4));
    std::size_t said = 0;
    for (auto at = diagnostics.find("the oldest are dropped"); at != std::string::npos;
         at = diagnostics.find("the oldest are dropped", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << diagnostics;

    // A script that starts makes room: the next one drops nothing.
    TestHost host;
    host.installCallRecord();
    m->PerformAndRemoveFirstScriptInQueue(host.callRecord(), 2);
    m->AddScriptToQueue(session2, "one more");
    EXPECT_EQ(m->QueuedScripts()[1].second, "6");
    EXPECT_EQ(m->ScriptQueueSize(), kBound + 1);
    m->ReleaseSession(2);
    EXPECT_EQ(m->ScriptQueueSize(), 1u);
}

TEST_F(ScriptEvents, ScriptMayQueueAnotherWhileItStarts) {
    // The host runs the script synchronously from the idle call; the script's own events must
    // not deadlock on the queue.
    TestHost host;
    host.installCallRecord();
    fmxhost::ScopedScriptListener reentrant([&](const fmxhost::StartedScript& s) {
        if (s.scriptName == "Door") m->EventHandler("1:0", "oninputchange", 0, {"1"});
        return fmx::errcode(0);
    });
    m->AddScriptEventHandler("1:0", "oninputchange", kWindow, 0, 0, 0);
    m->AddScriptToQueue(kDoor, "x");
    m->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    EXPECT_EQ(queued(), (Strings{"Window:1:0|0|1"}));
}

}  // namespace
}  // namespace registry_test
