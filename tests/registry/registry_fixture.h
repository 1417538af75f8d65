// Fixture for registry tests: a clean Manager on the device simulator, a fake clock, and
// helpers to attach simulated channels and read back the scripts queued by events.
#pragma once

#include "host/clock.h"
#include "registry/manager.h"

#include <phidsim/control.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace registry_test {

using Strings = std::vector<std::string>;

// Virtual time: sleeping advances it at once and lets the simulator's callbacks run.
class FakeClock final : public orvanta::Clock {
public:
    void sleep_for(std::chrono::milliseconds d) override {
        millis_ += d.count();
        phidsim_control()->waitIdle();
    }
    std::int64_t now_seconds() override { return millis_.load() / 1000; }
    void set_now(std::int64_t seconds) { millis_ = seconds * 1000; }

private:
    std::atomic<std::int64_t> millis_{1'700'000'000'000};
};

inline const FileMakerScript::CFMScript kAttached{"Test.fmp12", "Attached"};
inline const FileMakerScript::CFMScript kDetached{"Test.fmp12", "Detached"};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Identity of a plain local channel of that class, as the simulator makes it.
    phidsim::ChannelSpec plain(int serial, int hubPort, int channel, int channelClass);
    // A channel of a VINT device (not a hub port mode) on a hub port.
    phidsim::ChannelSpec vint(int serial, int hubPort, int channel, int channelClass, int deviceID);
    // A hub port used directly in one of its port modes (device IDs 95..98).
    phidsim::ChannelSpec portMode(int serial, int hubPort, int channelClass, int deviceID);

    // Attach / detach on the simulator and wait for the registry's handlers to finish.
    void attach(const phidsim::ChannelSpec& channelSpec);
    void detach(const phidsim::ChannelSpec& channelSpec);

    // The registered wrapper of that channel (class and device ID included), or null.
    Manager::WrapperPtr find(const phidsim::ChannelSpec& channelSpec);
    // The PUIDs of a list of wrappers, in list order.
    static std::vector<std::string> puids(const Manager::ChannelList& list);

    // Records every "onattach" and "ondetach" as a queued script.
    void watchAttachDetach();
    // The queued scripts as "ScriptName:parameter", carriage returns shown as "|".
    std::vector<std::string> queued();

    phidsim::Control* sim = nullptr;
    Manager* m = nullptr;
    FakeClock clock;
};

}  // namespace registry_test
