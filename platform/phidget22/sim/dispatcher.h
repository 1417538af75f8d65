// The simulator's one callback thread: a FIFO of tasks run in order, so every attach,
// detach, change and completion callback reaches the caller on a thread of the library,
// never on the thread that caused it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace phidsim {

class Dispatcher {
public:
    Dispatcher() = default;
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    // The thread is detached and the simulator is never destroyed, so nothing joins it.
    ~Dispatcher() = default;

    // Queues `task`; it runs after every task queued before it. Safe from any thread,
    // including from inside a task.
    void post(std::function<void()> task);
    // Blocks until the queue is empty and no task runs. Returns at once on the dispatcher's
    // own thread (a task waiting for itself would never finish).
    void waitIdle();
    bool onDispatcherThread() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool started_ = false;
    std::thread::id threadId_;
};

}  // namespace phidsim
