// Channels attach and detach on the simulator's thread while other threads look them up, use
// the wrappers they got, and register, fire and remove script events.
#include "registry_fixture.h"

#include <algorithm>
#include <thread>

namespace registry_test {
namespace {

using Concurrency = RegistryTest;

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

    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::thread reader([&] {
        while (!done) {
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
        }
    });
    std::thread events([&] {
        while (!done) {
            m->AddScriptEventHandler("900:0", "oninputchange", noise, 0, 0, 0);
            m->AddScriptEventHandler("all", 0.0, noise);
            m->EventHandler("900:0", "oninputchange", 0, {"1"});
            m->DeleteAllHandlers("Noise.fmp12");
        }
    });

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (const auto& s : specs) ASSERT_TRUE(sim->attach(s));
        sim->change(800, 0, 0, PHIDCHCLASS_DIGITALINPUT, {"1"});
        for (const auto& s : specs) ASSERT_TRUE(sim->detach(s.serialNumber, s.hubPort, s.channel, s.channelClass));
    }
    sim->waitIdle();
    done = true;
    reader.join();
    events.join();

    EXPECT_TRUE(m->GetAllChannels().empty());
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
