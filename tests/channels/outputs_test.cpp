// Output writes: the asynchronous digital output write and the voltage output write.
#include <algorithm>
#include "channels/wrappers.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simfx::SimFixture;
using Lines = std::vector<std::string>;

class OutputTest : public SimFixture {};

TEST_F(OutputTest, AHubPortInOutputModeIsMarkedBeforeItOpens) {
    auto s = channelSpec(PHIDCHCLASS_DIGITALOUTPUT, 700, 2, 0);
    s.deviceClass = PHIDCLASS_VINT;
    s.deviceClassName = "PhidgetVINT";
    s.deviceName = "Hub Port";
    s.deviceID = PHIDID_DIGITALOUTPUT_PORT;
    s.isHubPortDevice = 1;
    attach(s);
    auto w = make<DigitalOutput>(s, false);
    forgetCalls(s);
    EXPECT_EQ(w->set_new_state(1), 0);
    const auto calls = callLines(s);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "Phidget_setIsHubPortDevice 1");
    EXPECT_EQ(calls[1], "Phidget_open");
    EXPECT_EQ(sim->get(s.serialNumber, s.hubPort, s.channel, s.channelClass, "State"), "1");
}

TEST_F(OutputTest, TheFirstWriteOnAClosedOutputOpensItAndWaitsOnce) {
    const auto s = channelSpec(PHIDCHCLASS_DIGITALOUTPUT, 12345, 0, 1);
    attach(s);
    auto w = make<DigitalOutput>(s, false);
    watchEvents({"onoutputchange"});
    forgetCalls(s);
    clock.resetCounts();
    EXPECT_EQ(w->set_new_state(1), 0);
    EXPECT_EQ(clock.slept().count(), 1000);
    EXPECT_TRUE(w->IsOpen());
    const auto calls = callLines(s);
    // A USB output is not marked as a hub port: with the mark, the library would bind the
    // handle to hub ports only and the output would never attach.
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Phidget_open");
    EXPECT_EQ(firedEvents(), Lines{"onoutputchange 12345:0|1|1"});
    EXPECT_EQ(sim->get(s.serialNumber, s.hubPort, s.channel, s.channelClass, "State"), "1");

    clock.resetCounts();
    EXPECT_EQ(w->set_new_state(0), 0);
    EXPECT_EQ(clock.slept().count(), 0);
    EXPECT_EQ(firedEvents(), (Lines{"onoutputchange 12345:0|1|1", "onoutputchange 12345:0|1|0"}));
}

TEST_F(OutputTest, AnOutputThatDoesNotAttachIsReportedAndStaysOpen) {
    const auto s = channelSpec(PHIDCHCLASS_DIGITALOUTPUT);
    auto w = make<DigitalOutput>(s, false);
    clock.resetCounts();
    EXPECT_EQ(w->set_new_state(1), 52);
    EXPECT_EQ(clock.slept().count(), 1000);
    EXPECT_TRUE(w->IsOpen());
    EXPECT_EQ(w->set_new_state(1), 52);
    EXPECT_EQ(clock.slept().count(), 1000);
}

// The asynchronous write returns nothing: a write the library refuses later is still reported
// as started, and the event that follows reports the state the output holds.
TEST_F(OutputTest, AWriteHandedToTheLibraryIsReportedAsStarted) {
    const auto s = channelSpec(PHIDCHCLASS_DIGITALOUTPUT);
    attach(s);
    auto w = make<DigitalOutput>(s);
    ASSERT_TRUE(sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, "PhidgetDigitalOutput_setState_async", 9));
    forgetCalls(s);
    EXPECT_EQ(w->set_new_state(1), 0);
    sim->waitIdle();  // the completion reads the state back on the simulator's thread
    const auto called = calledFunctions(s);
    EXPECT_NE(std::find(called.begin(), called.end(), "PhidgetDigitalOutput_setState_async"), called.end());
}

TEST_F(OutputTest, EveryVoltageWriteWaitsASecondFirst) {
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGEOUTPUT);
    attach(s);
    auto w = make<VoltageOutput>(s);
    clock.resetCounts();
    EXPECT_EQ(w->set_value(1.5), 0);
    EXPECT_EQ(w->set_value(2.5), 0);
    EXPECT_EQ(clock.slept().count(), 2000);
    double v = 0;
    EXPECT_EQ(w->get_current_value(&v), 0);
    EXPECT_DOUBLE_EQ(v, 2.5);
}

}  // namespace
