// A dbus-daemon of the test's own, named by DBUS_SYSTEM_BUS_ADDRESS while it runs, so that
// the BlueZ code talks to fakes instead of the machine's bus.
#pragma once

#include <string>
#include <sys/types.h>

namespace testbus {

class PrivateBus {
public:
    PrivateBus();  // check ok() afterwards: dbus-daemon may be missing
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    bool ok() const { return pid_ > 0; }
    const std::string& address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace testbus
