/*
 * Decides under the mutex who holds the slot, then runs the chosen continuation after the guard's
 * block ends.
 */
#include "QuorvaneApp/prompts/ApprovalSerializer.hpp"

#include <utility>

namespace quorvane {

void ApprovalSerializer::acquire(Continuation continuation) {
    bool answer = false;
    {
        std::lock_guard guard(mutex_);
        if (!busy_) {
            busy_ = true;
            answer = true;
        } else if (waiting_.size() < maximumWaiting) {
            waiting_.push_back(std::move(continuation));
            return;
        }
    }
    // The mutex is free here, so the continuation may itself call release() without deadlocking.
    continuation(answer);
}

void ApprovalSerializer::release() {
    Continuation next;
    {
        std::lock_guard guard(mutex_);
        if (waiting_.empty()) {
            busy_ = false;
            return;
        }
        // The slot passes straight to the oldest waiter: the serializer stays busy.
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    next(true);
}

bool ApprovalSerializer::busy() const {
    std::lock_guard guard(mutex_);
    return busy_;
}

std::size_t ApprovalSerializer::waiting() const {
    std::lock_guard guard(mutex_);
    // Leaves out the holder: with one prompt showing and two queued, this is 2.
    return waiting_.size();
}

}  // namespace quorvane
