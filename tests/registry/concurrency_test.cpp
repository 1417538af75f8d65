// Channels attach and detach on the simulator's thread while other threads look them up, use
// the wrappers they got, and register, fire and remove script events.
#include "registry_fixture.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace registry_test {
namespace {

using Concurrency = RegistryTest;

// Paces the threads that work beside attach and detach: a few rounds each per cycle, then they
// wait for the next one. Unbounded, they starve the simulator's thread on a busy machine and
// queue scripts faster than anything drains them.
class Pacer {
public:
    static constexpr int kRoundsPerCycle = 4;
    void nextCycle() {
        {
            std::lock_guard lock(mutex_);
            ++cycle_;
        }
        changed_.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    // Runs `round` kRoundsPerCycle times in each cycle until finish().
    template <class Round>
    void run(Round round) {
        long seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return done_ || cycle_ != seen; });
                if (done_) return;
                seen = cycle_;
            }
            for (int i = 0; i < kRoundsPerCycle; ++i) round();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long cycle_ = 0;
    bool done_ = false;
};

TEST_F(Concurrency, LookupsAndEventsDuringAttachAndDetach) {
    watchAttachDetach();
    const FileMakerScript::CFMScript noise{"Noise.fmp12", "Noise"};
    const phidsim::ChannelSpec specs[] = {
        plain(800, 0, 0, PHIDCHCLASS_DIGITALINPUT),
        plain(800, 0, 1, PHIDCHCLASS_VOLTAGEINPUT),
        vint(810, 1, 0, PHIDCHCLASS_TEMPERATURESENSOR, PHIDID_TMP1000),
        vint(810, 1, 1, PHIDCHCLASS_TEMPERATURESENSOR, PHIDID_TMP1000),
    };
    constexpr int kCycles = 30;

    Pacer pacer;
    std::atomic<long> seen{0};
    std::thread reader([&] {
        pacer.run([&] {
            for (const auto& w : m->GetAllChannels()) {
                // The wrapper may detach meanwhile; it must stay a live object while held.
                seen += w->SerialNumber() + static_cast<long>(w->getProperty(PROP_DEVICE_NAME).size());
                (void)w->IsAttached();
                (void)w->IsOpen();
                (void)Manager::IsVINTDevice(*w);
            }
            (void)m->SearchForConnectedPhidgetFromAll(-1, 0, 0, false);
            (void)m->SearchForConnectedPhidgetFromAll(810, 1, 0, false);
            (void)m->FindAllowedDevice(-1, -1, 0, PHIDCHCLASS_DIGITALINPUT);
            (void)m->NumberOfDigitalInputsForSN(800);
            (void)m->getDeviceSNVintAt(0);
        });
    });
    std::thread events([&] {
        pacer.run([&] {
            m->AddScriptEventHandler("900:0", "oninputchange", noise, 0, 0, 0);
            m->AddScriptEventHandler("all", 0.0, noise);
            m->EventHandler("900:0", "oninputchange", 0, {"1"});
            m->DeleteAllHandlers("Noise.fmp12");
        });
    });

    bool attachedAll = true;
    for (int cycle = 0; cycle < kCycles && attachedAll; ++cycle) {
        pacer.nextCycle();
        for (const auto& s : specs) attachedAll = attachedAll && sim->attach(s);
        sim->change(800, 0, 0, PHIDCHCLASS_DIGITALINPUT, {"1"});
        for (const auto& s : specs) attachedAll = sim->detach(s.serialNumber, s.hubPort, s.channel, s.channelClass) && attachedAll;
    }
    sim->waitIdle();
    pacer.finish();
    reader.join();
    events.join();
    ASSERT_TRUE(attachedAll);

    for (const auto& w : m->GetAllChannels())
        ADD_FAILURE() << "left after its detach: " << w->SerialNumber() << " port " << w->getProperty(PROP_HUB_PORT)
                      << " channel " << w->getProperty(PROP_CHANNEL) << " class " << w->channelClass();
    // Key 810 (the hub) stays: only its port's key goes with a VINT device.
    ASSERT_EQ(m->getNumOfAttachedDevices(), 1);
    EXPECT_EQ(m->getDeviceSNVintAt(0), "810");
    const auto all = queued();
    auto count = [&](const std::string& item) { return std::count(all.begin(), all.end(), item); };
    EXPECT_EQ(count("Attached:800"), kCycles);
    EXPECT_EQ(count("Detached:800"), kCycles);
    EXPECT_EQ(count("Attached:810:1"), kCycles);
    EXPECT_EQ(count("Detached:810:1"), kCycles);
    EXPECT_EQ(count("Attached:810"), 1);
}

}  // namespace
}  // namespace registry_test
