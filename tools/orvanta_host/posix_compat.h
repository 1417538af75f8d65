// The few POSIX calls the console makes that the Windows C runtime names differently or lacks.
// On POSIX systems this only includes the system's headers.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if defined(_WIN32)
#include <io.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif

namespace console::compat {
inline constexpr const char* kNullDevice = "NUL";
inline int pipe2(int fds[2], int flags) { return ::_pipe(fds, 65536, _O_BINARY | flags); }
// A copy of `fd` that child processes do not inherit (none are started).
inline int dupCloseOnExec(int fd) { return ::_dup(fd); }
inline int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
inline const char* tempFolder() {
    const char* t = std::getenv("TEMP");
    return t && *t ? t : ".";
}
// A new file named from `pattern` (its last `suffix` characters kept, the X's before them
// replaced); the descriptor, or -1.
inline int mkstemps(char* pattern, int suffix) {
    const std::string keep = pattern + (std::char_traits<char>::length(pattern) - static_cast<std::size_t>(suffix));
    pattern[std::char_traits<char>::length(pattern) - static_cast<std::size_t>(suffix)] = '\0';
    if (::_mktemp_s(pattern, std::char_traits<char>::length(pattern) + 1) != 0) return -1;
    std::char_traits<char>::copy(pattern + std::char_traits<char>::length(pattern), keep.c_str(), keep.size() + 1);
    return ::_open(pattern, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, 0644);
}
}  // namespace console::compat
#else
namespace console::compat {
inline constexpr const char* kNullDevice = "/dev/null";
inline int pipe2(int fds[2], int flags) { return ::pipe2(fds, flags); }
inline int dupCloseOnExec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }
inline int setenv(const char* name, const char* value, int overwrite) { return ::setenv(name, value, overwrite); }
inline const char* tempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}
inline int mkstemps(char* pattern, int suffix) { return ::mkstemps(pattern, suffix); }
}  // namespace console::compat
#endif
