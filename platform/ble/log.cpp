#include <ble/central.h>

#include <iostream>
#include <memory>
#include <mutex>

namespace ble {
namespace {

using Sink = std::function<void(const std::string&)>;

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

// Shared, so that a line in flight keeps its sink while another thread replaces it.
std::shared_ptr<const Sink>& sinkSlot() {
    static std::shared_ptr<const Sink> sink;
    return sink;
}

}  // namespace

void log(const std::string& line) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    try {
        if (sink) {
            (*sink)(line);
            return;
        }
        std::lock_guard lock(sinkMutex());  // whole lines, even from several threads
        std::cerr << line << '\n' << std::flush;
    } catch (...) {
        // Logging never takes its caller down.
    }
}

void setLogSink(std::function<void(const std::string&)> sink) {
    std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    sinkSlot().swap(next);
}

}  // namespace ble
