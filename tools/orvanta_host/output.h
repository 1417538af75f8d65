// The console's own standard output: only result lines, command output, script starts and
// errors go there; whatever the plug-in or the libraries print is sent to stderr instead.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace console {

class Output {
public:
    // Keeps the real standard output on a private descriptor and points descriptor 1 at
    // descriptor 2, so that printf and std::cout of the plug-in land on stderr.
    static Output redirectStdout();
    explicit Output(std::FILE* f) : f_(f) {}
    ~Output();
    Output(Output&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // One line, flushed at once (script starts may come from another thread).
    void line(const std::string& text);
    void error(const std::string& message) { line("error: " + message); }

private:
    std::mutex mutex_;
    std::FILE* f_;
};

}  // namespace console
