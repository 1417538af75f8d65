// What a FileMaker solution waits for, each figure a ratio measured in one run so it holds on
// any machine: a read through the whole host call path against the library getter it ends
// in; a read among 10 and among 10,000 attached channels; a change event with 1 and with
// 1,000 registrations for other devices; attaching 10,000 channels; a gateway request over
// the simulated radio; the memory an attached channel costs.
#include "entry/registry_instance.h"
#include "registry/manager.h"
#include "remote/connection_manager.h"
#include "remote/communication_protocol.h"
#include "remote/gateway_connect.h"
#include "interleaved.h"
#include "sim_fixture.h"

#include <ble/central.h>
#include <ble/sim_control.h>
#include <orvanta/build_paths.h>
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

phidsim::Control& sim() { return *phidsim_control(); }

// The plug-in loaded as the host loads it, on the simulator (which this process already has).
fmxhost::PluginHost& pluginHost() {
    static fmxhost::PluginHost* host = [] {
        auto* h = new fmxhost::PluginHost(orvanta::build::kPluginPath);  // lives for the whole run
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
    bench::QuietDiagnostics quiet;
    orvanta::TheRegistry();  // the registry's library manager sees every attach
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
BENCHMARK(BM_AttachTenThousandChannels)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first argument runs first: the warm-up inside interleavedRatio keeps it from paying for
// the process's first calls. The 10-channel host time is kept so the 10,000-channel run can say
// how flat the path is (the getter itself is not: the simulator's look-ups grow with the handles).
double gHostNsAt10Channels = 0;

void BM_ReadThroughHostVsLibraryGetter(benchmark::State& state) {
    bench::QuietDiagnostics quiet;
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
    const bench::Side viaHost{[&] { benchmark::DoNotOptimize(host.call("Phidget_Read", {"20000", "temperature"})); }, {}};
    const bench::Side viaLibrary{[&] {
        double t = 0;
        benchmark::DoNotOptimize(PhidgetTemperatureSensor_getTemperature(direct, &t));
    }, {}};
    for (auto _ : state) {
        const bench::Ratio r = bench::interleavedRatio(viaHost, viaLibrary);
        bench::report(state, r, "host_ns", "library_ns");
        if (channels == 10) gHostNsAt10Channels = r.aNs;
        else if (gHostNsAt10Channels > 0) state.counters["host_vs_10_channels"] = r.aNs / gHostNsAt10Channels;
    }
    Phidget_close(reinterpret_cast<PhidgetHandle>(direct));
    PhidgetTemperatureSensor_delete(&direct);
    sim().reset();
    sim().waitIdle();
}
BENCHMARK(BM_ReadThroughHostVsLibraryGetter)->Arg(10)->Arg(10000)->Iterations(1)->Unit(benchmark::kMicrosecond);

// The two registration sets take turns: each block first puts its own set in place (untimed).
void BM_ChangeEventWithRegistrationsForOtherDevices(benchmark::State& state) {
    bench::QuietDiagnostics quiet;
    Manager& m = orvanta::TheRegistry();
    const FileMakerScript::CFMScript script("Bench.fmp12", "OnChange");
    const std::vector<std::string> values{"21.500000"};
    auto registrations = [&](int others) {
        return [&m, &script, others] {
            m.ResetForTests();
            m.AddScriptEventHandler("12345:0", "onsensorchange", script, 0, 0, 1e9);  // matches, stays below threshold
            for (int i = 0; i < others; ++i)
                m.AddScriptEventHandler(std::to_string(30000 + i) + ":0", "onsensorchange", script, 0, 0, 1e9);
        };
    };
    auto change = [&] { m.EventHandler("12345:0", "onsensorchange", 0, values); };
    for (auto _ : state)
        bench::report(state, bench::interleavedRatio({change, registrations(1000)}, {change, registrations(1)}),
                      "1000_ns", "1_ns");
    m.ResetForTests();
}
BENCHMARK(BM_ChangeEventWithRegistrationsForOtherDevices)->Iterations(1)->Unit(benchmark::kMicrosecond);

// With its log lines written to a file, as a console session keeps them, against none at all.
void BM_GatewayRoundTripOverSimulatedRadio(benchmark::State& state) {
    bench::QuietDiagnostics quiet;
    blesim::control().reset();
    blesim::GatewaySpec gateway;
    gateway.name = "bench";
    blesim::control().addGateway(gateway);
    blesim::control().setReply("bench", 10, {"0", "17.25", "responding"});
    simfx::FakeClock fake;  // the connect's 2 s pause is not waited for
    orvanta::set_clock(&fake);
    orvanta::TheRegistry();
    GatewayOpened opened;
    {
        std::lock_guard one(Manager::connectDisconnect_mutex);
        opened = openGateway("bench");  // as Phidget_Connect opens it
    }
    orvanta::set_clock(nullptr);
    if (!opened.connection) {
        state.SkipWithError("the simulated gateway did not connect");
        return;
    }
    ConnectionManager& connection = *opened.connection;
    const std::string request = CommunicationProtocol::sharedInstance().prepareData(nullptr, 0, 10, {});
    std::FILE* logFile = std::tmpfile();
    auto roundTrip = [&] { benchmark::DoNotOptimize(connection.exchange(request)); };
    auto logToFile = [logFile] {
        ble::setLogSink([logFile](const std::string& line) {
            std::fprintf(logFile, "%s\n", line.c_str());
            std::fflush(logFile);
        });
    };
    auto noLog = [] { ble::setLogSink([](const std::string&) {}); };
    for (auto _ : state)
        bench::report(state, bench::interleavedRatio({roundTrip, logToFile}, {roundTrip, noLog}, {.wallTime = true}),
                      "logged_ns", "silent_ns");
    ble::setLogSink([](const std::string&) {});
    if (logFile) std::fclose(logFile);
    blesim::control().takeRequests("bench");
    Manager::GetManager()->ResetForTests();  // closes the connection
    blesim::control().reset();
}
BENCHMARK(BM_GatewayRoundTripOverSimulatedRadio)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
