// Fixture for tests that drive channel wrappers over the device simulator: a fake clock,
// simulated channels attached in a line, wrappers built from their records, the library
// calls they made, and the events they raised as seen by the registry.
#pragma once

#include "channels/phidget_handlers.h"
#include "host/clock.h"
#include "registry/manager.h"

#include <phidsim/control.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simfx {

// Virtual time: a sleep advances it at once and then lets the simulator's callbacks run.
class FakeClock final : public orvanta::Clock {
public:
    void sleep_for(std::chrono::milliseconds d) override;
    std::int64_t now_seconds() override { return 1'700'000'000 + slept_.load() / 1000; }
    // Ends a timed wait in virtual time once the Bluetooth queue is idle, since only its work
    // can still make the wait's condition true; the time-out then counts as slept.
    bool wait_until_ready(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          std::chrono::milliseconds timeout, const std::function<bool()>& ready) override;

    // Virtual time spent sleeping so far, and the number of sleeps.
    std::chrono::milliseconds slept() const { return std::chrono::milliseconds(slept_.load()); }
    int sleeps() const { return sleeps_.load(); }
    void resetCounts() { slept_ = 0; sleeps_ = 0; }
    // Runs at every sleep (after time advanced, before the simulator settles); null for none.
    std::function<void()> onSleep;
    // Runs when a timed wait finds the Bluetooth queue idle and its condition unmet, before the
    // wait times out; returning true means it gave the queue work and the wait goes on.
    std::function<bool()> onIdleWait;

private:
    std::atomic<std::int64_t> slept_{0};
    std::atomic<int> sleeps_{0};
};

// The identity fields of a simulated channel as the attach handler would record them.
std::unique_ptr<chProperties> recordOf(const phidsim::ChannelSpec& channelSpec);

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A plain local channel of that class (the simulator's realistic identity).
    phidsim::ChannelSpec channelSpec(int channelClass, int serial = 12345, int hubPort = 0, int channel = 0);
    // Attaches the simulated channel and waits until the registry handled it.
    void attach(const phidsim::ChannelSpec& channelSpec);
    void detach(const phidsim::ChannelSpec& channelSpec);

    // A wrapper of its own over the channel (through the factory), opened when asked and
    // settled. Null for a class without a wrapper.
    Manager::WrapperPtr make(const phidsim::ChannelSpec& channelSpec, bool open = true);
    template <class W>
    std::shared_ptr<W> make(const phidsim::ChannelSpec& channelSpec, bool open = true) {
        return std::dynamic_pointer_cast<W>(make(channelSpec, open));
    }
    // The wrapper the registry made for the channel at attach.
    template <class W>
    std::shared_ptr<W> registered(const phidsim::ChannelSpec& channelSpec) {
        for (const auto& w :
             Manager::GetManager()->SearchForConnectedPhidgetFromAll(channelSpec.serialNumber, channelSpec.hubPort, channelSpec.channel,
                                                                     false))
            if (w->channelClass() == channelSpec.channelClass)
                if (auto found = std::dynamic_pointer_cast<W>(w)) return found;
        // Throwing keeps tests from dereferencing a missing wrapper.
        throw std::runtime_error("no registered wrapper of that class for the channel");
    }

    // The library calls made on the channel since the last look: full lines, or names only.
    std::vector<std::string> callLines(const phidsim::ChannelSpec& channelSpec);
    std::vector<std::string> calledFunctions(const phidsim::ChannelSpec& channelSpec);
    void forgetCalls(const phidsim::ChannelSpec& channelSpec) { callLines(channelSpec); }

    // Registers, for any device and channel, one script per event name; firedEvents() then
    // lists every event that reached the registry as "name key|index|value|value...".
    void watchEvents(const std::vector<std::string>& names = {"oninputchange", "onsensorchange", "onoutputchange",
                                                               "ontag", "ontaglost", "onmotorposchange",
                                                               "onbridgedata", "onstepperstop", "onphchange",
                                                               "ontemperaturechange", "onilluminancechange",
                                                               "ontouchend"});
    std::vector<std::string> firedEvents();

    phidsim::Control* sim = nullptr;
    FakeClock clock;
};

}  // namespace simfx
