// Bad input never crashes the host: the calculation functions get arbitrary argument texts
// (first byte picks the function, 0x1f separates the arguments) and must answer 0 to the host
// with a result, whatever they are given.
#include "entry/registry_instance.h"
#include "functions/functions.h"
#include "host_env.h"
#include "registry/manager.h"
#include "sim_fixture.h"

#include <phidsim/control.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const fmx::ExtPluginType kFunctions[] = {Phidget_Version, Phidget_Read, Phidget_Write, Phidget_SetScriptEvent,
                                    Phidget_Get, Phidget_Set, Phidget_Connect, Phidget_Disconnect};

struct World {
    World() {
        // Virtual time: a fuzz run must not sit through the one-second waits of writes.
        orvanta::set_clock(&clock);
        orvanta::TheRegistry();
        phidsim::Control& sim = *phidsim_control();
        // A few devices so lookups find channels.
        for (int cls : {5, 6, 11, 22, 24, 27, 28, 29, 30, 31}) sim.attach(sim.defaults(12345, 0, 0, cls));
        sim.waitIdle();
        host.setScripts({"Door"});
    }
    simfx::FakeClock clock;
    TestHost host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size == 0) return 0;
    const fmx::ExtPluginType fn = kFunctions[data[0] % std::size(kFunctions)];
    std::vector<std::string> args(1);
    for (std::size_t i = 1; i < size && args.size() <= 8; ++i) {
        if (data[i] == 0x1f)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    world.host.call(fn, args);
    if (world.host.lastAnswer() != 0) std::abort();
    return 0;
}
