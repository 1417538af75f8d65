#include "host/clock.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace orvanta {
namespace {

// ORVANTA_TIME_SCALE (a factor such as 0.02) shortens every wait, for console sessions on
// simulated devices; production leaves it unset and waits for real.
double time_scale() {
    const char* s = std::getenv("ORVANTA_TIME_SCALE");
    if (!s) return 1.0;
    // from_chars, not strtod: the factor is written with a point in every locale.
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s, s + std::strlen(s), v);
    return (ec == std::errc() && end != s && v > 0.0 && v <= 1.0) ? v : 1.0;
}

double scale() {
    static const double value = time_scale();
    return value;
}

class RealClock final : public Clock {
public:
    void sleep_for(std::chrono::milliseconds d) override {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(d.count() * scale()));
    }
    std::int64_t now_seconds() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000000;
    }
};

RealClock g_real;
std::atomic<Clock*> g_clock{&g_real};

}  // namespace

bool Clock::wait_until_ready(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
    const auto d = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(timeout.count() * scale()));
    return cv.wait_for(lock, d, ready);
}

void Semaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    cv_.notify_all();
}

bool Semaphore::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!clock().wait_until_ready(cv_, lock, timeout, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

Clock& clock() { return *g_clock.load(); }

Clock* set_clock(Clock* c) { return g_clock.exchange(c ? c : &g_real); }

}  // namespace orvanta
