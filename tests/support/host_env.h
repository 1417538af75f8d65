// TestHost: a host for calling plug-in function implementations directly, without loading
// the plug-in. It builds what a function receives (ExprEnv, argument vector, result value),
// answers the calculations a function asks of the host (Get(FilePath) and ScriptNames of its
// file), and records the scripts started and the registrations made while it lives.
//
//   TestHost host;
//   host.setScripts({"Door"});
//   EXPECT_EQ(host.call(Phidget_Version, {"short"}), "3.1.5");
//   host.installCallRecord();          // scripts the plug-in starts now reach this host
//   ... run the queue ...
//   EXPECT_EQ(host.startedScripts().at(0).scriptName, "Door");
//
// One TestHost at a time; the last one created receives registrations and script starts.
#pragma once

#include <fmx/fmx.h>
#include <fmx/fmx_host.h>

#include "host_file.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TestHost {
public:
    TestHost();   // file "Demo.fmp12" without scripts
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The calculation's file: its name (last part of Get(FilePath)) and its scripts.
    void setFile(std::string name) { file_.setName(std::move(name)); }
    void setScripts(std::vector<std::string> scripts) { file_.setScripts(std::move(scripts)); }

    // Calls `fn` as the host would, with these argument texts in `session`; returns the result
    // text. No argument-count check: the function sees what it is given.
    std::string call(fmx::ExtPluginType fn, std::vector<std::string> args, std::uint64_t session = 1,
                     fmx::int16 functionId = 0);
    // What the last call returned to the host (0 for every well-behaved function).
    fmx::errcode lastAnswer() const { return lastAnswer_; }

    // Announces `sdkVersion` in this host's call record (callRecord()), the record a test passes
    // where the host passes the record of its call; its start-script callback records into this
    // host.
    void installCallRecord(fmx::int16 sdkVersion = 62);
    FMX_ExternCallStruct& callRecord() { return record_; }

    // From now on the start-script callback refuses, as the host does, a script the file does
    // not have (kErrScriptMissing) or one of another file (kErrFileMissing).
    void refuseMissingScripts() { refuseMissing_ = true; }

    // Scripts started through the start-script callback, oldest first (any thread).
    std::vector<fmxhost::StartedScript> startedScripts() const;
    void clearStartedScripts();

    // Functions and script steps registered while this host lives; can refuse registrations.
    fmxhost::Registrations& registrations() { return registrations_; }

private:
    fmxhost::HostFile file_;
    std::atomic<bool> refuseMissing_{false};
    fmx::errcode lastAnswer_ = 0;
    mutable std::mutex startedMutex_;
    std::vector<fmxhost::StartedScript> started_;
    fmxhost::Registrations registrations_;
    fmxhost::ScopedRegistrationSink sinkScope_{registrations_};
    fmxhost::ScopedScriptListener scriptScope_;
    FMX_ExternCallStruct record_{};
};
