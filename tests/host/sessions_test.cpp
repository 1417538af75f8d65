// Host sessions and files: what a session or a file leaves behind is released when it ends,
// script events run only in the session that registered them, idle calls start scripts only
// from the host's main thread, refused script starts are reported, and disabling and enabling
// the plug-in in one process starts afresh. Several sessions calculate at once on their own
// threads.
#include "functions/functions.h"
#include "entry/lifecycle.h"
#include "host/plugin_globals.h"
#include "host/supp_func.h"
#include "host_env.h"
#include "registry/manager.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using fmxhost::StartedScript;

constexpr fmx::uint64 kFileId = 1;  // the id TestHost's file has

// A calculation of `session` in `file`, as the host makes it on the calling thread.
std::string Calc(fmx::ExtPluginType fn, const fmxhost::HostFile& file, fmx::uint64 session,
                 std::vector<std::string> args) {
    return fmxhost::callFunction(fn, 0, file, session, args).text;
}

// The sessions of the queued scripts, front first.
std::vector<std::uint64_t> QueuedSessions() {
    std::vector<std::uint64_t> sessions;
    for (const auto& q : Manager::GetManager()->QueuedScripts()) sessions.push_back(q.first.Session());
    return sessions;
}

std::vector<std::uint64_t> EventSessions() {
    std::vector<std::uint64_t> sessions;
    for (const auto& e : Manager::GetManager()->ScriptEvents()) sessions.push_back(e.script.Session());
    return sessions;
}

class SessionsTest : public ::testing::Test {
public:  // the cases of a table act on the fixture
    void SetUp() override {
        Manager::GetManager()->ResetForTests();
        host.setScripts({"Door", "Alarm"});
        host.installCallRecord();
        ASSERT_EQ(send(kFMXT_Init), 65);
    }
    void TearDown() override {
        send(kFMXT_Shutdown);
        Manager::GetManager()->ResetForTests();
    }

    // One lifecycle message as the host sends it; returns the result field.
    std::intptr_t send(fmx::uchar kind, fmx::uchar parm1 = 0, fmx::ptrtype parm2 = 0, fmx::ptrtype parm3 = 0,
                       bool unsafeCalls = false) {
        record = host.callRecord();
        record.whichCall = kind;
        record.parm1 = parm1;
        record.parm2 = kind == kFMXT_Init ? reinterpret_cast<fmx::ptrtype>(u"21.0.1") : parm2;
        record.parm3 = parm3;
        record.unsafeCalls = unsafeCalls;
        HandleExternCall(&record);
        return static_cast<std::intptr_t>(record.result);
    }
    void idle(fmx::uint64 session, bool unsafeCalls = false, fmx::uchar level = kFMXT_UserIdle) {
        send(kFMXT_Idle, level, session, 0, unsafeCalls);
    }
    void endSession(fmx::uint64 session) { send(kFMXT_SessionShutdown, 0, session); }
    void closeFile(fmx::uint64 session, fmx::uint64 fileId) { send(kFMXT_FileShutdown, 0, session, fileId); }

    std::string registerDoor(fmx::uint64 session, const std::string& device = "12345") {
        return host.call(Phidget_SetScriptEvent, {device, "oninputchange", "Door", "2"}, session);
    }
    std::string lastError(fmx::uint64 session) { return host.call(Phidget_Get, {"lastError"}, session); }
    static void fire(const std::string& device = "12345:0") {
        Manager::GetManager()->EventHandler(device, "oninputchange", 2, {"1"});
    }

    TestHost host;
    FMX_ExternCallStruct record{};
};

