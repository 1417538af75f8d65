#include "host/call_gate.h"

#include "host/clock.h"

#include <utility>

namespace orvanta {

CallGate::Pass::Pass(CallGate& gate) : gate_(gate) { entered_ = gate_.enter(); }

CallGate::Pass::~Pass() {
    if (entered_) gate_.leave();
}

bool CallGate::enter() {
    std::lock_guard lock(mutex_);
    const auto self = running_.find(std::this_thread::get_id());
    // A function the plug-in's own script step or calculation evaluates runs inside that call:
    // it is part of the call in flight, not a new one.
    if (self != running_.end()) {
        ++self->second.depth;
    } else {
        if (!open_) return false;
        running_.emplace(std::this_thread::get_id(), Running{1, epoch_, 0, {}});
    }
    ++inFlight_;
    return true;
}

void CallGate::leave() {
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
        const auto self = running_.find(std::this_thread::get_id());
        if (self != running_.end() && --self->second.depth == 0) running_.erase(self);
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
    const auto self = running_.find(std::this_thread::get_id());
    const int own = self == running_.end() ? 0 : self->second.depth;
    return clock().wait_until_ready(left_, lock, bound, [&] { return inFlight_ <= own; });
}

int CallGate::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

bool CallGate::callIsCurrent() const {
    std::lock_guard lock(mutex_);
    const auto self = running_.find(std::this_thread::get_id());
    return self == running_.end() || (open_ && self->second.epoch == epoch_);
}

void CallGate::noteFailure(int code, std::string message) {
    std::lock_guard lock(mutex_);
    const auto self = running_.find(std::this_thread::get_id());
    if (self == running_.end()) return;
    self->second.noteCode = message.empty() ? 0 : code;
    self->second.note = std::move(message);
}

std::string CallGate::failureNote(int code) const {
    std::lock_guard lock(mutex_);
    const auto self = running_.find(std::this_thread::get_id());
    if (self == running_.end() || self->second.note.empty() || self->second.noteCode != code) return {};
    return self->second.note;
}

CallGate& calls() {
    static CallGate gate;
    return gate;
}

}  // namespace orvanta
