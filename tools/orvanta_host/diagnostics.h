// Where the diagnostic lines of the plug-in and the libraries go: everything the process
// writes to its descriptors 1 and 2 other than the console's own output. By default into a log
// file, with --quiet nowhere, with --verbose inline on the console's output, marked.
#pragma once

#include "output.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace console {

class Diagnostics {
public:
    enum class Mode { Log, Quiet, Verbose };

    // How many logs the log folder keeps: older ones go when a session starts.
    static constexpr std::size_t kKeptLogs = 10;
    // Where the logs of sessions without --log go: "logs" in the console's state folder.
    static std::filesystem::path logFolder();

    // Takes over descriptors 1 and 2 (the console's output must already be off descriptor 1).
    // Log: into `logPath`, or a new file of the log folder when it is empty (pruned to the
    // newest kKeptLogs, and removed again at the end when nothing was written to it).
    Diagnostics(Mode mode, const std::string& logPath, Output& out);
    // Hands descriptors 1 and 2 back to the original standard error.
    ~Diagnostics();
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    Mode mode() const { return mode_; }
    // The log file (Log mode), else empty.
    const std::string& logPath() const { return logPath_; }
    // A line for the console's user on the original standard error, whatever the mode.
    void tellUser(const std::string& text) const;
    // Makes everything written so far land: in Verbose mode it is on the console's output
    // when this returns, so a result printed next comes after the lines that led to it.
    void flush();

private:
    void read() noexcept;

    Mode mode_;
    std::string logPath_;
    bool ownLog_ = false;  // logPath_ was made here, not given
    Output& out_;
    int userStderr_ = -1;  // the original standard error
    int pipeRead_ = -1;    // Verbose: what descriptors 1 and 2 write to
    int pipeWrite_ = -1;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::uint64_t marksSent_ = 0;  // guarded by mutex_
    std::uint64_t marksSeen_ = 0;  // guarded by mutex_
    std::thread reader_;
};

}  // namespace console
