// Channels with a recording ChannelServices and no registry: what a channel asks of the floor
// above it goes through that interface and nowhere else.
#include "channels/channel_services.h"
#include "channels/factory.h"
#include "channels/wrappers.h"
#include "host/call_gate.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>
#include <phidsim/control.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A link that records its requests and answers each with the outcome it was given.
class RecordingLink final : public GatewayLink {
public:
    GatewayOutcome exchange(const std::string& request) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return answer;
    }
    void disconnect() override {}
    std::mutex mutex;
    Lines requests;
    GatewayOutcome answer{GatewayOutcome::Kind::Reply, {"0", "17.25", "responding"}, {}};
};

class RecordingServices final : public ChannelServices {
public:
    void SetLastError(int code) override {
        std::lock_guard lock(mutex);
        lastErrors.push_back(code);
    }
    std::string LastError() const override { return "0"; }
    void EventHandler(const std::string& deviceKey, const std::string& eventName, int index,
                      const Lines& values) override {
        std::lock_guard lock(mutex);
        std::string line = eventName + " " + deviceKey + " " + std::to_string(index);
        for (const auto& v : values) line += " " + v;
        events.push_back(line);
    }
    std::vector<std::shared_ptr<PhidgetHandlers>> SearchForConnectedPhidgetFromAll(int, int, int, bool) override {
        return {};
    }
    std::shared_ptr<GatewayLink> gatewayConnection(const std::string& name) override {
        std::lock_guard lock(mutex);
        ++lookups;
        return name == "gw" ? link : nullptr;
    }
    std::mutex mutex;
    std::vector<int> lastErrors;
    Lines events;
    int lookups = 0;
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
};

class ChannelServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = phidsim_control();
        ASSERT_NE(sim, nullptr);
        sim->reset();
        setChannelServices(&services);
    }
    void TearDown() override {
        setChannelServices(nullptr);
        sim->reset();
    }
    std::shared_ptr<PhidgetHandlers> wrapperOf(const phidsim::ChannelSpec& description) {
        return MakeWrapper(simfx::recordOf(description));
    }
    // The same channel behind the gateway "gw".
    std::shared_ptr<PhidgetHandlers> behindGateway(const phidsim::ChannelSpec& description) {
        auto wrapper = wrapperOf(description);
        wrapper->connectionName = "gw";
        wrapper->connection = services.link.get();
        wrapper->connectionType = CONNECTION_BLUETOOTH;
        return wrapper;
    }
    phidsim::Control* sim = nullptr;
    RecordingServices services;
};

TEST_F(ChannelServicesTest, WhatAChannelAsksOfTheFloorAboveGoesThroughItsServices) {
    const auto input = sim->defaults(4242, 0, 1, PHIDCHCLASS_DIGITALINPUT);
    const auto sensor = sim->defaults(4242, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR);
    ASSERT_TRUE(sim->attach(input));
    ASSERT_TRUE(sim->attach(sensor));
    sim->waitIdle();

    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<int> lastErrors;
        Lines events;
    };
    std::shared_ptr<PhidgetHandlers> keep;
    const Row rows[] = {
        {"a failed open sets the last error",
         [&] {
             ASSERT_TRUE(sim->failTimes(4242, 0, 1, PHIDCHCLASS_DIGITALINPUT, "Phidget_open", EPHIDGET_BUSY, 1));
             keep = wrapperOf(input);
             keep->Open();
         },
         {EPHIDGET_BUSY},
         {}},
        {"an input change raises an event",
         [&] {
             keep = wrapperOf(input);
             keep->Open();
             sim->waitIdle();
             ASSERT_TRUE(sim->change(4242, 0, 1, PHIDCHCLASS_DIGITALINPUT, "StateChange", {"1"}));
             sim->waitIdle();
         },
         {},
         {"oninputchange 4242:0 1 1"}},
        {"a temperature change raises both of its events",
         [&] {
             keep = wrapperOf(sensor);
             keep->Open();
             sim->waitIdle();
             ASSERT_TRUE(sim->change(4242, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "TemperatureChange", {"21.5"}));
             sim->waitIdle();
         },
         {},
         {"onsensorchange 4242:0 0 21.500000", "ontemperaturechange 4242:0 0 21.500000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard lock(services.mutex);
            services.lastErrors.clear();
            services.events.clear();
        }
        row.act();
        keep.reset();
        sim->waitIdle();
        std::lock_guard lock(services.mutex);
        EXPECT_EQ(services.lastErrors, row.lastErrors);
        EXPECT_EQ(services.events, row.events);
    }
}

