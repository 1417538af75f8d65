// A script step's blank parameters count as not given; a calculation's empty texts stay
// arguments. Seen through the calculation boundary, with the ids the host passes.
#include "functions/calc_boundary.h"
#include "functions/functions.h"
#include "entry/registration.h"
#include "host_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvanta::CalcBoundary;
using orvanta::CalcCall;

// A probe function run through CalcBoundary reports as text how many arguments it sees and which
// count as given. The id passed with the call is what makes the same arguments a step's or a
// calculation's, so cases come in pairs that differ in little else. The last test repeats this
// with the real functions, reading the outcome of each call through a following Phidget_Get on the
// same host.
constexpr fmx::int16 kFunction = 4;
constexpr fmx::int16 kStep = kFunction + kScriptStepIdOffset;

// Reports what the function sees after checking for at least `Min` arguments: the count, and
// for each argument the host passed whether it counts as given ("+") or not ("-").
template <std::uint32_t Min>
fmx::errcode SeenArguments(short funcId, const fmx::ExprEnv& e, const fmx::DataVect& a, fmx::Data& r) {
    return CalcBoundary(funcId, e, a, r, [&](CalcCall& call) {
        // On a wrong count no result is set here, and the caller gets "?".
        if (!call.checkCount(Min, 6)) return;
        std::string seen = std::to_string(call.count()) + " ";
        // Runs over what the host passed, not over call.count(), so that dropped trailing blanks
        // still show as "-".
        for (std::uint32_t i = 0; i < a.Size(); ++i) seen += call.has(i) ? '+' : '-';
        call.succeed(seen);
    });
}

struct Case {
    const char* name;
    fmx::int16 id;
    std::vector<std::string> args;
    fmx::ExtPluginType fn;
    std::string seen;
};

TEST(ScriptStepArguments, BlankMeansNotGivenOnlyForAStep) {
    // For a step the count ends at the last nonblank argument but is raised to the required
    // minimum. With three required, "12345" and five blanks count as 3, though just the first is
    // given. A blank in front keeps its place: the fourth case counts 4 and starts with "-".
    const Case cases[] = {
        {"step drops trailing blanks", kStep, {"12345", "OnInputChange", "Door", "", "", ""}, SeenArguments<3>, "3 +++---"},
        {"calculation keeps them", kFunction, {"12345", "OnInputChange", "Door", "", "", ""}, SeenArguments<3>, "6 ++++++"},
        {"required blanks are counted back", kStep, {"12345", "", "", "", "", ""}, SeenArguments<3>, "3 +-----"},
        {"a blank before a given one is not given", kStep, {"", "outputState", "1", "0", "", ""}, SeenArguments<3>, "4 -+++--"},
        {"a step with nothing blank", kStep, {"a", "b", "c"}, SeenArguments<3>, "3 +++"},
        {"all blank, nothing required", kStep, {"", "", ""}, SeenArguments<0>, "0 ---"},
        {"blank text is not a blank step parameter", kStep, {"a", " "}, SeenArguments<1>, "2 ++"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so no state carries over.
        TestHost host;
        EXPECT_EQ(host.call(c.fn, c.args, 1, c.id), c.seen);
    }
}

TEST(ScriptStepArguments, TooFewAfterDroppingIsStillAWrongCount) {
    TestHost host;
    // Raising the count cannot go beyond what was passed: "a" with two blanks reaches 3, "a" with
    // one blank stays short and fails.
    EXPECT_EQ(host.call(SeenArguments<3>, {"a", "", ""}, 1, kStep), "3 +--");
    EXPECT_EQ(host.call(SeenArguments<3>, {"a", ""}, 1, kStep), "?");
    // Reads the error left by the call just before, so no other call may come between them.
    EXPECT_EQ(host.call(Phidget_Get, {"lastErrorMessage"}), "Wrong parameters count");
}

// The functions themselves, called with their step's id.
TEST(ScriptStepArguments, BlankOptionalArgumentsTakeTheirDefaults) {
    TestHost host;
    host.setScripts({"Door"});
    const struct {
        const char* name;
        fmx::ExtPluginType fn;
        fmx::int16 id;
        std::vector<std::string> args;
        std::string result;
        std::string lastError;
    } cases[] = {
        {"event with index, change and threshold blank", Phidget_SetScriptEvent, 204,
         {"12345", "OnInputChange", "Door", "", "", ""}, "0", "0"},
        {"the same as a calculation", Phidget_SetScriptEvent, 4,
         {"12345", "OnInputChange", "Door", "", "", ""}, "?", "-80"},
        {"removal with a blank script name", Phidget_SetScriptEvent, 204, {"12345", "OnInputChange", "", "", "", ""}, "0", "0"},
        {"set with device and index blank, nothing attached", Phidget_Set, 206, {"backlight", "100", "", ""}, "?", "40"},
        {"the same as a calculation", Phidget_Set, 6, {"backlight", "100", "", ""}, "?", "-80"},
        {"server event", Phidget_SetServerEvent, 210, {"a", "b", "c", "d", "e", "f", "g", "", "", ""}, "?", "-4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.call(c.fn, c.args, 1, c.id), c.result);
        // Has to follow its call directly, since the cases share one host and its last error.
        EXPECT_EQ(host.call(Phidget_Get, {"lastError"}), c.lastError);
    }
}

}  // namespace
