#include "host/call_gate.h"

#include "host/clock.h"

namespace orvanta {
namespace {

// The epoch of the call the thread is running (0: none), and how deep it is nested.
thread_local std::uint64_t tCallEpoch = 0;
thread_local int tCallDepth = 0;

}  // namespace

CallGate::Pass::Pass(CallGate& gate) : gate_(gate) { entered_ = gate_.enter(); }

CallGate::Pass::~Pass() {
    if (entered_) gate_.leave();
}

bool CallGate::enter() {
    std::lock_guard lock(mutex_);
    // A function the plug-in's own script step or calculation evaluates runs inside that call:
    // it is part of the call in flight, not a new one.
    if (!open_ && tCallDepth == 0) return false;
    ++inFlight_;
    ++tCallDepth;
    if (tCallDepth == 1) tCallEpoch = epoch_;
    return true;
}

void CallGate::leave() {
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
        if (--tCallDepth == 0) tCallEpoch = 0;
    }
    left_.notify_all();
}

void CallGate::open() {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
    ++epoch_;
}

void CallGate::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool CallGate::drain(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    const int own = tCallDepth;
    return clock().wait_until_ready(left_, lock, bound, [&] { return inFlight_ <= own; });
}

int CallGate::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

bool CallGate::callIsCurrent() const {
    std::lock_guard lock(mutex_);
    return tCallDepth == 0 || (open_ && tCallEpoch == epoch_);
}

CallGate& calls() {
    static CallGate gate;
    return gate;
}

}  // namespace orvanta
