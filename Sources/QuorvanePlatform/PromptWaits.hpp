#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"

namespace quorvane::platform {

// The waits for a turn of the owner's prompts that one endpoint runs at once, each holding
// a worker of that endpoint's pool while it waits: at most `most` together, so the rest of
// the workers stay for every other call, and `mostPerProcess` of one process (every process
// that has ended counting as one). When they are at their most, a newcomer takes the place
// of a wait that gives way (OwnerPromptQueue::givingWay): that wait is cancelled, and its
// caller is answered as one that got no turn. Thread-safe.
class PromptWaits {
  public:
    PromptWaits(std::size_t most, std::size_t mostPerProcess);

    // Admits a wait of `party` and `process`, which `ended` ends if another takes its
    // place; none when it is refused.
    std::optional<std::uint64_t> admit(const OwnerPromptQueue::Party& party,
                                       std::int64_t process,
                                       std::shared_ptr<IPCCancellation> ended);
    // The wait admitted as `id` is over.
    void end(std::uint64_t id);

  private:
    struct Wait {
        std::uint64_t id = 0;
        OwnerPromptQueue::Party party;
        std::int64_t process = 0;
        std::shared_ptr<IPCCancellation> ended;
    };

    const std::size_t most_;
    const std::size_t mostPerProcess_;
    std::mutex mutex_;
    // Oldest first.
    std::list<Wait> waits_;
    std::uint64_t nextID_ = 1;
};

}  // namespace quorvane::platform
