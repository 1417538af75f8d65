// Registration of the calculation functions and script steps: contents, order, the script-step
// rule by host SDK version, rollback when the host refuses, withdrawal at shutdown.
#include "functions/functions.h"
#include "entry/registration.h"
#include "host_env.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

using fmxhost::Registrations;
using Op = Registrations::Op;
using Entry = Registrations::Entry;

// Two tables hold the registrations the plug-in is meant to make, and a recording host stands in
// for the real one. RegisterExternalFunctions runs against that host, which keeps what is
// currently registered and logs calls with operation, id and answer. Contents are checked against
// the tables index by index, while order and rollback are checked on the log. Tests that register
// successfully also unregister; the refusal and exception tests instead expect the failed call to
// leave both lists empty. Do_GetString is tested apart from this, straight from string ids to
// text.
struct ExpectedFunction {
    fmx::int16 id;
    std::string name;
    std::string prototype;
    fmx::int16 minArgs;
    fmx::int16 maxArgs;
    fmx::ExtPluginType implementation;
};

// The rows stand in registration order, because they are compared by index. Id 9 has no row, so
// positions and ids part ways after the eighth. A maximum of -1 means no upper limit in the fmx
// API. Prototypes are compared character by character, uneven spacing included, so a tidied space
// in the plug-in fails the test.
const std::vector<ExpectedFunction> kExpectedFunctions = {
    {1, "Phidget_Version", "Phidget_Version( { versionFormat } )", 0, 1, Phidget_Version},
    {2, "Phidget_Read", "Phidget_Read( device ; valueID { ; index { ; extra } } )", 2, 6, Phidget_Read},
    {3, "Phidget_Write",
     "Phidget_Write( device ; valueID ; data { ; index { ; tagProtocol { ; tagLocking } } } )", 0, -1,
     Phidget_Write},
    {4, "Phidget_SetScriptEvent",
     "Phidget_SetScriptEvent( device ; event/time ; scriptName { ; index { ; changeAmount { ; threshold } } } )",
     0, -1, Phidget_SetScriptEvent},
    {5, "Phidget_Get", "Phidget_Get( what { ; device ; index } )", 0, -1, Phidget_Get},
    {6, "Phidget_Set", "Phidget_Set( what ; value { ; device  ; index } )", 0, -1, Phidget_Set},
    {7, "Phidget_Connect", "Phidget_Connect( address ; password {; port })", 1, 3, Phidget_Connect},
    {8, "Phidget_Disconnect", "Phidget_Disconnect( address )", 1, -1, Phidget_Disconnect},
    {10, "Phidget_SetServerEvent",
     "Phidget_SetServerEvent( login; password; device ; event/time ; eventType ; layoutName ; "
     "tableName/scriptName {; fields/parameters { ; index { ; changeAmount { ; threshold } } } } )",
     7, -1, Phidget_SetServerEvent},
};

struct ExpectedStep {
    fmx::int16 id;
    std::string name;
    int parameters;  // <parameter .../> elements of the definition, the target included
    fmx::ExtPluginType implementation;
};

// A step's id is its function's id plus 200, which the order check below relies on. Functions 1, 2
// and 5 have no step, hence six rows against nine functions.
const std::vector<ExpectedStep> kExpectedSteps = {
    {203, "Phidget Write", 7, Phidget_Write},          {204, "Phidget SetScriptEvent", 7, Phidget_SetScriptEvent},
    {206, "Phidget Set", 5, Phidget_Set},              {207, "Phidget Connect", 4, Phidget_Connect},
    {208, "Phidget Disconnect", 2, Phidget_Disconnect}, {210, "Phidget SetServerEvent", 11, Phidget_SetServerEvent},
};

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa". An empty part would give the length of the text plus one.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class RegistrationTest : public ::testing::Test {
protected:
    // Must stay declared before the reference below, which is bound from it during construction.
    TestHost testHost;
    Registrations& host = testHost.registrations();
};

