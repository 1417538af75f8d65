// The one clock every wait and time-out of the plug-in goes through, so tests can run
// time forward instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvanta {

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the caller for about `d` (a test clock may only advance its time).
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
    // Wall-clock time in whole seconds since the Unix epoch.
    virtual std::int64_t now_seconds() = 0;
};

// The clock in force: the real one unless a test installed another.
Clock& clock();
// Installs `c` (not owned; nullptr restores the real clock). Returns the previous one.
Clock* set_clock(Clock* c);

}  // namespace orvanta
