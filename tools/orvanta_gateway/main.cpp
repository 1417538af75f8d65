// orvanta-gateway: a gateway peripheral for Linux. It advertises over BlueZ, offers the
// gateway characteristic, and answers the gateway protocol with the devices of its device
// library (libphidget22, or the simulator with a devices file). Usage: docs/gateway.md.
#include "channels.h"
#include "peripheral.h"
#include "service_notify.h"
#include "sim_control.h"

#include <CLI/CLI.hpp>
#include <orvanta/build_paths.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <iostream>
#include <sstream>

namespace {

struct Options {
    std::string name = "Orvanta Gateway";
    std::string adapter;
    // A packaged gateway has no simulator: it serves the vendor's library by default.
    std::string deviceLibrary = *orvanta::build::kSimPath ? "sim" : "real";
    std::string devices;
    bool insecure = false;
    bool commands = false;
    int companyId = 0xffff;
    double startTimeout = 20;
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Simulator commands read from standard input, for benches and tests:
//   :attach S H C CLASS  :detach S H C CLASS  :change S H C CLASS VALUE...
//   :set S H C CLASS PROPERTY VALUE  :get S H C CLASS PROPERTY  :settle
void runCommand(phidsim::Control& sim, gateway::Channels& channels, const std::string& line) {
    const auto w = words(line);
    if (w.empty() || w[0][0] == '#') return;
    if (w[0] == ":settle") {
        sim.waitIdle();
        channels.settle(std::chrono::seconds(10));
        std::cout << "settled" << std::endl;
        return;
    }
    const auto a = console::parseAddress(sim, w, 1);
    bool ok = false;
    if (w[0] == ":attach") {
        ok = sim.attach(sim.defaults(a.serial, a.hubPort, a.channel, a.channelClass));
    } else if (w[0] == ":detach") {
        ok = sim.detach(a.serial, a.hubPort, a.channel, a.channelClass);
    } else if (w[0] == ":change") {
        ok = sim.change(a.serial, a.hubPort, a.channel, a.channelClass, {w.begin() + 5, w.end()});
    } else if (w[0] == ":set" && w.size() == 7) {
        ok = sim.set(a.serial, a.hubPort, a.channel, a.channelClass, w[5], w[6]);
    } else if (w[0] == ":get" && w.size() == 6) {
        sim.waitIdle();
        std::cout << sim.get(a.serial, a.hubPort, a.channel, a.channelClass, w[5]) << std::endl;
        return;
    }
    if (!ok) throw std::runtime_error("refused: " + line);
}

int run(const Options& o) {
    const std::string path = o.deviceLibrary == "sim"    ? orvanta::build::kSimPath
                             : o.deviceLibrary == "real" ? orvanta::build::kRealPhidget22
                                                         : o.deviceLibrary;
    if (path.empty())
        throw std::runtime_error(o.deviceLibrary == "sim" ? "this build has no device simulator"
                                                          : "no vendor library was configured at build time");
    gateway::DeviceLibrary library(path);
    phidsim::Control* sim = nullptr;
    if (auto control = reinterpret_cast<phidsim::Control* (*)()>(library.symbol("phidsim_control"))) sim = control();
    if ((!o.devices.empty() || o.commands) && !sim) throw std::runtime_error("--devices and --commands need the simulator");
    if (!o.devices.empty()) console::attachDevices(*sim, o.devices);

    if (o.insecure)
        std::cerr << "orvanta-gateway: --insecure: any central in range can send requests to the devices; "
                     "use this on a development bench only\n";
    gateway::PeripheralOptions options;
    options.name = o.name;
    options.adapter = o.adapter;
    options.insecure = o.insecure;
    options.companyId = static_cast<std::uint16_t>(o.companyId);
    options.manufacturerData = {'O', 'R'};
    // Requests reach the channels only once both exist; the D-Bus thread is stopped before
    // the channels go.
    std::atomic<gateway::Channels*> target{nullptr};
    gateway::Peripheral peripheral(options, [&target](std::string text) {
        if (auto* c = target.load()) c->request(std::move(text));
    });
    // A central may rename the gateway (request 48): it is advertised under the new name.
    const auto rename = [&peripheral](const std::string& name) {
        if (!peripheral.rename(name, std::chrono::seconds(10))) return gateway::kUnexpected;
        std::cout << "advertising as " << name << std::endl;
        gateway::notifyService("STATUS=advertising as " + name);
        return 0;
    };
    gateway::Channels channels(library, [&peripheral](std::string message) { peripheral.notify(std::move(message)); },
                               rename);
    target = &channels;
    std::string error;
    if (!peripheral.start(std::chrono::milliseconds(static_cast<long>(o.startTimeout * 1000)), error)) {
        peripheral.stop();
        throw std::runtime_error(error);
    }
    if (!channels.start()) {
        peripheral.stop();
        throw std::runtime_error("the device library's manager did not open");
    }
    std::cout << "advertising as " << o.name << std::endl;
    // As a service, systemd counts the gateway started only from here.
    gateway::notifyService("READY=1\nSTATUS=advertising as " + o.name);

    if (o.commands) {
        for (std::string line; std::getline(std::cin, line);) {
            try {
                runCommand(*sim, channels, line);
            } catch (const std::exception& e) {
                std::cout << "error: " << e.what() << std::endl;
            }
        }
    } else {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
    }
    gateway::notifyService("STOPPING=1");
    peripheral.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // numbers are written without the locale anyway
    Options o;
    CLI::App app{"orvanta-gateway: a Bluetooth LE gateway peripheral for Linux (BlueZ) that answers the Orvanta "
                 "gateway protocol with the devices of its device library"};
    app.add_option("--name", o.name, "advertised local name; a central connects by it")->capture_default_str();
    app.add_option("--adapter", o.adapter, "adapter to use (hci0 or an object path); default: the first powered one");
    app.add_option("--device-library", o.deviceLibrary,
                   "sim: the device simulator; real: the vendor's libphidget22; or a library path")
        ->capture_default_str();
    app.add_option("--devices", o.devices, "JSON file of simulated devices attached at start (simulator only)");
    app.add_flag("--insecure", o.insecure,
                 "register the characteristic without encryption and authentication (development bench only)");
    app.add_option("--company-id", o.companyId, "company identifier of the advertised manufacturer data")
        ->check(CLI::Range(0, 0xffff))
        ->capture_default_str();
    app.add_option("--start-timeout", o.startTimeout, "seconds to wait for BlueZ to register the gateway")
        ->check(CLI::Range(0.1, 600.0))
        ->capture_default_str();
    app.add_flag("--commands", o.commands,
                 "read simulator commands (:attach, :detach, :change, :set, :get, :settle) from standard input");
    // A service reads its options from a file (the package's /etc/orvanta-gateway/gateway.conf);
    // a key the gateway does not know is an error, not a setting silently ignored.
    app.set_config("--config", "", "read options from this file (key = value, the options' long names)");
    app.allow_config_extras(CLI::config_extras_mode::error);
    CLI11_PARSE(app, argc, argv);
    if (!o.commands) {
        // Termination signals are taken by sigwait, not by a handler on some thread; blocked
        // before any thread starts, so that every thread inherits the mask.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "orvanta-gateway: " << e.what() << '\n';
        return 1;
    }
}
