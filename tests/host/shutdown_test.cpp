// Shutdown against what is in flight: calculations running on other threads finish, within a
// bound, or are refused; what they or the devices would leave behind during a disable never
// reaches the next enable; and the registry holds nothing of the device library afterwards.
#include "functions/functions.h"
#include "host/call_gate.h"
#include "host/clock.h"
#include "entry/lifecycle.h"
#include "host/plugin_globals.h"
#include "host_env.h"
#include "registry/manager.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>
#include <phidsim/control.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace {

using orvanta::CallGate;

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        Manager::GetManager()->ResetForTests();
        host.setScripts({"Door"});
        host.installCallRecord();
        ASSERT_EQ(send(kFMXT_Init), 65);
    }
    void TearDown() override {
        if (gPlugInInitialized) send(kFMXT_Shutdown);
        orvanta::set_clock(nullptr);
        phidsim_control()->reset();
        phidsim_control()->waitIdle();
        Manager::GetManager()->ResetForTests();
    }

    std::intptr_t send(fmx::uchar kind) {
        FMX_ExternCallStruct record = host.callRecord();
        record.whichCall = kind;
        record.parm2 = kind == kFMXT_Init ? reinterpret_cast<fmx::ptrtype>(u"21.0.1") : 0;
        HandleExternCall(&record);
        return static_cast<std::intptr_t>(record.result);
    }
    std::string registerDoor() { return host.call(Phidget_SetScriptEvent, {"12345", "oninputchange", "Door", "2"}); }
    static void fire() { Manager::GetManager()->EventHandler("12345:0", "oninputchange", 2, {"1"}); }

    TestHost host;
};

// Ends every bounded wait at once, as if its whole time had passed.
class NoWaitClock : public orvanta::Clock {
public:
    void sleep_for(std::chrono::milliseconds) override {}
    std::int64_t now_seconds() override { return 0; }
    bool wait_until_ready(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds,
                          const std::function<bool()>& ready) override {
        return ready();
    }
};

TEST_F(ShutdownTest, WaitsForACalculationInFlightWhichRegistersNothing) {
    ASSERT_EQ(registerDoor(), "0");
    std::atomic<bool> left{false};
    std::string answer;
    std::promise<void> entered;
    std::thread calculation([&] {
        const CallGate::Pass pass(orvanta::calls());  // as the calculation's boundary does
        entered.set_value();
        // Still running when the shutdown begins: from then on it may leave nothing behind.
        while (Manager::GetManager()->accepting()) std::this_thread::yield();
        answer = host.call(Phidget_SetScriptEvent, {"12345", "oninputchange", "Door", "2"});
        fire();
        left = true;
    });
    entered.get_future().wait();
    send(kFMXT_Shutdown);
    EXPECT_TRUE(left) << "shutdown returned while a calculation was still running";
    calculation.join();
    EXPECT_EQ(answer, "?");
    fire();  // a device's report while the plug-in is disabled

    ASSERT_EQ(send(kFMXT_Init), 65);
    EXPECT_TRUE(Manager::GetManager()->ScriptEvents().empty());
    EXPECT_EQ(Manager::GetManager()->ScriptQueueSize(), 0u);
    EXPECT_EQ(host.call(Phidget_Get, {"lastErrorMessage"}), "The plug-in is being disabled");
}

TEST_F(ShutdownTest, ACalculationThatOutlivesTheBoundLeavesNothingAfterTheNextEnable) {
    NoWaitClock clock;
    orvanta::set_clock(&clock);
    struct Restore {
        ~Restore() { orvanta::set_clock(nullptr); }
    } restore;
    std::promise<void> entered, enabled;
    std::string answer;
    std::thread calculation([&] {
        const CallGate::Pass pass(orvanta::calls());
        entered.set_value();
        enabled.get_future().wait();
        answer = host.call(Phidget_SetScriptEvent, {"12345", "oninputchange", "Door", "2"});
    });
    entered.get_future().wait();
    send(kFMXT_Shutdown);  // its wait for the calculation ends at the bound
    ASSERT_EQ(send(kFMXT_Init), 65);
    enabled.set_value();
    calculation.join();

    EXPECT_EQ(answer, "?");
    EXPECT_TRUE(Manager::GetManager()->ScriptEvents().empty());
    // A calculation of the new enable registers as ever.
    EXPECT_EQ(registerDoor(), "0");
    EXPECT_EQ(Manager::GetManager()->ScriptEvents().size(), 1u);
}

TEST_F(ShutdownTest, CallsThatArriveDuringTheShutdownAreRefused) {
    CallGate& gate = orvanta::calls();
    gate.close();
    {
        const CallGate::Pass refused(gate);
        EXPECT_FALSE(refused);
    }
    EXPECT_EQ(registerDoor(), "?");
    gate.open();
    const CallGate::Pass outer(gate);
    ASSERT_TRUE(outer);
    gate.close();
    // A calculation the running one evaluates is part of it, not a new call.
    const CallGate::Pass nested(gate);
    EXPECT_TRUE(nested);
    EXPECT_FALSE(gate.callIsCurrent());
    gate.open();
    EXPECT_FALSE(gate.callIsCurrent()) << "a call from before a reopening is stale";
}

TEST_F(ShutdownTest, LeavesNoChannelOrManagerOfTheLibraryAndEnableOpensThemAgain) {
    phidsim::Control& sim = *phidsim_control();
    const int handlesBefore = sim.liveHandles();
    ASSERT_TRUE(sim.attach(sim.defaults(12345, 0, 2, PHIDCHCLASS_DIGITALINPUT)));
    sim.waitIdle();
    EXPECT_EQ(sim.liveHandles(), handlesBefore + 1);
    EXPECT_EQ(sim.liveManagers(), 1);

    send(kFMXT_Shutdown);
    EXPECT_EQ(sim.liveHandles(), 0);
    EXPECT_EQ(sim.liveManagers(), 0);
    EXPECT_FALSE(Manager::GetManager()->running());

    ASSERT_EQ(send(kFMXT_Init), 65);
    sim.waitIdle();
    EXPECT_EQ(sim.liveHandles(), 1);
    EXPECT_EQ(sim.liveManagers(), 1);
    ASSERT_EQ(registerDoor(), "0");
    ASSERT_TRUE(sim.change(12345, 0, 2, PHIDCHCLASS_DIGITALINPUT, {"1"}));
    sim.waitIdle();
    EXPECT_EQ(Manager::GetManager()->ScriptQueueSize(), 1u) << "the reopened channel's events fire again";
}

}  // namespace
