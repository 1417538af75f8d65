#include "diagnostics.h"

#include "posix_compat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace console {
namespace {

// Written into the pipe by flush(): every byte before it has been written before the flush.
constexpr char kMark = '\x01';

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

int openLog(std::string& path) {
    if (!path.empty()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot write the log file " + path + ": " + std::strerror(errno));
        return fd;
    }
    std::string name = std::string(compat::tempFolder()) + "/orvanta-host-XXXXXX.log";
    const int fd = compat::mkstemps(name.data(), 4);
    if (fd < 0) throw std::runtime_error("cannot create a log file in " + name + ": " + std::strerror(errno));
    path = name;
    return fd;
}

}  // namespace

Diagnostics::Diagnostics(Mode mode, const std::string& logPath, Output& out) : mode_(mode), out_(out) {
    std::fflush(stdout);
    std::fflush(stderr);
    userStderr_ = compat::dupCloseOnExec(STDERR_FILENO);
    if (userStderr_ < 0) throw std::runtime_error("cannot keep standard error");
    int target = -1;
    switch (mode) {
        case Mode::Log:
            logPath_ = logPath;
            target = openLog(logPath_);
            break;
        case Mode::Quiet:
            target = ::open(compat::kNullDevice, O_WRONLY | O_CLOEXEC);
            break;
        case Mode::Verbose: {
            int fds[2];
            if (compat::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for diagnostics");
            pipeRead_ = fds[0];
            pipeWrite_ = fds[1];
            target = pipeWrite_;
            break;
        }
    }
    if (target < 0 || ::dup2(target, STDOUT_FILENO) < 0 || ::dup2(target, STDERR_FILENO) < 0)
        throw std::runtime_error("cannot redirect the diagnostics");
    if (mode != Mode::Verbose) ::close(target);
    if (mode == Mode::Verbose) reader_ = std::thread([this] { read(); });
    // Before each line of the console: the log is up to date, inline lines come first.
    out_.setBeforeLine([this] { flush(); });
}

Diagnostics::~Diagnostics() {
    out_.setBeforeLine(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // Descriptors 1 and 2 go back to the user's standard error; in Verbose mode that closes
    // the pipe's last writers but our own, so the reader sees its end once we close ours.
    ::dup2(userStderr_, STDOUT_FILENO);
    ::dup2(userStderr_, STDERR_FILENO);
    if (pipeWrite_ >= 0) ::close(pipeWrite_);
    if (reader_.joinable()) reader_.join();
    if (pipeRead_ >= 0) ::close(pipeRead_);
    ::close(userStderr_);
}

void Diagnostics::tellUser(const std::string& text) const {
    const std::string line = text + '\n';
    writeAll(userStderr_, line.data(), line.size());
}

void Diagnostics::flush() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (mode_ != Mode::Verbose) return;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++marksSent_;
    }
    // Written without the lock: the reader takes it for every mark it meets, and a full pipe
    // must not stop it. Once `ticket` marks are read, one of them was written after this
    // ticket was taken, so everything written before this call has been shown.
    writeAll(pipeWrite_, &kMark, 1);
    std::unique_lock lock(mutex_);
    seen_.wait(lock, [&] { return marksSeen_ >= ticket; });
}

void Diagnostics::read() noexcept {
    std::string partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeRead_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == kMark) {
                try {
                    if (c == '\n' || !partial.empty()) out_.diagnostic(partial);
                } catch (...) {
                    // A line that cannot be shown is dropped; the console goes on.
                }
                partial.clear();
                if (c == kMark) {
                    std::lock_guard lock(mutex_);
                    ++marksSeen_;
                    seen_.notify_all();
                }
            } else {
                partial += c;
            }
        }
    }
    if (!partial.empty()) {
        try {
            out_.diagnostic(partial);
        } catch (...) {
        }
    }
}

}  // namespace console
