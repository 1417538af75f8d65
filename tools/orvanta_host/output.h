// The console's own standard output: only result lines, command output, script starts and
// errors go there; whatever the plug-in or the libraries print is sent elsewhere (see
// diagnostics.h).
#pragma once

#include <cstdio>
#include <functional>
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
    // Text without a line end, such as the interactive prompt.
    void prompt(const std::string& text);
    // A diagnostic line of the plug-in or a library, shown inline: marked, so that it cannot
    // be taken for a result. Does not run the hook below (the diagnostics reader calls it).
    void diagnostic(const std::string& text);

    // Runs the hook below, as before a line: for a prompt written by someone else.
    void sync();
    // The descriptor the output is written to.
    int descriptor() const { return fileno(f_); }

    // Runs before every line and prompt, outside the output's lock: it lets diagnostics
    // written before a result appear before it.
    void setBeforeLine(std::function<void()> hook);

private:
    void write(const std::string& text);

    std::mutex mutex_;
    std::FILE* f_;
    std::function<void()> beforeLine_;
};

// The mark of an inline diagnostic line.
inline constexpr const char* kDiagnosticMark = "diag: ";

}  // namespace console
