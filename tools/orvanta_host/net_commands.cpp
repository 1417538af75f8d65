/*
 * Turns the words of a typed command into calls on the simulator and keeps no state of its own.
 * The words are checked before the simulator is touched, and a refusal by the simulator becomes an
 * exception, so a command either took effect or threw. A channel can be put on a server only after
 * that server was declared.
 */
#include "net_commands.h"

#include "sim_control.h"

#include <stdexcept>

namespace console::net {
namespace {

constexpr std::string_view kNetPrefix = "PhidgetNet_";
constexpr std::string_view kPasswordField = "password=";

}  // namespace

void server(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) {
    const int port = parseInt(w[2]);
    if (port < 0 || port > 65535) throw std::runtime_error("not a port: " + w[2]);
    std::string password;
    if (w.size() > 3) {
        if (!w[3].starts_with(kPasswordField)) throw std::runtime_error("expected password=TEXT, not " + w[3]);
        // A bare "password=" leaves an empty password, the same as leaving the word out.
        password = w[3].substr(kPasswordField.size());
    }
    sim->declareServer(w[1], port, password, {});
}

void fail(fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) {
    if (!w[1].starts_with(kNetPrefix)) throw std::runtime_error(w[1] + " is no PhidgetNet_ function");
    const int code = parseInt(w[2]);
    // 0 stands for a COUNT left out; it cannot be typed, since the next line refuses values below
    // 1.
    const int count = w.size() > 3 ? parseInt(w[3]) : 0;
    if (w.size() > 3 && count < 1) throw std::runtime_error("COUNT must be 1 or more, not " + w[3]);
    if (!sim->failLibrary(w[1], code, count)) throw std::runtime_error("cannot make " + w[1] + " fail with " + w[2]);
}

void calls(fmxhost::PluginHost&, phidsim::Control* sim, Output& out, fmx::uint64&, const Words&) {
    for (const auto& call : sim->takeLibraryCalls()) {
        // Calls of other functions come in the same batch and are dropped.
        if (!call.function.starts_with(kNetPrefix)) continue;
        std::string line = call.function;
        for (const auto& a : call.args) line += " " + a;
        out.line(line);
    }
}

void putOnServer(phidsim::Control& sim, const std::string& address, const phidsim::ChannelSpec& channelSpec) {
    if (!sim.addServerChannel(address, channelSpec))
        throw std::runtime_error("no server declared at " + address + ", or the channel is already there");
}

}  // namespace console::net
