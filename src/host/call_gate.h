// What shutdown holds against: the calls of the host that are running plug-in code. Each
// calculation and idle call passes the gate for its whole run; shutdown closes it, so that
// later calls are refused, and waits, with a bound, for those in flight to leave.
//
// Each opening of the gate is an epoch. A call keeps the epoch it entered in: one that outlives
// the bound of a shutdown, or a whole disable and enable, is stale, and what it would leave
// behind for later (a script event, a queued script) is refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace orvanta {

class CallGate {
public:
    // Passing the gate for the life of the object; false when the gate was closed.
    class Pass {
    public:
        explicit Pass(CallGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        CallGate& gate_;
        bool entered_ = false;
    };

    // Opens a new epoch: calls are let in again.
    void open();
    // Refuses calls from now on (a call already on this thread's stack may still nest).
    void close();
    // Waits until no call other than the caller's own is in flight, at most `bound`, through
    // the clock in force. True when none is left.
    bool drain(std::chrono::milliseconds bound);
    int inFlight() const;
    // Whether the calling thread may leave something behind for later: it is inside no call,
    // or inside one of the current epoch while the gate is open.
    bool callIsCurrent() const;

    // A failure's own account, for the call running on this thread: noted where it is known (a
    // gateway's lost link, deep in a channel), used where the call reports `code` without a
    // message of its own. An empty message forgets the note; outside a call nothing is kept.
    void noteFailure(int code, std::string message);
    // The message noted for `code` in this thread's call, or empty.
    std::string failureNote(int code) const;

private:
    bool enter();
    void leave();

    // The call a thread is running: how deeply nested, and its epoch. Kept here rather than in
    // thread-local storage, which a plug-in that is unloaded and loaded again should not hold.
    struct Running {
        int depth = 0;
        std::uint64_t epoch = 0;
        int noteCode = 0;
        std::string note;
    };

    mutable std::mutex mutex_;
    std::condition_variable left_;
    bool open_ = true;
    std::uint64_t epoch_ = 1;
    int inFlight_ = 0;
    std::unordered_map<std::thread::id, Running> running_;
};

// The plug-in's one gate.
CallGate& calls();

}  // namespace orvanta
