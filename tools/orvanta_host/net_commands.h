// The console's network-server commands: simulated Phidget network servers the plug-in can
// add, failures of the PhidgetNet_ functions, and the calls made to them. Each has the run
// signature of a console command row; all throw std::runtime_error with the message to print.
#pragma once

#include "output.h"

#include <phidsim/control.h>
#include <plugin_host.h>

#include <string>
#include <vector>

namespace console::net {

using Words = std::vector<std::string>;

// :server ADDRESS PORT [password=TEXT]
void server(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w);
// :net-fail FUNCTION CODE [COUNT]
void fail(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w);
// :net-calls
void calls(fmxhost::PluginHost&, phidsim::Control* sim, Output& out, fmx::uint64&, const Words&);

// Puts a channel on the declared server at `address` instead of attaching it (":attach ...
// server=ADDRESS").
void putOnServer(phidsim::Control& sim, const std::string& address, const phidsim::ChannelSpec& channelSpec);

}  // namespace console::net
