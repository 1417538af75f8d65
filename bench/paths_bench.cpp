// What a FileMaker solution waits for, each figure a ratio measured in one run so it holds on
// any machine: a read through the whole host call path against the library getter it ends
// in; a read among 10 and among 10,000 attached channels; a change event with 1 and with
// 1,000 registrations for other devices; attaching 10,000 channels; a gateway request over
// the simulated radio; the memory an attached channel costs.
#include "registry/manager.h"
#include "remote/connection_manager.h"
#include "remote/communication_protocol.h"
#include "sim_fixture.h"

#include <ble/sim_control.h>
#include <phidget22.h>
#include <phidsim/control.h>
#include <plugin_host.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Mean time of one call of `fn`, in nanoseconds, over `n` calls.
double nanosPerCall(const std::function<void()>& fn, int n) {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) fn();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
}

phidsim::Control& sim() { return *phidsim_control(); }

// The plug-in loaded as the host loads it, on the simulator (which this process already has).
fmxhost::PluginHost& pluginHost() {
    static fmxhost::PluginHost* host = [] {
        auto* h = new fmxhost::PluginHost(ORVANTA_PLUGIN_PATH);  // lives for the whole run
        h->initialise(62);
        return h;
    }();
    return *host;
}

// Attaches `count` temperature sensors (serials from 20000) and waits for the plug-in.
void attachSensors(int count, int firstSerial = 20000) {
    for (int i = 0; i < count; ++i) {
        auto sensor = sim().defaults(firstSerial + i / 4, 0, i % 4, PHIDCHCLASS_TEMPERATURESENSOR);
        sim().attach(sensor);
    }
    sim().waitIdle();
}

// Resident memory in bytes.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// Run before the plug-in is loaded, so only this process's registry handles the attaches.
void BM_AttachTenThousandChannels(benchmark::State& state) {
    Manager::GetManager();  // the registry's library manager sees every attach
    double perAttachNs = 0, bytesPerChannel = 0;
    for (auto _ : state) {
        sim().reset();
        sim().waitIdle();
        Manager::GetManager()->ResetForTests();
        const long before = residentBytes();
        const auto start = Clock::now();
        attachSensors(10000, 40000);
        perAttachNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 10000;
        bytesPerChannel += static_cast<double>(residentBytes() - before) / 10000;
    }
    state.counters["attach_ns"] = perAttachNs / state.iterations();
    state.counters["bytes_per_channel"] = bytesPerChannel / state.iterations();
    sim().reset();
    sim().waitIdle();
    Manager::GetManager()->ResetForTests();
}
BENCHMARK(BM_AttachTenThousandChannels)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ReadThroughHostVsLibraryGetter(benchmark::State& state) {
    sim().reset();
    fmxhost::PluginHost& host = pluginHost();
    const int channels = static_cast<int>(state.range(0));
    attachSensors(channels);
    sim().set(20000, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature", "21.5");
    PhidgetTemperatureSensorHandle direct = nullptr;
    PhidgetTemperatureSensor_create(&direct);
    Phidget_setDeviceSerialNumber(reinterpret_cast<PhidgetHandle>(direct), 20000);
    Phidget_setChannel(reinterpret_cast<PhidgetHandle>(direct), 0);
    Phidget_open(reinterpret_cast<PhidgetHandle>(direct));
    sim().waitIdle();
    double viaHost = 0, viaLibrary = 0;
    for (auto _ : state) {
        viaHost += nanosPerCall([&] { benchmark::DoNotOptimize(host.call("Phidget_Read", {"20000", "temperature"})); }, 200);
        viaLibrary += nanosPerCall([&] {
            double t = 0;
            benchmark::DoNotOptimize(PhidgetTemperatureSensor_getTemperature(direct, &t));
        }, 200);
    }
    state.counters["host_ns"] = viaHost / state.iterations();
    state.counters["library_ns"] = viaLibrary / state.iterations();
    state.counters["ratio"] = viaHost / viaLibrary;
    Phidget_close(reinterpret_cast<PhidgetHandle>(direct));
    PhidgetTemperatureSensor_delete(&direct);
    sim().reset();
    sim().waitIdle();
}
BENCHMARK(BM_ReadThroughHostVsLibraryGetter)->Arg(10)->Arg(10000)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_ChangeEventWithRegistrationsForOtherDevices(benchmark::State& state) {
    Manager& m = *Manager::GetManager();
    const FileMakerScript::CFMScript script("Bench.fmp12", "OnChange");
    const std::vector<std::string> values{"21.500000"};
    auto perChange = [&](int others) {
        m.ResetForTests();
        m.AddScriptEventHandler("12345:0", "onsensorchange", script, 0, 0, 1e9);  // matches, stays below threshold
        for (int i = 0; i < others; ++i)
            m.AddScriptEventHandler(std::to_string(30000 + i) + ":0", "onsensorchange", script, 0, 0, 1e9);
        return nanosPerCall([&] { m.EventHandler("12345:0", "onsensorchange", 0, values); }, 2000);
    };
    double one = 0, thousand = 0;
    for (auto _ : state) {
        one += perChange(1);
        thousand += perChange(1000);
    }
    state.counters["1_ns"] = one / state.iterations();
    state.counters["1000_ns"] = thousand / state.iterations();
    state.counters["ratio"] = thousand / one;
    m.ResetForTests();
}
BENCHMARK(BM_ChangeEventWithRegistrationsForOtherDevices)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_GatewayRoundTripOverSimulatedRadio(benchmark::State& state) {
    blesim::control().reset();
    blesim::GatewaySpec gateway;
    gateway.name = "bench";
    blesim::control().addGateway(gateway);
    blesim::control().setReply("bench", 10, {"0", "17.25", "responding"});
    simfx::FakeClock fake;  // the connect's 2 s pause is not waited for
    orvanta::set_clock(&fake);
    ConnectionManager connection("bench", CONNECTION_BLUETOOTH);
    const bool connected = connection.connect();
    orvanta::set_clock(nullptr);
    if (!connected) {
        state.SkipWithError("the simulated gateway did not connect");
        return;
    }
    const std::string request = CommunicationProtocol::sharedInstance().prepareData(nullptr, 0, 10, {});
    for (auto _ : state) benchmark::DoNotOptimize(connection.sendMessageAndWaitResponse(request, false));
    blesim::control().takeRequests("bench");
    blesim::control().reset();
}
BENCHMARK(BM_GatewayRoundTripOverSimulatedRadio)->Unit(benchmark::kMicrosecond);

}  // namespace
