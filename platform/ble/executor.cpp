#include "backend.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace ble {
namespace {

// One worker thread draining a FIFO queue: the stand-in for the main dispatch queue.
class ThreadExecutor final : public SerialExecutor {
public:
    ThreadExecutor() : thread_([this] { run(); }) {}

    ~ThreadExecutor() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        // The last holder may let go from inside a task; a thread cannot join itself.
        if (onExecutorThread())
            thread_.detach();
        else
            thread_.join();
    }

    void post(std::function<void()> task) override {
        if (!task) return;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            queue_.push_back(std::move(task));
        }
        work_.notify_one();
    }

    void waitIdle() override {
        if (onExecutorThread()) return;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return stop_ || (queue_.empty() && !running_); });
    }

    bool idle() const override {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !running_;
    }

    bool onExecutorThread() const override { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                log(std::string("ble: a task on the executor failed: ") + e.what());
            } catch (...) {
                log("ble: a task on the executor failed");
            }
            // Captures are released inside the task's turn: their destructors may post.
            task = nullptr;
            lock.lock();
            running_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
        // Tasks left behind are dropped with their captures, outside the lock.
        std::deque<std::function<void()>> left;
        left.swap(queue_);
        running_ = false;
        lock.unlock();
        idle_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

namespace detail {

std::shared_ptr<SerialExecutor> mainExecutor() {
    static const std::shared_ptr<SerialExecutor> executor = std::make_shared<ThreadExecutor>();
    return executor;
}

}  // namespace detail

SerialExecutor& SerialExecutor::main() {
    // Resolved once: main() is called on every post and must stay cheap.
    static SerialExecutor& executor = *detail::mainExecutor();
    return executor;
}

}  // namespace ble
