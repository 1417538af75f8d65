#include "backend.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace ble {
namespace {

// One worker thread draining a FIFO queue: the stand-in for the main dispatch queue. The thread
// starts with the first task posted, and stop() ends it, so that the layer's owner can leave
// no thread of this library running when it is about to be unloaded.
class ThreadExecutor final : public SerialExecutor {
public:
    ThreadExecutor() = default;

    ~ThreadExecutor() override {
        std::unique_lock lock(mutex_);
        // A task still running may post: that must not start a thread on a dying executor.
        closed_ = true;
        endThread(lock);
    }

    void post(std::function<void()> task) override {
        if (!task) return;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            queue_.push_back(std::move(task));
            if (!thread_.joinable()) {
                stopping_ = false;
                thread_ = std::thread([this] { run(); });
                threadId_ = thread_.get_id();
            }
        }
        work_.notify_one();
    }

    void waitIdle() override {
        if (onExecutorThread()) return;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return stopping_ || (queue_.empty() && !running_); });
    }

    bool idle() const override {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !running_;
    }

    bool onExecutorThread() const override { return std::this_thread::get_id() == threadId_.load(); }

    void stop() override {
        if (onExecutorThread()) return;
        waitIdle();
        std::unique_lock lock(mutex_);
        closed_ = true;
        endThread(lock);
    }

    void start() override {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }

private:
    // Ends the thread (with mutex_ held by `lock`) and drops what is left, outside the lock.
    void endThread(std::unique_lock<std::mutex>& lock) {
        stopping_ = true;
        std::thread thread = std::move(thread_);
        std::deque<std::function<void()>> left;
        left.swap(queue_);
        lock.unlock();
        work_.notify_all();
        if (thread.joinable()) {
            // The last holder may let go from inside a task; a thread cannot join itself.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        threadId_ = std::thread::id();
        left.clear();
        lock.lock();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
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
        running_ = false;
        lock.unlock();
        idle_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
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
