// orvanta-gateway-replay: orvanta-gateway's request handler on the device simulator, without
// Bluetooth, for replaying requests and comparing its answers with a local channel's.
//
// Standard input, one command per line:
//   :attach S H C CLASS [FIELD=VALUE...]  attach a simulated channel, identity fields as the
//                                         console takes them (deviceID=97, ...)
//   :change S H C CLASS V...   raise the channel's change event with these values
//   :set S H C CLASS PROP V    set a property of the simulated channel
//   :settle                    prints "settled" once the simulator and the handler are idle
//   :request N                 the next N bytes are one request
// Standard output: every message the gateway sends, as "message N" and a line feed followed by
// the N bytes and a line feed.
#include "channels.h"
#include "sim_control.h"

#include <orvanta/build_paths.h>
#include <phidsim/control.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex outputMutex;

void print(const std::string& text) {
    std::lock_guard lock(outputMutex);
    std::cout << text << std::flush;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

int run() {
    gateway::DeviceLibrary library(orvanta::build::kSimPath);
    auto control = reinterpret_cast<phidsim::Control* (*)()>(library.symbol("phidsim_control"));
    if (!control) throw std::runtime_error("the device library is not the simulator");
    phidsim::Control& sim = *control();
    // Motors stand still unless told, as they do for the plug-in's side of the comparison.
    sim.controlTime(true);
    gateway::Channels channels(library, [](std::string message) {
        print("message " + std::to_string(message.size()) + "\n" + message + "\n");
    });
    if (!channels.start()) throw std::runtime_error("the device library's manager did not open");

    for (std::string line; std::getline(std::cin, line);) {
        const auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == ":request" && w.size() == 2) {
            std::string text(std::stoul(w[1]), '\0');
            if (!std::cin.read(text.data(), static_cast<std::streamsize>(text.size()))) break;
            channels.request(std::move(text));
            continue;
        }
        if (w[0] == ":settle") {
            sim.waitIdle();
            channels.settle(std::chrono::seconds(30));
            sim.waitIdle();
            print("settled\n");
            continue;
        }
        bool ok = false;
        try {
            const auto a = console::parseAddress(sim, w, 1);
            if (w[0] == ":attach") {
                phidsim::ChannelSpec channel = sim.defaults(a.serial, a.hubPort, a.channel, a.channelClass);
                for (std::size_t i = 5; i < w.size(); ++i) {
                    const auto eq = w[i].find('=');
                    if (eq == std::string::npos) throw std::runtime_error("expected FIELD=VALUE: " + w[i]);
                    console::setSpecField(channel, w[i].substr(0, eq), w[i].substr(eq + 1));
                }
                ok = sim.attach(channel);
            } else if (w[0] == ":change") {
                ok = sim.change(a.serial, a.hubPort, a.channel, a.channelClass, {w.begin() + 5, w.end()});
            } else if (w[0] == ":set" && w.size() == 7) {
                ok = sim.set(a.serial, a.hubPort, a.channel, a.channelClass, w[5], w[6]);
            }
        } catch (const std::exception& e) {
            print("error " + std::string(e.what()) + "\n");
            continue;
        }
        if (!ok) print("error " + line + "\n");
    }
    channels.settle(std::chrono::seconds(30));
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::cerr << "orvanta-gateway-replay: " << e.what() << '\n';
        return 1;
    }
}
