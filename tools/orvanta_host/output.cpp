#include "output.h"

#include <stdexcept>
#include <unistd.h>

namespace console {

Output Output::redirectStdout() {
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

void Output::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fputs(text.c_str(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
}

}  // namespace console
