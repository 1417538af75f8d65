// One fault of the kind named on the command line, for the sanitizer builds' own check: their
// reports must name the line marked "fault:" below, so a build that lost its instrumentation or
// its line tables (its optimisation and debug levels are chosen for speed) cannot pass silently.
#include <climits>
#include <cstring>
#include <thread>

namespace {

int useAfterFree() {
    int* volatile p = new int[4];
    delete[] p;
    return p[1];  // fault: use-after-free
}

int overflow(int v) {
    return v + 1;  // fault: overflow
}

int race() {
    int shared = 0;
    std::thread writer([&shared] { shared = 1; });
    const int seen = shared;  // fault: race
    writer.join();
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    const char* kind = argc > 1 ? argv[1] : "";
    volatile int big = INT_MAX;
    if (std::strcmp(kind, "use-after-free") == 0) return useAfterFree();
    if (std::strcmp(kind, "overflow") == 0) return overflow(big);
    if (std::strcmp(kind, "race") == 0) return race();
    return 2;
}
