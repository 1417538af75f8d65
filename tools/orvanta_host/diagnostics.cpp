#include "diagnostics.h"

#include "state_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <vector>
#include <unistd.h>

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

constexpr std::string_view kLogPrefix = "orvanta-host-";
constexpr std::string_view kLogSuffix = ".log";

bool isOurLog(const std::filesystem::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    return entry.is_regular_file() && name.starts_with(kLogPrefix) && name.ends_with(kLogSuffix);
}

// Keeps the newest kKeptLogs logs of the folder (by modification time), `current` among them.
void pruneLogs(const std::filesystem::path& folder, const std::filesystem::path& current) {
    std::error_code ec;
    struct Log {
        std::filesystem::file_time_type written;
        std::filesystem::path path;
    };
    std::vector<Log> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!isOurLog(entry) || entry.path() == current) continue;
        const auto written = entry.last_write_time(ec);
        if (!ec) logs.push_back({written, entry.path()});
    }
    std::sort(logs.begin(), logs.end(),
              [](const Log& a, const Log& b) { return std::tie(b.written, b.path) < std::tie(a.written, a.path); });
    for (std::size_t i = Diagnostics::kKeptLogs - 1; i < logs.size(); ++i) std::filesystem::remove(logs[i].path, ec);
}

int openLog(std::string& path) {
    if (!path.empty()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot write the log file " + path + ": " + std::strerror(errno));
        return fd;
    }
    std::filesystem::path folder;
    bool logFolder = true;
    try {
        folder = Diagnostics::logFolder();
        makeFolder(folder);
    } catch (const std::exception&) {
        // No state folder to keep logs in (no HOME): the temporary folder, unpruned.
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
        logFolder = false;
    }
    std::string name = (folder / (std::string(kLogPrefix) + "XXXXXX" + std::string(kLogSuffix))).string();
    const int fd = ::mkstemps(name.data(), static_cast<int>(kLogSuffix.size()));
    if (fd < 0) throw std::runtime_error("cannot create a log file in " + folder.string() + ": " + std::strerror(errno));
    path = name;
    if (logFolder) pruneLogs(folder, name);
    return fd;
}

}  // namespace

Diagnostics::Diagnostics(Mode mode, const std::string& logPath, Output& out) : mode_(mode), out_(out) {
    std::fflush(stdout);
    std::fflush(stderr);
    userStderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (userStderr_ < 0) throw std::runtime_error("cannot keep standard error");
    int target = -1;
    switch (mode) {
        case Mode::Log:
            logPath_ = logPath;
            ownLog_ = logPath.empty();
            target = openLog(logPath_);
            break;
        case Mode::Quiet:
            target = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            break;
        case Mode::Verbose: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for diagnostics");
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
    // A log of our own that nothing was written to is not kept (one given by --log is the
    // user's file).
    struct stat written {};
    if (ownLog_ && ::stat(logPath_.c_str(), &written) == 0 && written.st_size == 0) ::unlink(logPath_.c_str());
}

std::filesystem::path Diagnostics::logFolder() { return stateFolder() / "logs"; }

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