TEST_F(RegistrationTest, EveryFunctionAndStepInOrder) {
    ASSERT_TRUE(RegisterExternalFunctions(57));

    // An assertion rather than an expectation, because the loop indexes the host's list by the
    // size of the expected table.
    ASSERT_EQ(host.functions().size(), kExpectedFunctions.size());
    for (std::size_t i = 0; i < kExpectedFunctions.size(); ++i) {
        const auto& got = host.functions()[i];
        const auto& want = kExpectedFunctions[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.pluginId, "Qzrm");
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.prototype, want.prototype);
        EXPECT_EQ(got.minArgs, want.minArgs);
        EXPECT_EQ(got.maxArgs, want.maxArgs);
        EXPECT_EQ(got.flags, 0xFF01u);
        EXPECT_EQ(got.function, want.implementation);
    }

    ASSERT_EQ(host.steps().size(), kExpectedSteps.size());
    for (std::size_t i = 0; i < kExpectedSteps.size(); ++i) {
        const auto& got = host.steps()[i];
        const auto& want = kExpectedSteps[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.pluginId, "Qzrm");
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.description, "");
        EXPECT_EQ(got.flags, 0x00FF007Eu);
        EXPECT_EQ(got.function, want.implementation);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: 0 on a match, npos otherwise.
        EXPECT_EQ(got.definition.rfind("<pluginstep> <parameter type=\"target\" label=\"Result\"/>", 0), 0u);
        EXPECT_EQ(Count(got.definition, "<parameter "), want.parameters);
        EXPECT_TRUE(got.definition.ends_with("</pluginstep>"));
    }
    // Index 4 is step 208, the smallest definition with two parameters, so here the whole text is
    // pinned and not just its start, end and parameter count.
    EXPECT_EQ(host.steps()[4].definition,
              "<pluginstep> <parameter type=\"target\" label=\"Result\"/> <parameter id=\"0\" type=\"calc\" "
              "label=\"address\" showinline=\"true\"/> </pluginstep>");
    // The server-event step's definition carries its attributes as the host has always seen them.
    EXPECT_EQ(Count(host.steps()[5].definition, "showinlin=\"true\""), 3);

    // Each function is followed by its step (when it has one).
    std::vector<Entry> order;
    // Builds 1, 2, 3, 203, 4, 204, 5, 6, 206 and so on up to 10, 210: fifteen entries, each with
    // answer 0 for an accepted call.
    for (const auto& f : kExpectedFunctions) {
        order.push_back({Op::RegisterFunction, f.id, 0});
        for (const auto& s : kExpectedSteps)
            if (s.id == f.id + 200) order.push_back({Op::RegisterStep, s.id, 0});
    }
    // Compared before unregistering, which would add its own entries to the log.
    EXPECT_EQ(host.log(), order);
    UnRegisterExternalFunctions();
}

TEST_F(RegistrationTest, ScriptStepsOnlyFromSdkVersion57) {
    // 56 and 57 sit on either side of the limit. Below it the nine functions are still registered
    // and the call still succeeds; just the steps are left out.
    const struct {
        fmx::int16 sdkVersion;
        std::size_t steps;
    } cases[] = {{50, 0}, {56, 0}, {57, 6}, {62, 6}, {255, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sdkVersion);
        ASSERT_TRUE(RegisterExternalFunctions(c.sdkVersion));
        EXPECT_EQ(host.functions().size(), 9u);
        EXPECT_EQ(host.steps().size(), c.steps);
        // The cases share one host, so each has to leave it empty for the counts of the next to
        // hold.
        UnRegisterExternalFunctions();
        EXPECT_TRUE(host.functions().empty());
        EXPECT_TRUE(host.steps().empty());
    }
}

