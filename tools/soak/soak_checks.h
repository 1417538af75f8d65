// The soak's bookkeeping: the failures its checks found, memory samples, and what they say
// about growth; the CSV and the picture.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

// Failures, from any thread; the first few are kept in full, the rest counted.
class Checks {
public:
    void fail(const std::string& what);
    std::size_t count() const;
    std::vector<std::string> first(std::size_t n) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;
    std::size_t count_ = 0;
};

struct Sample {
    double seconds = 0;
    double residentKb = 0;  // the process's resident set
    double heapKb = 0;      // the heap in use (the sanitizer's allocator's count in its builds)
    int liveHandles = 0;    // the device library's channel handles that exist
    long long calls = 0;
    long long scriptsStarted = 0;
    long long failures = 0;
};

// Resident size and heap in use now.
Sample measure();

// The first fifth of a run is its warm-up.
struct Growth {
    double residentKb = 0;             // the last tenth's median over the median just after the warm-up
    double heapSlopeKbPerMinute = 0;  // least squares over the samples after the warm-up
    double heapKb = 0;                 // the last tenth's median over the median just after the warm-up
    int maxLiveHandles = 0;
};
Growth growth(const std::vector<Sample>& samples);

// A heap that rises faster than this after the warm-up, and ends higher than it began by more
// than the noise of a busy run, is growing.
inline constexpr double kHeapSlopeLimitKbPerMinute = 64;
inline constexpr double kHeapNoiseKb = 512;
bool heapGrows(const Growth& growth);
// The run opens at most a few dozen channels at a time; more means wrappers are kept.
inline constexpr int kLiveHandlesLimit = 200;

// One sample as a CSV row; the first one starts the file anew, with its header.
void appendCsv(const std::string& path, const Sample& sample, bool first);
// Resident size and heap in use over time, as an SVG of our own.
void writeSvg(const std::string& path, const std::vector<Sample>& samples, unsigned long long seed);

}  // namespace soak
