#include "host/clock.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace orvanta {
namespace {

// ORVANTA_TIME_SCALE (a factor such as 0.02) shortens every wait, for console sessions on
// simulated devices; production leaves it unset and waits for real.
double time_scale() {
    const char* s = std::getenv("ORVANTA_TIME_SCALE");
    if (!s) return 1.0;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    return (end != s && v > 0.0 && v <= 1.0) ? v : 1.0;
}

class RealClock final : public Clock {
public:
    void sleep_for(std::chrono::milliseconds d) override {
        static const double scale = time_scale();
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(d.count() * scale));
    }
    std::int64_t now_seconds() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000000;
    }
};

RealClock g_real;
std::atomic<Clock*> g_clock{&g_real};

}  // namespace

Clock& clock() { return *g_clock.load(); }

Clock* set_clock(Clock* c) { return g_clock.exchange(c ? c : &g_real); }

}  // namespace orvanta
