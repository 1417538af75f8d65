// The calculation boundary (every exception becomes -80 with its text, the host always gets
// 0), the argument helpers, Phidget_Version, and the functions answered here for now.
#include "functions/calc_boundary.h"
#include "functions/functions.h"
#include "host_env.h"
#include "host_fixture.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>
#include <phidget22.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orvanta::CalcBoundary;
using orvanta::CalcCall;

fmx::uint64 FreshSession() {
    static std::atomic<fmx::uint64> next{0xb0d0'0000};
    return next++;
}

struct Outcome {
    std::string result;
    std::string code;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << '"' << o.result << "\" " << o.code << " / " << o.message;
}

// Runs `fn` in a fresh session and reads back the session's last error with Phidget_Get.
Outcome RunAndReadBack(fmx::ExtPluginType fn, const std::vector<std::string>& args) {
    TestHost host;
    const auto session = FreshSession();
    Outcome o;
    o.result = host.call(fn, args, session);
    EXPECT_EQ(host.lastAnswer(), 0);
    o.code = host.call(Phidget_Get, {"lastError"}, session);
    o.message = host.call(Phidget_Get, {"lastErrorMessage"}, session);
    return o;
}

// A calculation function made of one boundary body, for the boundary's own tests.
template <auto Body>
fmx::errcode BodyFunction(short, const fmx::ExprEnv& e, const fmx::DataVect& a, fmx::Data& r) {
    return CalcBoundary(e, a, r, Body);
}

struct NotAStdException {};

void ThrowsRuntimeError(CalcCall&) { throw std::runtime_error("device went away"); }
void ThrowsSomethingElse(CalcCall&) { throw NotAStdException{}; }
void ThrowsEmptyText(CalcCall&) { throw std::runtime_error(""); }
void ReadsIntegerArgument(CalcCall& call) { call.succeed(std::to_string(call.integer(0))); }
void ReadsDecimalArgument(CalcCall& call) { call.succeed(std::to_string(call.decimalCommaAsPoint(0))); }
void SucceedsThenThrows(CalcCall& call) {
    call.succeed("half done");
    throw std::logic_error("then failed");
}
void ReadsMissingArgument(CalcCall& call) { call.succeed(call.text(3)); }
void NeedsOneToThree(CalcCall& call) {
    if (!call.checkCount(1, 3)) return;
    call.succeed("count " + std::to_string(call.count()));
}
void NeedsTwoOrMore(CalcCall& call) {
    if (!call.checkCount(2, -1)) return;
    call.succeed("ok");
}

TEST(CalcBoundary, EveryExceptionBecomesMinus80WithItsText) {
    const struct {
        fmx::ExtPluginType fn;
        std::vector<std::string> args;
        Outcome outcome;
    } cases[] = {
        {BodyFunction<ThrowsRuntimeError>, {}, {"?", "-80", "device went away"}},
        {BodyFunction<ThrowsSomethingElse>, {}, {"?", "-80", "Unknown exception"}},
        {BodyFunction<ThrowsEmptyText>, {}, {"?", "-80", "Uknown Error"}},
        {BodyFunction<ReadsIntegerArgument>, {"abc"}, {"?", "-80", "stoi"}},
        {BodyFunction<ReadsIntegerArgument>, {"99999999999"}, {"?", "-80", "stoi"}},
        {BodyFunction<ReadsIntegerArgument>, {" 42 apples"}, {"42", "0", "No error"}},
        {BodyFunction<ReadsDecimalArgument>, {"x1"}, {"?", "-80", "stod"}},
        {BodyFunction<ReadsDecimalArgument>, {"1,25"}, {"1.250000", "0", "No error"}},
        {BodyFunction<SucceedsThenThrows>, {}, {"?", "-80", "then failed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(RunAndReadBack(c.fn, c.args), c.outcome) << (c.args.empty() ? "" : c.args[0]);
}

TEST(CalcBoundary, HostSdkFailureIsReportedToo) {
    const Outcome o = RunAndReadBack(BodyFunction<ReadsMissingArgument>, {"one"});
    EXPECT_EQ(o.result, "?");
    EXPECT_EQ(o.code, "-80");
}

TEST(CalcBoundary, NothingEscapesWhenEvenTheReportFails) {
    FakeEnvironment env(FreshSession());
    env.failSessionID(true);  // the host cannot tell the session
    fmx::errcode answer = -1;
    EXPECT_EQ(CallFunction(BodyFunction<ThrowsRuntimeError>, {}, env, &answer), "?");
    EXPECT_EQ(answer, 0);
}

TEST(CalcCall, CountOutsideTheRangeIsWrongParameters) {
    const Outcome wrong{"?", "-50", "Wrong parameters count"};
    const struct {
        fmx::ExtPluginType fn;
        std::vector<std::string> args;
        Outcome outcome;
    } cases[] = {
        {BodyFunction<NeedsOneToThree>, {}, wrong},
        {BodyFunction<NeedsOneToThree>, {"a"}, {"count 1", "0", "No error"}},
        {BodyFunction<NeedsOneToThree>, {"a", "b", "c"}, {"count 3", "0", "No error"}},
        {BodyFunction<NeedsOneToThree>, {"a", "b", "c", "d"}, wrong},
        {BodyFunction<NeedsTwoOrMore>, {"a"}, wrong},
        {BodyFunction<NeedsTwoOrMore>, std::vector<std::string>(12, "x"), {"ok", "0", "No error"}},
    };
    for (const auto& c : cases) EXPECT_EQ(RunAndReadBack(c.fn, c.args), c.outcome) << c.args.size();
}

std::string LibraryVersion() {
    const char* v = nullptr;
    EXPECT_EQ(Phidget_getLibraryVersion(&v), EPHIDGET_OK);
    return v ? v : "";
}

TEST(PhidgetVersion, FormatWords) {
    const struct {
        std::vector<std::string> args;
        std::string result;
    } cases[] = {
        {{}, "3.1.5"},
        {{"short"}, "3.1.5"},
        {{"SHORT"}, "3.1.5"},
        {{"long"}, "Orvanta 3.1.5"},
        {{"Platform"}, "Linux"},
        {{"autoupdate"}, "03010501"},
        {{"test"}, ""},
        {{"phidgetlib"}, LibraryVersion()},
        {{"PhidgetLib"}, LibraryVersion()},
        {{"nonsense"}, "3.1.5"},
        {{" long"}, "3.1.5"},
        {{""}, "3.1.5"},
    };
    TestHost host;
    for (const auto& c : cases) {
        EXPECT_EQ(host.call(Phidget_Version, c.args, FreshSession()), c.result) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(host.lastAnswer(), 0);
    }
    EXPECT_FALSE(LibraryVersion().empty());
}

TEST(PhidgetVersion, LeavesTheLastErrorAlone) {
    TestHost host;
    const auto session = FreshSession();
    ASSERT_EQ(host.call(Phidget_Read, {}, session), "?");
    const std::string code = host.call(Phidget_Get, {"lastError"}, session);
    ASSERT_NE(code, "0");
    EXPECT_EQ(host.call(Phidget_Version, {"long"}, session), "Orvanta 3.1.5");
    EXPECT_EQ(host.call(Phidget_Get, {"lastError"}, session), code);

    const auto fresh = FreshSession();
    host.call(Phidget_Version, {}, fresh);
    EXPECT_EQ(host.call(Phidget_Get, {"lastErrorMessage"}, fresh), "No error");
}

TEST(PhidgetGet, LastErrorReadBackLeavesItUnchanged) {
    TestHost host;
    const auto session = FreshSession();
    EXPECT_EQ(host.call(Phidget_Get, {"lastError"}, session), "0");
    EXPECT_EQ(host.call(Phidget_Get, {"LASTERRORMESSAGE"}, session), "No error");

    EXPECT_EQ(host.call(Phidget_Get, {}, session), "?");
    for (int i = 0; i < 2; ++i) {  // reading it twice: reading does not reset it
        EXPECT_EQ(host.call(Phidget_Get, {"LastError", "12345", "0"}, session), "-50");
        EXPECT_EQ(host.call(Phidget_Get, {"lasterrormessage", "-1"}, session), "Wrong parameters count");
    }
    EXPECT_EQ(host.call(Phidget_Get, {"lastError", "1", "2", "3"}, session), "?");
}

TEST(PhidgetSetServerEvent, AlwaysNotImplemented) {
    for (std::size_t count : {0u, 7u, 11u})
        EXPECT_EQ(RunAndReadBack(Phidget_SetServerEvent, std::vector<std::string>(count, "x")),
                  (Outcome{"?", "-4", "Not Implemented"}));
}

}  // namespace
