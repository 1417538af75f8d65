/*
 * Writes the console's text through one FILE, one whole string at a time under a mutex; results
 * and prompts first run the hook, diagnostics do not.
 */
#include "output.h"

#include <stdexcept>
#include <unistd.h>

namespace console {

Output Output::redirectStdout() {
    // Text already buffered must leave before descriptor 1 changes, or it would land on stderr.
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) throw std::runtime_error("cannot redirect stdout");
    std::FILE* f = fdopen(fd, "w");
    if (!f) throw std::runtime_error("cannot open the console's output");
    return Output(f);
}

Output::~Output() {
    if (f_) std::fclose(f_);
}

void Output::setBeforeLine(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeLine_ = std::move(hook);
}

void Output::sync() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it runs unlocked: a hook that calls diagnostic() would otherwise deadlock
        // on mutex_.
        hook = beforeLine_;
    }
    if (hook) hook();
}

void Output::line(const std::string& text) {
    sync();
    write(text + '\n');
}

void Output::prompt(const std::string& text) {
    sync();
    write(text);
}

void Output::diagnostic(const std::string& text) { write(kDiagnosticMark + text + '\n'); }

void Output::write(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fputs(text.c_str(), f_);
    std::fflush(f_);
}

}  // namespace console
