// One D-Bus connection served by a thread of its own. sd-bus is not thread-safe, so every
// use of the connection (calls, replies, signals, exported objects) happens on that thread:
// other threads hand work to it with post(). Timers give every wait a bound.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace sdbus {
class IConnection;
}

namespace ble::bluez {

class DbusLoop {
public:
    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) and starts the thread.
    // Throws sdbus::Error when the bus cannot be reached.
    static std::unique_ptr<DbusLoop> systemBus();
    ~DbusLoop();  // stops and joins the thread; the connection closes after it
    DbusLoop(const DbusLoop&) = delete;
    DbusLoop& operator=(const DbusLoop&) = delete;

    // Use only on the loop thread (inside a posted task or a D-Bus callback).
    sdbus::IConnection& connection();

    // Runs `task` on the loop thread, after every task posted before it.
    void post(std::function<void()> task);
    // Runs `task` on the loop thread once `delay` has passed (not before).
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task);
    // Stops the thread, dropping tasks not yet run; the connection stays open but unused.
    // Called by owners before they destroy objects that D-Bus callbacks reach.
    void stop();
    bool onLoopThread() const;

private:
    struct Impl;
    explicit DbusLoop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ble::bluez
