#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvane {

// Keeps the owner's prompts of one NativeApproval strictly one at a time: one request
// holds the slot (its prompt is on screen) and at most four wait behind it, in arrival
// order; a request that finds four waiting is refused at once. A waiting request is
// never refused later and never times out: it waits for as long as the prompts ahead of
// it stay on screen.
//
// Asynchronous in the way the main thread needs: `acquire` never blocks, it hands its
// answer to a continuation, at once or when `release` passes the slot on. Safe from any
// thread; one mutex guards the state and is never held while a continuation runs.
class ApprovalSerializer {
  public:
    static constexpr std::size_t maximumWaiting = 4;

    // Receives true when the caller holds the slot, false when the request must be
    // denied without a prompt. Called exactly once.
    using Continuation = std::function<void(bool holdsSlot)>;

    ApprovalSerializer() = default;
    ApprovalSerializer(const ApprovalSerializer&) = delete;
    ApprovalSerializer& operator=(const ApprovalSerializer&) = delete;

    // Idle: takes the slot and answers true at once. Busy with fewer than four waiting:
    // queues the continuation, answered true when handed the slot. Busy with four
    // waiting: answers false at once.
    void acquire(Continuation continuation);
    // Called once after every acquire that answered true: hands the slot to the oldest
    // waiting request (whose continuation then runs here, with true), or goes idle.
    void release();

    bool busy() const;
    std::size_t waiting() const;

  private:
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::deque<Continuation> waiting_;
};

}  // namespace quorvane
