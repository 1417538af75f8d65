/*
 * Runs a dbus-daemon as a child process on a socket in a new temporary directory. The constructor
 * records the process id and exports the address only once the socket is there, so each early
 * return leaves ok() false. The destructor ends the child, withdraws the address and removes the
 * files. The address is an environment variable of the whole process, so one such bus can serve at
 * a time and must exist before anything connects.
 */
#include "private_bus.h"

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testbus {

PrivateBus::PrivateBus() {
    char pattern[] = "/tmp/orvanta-bus-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string socket = dir_ + "/bus";
    const std::string config = dir_ + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type><listen>unix:path="
                          << socket
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/>"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string arg = "--config-file=" + config;
        execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile", static_cast<char*>(nullptr));
        // Reached only if the daemon could not be run. _exit() ends the child without running the
        // test program's exit handlers a second time.
        _exit(127);
    }
    if (pid < 0) return;
    // The socket appears once the daemon listens; a bounded wait.
    struct stat st {};
    // At most 500 pauses of 10 ms, about five seconds.
    for (int i = 0; i < 500 && stat(socket.c_str(), &st) != 0; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return;  // it could not start
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (stat(socket.c_str(), &st) != 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    address_ = "unix:path=" + socket;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // Checked apart from the process id, since the directory exists even when the daemon did not
    // start.
    if (!dir_.empty()) {
        unlink((dir_ + "/bus").c_str());
        unlink((dir_ + "/bus.conf").c_str());
        rmdir(dir_.c_str());
    }
}

}  // namespace testbus
