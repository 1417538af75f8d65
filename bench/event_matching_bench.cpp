// How event matching scales with the number of registered script events: every device change
// walks them on a device thread, so this is the cost the device library waits for.
#include "host/clock.h"
#include "entry/registry_instance.h"
#include "registry/manager.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void RegisterEvents(Manager& m, int count) {
    m.ResetForTests();
    const FileMakerScript::CFMScript script("Bench.fmp12", "OnChange");
    for (int i = 0; i < count; ++i)
        m.AddScriptEventHandler(std::to_string(10000 + i) + ":0", "onsensorchange", script, i % 8, 0, 1e9);
}

// A change that matches no registration: the whole list is walked, nothing is queued.
void BM_EventHandlerNoMatch(benchmark::State& state) {
    Manager& m = orvanta::TheRegistry();
    RegisterEvents(m, static_cast<int>(state.range(0)));
    const std::vector<std::string> values{"21.500000"};
    for (auto _ : state) m.EventHandler("99999:0", "onsensorchange", 0, values);
    state.SetComplexityN(state.range(0));
    m.ResetForTests();
}
BENCHMARK(BM_EventHandlerNoMatch)->RangeMultiplier(4)->Range(1, 1024)->Complexity();

// A change that matches one registration, which then fails its threshold test.
void BM_EventHandlerMatchBelowThreshold(benchmark::State& state) {
    Manager& m = orvanta::TheRegistry();
    RegisterEvents(m, static_cast<int>(state.range(0)));
    const std::vector<std::string> values{"21.500000"};
    for (auto _ : state) m.EventHandler("10000:0", "onsensorchange", 0, values);
    m.ResetForTests();
}
BENCHMARK(BM_EventHandlerMatchBelowThreshold)->Arg(16)->Arg(256);

}  // namespace