TEST_F(ChannelServicesTest, AGatewayAccessorMakesExactlyOneExchangeOnItsOwnLink) {
    const auto description = sim->defaults(4242, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR);
    auto wrapper = behindGateway(description);
    auto* sensor = dynamic_cast<TemperatureSensor*>(wrapper.get());
    ASSERT_NE(sensor, nullptr);

    double value = 0;
    EXPECT_EQ(sensor->get_temperature(&value), EPHIDGET_OK);
    EXPECT_DOUBLE_EQ(value, 17.25);
    EXPECT_EQ(services.link->requests.size(), 1u);
    EXPECT_EQ(services.lookups, 1);

    // Bound to another link than the one now stored under its name: nothing is sent.
    RecordingLink other;
    wrapper->connection = &other;
    EXPECT_EQ(sensor->get_temperature(&value), kGatewayExchangeFailed);
    EXPECT_EQ(services.link->requests.size(), 1u);
    EXPECT_TRUE(other.requests.empty());
}

// Each outcome of a request, as a getter and a setter behind a gateway report it; the message
// is what the calculation reporting the code says.
TEST_F(ChannelServicesTest, EachGatewayOutcomeBecomesOneCodeAndMessage) {
    using Kind = GatewayOutcome::Kind;
    const auto description = sim->defaults(4242, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR);
    auto wrapper = behindGateway(description);
    auto* sensor = dynamic_cast<TemperatureSensor*>(wrapper.get());
    ASSERT_NE(sensor, nullptr);
    struct Row {
        GatewayOutcome outcome;
        int getCode;
        int setCode;
        std::string message;
    };
    const Row rows[] = {
        {{Kind::Reply, {"0 responding", "3.5"}, {}}, 0, 0, ""},
        {{Kind::Reply, {"13", "responding"}, {}}, 13, 13, ""},
        {{Kind::Reply, {"x responding"}, {}}, kGatewayExchangeFailed, kGatewayExchangeFailed, ""},
        {{Kind::Malformed, {}, {}}, kGatewayExchangeFailed, kGatewayExchangeFailed, ""},
        {{Kind::Closed, {}, {}}, kGatewayExchangeFailed, kGatewayExchangeFailed, ""},
        {{Kind::TooLong, {}, {}}, -50, -50, ""},
        {{Kind::TimedOut, {}, {}}, -1, -1, "The gateway did not answer in time"},
        {{Kind::LinkLost, {}, "the link was lost"}, -1, -1, "The link to the gateway was lost before it answered"},
        {{Kind::WriteRefused, {}, "org.bluez.Error.Failed"}, -1, -1,
         "The Bluetooth stack refused the write to the gateway: org.bluez.Error.Failed"},
    };
    const orvanta::CallGate::Pass call(orvanta::calls());  // notes are kept for a call in flight
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.outcome.lines) + " " + row.message);
        services.link->answer = row.outcome;
        double value = 0;
        EXPECT_EQ(sensor->get_temperature(&value), row.getCode);
        EXPECT_EQ(orvanta::calls().failureNote(row.getCode), row.message);
        EXPECT_EQ(sensor->set_temperature_change_trigger(0.5), row.setCode);
        EXPECT_EQ(orvanta::calls().failureNote(row.setCode), row.message);
    }
}

}  // namespace