TEST_F(SessionsTest, TheHostsRulesForSessionsAndFiles) {
    // Each case starts from sessions 2 and 3 of the same file, each with its own script event
    // and last error, and one event that queued a script for each.
    struct Case {
        const char* what;
        void (*act)(SessionsTest&);
        std::vector<std::uint64_t> events;  // sessions of the script events left
        std::vector<std::uint64_t> queued;  // sessions of the queued scripts left
        const char* lastError2;
        const char* lastError3;
    };
    const Case cases[] = {
        {"nothing", [](SessionsTest&) {}, {2, 3}, {2, 3}, "-50", "-50"},
        {"session 2 ends", [](SessionsTest& t) { t.endSession(2); }, {3}, {3}, "0", "-50"},
        {"session 9 ends", [](SessionsTest& t) { t.endSession(9); }, {2, 3}, {2, 3}, "-50", "-50"},
        {"session 3 closes the file", [](SessionsTest& t) { t.closeFile(3, kFileId); }, {2}, {2}, "-50", "-50"},
        {"session 3 closes another file", [](SessionsTest& t) { t.closeFile(3, kFileId + 1); }, {2, 3}, {2, 3}, "-50", "-50"},
        {"a schema change", [](SessionsTest& t) {
             const std::string json = "{}";
             t.send(kFMXT_SchemaChange, 0, reinterpret_cast<fmx::ptrtype>(json.c_str()), json.size());
         }, {2, 3}, {2, 3}, "-50", "-50"},
        {"session 2 removes its file's events", [](SessionsTest& t) {
             EXPECT_EQ(t.host.call(Phidget_SetScriptEvent, {"all", "", ""}, 2), "0");
         }, {3}, {2, 3}, "0", "-50"},
        {"session 3 idles", [](SessionsTest& t) { t.idle(3); }, {2, 3}, {2}, "-50", "-50"},
        {"session 3 idles twice", [](SessionsTest& t) { t.idle(3); t.idle(3); }, {2, 3}, {2}, "-50", "-50"},
        {"an idle of no session", [](SessionsTest& t) { t.idle(0); }, {2, 3}, {3}, "-50", "-50"},
        {"session 2 idles off the main thread", [](SessionsTest& t) { t.idle(2, true); }, {2, 3}, {2, 3}, "-50", "-50"},
        {"session 2 idles at level 4", [](SessionsTest& t) { t.idle(2, false, kFMXT_Unsafe); }, {2, 3}, {2, 3}, "-50", "-50"},
        {"the plug-in is disabled and enabled again", [](SessionsTest& t) {
             t.send(kFMXT_Shutdown);
             ASSERT_EQ(t.send(kFMXT_Init), 65);
         }, {}, {}, "-50", "-50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Manager::GetManager()->ResetForTests();
        if (!gPlugInInitialized) {
            ASSERT_EQ(send(kFMXT_Init), 65);
        }
        for (fmx::uint64 s : {2, 3}) {
            ASSERT_EQ(registerDoor(s), "0");
            ASSERT_EQ(host.call(Phidget_Read, {"x"}, s), "?");  // wrong count: -50
        }
        fire();
        ASSERT_EQ(QueuedSessions(), (std::vector<std::uint64_t>{2, 3}));
        c.act(*this);
        EXPECT_EQ(EventSessions(), c.events);
        EXPECT_EQ(QueuedSessions(), c.queued);
        EXPECT_EQ(lastError(2), c.lastError2);
        EXPECT_EQ(lastError(3), c.lastError3);
        for (fmx::uint64 s : {2, 3}) endSession(s);
    }
}

TEST_F(SessionsTest, AnEndedSessionsIdIsGivenToANewSessionWithNothingOfTheOld) {
    ASSERT_EQ(registerDoor(7), "0");
    ASSERT_EQ(host.call(Phidget_Read, {"x"}, 7), "?");
    endSession(7);
    // The host reuses the id for another user's session.
    EXPECT_EQ(lastError(7), "0");
    EXPECT_EQ(host.call(Phidget_Get, {"lastErrorMessage"}, 7), "No error");
    fire();
    idle(7);
    EXPECT_TRUE(host.startedScripts().empty());
}

TEST_F(SessionsTest, ARegistrationOfAnotherSessionIsNotReplaced) {
    // Within one session a file keeps one script per device, event and index; another session's
    // registration for the same triple is its own.
    ASSERT_EQ(registerDoor(2), "0");
    ASSERT_EQ(host.call(Phidget_SetScriptEvent, {"12345", "oninputchange", "Alarm", "2"}, 3), "0");
    fire();
    idle(2);
    idle(3);
    EXPECT_EQ(host.startedScripts(), (std::vector<StartedScript>{{"Demo.fmp12", "Door", 0, "12345:0\r2\r1"},
                                                                 {"Demo.fmp12", "Alarm", 0, "12345:0\r2\r1"}}));
}

TEST_F(SessionsTest, ScriptsHeldBackOffTheMainThreadAreSaidOnceAndRunLater) {
    ASSERT_EQ(registerDoor(2), "0");
    fire();
    fire();
    testing::internal::CaptureStderr();
    idle(2, true);
    idle(2, true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(host.startedScripts().empty());
    // Once for each time the plug-in is enabled (the fixture enabled it).
    const auto first = said.find("[DEBUG] idle calls off the main thread");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("main thread", first + 40), std::string::npos) << said;
    idle(2);
    EXPECT_EQ(host.startedScripts().size(), 1u);
}

TEST_F(SessionsTest, ARefusedScriptIsReportedAndDropped) {
    host.refuseMissingScripts();
    ASSERT_EQ(registerDoor(2), "0");
    host.setScripts({"Alarm"});  // the script was deleted from the file since
    fire();
    testing::internal::CaptureStderr();
    idle(2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(host.startedScripts().empty());
    EXPECT_NE(said.find("[DEBUG] script not started: file Demo.fmp12, script Door, code " +
                        std::to_string(fmxhost::kErrScriptMissing)),
              std::string::npos)
        << said;
    EXPECT_TRUE(QueuedSessions().empty());  // dropped, not retried for ever
}

TEST_F(SessionsTest, DisableAndEnableStartsAfreshWithEachFunctionOnce) {
    ASSERT_EQ(registerDoor(2), "0");
    fire();
    send(kFMXT_Shutdown);
    EXPECT_TRUE(Manager::GetManager()->ScriptEvents().empty());
    EXPECT_EQ(Manager::GetManager()->ScriptQueueSize(), 0u);
    EXPECT_TRUE(host.registrations().functions().empty());

    ASSERT_EQ(send(kFMXT_Init), 65);
    EXPECT_EQ(host.registrations().functions().size(), 9u);
    EXPECT_EQ(host.registrations().steps().size(), 6u);
    fire();  // nothing registered any more
    idle(0);
    EXPECT_TRUE(host.startedScripts().empty());
}

// Four sessions calculate and register at once, each on its own thread, while events arrive on
// another and the main thread gives idle time; one session ends half way.
TEST_F(SessionsTest, FourSessionsAtOnceOneEndingWhileTheOthersGoOn) {
    constexpr int kRounds = 200;
    constexpr fmx::uint64 kEnding = 4;
    fmxhost::HostFile file("Demo.fmp12", {"Door"});
    std::atomic<int> endingRounds{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> sessions;
    for (fmx::uint64 s = 1; s <= 4; ++s) {
        sessions.emplace_back([&, s] {
            const std::string device = std::to_string(1000 + s);
            const int rounds = s == kEnding ? kRounds / 2 : kRounds;
            for (int i = 0; i < rounds; ++i) {
                auto call = [&](fmx::ExtPluginType fn, std::vector<std::string> args) { return Calc(fn, file, s, args); };
                EXPECT_EQ(call(Phidget_SetScriptEvent, {device, "oninputchange", "Door", std::to_string(i % 4)}), "0");
                EXPECT_EQ(call(Phidget_Read, {"x"}), "?");
                EXPECT_EQ(call(Phidget_Get, {"lastError"}), "-50");
                if (s == kEnding) endingRounds = i + 1;
            }
        });
    }
    // A bounded producer: one report per device for each round of the sessions, so that it
    // neither starves them nor queues without end.
    std::thread events([&] {
        for (int round = 0; round < kRounds && !stop; ++round) {
            for (int s = 1; s <= 4; ++s) Manager::GetManager()->EventHandler(std::to_string(1000 + s) + ":0", "oninputchange", 1, {"1"});
            std::this_thread::yield();
        }
    });
    // The ending session's calculations are over before the host ends it.
    sessions[kEnding - 1].join();
    endSession(kEnding);
    while (sessions.size() > 3) sessions.erase(sessions.begin() + kEnding - 1);
    for (int i = 0; i < 50; ++i) idle(static_cast<fmx::uint64>(i % 4 + 1));
    for (auto& t : sessions) t.join();
    stop = true;
    events.join();

    EXPECT_EQ(endingRounds, kRounds / 2);
    const auto left = EventSessions();
    for (fmx::uint64 s = 1; s <= 3; ++s)
        EXPECT_EQ(std::count(left.begin(), left.end(), s), 4) << "session " << s;  // one per index
    EXPECT_EQ(std::count(left.begin(), left.end(), kEnding), 0);
    for (std::uint64_t s : QueuedSessions()) EXPECT_NE(s, kEnding);
    EXPECT_EQ(Calc(Phidget_Get, file, kEnding, {"lastError"}), "0");
    EXPECT_EQ(Calc(Phidget_Get, file, 1, {"lastError"}), "-50");
    for (fmx::uint64 s = 1; s <= 4; ++s) endSession(s);
}

// The process's resident memory in bytes.
long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A server runs for months: 100,000 sessions, each leaving a last error and a script event,
// must not make the process grow.
TEST_F(SessionsTest, ManySessionsInTurnLeaveNothingBehind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory in quarantine";
#endif
    fmxhost::HostFile file("Demo.fmp12", {"Door"});
    auto session = [&](fmx::uint64 s) {
        Calc(Phidget_Read, file, s, {"x"});  // last error -50
        Calc(Phidget_SetScriptEvent, file, s, {"12345:0", "oninputchange", "Door", "2"});
        endSession(s);
    };
    for (fmx::uint64 s = 1; s <= 2000; ++s) session(s);  // the allocator's own pools settle
    const long before = ResidentBytes();
    for (fmx::uint64 s = 1; s <= 100000; ++s) session(1000000 + s);
    const long grown = ResidentBytes() - before;
    RecordProperty("resident_growth_bytes", std::to_string(grown));
    std::printf("100000 sessions: resident memory grew by %ld bytes\n", grown);
    EXPECT_LT(grown, 1024 * 1024);
    EXPECT_EQ(LastErrorSessions(), 0u);
    EXPECT_TRUE(Manager::GetManager()->ScriptEvents().empty());
}

}  // namespace
