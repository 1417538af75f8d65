// Several host sessions calculate at once, as on a database server, while devices attach,
// detach and change, a gateway sends events and idle calls run the queue: every result and
// every session's last error is one a lone session would get, and every queued script runs
// exactly once, in order.
#include "host_file.h"
#include "functions_fixture.h"
#include "gateway_fixture.h"

#include <ble/sim_control.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace functions_test {
namespace {

struct Step {
    fmx::ExtPluginType fn;
    Args args;
};

// Calls that do not depend on the devices that come and go meanwhile, valid and not.
const Step kSteps[] = {
    {Phidget_Version, {"long"}},
    {Phidget_Read, {"12345", "inputState", "1"}},
    {Phidget_Read, {"601", "illuminance"}},
    {Phidget_Read, {"99999", "inputState"}},
    {Phidget_Read, {"12345", "noSuchWord"}},
    {Phidget_Get, {"deviceName", "12345"}},
    {Phidget_Get, {"numInputs", "12345"}},
    {Phidget_Get, {"bogus"}},
    {Phidget_Set, {"changeIlluminanceTrigger", "10", "601"}},
    {Phidget_Set, {"backlight", "high", "300"}},
    {Phidget_Write, {"12345", "outputState", "1", "0"}},
    {Phidget_Write, {"12345"}},
    {Phidget_SetScriptEvent, {"12345", "onsensorchange", "Other", "7", "1", "abc"}},
    {Phidget_Disconnect, {"never-connected"}},
    {Phidget_Connect, {"host", "pw", "port"}},
};

class ManySessionsTest : public FunctionsTest {
protected:
    // A call in `session`, made without the shared test host, so that threads can call at once.
    Outcome callIn(const Step& step, std::uint64_t session) {
        auto once = [&](fmx::ExtPluginType fn, const Args& args) {
            const fmxhost::FunctionResult r = fmxhost::callFunction(fn, 0, file, session, args);
            if (r.error != 0) ADD_FAILURE() << "a function answered the host non-zero";
            return r.text;
        };
        Outcome o;
        o.result = once(step.fn, step.args);
        o.code = once(Phidget_Get, {"lastError"});
        return o;
    }
    fmxhost::HostFile file{"Demo.fmp12", {"Door", "Bell", "Other"}};
};

TEST_F(ManySessionsTest, SessionsAtOnceGetWhatALoneSessionGets) {
    host.setScripts({"Door", "Bell", "Other"});
    host.installCallRecord();
    // What a lone session gets for each call.
    std::vector<Outcome> expected;
    for (const Step& step : kSteps) expected.push_back(callIn(step, 99));
    EXPECT_EQ(expected[1].result, "1");
    EXPECT_EQ(expected[3].code, "40");

    // Input 2 of 12345 runs Door, and input 0 of the gateway's device 777 runs Bell.
    ASSERT_EQ(host.call(Phidget_SetScriptEvent, {"12345", "oninputchange", "Door", "2"}, session), "0");
    ASSERT_EQ(host.call(Phidget_SetScriptEvent, {"777", "oninputchange", "Bell", "0"}, session), "0");
    blesim::GatewaySpec gateway;
    gateway.name = "gw";
    ASSERT_TRUE(blesim::control().addGateway(gateway));
    const auto gatewayInput = channelSpec(PHIDCHCLASS_DIGITALINPUT, 777, 0, 0);
    ASSERT_TRUE(blesim::control().addChannel("gw", gatewayfx::headerOf(gatewayInput)));
    ASSERT_EQ(host.call(Phidget_Connect, {"gw"}, session), "0");

    constexpr int kChanges = 60;
    constexpr int kCallsPerSession = 150;
    std::atomic<bool> devicesDone{false};
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> mismatches(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 pick(static_cast<unsigned>(t));
            std::string lastCode = "0";  // a fresh session's
            for (int i = 0; i < kCallsPerSession; ++i) {
                const std::size_t k = pick() % std::size(kSteps);
                Outcome want = expected[k];
                // Phidget_Version leaves the session's last error as the call before it left it.
                if (kSteps[k].fn == Phidget_Version) want.code = lastCode;
                const Outcome got = callIn(kSteps[k], 11 + t);
                if (got != want)
                    mismatches[t].push_back("step " + std::to_string(k) + ": " + testing::PrintToString(got));
                lastCode = want.code;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kChanges; ++i) {
            sim->change(12345, 0, 2, PHIDCHCLASS_DIGITALINPUT, {std::to_string(i % 2)});
            blesim::control().send("gw", gatewayfx::eventOf(gatewayInput, 136, {std::to_string(i % 2)}));
            const auto passer = channelSpec(PHIDCHCLASS_DIGITALINPUT, 900, 0, i % 4);
            sim->attach(passer);
            if (i % 3 == 0) sim->detach(900, 0, i % 4, PHIDCHCLASS_DIGITALINPUT);
        }
        devicesDone = true;
    });
    threads.emplace_back([&] {
        while (!devicesDone) Manager::GetManager()->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(mismatches[t].empty()) << testing::PrintToString(mismatches[t]);

    sim->waitIdle();
    blesim::control().waitIdle();
    while (Manager::GetManager()->ScriptQueueSize() > 0) Manager::GetManager()->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    std::vector<std::string> door, bell;
    for (const auto& s : host.startedScripts()) (s.scriptName == "Door" ? door : bell).push_back(s.parameter);
    ASSERT_EQ(door.size(), static_cast<std::size_t>(kChanges));
    ASSERT_EQ(bell.size(), static_cast<std::size_t>(kChanges));
    for (int i = 0; i < kChanges; ++i) {
        EXPECT_EQ(door[i], "12345:0\r2\r" + std::to_string(i % 2));
        EXPECT_EQ(bell[i], "777:0\r0\r" + std::to_string(i % 2));
    }
    Manager::GetManager()->ResetForTests();
    blesim::control().reset();
    blesim::control().waitIdle();
}

}  // namespace
}  // namespace functions_test
