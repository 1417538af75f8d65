/*
 * Runs a D-Bus connection, posted tasks and timers on one dedicated thread. Other threads queue
 * work under a mutex and then signal an eventfd, which ends the thread's poll early. Each round of
 * the loop takes the due work, runs it, drains the bus messages and sleeps until the bus, a timer
 * or a wake needs it. Stopping discards whatever is still queued.
 */
#include "dbus_loop.h"

#include <ble/central.h>
#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <time.h>

namespace ble::bluez {

using Clock = std::chrono::steady_clock;

struct DbusLoop::Impl {
    std::unique_ptr<sdbus::IConnection> connection;
    int wakeFd = -1;
    // Guards tasks, timers and stopping, which callers and the loop thread share.
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    // Ordered by due time, so the first entry is the next to fire; timers with equal times are all
    // kept, in insertion order.
    std::multimap<Clock::time_point, std::function<void()>> timers;
    bool stopping = false;
    std::thread thread;

    // The eventfd holds a counter, so a wake sent before the loop reaches poll is not lost, and
    // several wakes merge into one.
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }

    // Milliseconds until the nearer of sd-bus's own deadline and our first timer (-1: none).
    int pollTimeout(std::uint64_t busDeadlineUsec) {
        long long ms = -1;
        if (busDeadlineUsec != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long nowUsec = now.tv_sec * 1000000LL + now.tv_nsec / 1000;
            // Rounds up so poll does not return just before the deadline: 1500 µs left gives 2 ms.
            // A past deadline gives 0.
            ms = std::max(0LL, (static_cast<long long>(busDeadlineUsec) - nowUsec + 999) / 1000);
        }
        std::lock_guard lock(mutex);
        if (!timers.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timers.begin()->first - Clock::now());
            // The cast drops the fraction, so one is added: 2.7 ms left becomes 3. Overdue timers
            // clamp to 0.
            const long long t = std::max<long long>(0, left.count() + 1);
            ms = ms < 0 ? t : std::min(ms, t);
        }
        // With neither deadline, -1 passes through min and poll waits until a descriptor is ready.
        return static_cast<int>(std::min<long long>(ms, 60'000));
    }

    void run() {
        for (;;) {
            std::deque<std::function<void()>> ready;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                // Work is moved out so it runs without the mutex. A task can therefore call post
                // itself; what it adds waits for the next round.
                ready.swap(tasks);
                const auto now = Clock::now();
                while (!timers.empty() && timers.begin()->first <= now) {
                    ready.push_back(std::move(timers.begin()->second));
                    timers.erase(timers.begin());
                }
            }
            for (auto& task : ready) runGuarded(task);
            try {
                while (connection->processPendingRequest()) {
                }
            } catch (const std::exception& e) {
                ble::log(std::string("bluez: D-Bus processing failed: ") + e.what());
            }
            const auto poll = connection->getEventLoopPollData();
            pollfd fds[2] = {{poll.fd, poll.events, 0}, {wakeFd, POLLIN, 0}};
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                // Tasks or bus handlers may have queued work since the swap, so run it before
                // sleeping.
                if (!tasks.empty()) continue;
            }
            ::poll(fds, 2, pollTimeout(poll.timeout_usec));
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                // Reading resets the counter to zero; otherwise poll would keep returning at once.
                [[maybe_unused]] const auto n = ::read(wakeFd, &count, sizeof count);
            }
        }
    }

    static void runGuarded(std::function<void()>& task) {
        try {
            task();
        } catch (const std::exception& e) {
            ble::log(std::string("bluez: a D-Bus task failed: ") + e.what());
        }
    }
};

DbusLoop::DbusLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<DbusLoop> DbusLoop::systemBus() {
    auto impl = std::make_unique<Impl>();
    impl->connection = sdbus::createSystemBusConnection();
    impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wakeFd < 0) throw std::runtime_error("eventfd failed");
    // The thread keeps a plain pointer, which stays valid because moving the unique_ptr does not
    // move the Impl.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<DbusLoop>(new DbusLoop(std::move(impl)));
}

DbusLoop::~DbusLoop() {
    stop();
    impl_->connection.reset();
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

void DbusLoop::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake();
    if (impl_->thread.joinable()) {
        // A thread cannot join itself; the owner never stops the loop from inside it.
        if (onLoopThread())
            impl_->thread.detach();
        else
            impl_->thread.join();
    }
    // Leftover closures are destroyed after the lock is released, since destroying what they
    // captured could call back into post, which takes the same mutex.
    std::deque<std::function<void()>> tasks;
    std::multimap<Clock::time_point, std::function<void()>> timers;
    {
        std::lock_guard lock(impl_->mutex);
        tasks.swap(impl_->tasks);
        timers.swap(impl_->timers);
    }
}

sdbus::IConnection& DbusLoop::connection() { return *impl_->connection; }

void DbusLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(impl_->mutex);
        // After stop the task is dropped without running, and the caller is not told.
        if (impl_->stopping) return;
        impl_->tasks.push_back(std::move(task));
    }
    impl_->wake();
}

void DbusLoop::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->timers.emplace(Clock::now() + delay, std::move(task));
    }
    impl_->wake();
}

bool DbusLoop::onLoopThread() const { return std::this_thread::get_id() == impl_->thread.get_id(); }

}  // namespace ble::bluez
