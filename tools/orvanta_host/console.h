// One console session: reads calculation and command lines and prints what they give.
#pragma once

#include "output.h"

#include <plugin_host.h>
#include <phidsim/control.h>

#include <string>
#include <string_view>
#include <vector>

namespace console {

class Console {
public:
    // `sim` is the simulator's control interface, or null on the vendor's library.
    Console(fmxhost::PluginHost& host, phidsim::Control* sim, Output& out, fmx::uint64 session, bool echo);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Handles one input line, and waits until the callbacks it caused have run.
    void handle(std::string_view line);
    // True once :quit was given: no line is read after it.
    bool finished() const { return finished_; }

private:
    void calculation(std::string_view line);
    void command(const std::vector<std::string>& words);
    // `:step "NAME" ARG ...`: read apart from the other commands, since its arguments are
    // written as in calculations.
    void step(const std::string& name, const std::vector<std::string>& args);
    // After a script event registration: once per session, how to give the file scripts when
    // it has none and the registration failed.
    void scriptEventRefused(const fmxhost::PluginHost::CallResult& r);

    fmxhost::PluginHost& host_;
    phidsim::Control* sim_;
    Output& out_;
    fmx::uint64 session_;
    bool echo_;
    bool finished_ = false;
    bool scriptsHinted_ = false;
};

}  // namespace console
