// The one clock every wait and time-out of the plug-in goes through, so tests can run
// time forward instead of sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orvanta {

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the caller for about `d` (a test clock may only advance its time).
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
    // Wall-clock time in whole seconds since the Unix epoch.
    virtual std::int64_t now_seconds() = 0;
    // Waits on `cv` (with `lock` held) until `ready()` holds or `timeout` has passed; returns
    // ready(). A test clock may end the wait early in virtual time once nothing is left that
    // could make `ready()` true.
    virtual bool wait_until_ready(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                  std::chrono::milliseconds timeout, const std::function<bool()>& ready);
};

// A counting semaphore whose timed waits go through the clock in force.
class Semaphore {
public:
    void signal();
    // True when signalled within `timeout` (the count is then taken), false when it expired.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

// The clock in force: the real one unless a test installed another.
Clock& clock();
// Installs `c` (not owned; nullptr restores the real clock). Returns the previous one.
Clock* set_clock(Clock* c);

}  // namespace orvanta
