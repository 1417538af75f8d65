#include "dispatcher.h"

#include <cstdio>
#include <exception>

namespace phidsim {

void Dispatcher::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    if (!started_) {
        started_ = true;
        std::thread worker([this] { run(); });
        threadId_ = worker.get_id();
        worker.detach();
    }
    work_.notify_one();
}

void Dispatcher::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (started_ && std::this_thread::get_id() == threadId_) return;
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

bool Dispatcher::onDispatcherThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ && std::this_thread::get_id() == threadId_;
}

void Dispatcher::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return !queue_.empty(); });
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // Tasks call into the library's caller; nothing may unwind through this thread.
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[phidsim] callback task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[phidsim] callback task failed\n");
        }
        task = nullptr;  // captured state is released before the queue counts as idle
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace phidsim
