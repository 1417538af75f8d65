#include "soak_checks.h"

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' own count of the heap in use (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define SOAK_SANITIZER_HEAP 1
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace soak {

namespace {

// Numbers in the files never follow a locale.
std::string fixed(double value, int decimals = 1) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

void Checks::fail(const std::string& what) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (kept_.size() < 100) kept_.push_back(what);
}

std::size_t Checks::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<std::string> Checks::first(std::size_t n) const {
    std::lock_guard lock(mutex_);
    return {kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(std::min(n, kept_.size()))};
}

Sample measure() {
    Sample s;
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    s.residentKb = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
#ifdef SOAK_SANITIZER_HEAP
    s.heapKb = static_cast<double>(__sanitizer_get_current_allocated_bytes()) / 1024.0;
#else
    s.heapKb = static_cast<double>(mallinfo2().uordblks) / 1024.0;
#endif
    return s;
}

Growth growth(const std::vector<Sample>& samples) {
    Growth g;
    for (const Sample& s : samples) g.maxLiveHandles = std::max(g.maxLiveHandles, s.liveHandles);
    if (samples.size() < 5) return g;
    const std::size_t warm = samples.size() / 5;
    const std::size_t tenth = std::max<std::size_t>(1, samples.size() / 10);
    std::vector<double> after, last, heapAfter, heapLast;
    for (std::size_t i = warm; i < std::min(samples.size(), warm + tenth); ++i) {
        after.push_back(samples[i].residentKb);
        heapAfter.push_back(samples[i].heapKb);
    }
    for (std::size_t i = samples.size() - tenth; i < samples.size(); ++i) {
        last.push_back(samples[i].residentKb);
        heapLast.push_back(samples[i].heapKb);
    }
    g.residentKb = median(last) - median(after);
    g.heapKb = median(heapLast) - median(heapAfter);
    // Least squares of heap against minutes.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = warm; i < samples.size(); ++i) {
        const double x = samples[i].seconds / 60.0, y = samples[i].heapKb;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    if (d > 0) g.heapSlopeKbPerMinute = (n * sxy - sx * sy) / d;
    return g;
}

bool heapGrows(const Growth& growth) {
    return growth.heapSlopeKbPerMinute > kHeapSlopeLimitKbPerMinute && growth.heapKb > kHeapNoiseKb;
}

void appendCsv(const std::string& path, const Sample& s, bool first) {
    std::ofstream out(path, first ? std::ios::trunc : std::ios::app);
    if (first) out << "seconds,resident_kb,heap_kb,live_handles,calls,scripts_started,failures\n";
    out << fixed(s.seconds) << ',' << fixed(s.residentKb, 0) << ',' << fixed(s.heapKb, 0) << ',' << s.liveHandles
        << ',' << s.calls << ',' << s.scriptsStarted << ',' << s.failures << '\n';
}

void writeSvg(const std::string& path, const std::vector<Sample>& samples, unsigned long long seed) {
    constexpr double W = 800, H = 400, L = 70, R = 20, T = 40, B = 50;
    double maxT = 1, maxKb = 1;
    for (const Sample& s : samples) {
        maxT = std::max(maxT, s.seconds);
        maxKb = std::max({maxKb, s.residentKb, s.heapKb});
    }
    maxKb *= 1.1;
    auto x = [&](double t) { return fixed(L + (W - L - R) * t / maxT); };
    auto y = [&](double kb) { return fixed(H - B - (H - T - B) * kb / maxKb); };
    std::ofstream out(path, std::ios::trunc);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<text x=\"" << L << "\" y=\"20\" font-size=\"14\">orvanta-soak, seed " << seed << ": memory over "
        << fixed(maxT / 60.0) << " minutes</text>\n";
    out << "<line x1=\"" << L << "\" y1=\"" << H - B << "\" x2=\"" << W - R << "\" y2=\"" << H - B
        << "\" stroke=\"black\"/>\n";
    out << "<line x1=\"" << L << "\" y1=\"" << T << "\" x2=\"" << L << "\" y2=\"" << H - B << "\" stroke=\"black\"/>\n";
    for (int i = 0; i <= 4; ++i) {
        const double kb = maxKb * i / 4, t = maxT * i / 4;
        out << "<text x=\"" << L - 5 << "\" y=\"" << y(kb) << "\" text-anchor=\"end\">" << fixed(kb / 1024.0)
            << " MB</text>\n";
        out << "<text x=\"" << x(t) << "\" y=\"" << H - B + 18 << "\" text-anchor=\"middle\">" << fixed(t / 60.0)
            << " min</text>\n";
    }
    auto line = [&](const char* colour, double Sample::*field, const char* label, int row) {
        out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        for (const Sample& s : samples) out << x(s.seconds) << ',' << y(s.*field) << ' ';
        out << "\"/>\n";
        out << "<text x=\"" << W - R - 150 << "\" y=\"" << T + 15 * row << "\" fill=\"" << colour << "\">" << label
            << "</text>\n";
    };
    line("steelblue", &Sample::residentKb, "resident size", 1);
    line("darkorange", &Sample::heapKb, "heap in use", 2);
    out << "</svg>\n";
}

}  // namespace soak
