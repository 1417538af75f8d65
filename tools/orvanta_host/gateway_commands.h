// The console's gateway commands: simulated Bluetooth gateways in range of the plug-in.
// Each has the run signature of a console command row; all throw std::runtime_error with
// the message to print.
#pragma once

#include "output.h"

#include <phidsim/control.h>
#include <plugin_host.h>

#include <string>
#include <vector>

namespace console::gateway {

using Words = std::vector<std::string>;

void radio(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void add(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void channel(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w);
void reply(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void silent(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void event(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w);
void detach(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w);
void send(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void drop(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void modify(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words& w);
void requests(fmxhost::PluginHost&, phidsim::Control*, Output& out, fmx::uint64&, const Words& w);

// Blocks until the device simulator (when there is one) and the Bluetooth executor are both
// idle; either may cause work for the other.
void waitQuiet(phidsim::Control* sim);

}  // namespace console::gateway