TEST_F(RegistrationTest, ShutdownWithdrawsEverythingLastFirst) {
    ASSERT_TRUE(RegisterExternalFunctions(57));
    // Drops the registration entries so that the log holds nothing but withdrawals.
    host.clearLog();
    UnRegisterExternalFunctions();

    std::vector<std::pair<Op, fmx::int16>> got;
    for (const auto& e : host.log()) got.push_back({e.op, e.id});
    std::vector<std::pair<Op, fmx::int16>> want;
    // The pairs run backwards, but inside a pair the function still goes before its step: 10, 210,
    // 8, 208 down to 1, 201.
    for (fmx::int16 id : {10, 8, 7, 6, 5, 4, 3, 2, 1}) {
        want.push_back({Op::UnregisterFunction, id});
        want.push_back({Op::UnregisterStep, static_cast<fmx::int16>(id + 200)});  // even never-registered steps
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(host.functions().empty());
    EXPECT_TRUE(host.steps().empty());
}

// What is withdrawn after the host refuses one registration: the pairs before it, last first,
// each function then step, and the refused pair's own function if it got in.
TEST_F(RegistrationTest, RefusalWithdrawsWhatWasRegistered) {
    // Refusing function 5 leaves pairs 4 to 1 to withdraw, and refusing function 1 leaves nothing.
    // When step 206 is refused, function 6 is already in and goes first, without its step; then
    // come pairs 5 to 1, including 205, which has no registration behind it.
    const struct {
        Op refused;
        fmx::int16 id;
        std::vector<std::pair<Op, fmx::int16>> withdrawn;
    } cases[] = {
        {Op::RegisterFunction, 5,
         {{Op::UnregisterFunction, 4}, {Op::UnregisterStep, 204}, {Op::UnregisterFunction, 3},
          {Op::UnregisterStep, 203}, {Op::UnregisterFunction, 2}, {Op::UnregisterStep, 202},
          {Op::UnregisterFunction, 1}, {Op::UnregisterStep, 201}}},
        {Op::RegisterFunction, 1, {}},
        {Op::RegisterStep, 206,
         {{Op::UnregisterFunction, 6}, {Op::UnregisterFunction, 5}, {Op::UnregisterStep, 205},
          {Op::UnregisterFunction, 4}, {Op::UnregisterStep, 204}, {Op::UnregisterFunction, 3},
          {Op::UnregisterStep, 203}, {Op::UnregisterFunction, 2}, {Op::UnregisterStep, 202},
          {Op::UnregisterFunction, 1}, {Op::UnregisterStep, 201}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        host.clearLog();
        // A refusal of function 5 still in force from the first case would stop the last one
        // before it got as far as step 206.
        host.clearRefusals();
        host.refuse(c.refused, c.id);
        EXPECT_FALSE(RegisterExternalFunctions(57));

        const auto& log = host.log();
        // The first nonzero answer marks the refused call. Everything logged after it must be a
        // withdrawal, so a registration attempted after the refusal fails the comparison too.
        const auto refusal = std::find_if(log.begin(), log.end(), [](const Entry& e) { return e.answer != 0; });
        // The iterator is dereferenced and advanced below, so the test has to stop here if no
        // refusal was logged.
        ASSERT_NE(refusal, log.end());
        EXPECT_EQ(refusal->op, c.refused);
        EXPECT_EQ(refusal->id, c.id);
        std::vector<std::pair<Op, fmx::int16>> after;
        for (auto it = refusal + 1; it != log.end(); ++it) after.push_back({it->op, it->id});
        EXPECT_EQ(after, c.withdrawn);
        EXPECT_TRUE(host.functions().empty());
        EXPECT_TRUE(host.steps().empty());
    }
}

// A host SDK failure (an exception out of the SDK call) is undone like a refusal.
TEST(RegistrationFailure, HostSdkErrorWithdrawsEverything) {
    TestHost testHost;
    struct FailingHost : Registrations {
        fmx::errcode registerFunction(const fmxhost::FunctionRegistration& f) override {
            // Thrown before the base class sees the call, when functions 1 to 6 and their steps
            // are already in. The exception must not leave RegisterExternalFunctions, which
            // reports false instead.
            if (f.id == 7) throw std::bad_alloc();
            return Registrations::registerFunction(f);
        }
    } host;
    fmxhost::ScopedRegistrationSink sink(host);  // installed last: it gets the calls
    EXPECT_FALSE(RegisterExternalFunctions(57));
    EXPECT_TRUE(host.functions().empty());
    EXPECT_TRUE(host.steps().empty());
    // Shows that the calls did reach this host; without it the two empty lists would also pass if
    // nothing had been registered at all.
    EXPECT_FALSE(host.log().empty());
}

TEST_F(RegistrationTest, ScriptStepNeedsSdk57NameAndDefinition) {
    const struct {
        int sdkVersion;
        std::string name;
        std::string definition;
        bool reachesHost;
    } cases[] = {
        {56, "Step", "<pluginstep/>", false},
        {57, "", "<pluginstep/>", false},
        {57, "Step", "", false},
        {57, "Schritt \xc3\xbc", "<pluginstep/>", true},
    };
    for (const auto& c : cases) {
        host.clearLog();
        // The result is 0 even when the step is skipped, so the log alone tells whether the host
        // was asked.
        EXPECT_EQ(RegisterCustomScriptStep(c.sdkVersion, 299, c.name, c.definition, "about", Phidget_Get), 0);
        ASSERT_EQ(host.log().size(), c.reachesHost ? 1u : 0u) << c.sdkVersion << " " << c.name;
        if (c.reachesHost) {
            EXPECT_EQ(host.steps().back().name, c.name);  // UTF-8 survives
            EXPECT_EQ(host.steps().back().description, "about");
            EXPECT_EQ(UnregisterCustomScriptStep(299), 0);
        }
    }
}

TEST(DoGetString, PrototypesNamesAndOtherIds) {
    // A string id is 100 plus the function id, so 106 belongs to Phidget_Set, and the name is the
    // prototype up to its parenthesis. 109 falls in the gap at id 9 and gives ERROR like the ids
    // outside the range, while 111 and 113 give an empty text.
    const struct {
        fmx::uint32 stringId;
        bool nameOnly;
        std::string text;
    } cases[] = {
        {101, false, "Phidget_Version( { versionFormat } )"},
        {101, true, "Phidget_Version"},
        {106, false, "Phidget_Set( what ; value { ; device  ; index } )"},
        {106, true, "Phidget_Set"},
        {110, true, "Phidget_SetServerEvent"},
        {111, false, ""},
        {113, true, ""},
        {109, false, "ERROR"},
        {100, true, "ERROR"},
        {114, false, "ERROR"},
        {1, false, "ERROR"},
    };
    for (const auto& c : cases) {
        // Starts with old content so that an empty answer has to be written: if 111 left the text
        // alone, "stale" would show.
        auto text = fmxhost::makeText("stale");
        Do_GetString(c.stringId, *text, c.nameOnly);
        EXPECT_EQ(fmxhost::toUtf8(*text), c.text) << c.stringId << (c.nameOnly ? " name" : "");
    }
}

}  // namespace
